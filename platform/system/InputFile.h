#pragma once
// A file opened for reading by offset: the operating system's half of the bitmap class's loads and
// of the file-system queries. Names are UTF-8 on every platform.
//
// Failures are reported as the C library's errno value that names them (ENOENT, EACCES, EISDIR...),
// so that messages built from std::strerror read the same on every platform.

#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/Export.h"

namespace bcd::sys {

enum class TFileKind { Missing, Regular, Directory, Other };

// What Name is, following symbolic links. Missing also for an empty name or one that cannot be
// looked at.
[[nodiscard]] BCD_PLATFORM_API TFileKind FileKindOf(const std::string& Name) noexcept;

class BCD_PLATFORM_API TInputFile {
public:
    TInputFile() = default;
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;  // one owner closes the handle
    TInputFile& operator=(const TInputFile&) = delete;

    // Opens Name read-only, without waiting on a FIFO's writer. 0 or the errno value.
    [[nodiscard]] int Open(const std::string& Name) noexcept;
    // Opens Name read-only to be read once from start to end with Read: a FIFO or a pipe too,
    // waiting for its writer as a reader of a pipe does. 0 or the errno value.
    [[nodiscard]] int OpenToStream(const std::string& Name) noexcept;
    // The kind and, for a regular file, the size of the open file. 0 or the errno value.
    [[nodiscard]] int Query(TFileKind& Kind, std::uint64_t& Size) const noexcept;
    // Reads up to Count bytes at Offset into Dest; Got is what one read returned (0 at the end).
    // 0 or the errno value; EINTR is retried here.
    [[nodiscard]] int ReadAt(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count,
                             std::size_t& Got) const noexcept;
    // Reads up to Count bytes where the last read ended (of a file opened with OpenToStream);
    // Got is what one read returned (0 at the end, also when a pipe's writer has gone). 0 or the
    // errno value; EINTR is retried here.
    [[nodiscard]] int Read(std::uint8_t* Dest, std::size_t Count, std::size_t& Got) noexcept;

private:
    std::intptr_t FHandle = -1;  // a file descriptor or a Windows HANDLE; -1 when not open
};

}  // namespace bcd::sys
