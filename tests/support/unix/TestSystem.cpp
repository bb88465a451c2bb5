/*
 * Gives the tests their POSIX and Linux access to processes, FIFOs, resource limits and file
 * modes. RunProcess reports an exit code, while the two limit helpers return the string from Work
 * or a failure text. Work runs in a forked child under the address space limit, but in the calling
 * process under the file size limit, which therefore has to be undone. The optional results always
 * hold a value here; an empty one is how a system without the facility makes a test skip.
 */
#include "tests/support/TestSystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace bcd::test {
namespace {

// Bytes of address space the process has mapped now.
std::uint64_t MappedBytes() {
    std::ifstream Statm("/proc/self/statm");
    std::uint64_t Pages = 0;
    Statm >> Pages;
    return Pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

const char* const kNotOnThisSystem = "not available on this system";
const bool kFileNamesIgnoreCase = false;
const bool kFileNamesAreBytes = true;
const char* const kUncreatablePrefix = "/proc/";
const char* const kPosixShell = "/bin/sh";

int ProcessId() { return ::getpid(); }

void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value) {
    // No value removes the variable, whereas an empty string leaves it set but empty.
    if (Value) {
        ::setenv(Name.c_str(), Value->c_str(), 1);
    } else {
        ::unsetenv(Name.c_str());
    }
}

int RunProcess(const std::string& Program, const std::vector<std::string>& Args, const std::string& OutName,
               const std::string& ErrName) {
    // Argv points into these copies, because posix_spawn wants char* and not const char*; Words
    // must stay unchanged until that call is done.
    std::vector<std::string> Words{Program};
    Words.insert(Words.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    Argv.reserve(Words.size() + 1);
    for (std::string& W : Words) {
        Argv.push_back(W.data());
    }
    Argv.push_back(nullptr);

    ::posix_spawn_file_actions_t Actions;
    ::posix_spawn_file_actions_init(&Actions);
    ::posix_spawn_file_actions_addopen(&Actions, 1, OutName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&Actions, 2, ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::pid_t Pid = 0;
    // posix_spawn returns the error number instead of setting errno. It takes Program as a path
    // without searching PATH, and environ hands on what SetEnvironment changed.
    const int Spawned = ::posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) {
        throw std::runtime_error("cannot start " + Program + ": " + std::strerror(Spawned));
    }
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    // A child that calls exit(3) gives 3; one ended by a signal has no exit code and gives -1.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::int64_t PeakResidentKiB() {
    // This is a high-water mark: it does not fall when memory is freed, and earlier work in the
    // process counts too.
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;  // KiB on Linux
}

bool MakeFifo(const std::string& Name) { return ::mkfifo(Name.c_str(), 0600) == 0; }

const char* const kNullDevice = "/dev/null";

std::optional<std::vector<std::uint8_t>> ReadWhatGoesThroughFifo(const std::string& Name,
                                                                 const std::function<void()>& Write) {
    if (!MakeFifo(Name)) {
        throw std::runtime_error("cannot make the FIFO " + Name + ": " + std::strerror(errno));
    }
    // Open for reading first, so that the writer's open does not wait.
    const int Reader = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Reader < 0) {
        throw std::runtime_error("cannot open the FIFO " + Name + ": " + std::strerror(errno));
    }
    try {
        Write();
    } catch (...) {
        ::close(Reader);
        throw;
    }
    std::vector<std::uint8_t> Got(4096);
    // Write has returned by now and its bytes wait in the pipe, where they have to fit, as nothing
    // reads while it runs. This single read takes at most 4096 of them; an empty pipe or an error
    // gives an empty vector.
    const ::ssize_t N = ::read(Reader, Got.data(), Got.size());
    ::close(Reader);
    Got.resize(N > 0 ? static_cast<std::size_t>(N) : 0);
    struct stat Info {};
    if (::lstat(Name.c_str(), &Info) != 0 || !S_ISFIFO(Info.st_mode)) {
        throw std::runtime_error("the FIFO " + Name + " was replaced");
    }
    return Got;
}

std::optional<std::string> RunWithAddressSpaceHeadroom(std::uint64_t Headroom,
                                                       const std::function<std::string()>& Work) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) {
        return "no pipe";
    }
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(Pipe[0]);
        std::string Result;
        // RLIMIT_AS bounds the whole address space, so the headroom is added to what is mapped
        // already: 100 MiB mapped and 64 MiB of headroom give a limit of 164 MiB.
        const rlimit Limit{MappedBytes() + Headroom, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &Limit) != 0) {
            Result = "setrlimit failed";
        } else {
            Result = Work();
        }
        const ssize_t Written = ::write(Pipe[1], Result.data(), Result.size());
        ::_exit(Written == static_cast<ssize_t>(Result.size()) ? 0 : 1);
    }
    ::close(Pipe[1]);
    std::string Got;
    char Buffer[512];
    ssize_t N = 0;
    // Reading comes before waitpid, since a child with more output than the pipe holds would
    // otherwise block forever. The loop ends once no write end is open, which is why the parent
    // closes its own first.
    while ((N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0) {
        Got.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return WIFEXITED(Status) ? Got : "the child died: " + Got;
}

std::optional<std::string> RunWithFileSizeLimit(std::uint64_t Bytes, const std::function<std::string()>& Work) {
    rlimit Saved{};
    if (::getrlimit(RLIMIT_FSIZE, &Saved) != 0) {
        return "getrlimit failed";
    }
    rlimit Small = Saved;
    // Only the soft limit drops; with the hard limit untouched, an unprivileged process may raise
    // it again.
    Small.rlim_cur = Bytes;
    const auto PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    if (::setrlimit(RLIMIT_FSIZE, &Small) != 0) {
        std::signal(SIGXFSZ, PreviousHandler);
        return "setrlimit failed";
    }
    std::string Result;
    try {
        Result = Work();
    } catch (...) {
        ::setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, PreviousHandler);
        throw;
    }
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, PreviousHandler);
    return Result;
}

std::optional<std::pair<unsigned, unsigned>> FileModeAndNewFileMode(const std::string& Name) {
    // umask can only be read by setting it, so the old mask is put back at once. With a mask of
    // 0022 a new file gets 0666 & ~0022 = 0644.
    const ::mode_t Mask = ::umask(0);
    ::umask(Mask);
    struct stat Info {};
    if (::stat(Name.c_str(), &Info) != 0) {
        // ~0U lies above 0777, so a missing file matches no real mode.
        return std::pair{~0U, 0666U & ~Mask};
    }
    return std::pair{Info.st_mode & 0777U, 0666U & ~Mask};
}

}  // namespace bcd::test
