#pragma once
// What the Windows halves of the system seams share: the Windows headers with their macros kept in
// check, UTF-8 <-> UTF-16 for the wide calls, and Windows errors as errno values.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

namespace bcd::sys::win {

// UTF-8 to UTF-16 and back; ill-formed sequences become U+FFFD, as the system's conversion does.
[[nodiscard]] std::wstring Wide(const std::string& Utf8);
[[nodiscard]] std::string Utf8(const std::wstring& Wide);

// The HANDLE that a seam's class keeps as an integer, so that its header needs no Windows header.
[[nodiscard]] inline HANDLE HandleOf(std::intptr_t Value) noexcept { return reinterpret_cast<HANDLE>(Value); }

// The errno value that names a Windows error (ERROR_FILE_NOT_FOUND is ENOENT...), EIO for the
// rest, so that messages read as on Linux.
[[nodiscard]] int ErrnoOf(DWORD Error) noexcept;
// ErrnoOf(GetLastError()).
[[nodiscard]] int LastErrno() noexcept;

}  // namespace bcd::sys::win
