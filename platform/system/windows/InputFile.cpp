#include "platform/system/InputFile.h"

#include <algorithm>

#include "platform/system/windows/Win32.h"

namespace bcd::sys {
namespace {

// The volume and file index of Name, which name one file while it is open; false for a name
// that cannot be opened or a device, which has none.
bool FileIdOf(const std::string& Name, BY_HANDLE_FILE_INFORMATION& Info) {
    const HANDLE H = ::CreateFileW(win::Wide(Name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (H == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool Got = ::GetFileInformationByHandle(H, &Info) != 0;
    ::CloseHandle(H);
    return Got;
}

}  // namespace

bool IsSameFile(const std::string& A, const std::string& B) noexcept {
    if (A.empty() || B.empty()) {
        return false;
    }
    try {
        BY_HANDLE_FILE_INFORMATION IA{};
        BY_HANDLE_FILE_INFORMATION IB{};
        return FileIdOf(A, IA) && FileIdOf(B, IB) && IA.dwVolumeSerialNumber == IB.dwVolumeSerialNumber &&
               IA.nFileIndexHigh == IB.nFileIndexHigh && IA.nFileIndexLow == IB.nFileIndexLow;
    } catch (...) {  // no memory for the wide names
        return false;
    }
}

TFileKind FileKindOf(const std::string& Name) noexcept {
    if (Name.empty()) {
        return TFileKind::Missing;
    }
    try {
        const DWORD Attributes = ::GetFileAttributesW(win::Wide(Name).c_str());
        if (Attributes == INVALID_FILE_ATTRIBUTES) {
            return TFileKind::Missing;
        }
        if ((Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return TFileKind::Directory;
        }
        // A device (NUL, CON, COM1, in any folder) has attributes as a file has; only its handle
        // tells it apart. It is written into, never replaced, as a device is on Linux.
        const HANDLE H =
            ::CreateFileW(win::Wide(Name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (H == INVALID_HANDLE_VALUE) {
            return TFileKind::Regular;  // there, but not to be opened: as a file, which its attributes say
        }
        const DWORD Type = ::GetFileType(H);
        ::CloseHandle(H);
        return Type == FILE_TYPE_DISK ? TFileKind::Regular : TFileKind::Other;
    } catch (...) {  // no memory for the wide name
        return TFileKind::Missing;
    }
}

TInputFile::~TInputFile() {
    if (FHandle != -1) {
        ::CloseHandle(win::HandleOf(FHandle));
    }
}

int TInputFile::Open(const std::string& Name) noexcept {
    if (Name.empty()) {
        return ENOENT;
    }
    try {
        // Others may keep reading, writing, renaming or deleting it, as on Linux. Backup semantics
        // let a folder be opened too, so that it is refused for what it is, as on Linux.
        const HANDLE H =
            ::CreateFileW(win::Wide(Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (H == INVALID_HANDLE_VALUE) {
            return win::LastErrno();
        }
        FHandle = reinterpret_cast<std::intptr_t>(H);
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

int TInputFile::OpenToStream(const std::string& Name) noexcept {
    // A pipe's reader waits for data anyway; nothing differs from Open but the reads.
    return Open(Name);
}

int TInputFile::Query(TFileKind& Kind, std::uint64_t& Size) const noexcept {
    const HANDLE H = win::HandleOf(FHandle);
    if (::GetFileType(H) != FILE_TYPE_DISK) {
        Kind = TFileKind::Other;
        Size = 0;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION Info{};
    if (::GetFileInformationByHandle(H, &Info) == 0) {
        return win::LastErrno();
    }
    if ((Info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        Kind = TFileKind::Directory;
        Size = 0;
        return 0;
    }
    Kind = TFileKind::Regular;
    Size = (std::uint64_t{Info.nFileSizeHigh} << 32U) | Info.nFileSizeLow;
    return 0;
}

int TInputFile::ReadAt(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count, std::size_t& Got) const noexcept {
    // One ReadFile moves at most a DWORD of bytes; the caller loops for the rest.
    const auto Chunk = static_cast<DWORD>(std::min<std::size_t>(Count, 0x4000'0000U));
    OVERLAPPED At{};
    At.Offset = static_cast<DWORD>(Offset & 0xFFFF'FFFFU);
    At.OffsetHigh = static_cast<DWORD>(Offset >> 32U);
    DWORD Read = 0;
    if (::ReadFile(win::HandleOf(FHandle), Dest, Chunk, &Read, &At) == 0) {
        const DWORD Error = ::GetLastError();
        if (Error != ERROR_HANDLE_EOF) {
            return win::ErrnoOf(Error);
        }
        Read = 0;
    }
    Got = Read;
    return 0;
}

int TInputFile::Read(std::uint8_t* Dest, std::size_t Count, std::size_t& Got) noexcept {
    const auto Chunk = static_cast<DWORD>(std::min<std::size_t>(Count, 0x4000'0000U));
    DWORD Read = 0;
    if (::ReadFile(win::HandleOf(FHandle), Dest, Chunk, &Read, nullptr) == 0) {
        const DWORD Error = ::GetLastError();
        // A pipe whose writer has closed it ends there, as on Linux.
        if (Error != ERROR_HANDLE_EOF && Error != ERROR_BROKEN_PIPE) {
            return win::ErrnoOf(Error);
        }
        Read = 0;
    }
    Got = Read;
    return 0;
}

}  // namespace bcd::sys
