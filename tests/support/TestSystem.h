#pragma once
// What tests need of the operating system beyond the program's own seams: child processes, and
// the limits and file kinds with which a test makes the system refuse something. Each platform's
// half is in unix/ or windows/.
//
// Some of these have no equivalent on Windows (FIFOs, fork, per-process file size limits, POSIX
// permissions); there the functions return nothing and the test skips with kNotOnThisSystem's
// reason.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bcd::test {

// The reason that tests give when they skip for want of one of the services below.
extern const char* const kNotOnThisSystem;

// True where the file system finds a file under any letter case of its name (Windows).
extern const bool kFileNamesIgnoreCase;

// True where a file name is any bytes (Linux); false where names are Unicode (Windows), so that
// only well-formed UTF-8 can name a file.
extern const bool kFileNamesAreBytes;

// Put before a file name, a name of a file that cannot be created although its folder exists: a
// folder that takes no new files ("/proc/"), or on Windows a character that no name may hold.
extern const char* const kUncreatablePrefix;

// A POSIX shell and a device whose writes fail with ENOSPC ("/bin/sh", "/dev/full"), for making a
// program's standard output unwritable; empty where the system has none (Windows).
extern const char* const kPosixShell;

[[nodiscard]] int ProcessId();

// Sets the environment variable Name to Value for this process and the processes it starts, or
// removes it when Value is empty.
void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value);

// Runs Program with Args, its standard output and standard error going to the files OutName and
// ErrName; returns its exit code, or -1 when it did not exit normally. Throws std::runtime_error
// when it cannot be started.
int RunProcess(const std::string& Program, const std::vector<std::string>& Args, const std::string& OutName,
               const std::string& ErrName);

// The most memory this process has had resident so far, in KiB.
[[nodiscard]] std::int64_t PeakResidentKiB();

// Creates a FIFO named Name; false when the system has none.
[[nodiscard]] bool MakeFifo(const std::string& Name);

// Makes a FIFO named Name, opens it for reading, runs Write (which writes into it) and returns what
// came through; nothing when the system has no FIFOs. Throws std::runtime_error when the FIFO
// cannot be made or read, or is no FIFO afterwards (something replaced it).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadWhatGoesThroughFifo(const std::string& Name,
                                                                               const std::function<void()>& Write);

// The device that takes every write and keeps nothing, as its name is opened ("/dev/null", "NUL").
extern const char* const kNullDevice;

// Runs Work in a child process that may map only Headroom bytes more than it has, and returns
// what Work returned (or what happened to the child); nothing when the system cannot do this.
[[nodiscard]] std::optional<std::string> RunWithAddressSpaceHeadroom(std::uint64_t Headroom,
                                                                     const std::function<std::string()>& Work);

// Runs Work while this process may write no file past Bytes, writes past it failing with EFBIG;
// nothing when the system cannot do this.
[[nodiscard]] std::optional<std::string> RunWithFileSizeLimit(std::uint64_t Bytes,
                                                              const std::function<std::string()>& Work);

// The permission bits of file Name and those a newly created file gets (0666 less the umask),
// as a pair; nothing where files have no such bits.
[[nodiscard]] std::optional<std::pair<unsigned, unsigned>> FileModeAndNewFileMode(const std::string& Name);

}  // namespace bcd::test
