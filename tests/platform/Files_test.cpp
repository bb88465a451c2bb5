#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "tests/support/TestSystem.h"

namespace bcd {
namespace {

namespace fs = std::filesystem;

TEST(FileExists, TrueOnlyForRegularFilesAndLinksToThem) {
    const fs::path Dir = fs::temp_directory_path() / ("files_test_" + std::to_string(test::ProcessId()));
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

}  // namespace
}  // namespace bcd
