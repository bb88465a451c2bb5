// AtomicFile: the target is either the complete new file or left as it was, and no temporary file
// outlives the writer on any path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/system/InputFile.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSystem.h"
#include "tools/AtomicFile.h"

namespace bcd {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::vector<std::uint8_t> kOld{'o', 'l', 'd'};

TEST(AtomicFile, CommitReplacesTheTargetWithEverythingWritten) {
    const TempDir Dir;
    const std::string Name = Dir.File("out.bin");
    WriteBytes(Name, kOld);
    const std::vector<std::uint8_t> Head{1, 2, 3};
    const std::vector<std::uint8_t> Body(100000, 42);
    {
        AtomicFile File(Name);
        File.Write(Head);
        File.Write(Body);
        EXPECT_EQ(ReadBytes(Name), kOld) << "the target changed before the commit";
        EXPECT_EQ(Dir.Entries().size(), 2u) << "no temporary file beside the target";
        File.Commit();
        EXPECT_THROW(File.Write(Head), Exception);
    }
    std::vector<std::uint8_t> Want(Head.size() + Body.size(), 42);  // the body's bytes
    std::copy(Head.begin(), Head.end(), Want.begin());
    EXPECT_EQ(ReadBytes(Name), Want);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});

    // The permissions of a newly created file, not mkstemp's private ones (where files have them).
    if (const auto Modes = test::FileModeAndNewFileMode(Name)) {
        EXPECT_EQ(Modes->first, Modes->second);
    }
}

TEST(AtomicFile, AnExceptionBeforeTheCommitLeavesTheTargetAndNoTemporaryFile) {
    const TempDir Dir;
    const std::string Name = Dir.File("out.bin");
    WriteBytes(Name, kOld);
    try {
        AtomicFile File(Name);
        File.Write(std::vector<std::uint8_t>(5000, 7));
        throw std::runtime_error("the writer gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadBytes(Name), kOld);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});
}

// A write that the system refuses (here: past the process's file size limit, as on a full disk).
TEST(AtomicFile, AFailedWriteIsReportedAndRemovesTheTemporaryFile) {
    const TempDir Dir;
    const std::string Name = Dir.File("out.bin");
    WriteBytes(Name, kOld);

    std::string Message;
    const std::optional<std::string> Done = test::RunWithFileSizeLimit(4096, [&] {
        AtomicFile File(Name);
        try {
            File.Write(std::vector<std::uint8_t>(10000, 7));
        } catch (const Exception& E) {
            Message = E.Message();
        }
        EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"}) << "the temporary file stayed after the failure";
        EXPECT_THROW(File.Commit(), Exception);
        return std::string();
    });
    if (!Done) GTEST_SKIP() << test::kNotOnThisSystem << " (a limit on the size of the files a process writes)";
    EXPECT_NE(Message.find(Name), std::string::npos) << Message;
    EXPECT_NE(Message.find("File too large"), std::string::npos) << Message;
    EXPECT_EQ(ReadBytes(Name), kOld);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});
}

// What the target is survives the write: a link stays a link (the file it names gets the data), an
// existing file keeps its permissions.
TEST(AtomicFile, TheTargetKeepsWhatItIs) {
    const TempDir Dir;
    const std::vector<std::uint8_t> New{'n', 'e', 'w'};

    const std::string Real = Dir.File("real.pam");
    const std::string Link = Dir.File("link.pam");
    WriteBytes(Real, kOld);
    namespace fs = std::filesystem;
    fs::permissions(Real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto ModeBefore = test::FileModeAndNewFileMode(Real);
    std::error_code NoLinks;
    fs::create_symlink("real.pam", Link, NoLinks);
    const std::string Target = NoLinks ? Real : Link;  // Windows may refuse links to those not allowed them
    {
        AtomicFile File(Target);
        File.Write(New);
        File.Commit();
    }
    EXPECT_EQ(ReadBytes(Real), New);
    if (ModeBefore) {
        EXPECT_EQ(ModeBefore->first, 0640U);
        EXPECT_EQ(test::FileModeAndNewFileMode(Real)->first, 0640U);
    }
    if (NoLinks) {
        EXPECT_EQ(Dir.Entries(), (std::vector<std::string>{"real.pam"}));
        GTEST_SKIP() << test::kNotOnThisSystem << " (symbolic links: " << NoLinks.message() << ")";
    }
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_EQ(Dir.Entries(), (std::vector<std::string>{"link.pam", "real.pam"}));
}

// A device or a pipe is written into, never replaced by a file (bmp2pam in.bmp /dev/null, run by a
// user allowed to write in /dev, must not destroy it): a FIFO read from here, or on Windows, which
// has none, its null device.
TEST(AtomicFile, ADeviceOrAPipeIsWrittenIntoNotReplaced) {
    const TempDir Dir;
    const std::vector<std::uint8_t> New{'n', 'e', 'w'};
    const auto Write = [&New](const std::string& Name) {
        AtomicFile File(Name);
        File.Write(New);
        File.Commit();
    };
    const std::optional<std::vector<std::uint8_t>> Got =
        test::ReadWhatGoesThroughFifo(Dir.File("pipe"), [&] { Write(Dir.File("pipe")); });
    if (Got) {
        EXPECT_EQ(*Got, New);
        EXPECT_EQ(Dir.Entries(), (std::vector<std::string>{"pipe"}));
        return;
    }
    ASSERT_NE(test::kNullDevice, nullptr);
    Write(test::kNullDevice);
    EXPECT_TRUE(Dir.Entries().empty());
    EXPECT_EQ(sys::FileKindOf(test::kNullDevice), sys::TFileKind::Other) << "the device was replaced by a file";
}

}  // namespace
}  // namespace bcd
