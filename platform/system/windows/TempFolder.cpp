#include "platform/system/TempFolder.h"

#include <cerrno>

#include "platform/system/windows/Win32.h"

namespace bcd::sys {

std::string MakeTemporaryFolder(const std::string& Prefix, int& Error) {
    wchar_t Base[MAX_PATH + 1] = {};
    const DWORD Length = ::GetTempPathW(MAX_PATH + 1, Base);
    if (Length == 0 || Length > MAX_PATH) {
        Error = win::LastErrno();
        return {};
    }
    const std::string BaseUtf8 = win::Utf8(std::wstring(Base, Length));
    // The counter and the process id and clock keep names apart; CreateDirectoryW refuses one
    // that exists, so a clash only costs another attempt.
    std::uint32_t Seed = ::GetCurrentProcessId() * 2654435761U ^ ::GetTickCount();
    for (unsigned Attempt = 0; Attempt < 100; ++Attempt) {
        Seed = Seed * 1664525U + 1013904223U;
        const std::string Name = BaseUtf8 + Prefix + std::to_string(Seed % 1'000'000U);
        if (::CreateDirectoryW(win::Wide(Name).c_str(), nullptr) != 0) {
            Error = 0;
            return Name;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            Error = win::LastErrno();
            return {};
        }
    }
    Error = EEXIST;
    return {};
}

}  // namespace bcd::sys
