// AtomicFile: the target is either the complete new file or left as it was, and no temporary file
// outlives the writer on any path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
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
    const auto Done = test::RunWithFileSizeLimit(4096, [&] {
        AtomicFile File(Name);
        try {
            File.Write(std::vector<std::uint8_t>(10000, 7));
        } catch (const Exception& E) {
            Message = E.Message();
        }
        EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"}) << "the temporary file stayed after the failure";
        EXPECT_THROW(File.Commit(), Exception);
        return std::string("done");
    });
    if (!Done) {
        GTEST_SKIP() << "no per-process file size limit: " << test::kNotOnThisSystem;
    }
    ASSERT_EQ(*Done, "done");
    EXPECT_NE(Message.find(Name), std::string::npos) << Message;
    EXPECT_NE(Message.find("File too large"), std::string::npos) << Message;
    EXPECT_EQ(ReadBytes(Name), kOld);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});
}

}  // namespace
}  // namespace bcd
