#include "platform/system/OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/system/windows/Win32.h"

namespace bcd::sys {
namespace {

// Six characters that differ between the files one process creates and, with the process id and
// the clock mixed in, between processes.
std::string UniqueSuffix(unsigned Attempt) {
    static std::atomic<std::uint32_t> Counter{0};
    std::uint32_t Bits = ::GetCurrentProcessId() * 2654435761U;
    Bits ^= ::GetTickCount() + Counter.fetch_add(1) * 40503U + Attempt * 7919U;
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string Suffix;
    for (int I = 0; I < 6; ++I) {
        Suffix += kDigits[Bits % 36U];
        Bits /= 36U;
        Bits ^= Bits << 13U;
    }
    return Suffix;
}

}  // namespace

TOutputFile::~TOutputFile() {
    if (FHandle != -1) {
        ::CloseHandle(win::HandleOf(FHandle));
    }
}

// Windows files carry no permission bits to keep: KeepMode changes nothing.
int TOutputFile::CreateBeside(const std::string& Target, bool /*KeepMode*/) noexcept {
    try {
        for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
            std::string Name = Target + ".tmp-" + UniqueSuffix(Attempt);
            const HANDLE H = ::CreateFileW(win::Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
            if (H != INVALID_HANDLE_VALUE) {
                FHandle = reinterpret_cast<std::intptr_t>(H);
                FName = std::move(Name);
                return 0;
            }
            const DWORD Error = ::GetLastError();
            if (Error != ERROR_FILE_EXISTS && Error != ERROR_ALREADY_EXISTS) {
                return win::ErrnoOf(Error);
            }
        }
        return EEXIST;
    } catch (...) {
        return ENOMEM;
    }
}

int TOutputFile::OpenExisting(const std::string& Name) noexcept {
    try {
        const HANDLE H = ::CreateFileW(win::Wide(Name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H == INVALID_HANDLE_VALUE) {
            return win::LastErrno();
        }
        FHandle = reinterpret_cast<std::intptr_t>(H);
        FName = Name;
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

int TOutputFile::Write(const std::uint8_t* Data, std::size_t Count, std::size_t& Written) noexcept {
    const auto Chunk = static_cast<DWORD>(std::min<std::size_t>(Count, 0x4000'0000U));
    DWORD Done = 0;
    if (::WriteFile(win::HandleOf(FHandle), Data, Chunk, &Done, nullptr) == 0) {
        return win::LastErrno();
    }
    Written = Done;
    return 0;
}

int TOutputFile::Close() noexcept {
    const HANDLE H = win::HandleOf(FHandle);
    FHandle = -1;
    return ::CloseHandle(H) != 0 ? 0 : win::LastErrno();
}

// Links on Windows are rare and MoveFileExW replaces a link itself: names are taken as they are.
std::string RealFileName(const std::string& Name) { return Name; }

int MoveFileOver(const std::string& From, const std::string& To) noexcept {
    try {
        // std::rename does not replace an existing file on Windows; MoveFileExW does, in one step
        // on one volume (the temporary file sits beside its target).
        if (::MoveFileExW(win::Wide(From).c_str(), win::Wide(To).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
            return win::LastErrno();
        }
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

void RemoveFile(const std::string& Name) noexcept {
    try {
        ::DeleteFileW(win::Wide(Name).c_str());
    } catch (...) {  // no memory for the wide name: the file stays
    }
}

}  // namespace bcd::sys
