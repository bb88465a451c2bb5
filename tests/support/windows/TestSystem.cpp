#include "tests/support/TestSystem.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <climits>
#include <stdexcept>
#include <utility>

#include "platform/PlatformCast.h"

namespace bcd::test {
namespace {

std::wstring Wide(const std::string& Utf8) {
    if (Utf8.empty() || Utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int In = static_cast<int>(Utf8.size());
    const int Length = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), In, nullptr, 0);
    std::wstring Out(static_cast<std::size_t>(std::max(Length, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), In, Out.data(), Length);
    return Out;
}

// One argument quoted as the C run-time's parser reads it back: backslashes count only before a
// quote.
std::wstring Quoted(const std::wstring& Arg) {
    if (!Arg.empty() && Arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return Arg;
    std::wstring Out = L"\"";
    std::size_t Backslashes = 0;
    for (const wchar_t C : Arg) {
        if (C == L'\\') {
            ++Backslashes;
            continue;
        }
        Out.append(C == L'"' ? Backslashes * 2 + 1 : Backslashes, L'\\');
        Backslashes = 0;
        Out += C;
    }
    Out.append(Backslashes * 2, L'\\');
    Out += L'"';
    return Out;
}

// A file handle that a child process inherits, closed on every path.
class TInheritedFile {
public:
    explicit TInheritedFile(const std::string& Name) {
        SECURITY_ATTRIBUTES Inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        FHandle = ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Name);
    }
    ~TInheritedFile() { ::CloseHandle(FHandle); }
    TInheritedFile(const TInheritedFile&) = delete;
    TInheritedFile& operator=(const TInheritedFile&) = delete;
    [[nodiscard]] HANDLE Get() const noexcept { return FHandle; }

private:
    HANDLE FHandle;
};

}  // namespace

const char* const kNotOnThisSystem =
    "not on Windows (no FIFOs, no /dev/full, no per-process file size limit) or not under Wine (whose Job Objects do "
    "not "
    "enforce memory limits)";
const bool kFileNamesIgnoreCase = true;
const bool kFileNamesAreBytes = false;
const char* const kUncreatablePrefix = "C:\\windows\\?";
const char* const kPosixShell = "";

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value) {
    // The process's own block, which the programs it starts inherit (the names here are ASCII).
    ::SetEnvironmentVariableA(Name.c_str(), Value ? Value->c_str() : nullptr);
}

int RunProcess(const std::string& Program, const std::vector<std::string>& Args, const std::string& OutName,
               const std::string& ErrName) {
    std::wstring CommandLine = Quoted(Wide(Program));
    for (const std::string& A : Args) {
        CommandLine += L' ';
        CommandLine += Quoted(Wide(A));
    }
    const TInheritedFile Out(OutName);
    const TInheritedFile Err(ErrName);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    Startup.dwFlags = STARTF_USESTDHANDLES;
    Startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    Startup.hStdOutput = Out.Get();
    Startup.hStdError = Err.Get();
    PROCESS_INFORMATION Process{};
    if (::CreateProcessW(Wide(Program).c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &Startup, &Process) == 0) {
        throw std::runtime_error("cannot start " + Program + ": error " + std::to_string(::GetLastError()));
    }
    ::CloseHandle(Process.hThread);
    ::WaitForSingleObject(Process.hProcess, INFINITE);
    DWORD Code = 0;
    const BOOL Got = ::GetExitCodeProcess(Process.hProcess, &Code);
    ::CloseHandle(Process.hProcess);
    // Exit codes above 255 are the system's (an exception's code), not the program's.
    return Got != 0 && Code <= 255 ? static_cast<int>(Code) : -1;
}

std::int64_t PeakResidentKiB() {
    PROCESS_MEMORY_COUNTERS Counters{};
    Counters.cb = sizeof Counters;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &Counters, sizeof Counters) == 0) return 0;
    return static_cast<std::int64_t>(Counters.PeakWorkingSetSize / 1024);
}

bool MakeFifo(const std::string& /*Name*/) { return false; }

const char* const kNullDevice = "NUL";

std::optional<std::vector<std::uint8_t>> ReadWhatGoesThroughFifo(const std::string& /*Name*/,
                                                                 const std::function<void()>& /*Write*/) {
    return std::nullopt;
}

// Windows has no fork: Work runs in this process, under a Job Object's limit on the memory it may
// commit, which is lifted again afterwards. Wine accepts the limit but does not enforce it; a probe
// past the limit shows that, and the test is then skipped.
std::optional<std::string> RunWithAddressSpaceHeadroom(std::uint64_t Headroom,
                                                       const std::function<std::string()>& Work) {
    static const HANDLE Job = [] {
        const HANDLE J = ::CreateJobObjectW(nullptr, nullptr);
        if (J != nullptr && ::AssignProcessToJobObject(J, ::GetCurrentProcess()) == 0) {
            ::CloseHandle(J);
            return HANDLE{nullptr};
        }
        return J;
    }();
    PROCESS_MEMORY_COUNTERS_EX Counters{};
    Counters.cb = sizeof Counters;
    if (Job == nullptr ||
        ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&Counters),
                               sizeof Counters) == 0 ||
        !std::in_range<SIZE_T>(Headroom + Counters.PrivateUsage)) {
        return std::nullopt;
    }
    const auto Limit = [&](bool On) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION Info{};
        Info.BasicLimitInformation.LimitFlags = On ? JOB_OBJECT_LIMIT_PROCESS_MEMORY : 0;
        Info.ProcessMemoryLimit = bcd::PlatformCast<SIZE_T>(Headroom + Counters.PrivateUsage);
        return ::SetInformationJobObject(Job, JobObjectExtendedLimitInformation, &Info, sizeof Info) != 0;
    };
    if (!Limit(true)) {
        return std::nullopt;
    }
    // The probe: a commit of the whole headroom and as much again must fail under the limit.
    if (void* Probe = ::VirtualAlloc(nullptr, bcd::PlatformCast<SIZE_T>(Headroom) * 2, MEM_RESERVE | MEM_COMMIT,
                                     PAGE_READWRITE)) {
        ::VirtualFree(Probe, 0, MEM_RELEASE);
        Limit(false);
        return std::nullopt;
    }
    std::string Result;
    try {
        Result = Work();
    } catch (...) {
        Limit(false);
        throw;
    }
    Limit(false);
    return Result;
}

std::optional<std::string> RunWithFileSizeLimit(std::uint64_t /*Bytes*/, const std::function<std::string()>& /*Work*/) {
    return std::nullopt;
}

std::optional<std::pair<unsigned, unsigned>> FileModeAndNewFileMode(const std::string& /*Name*/) {
    return std::nullopt;
}

}  // namespace bcd::test
