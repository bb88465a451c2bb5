// AtomicFile: the target is either the complete new file or left as it was, and no temporary file
// outlives the writer on any path.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "tests/support/TestFiles.h"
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

    // The permissions of a newly created file, not mkstemp's private ones.
    const ::mode_t Mask = ::umask(0);
    ::umask(Mask);
    struct stat Info {};
    ASSERT_EQ(::stat(Name.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0666 & ~Mask);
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

    rlimit Saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
    rlimit Small = Saved;
    Small.rlim_cur = 4096;
    const auto PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    std::string Message;
    {
        AtomicFile File(Name);
        try {
            File.Write(std::vector<std::uint8_t>(10000, 7));
        } catch (const Exception& E) {
            Message = E.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, PreviousHandler);
        EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"}) << "the temporary file stayed after the failure";
        EXPECT_THROW(File.Commit(), Exception);
    }
    EXPECT_NE(Message.find(Name), std::string::npos) << Message;
    EXPECT_NE(Message.find("File too large"), std::string::npos) << Message;
    EXPECT_EQ(ReadBytes(Name), kOld);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});
}

// What the target is survives the write: a link stays a link (the file it names gets the data), an
// existing file keeps its permissions, and a device is written into, never replaced by a file
// (bmp2pam in.bmp /dev/null, run by a user allowed to write in /dev, must not destroy it).
TEST(AtomicFile, TheTargetKeepsWhatItIs) {
    const TempDir Dir;
    const std::vector<std::uint8_t> New{'n', 'e', 'w'};

    const std::string Real = Dir.File("real.pam");
    const std::string Link = Dir.File("link.pam");
    WriteBytes(Real, kOld);
    ASSERT_EQ(::chmod(Real.c_str(), 0640), 0);
    std::filesystem::create_symlink("real.pam", Link);
    {
        AtomicFile File(Link);
        File.Write(New);
        File.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(ReadBytes(Real), New);
    struct stat Info {};
    ASSERT_EQ(::stat(Real.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0640U);
    EXPECT_EQ(Dir.Entries(), (std::vector<std::string>{"link.pam", "real.pam"}));

    // A pipe, read from here: open for reading first, so that the writer's open does not wait.
    const std::string Pipe = Dir.File("pipe");
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    const int Reader = ::open(Pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    {
        AtomicFile File(Pipe);
        File.Write(New);
        File.Commit();
    }
    std::vector<std::uint8_t> Got(16);
    const ::ssize_t N = ::read(Reader, Got.data(), Got.size());
    ::close(Reader);
    Got.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
    EXPECT_EQ(Got, New);
    ASSERT_EQ(::lstat(Pipe.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode)) << "the pipe was replaced by a file";
    EXPECT_EQ(Dir.Entries(), (std::vector<std::string>{"link.pam", "pipe", "real.pam"}));
}

}  // namespace
}  // namespace bcd
