#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"

namespace bcd {
namespace {

namespace fs = std::filesystem;

TEST(FileExists, TrueOnlyForRegularFilesAndLinksToThem) {
    const fs::path Dir = fs::temp_directory_path() / ("files_test_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::ofstream(Dir / "file.bmp") << "x";
    { const std::ofstream Empty(Dir / "empty.bmp"); }
    fs::create_symlink(Dir / "file.bmp", Dir / "link.bmp");
    fs::create_symlink(Dir / "gone.bmp", Dir / "dangling.bmp");
    fs::create_directory(Dir / "dir.bmp");
    const struct {
        std::string Name;
        bool Expected;
    } Cases[] = {
        {(Dir / "file.bmp").string(), true},
        {(Dir / "empty.bmp").string(), true},
        {(Dir / "link.bmp").string(), true},
        {(Dir / "dangling.bmp").string(), false},
        {(Dir / "dir.bmp").string(), false},
        {(Dir / "missing.bmp").string(), false},
        {"/dev/null", false},
        {"", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FileExists(C.Name), C.Expected);
    }
    fs::remove_all(Dir);
}

// A relative name is followed by the full path it stands for in the current folder, normalised;
// an absolute or empty one is given alone.
TEST(FileNameForMessage, ARelativeNameGetsItsFullPath) {
    const test::TempCurrentDir Here;
    const std::string Folder = fs::current_path().string();
    const struct {
        std::string Name;
        std::string Expected;
    } Cases[] = {
        {"sample1.bmp", R"("sample1.bmp" (full path ")" + Folder + R"(/sample1.bmp"))"},
        {"./sub/../sample1.bmp", R"("./sub/../sample1.bmp" (full path ")" + Folder + R"(/sample1.bmp"))"},
        {"/abs/sample1.bmp", R"("/abs/sample1.bmp")"},
        {"", R"("")"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(FileNameForMessage(C.Name), C.Expected);
    }
}

}  // namespace
}  // namespace bcd
