#include "platform/system/windows/Win32.h"

#include <cerrno>
#include <climits>

namespace bcd::sys::win {

std::wstring Wide(const std::string& Utf8) {
    if (Utf8.empty() || Utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int InLength = static_cast<int>(Utf8.size());
    const int Length = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), InLength, nullptr, 0);
    if (Length <= 0) {
        return {};
    }
    std::wstring Out(static_cast<std::size_t>(Length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), InLength, Out.data(), Length);
    return Out;
}

std::string Utf8(const std::wstring& Wide) {
    if (Wide.empty() || Wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int InLength = static_cast<int>(Wide.size());
    const int Length = ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), InLength, nullptr, 0, nullptr, nullptr);
    if (Length <= 0) {
        return {};
    }
    std::string Out(static_cast<std::size_t>(Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), InLength, Out.data(), Length, nullptr, nullptr);
    return Out;
}

int ErrnoOf(DWORD Error) noexcept {
    switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CURRENT_DIRECTORY:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    default:
        return EIO;
    }
}

int LastErrno() noexcept { return ErrnoOf(::GetLastError()); }

}  // namespace bcd::sys::win
