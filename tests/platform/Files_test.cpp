#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSystem.h"

namespace bcd {
namespace {

namespace fs = std::filesystem;

TEST(FileExists, TrueOnlyForRegularFilesAndLinksToThem) {
    const fs::path Dir = fs::temp_directory_path() / ("files_test_" + std::to_string(test::ProcessId()));
    fs::create_directories(Dir);
    std::ofstream(Dir / "file.bmp") << "x";
    { const std::ofstream Empty(Dir / "empty.bmp"); }
    // Wine, and Windows without the right to make them, have no symbolic links.
    std::error_code LinkError;
    fs::create_symlink(Dir / "file.bmp", Dir / "link.bmp", LinkError);
    if (!LinkError) fs::create_symlink(Dir / "gone.bmp", Dir / "dangling.bmp", LinkError);
    fs::create_directory(Dir / "dir.bmp");
    struct TCase {
        std::string Name;
        bool Expected;
    };
    std::vector<TCase> Cases = {
        {(Dir / "file.bmp").string(), true},
        {(Dir / "empty.bmp").string(), true},
        {(Dir / "dir.bmp").string(), false},
        {(Dir / "missing.bmp").string(), false},
        {"/dev/null", false},
        {"", false},
    };
    if (!LinkError) {
        Cases.push_back({(Dir / "link.bmp").string(), true});
        Cases.push_back({(Dir / "dangling.bmp").string(), false});
    }
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FileExists(C.Name), C.Expected);
    }
    fs::remove_all(Dir);
    if (LinkError) {
        GTEST_SKIP() << "the cases of symbolic links: " << LinkError.message();
    }
}

// A relative name is followed by the full path it stands for in the current folder, normalised;
// an absolute or empty one is given alone.
TEST(FileNameForMessage, ARelativeNameGetsItsFullPath) {
    const test::TempCurrentDir Here;
    // In the system's own spelling: C:\folder\sample1.bmp on Windows.
    const std::string Full = (fs::current_path() / "sample1.bmp").lexically_normal().string();
    // An absolute name on this system: a drive's root on Windows, "/" elsewhere.
    const std::string Absolute = (fs::current_path().root_path() / "abs/sample1.bmp").string();
    const struct {
        std::string Name;
        std::string Expected;
    } Cases[] = {
        {"sample1.bmp", R"("sample1.bmp" (full path ")" + Full + R"("))"},
        {"./sub/../sample1.bmp", R"("./sub/../sample1.bmp" (full path ")" + Full + R"("))"},
        {Absolute, "\"" + Absolute + "\""},
        {"", R"("")"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FileNameForMessage(C.Name), C.Expected);
    }
}

}  // namespace
}  // namespace bcd
