#pragma once
// A new file written beside its target and then moved over it in one step: the operating system's
// half of AtomicFile. Names are UTF-8 on every platform; failures are errno values, as in
// InputFile.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include "platform/Export.h"

namespace bcd::sys {

class BCD_PLATFORM_API TOutputFile {
public:
    TOutputFile() = default;
    // Closes the file if it is still open; removing it is the owner's choice (Remove).
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;  // one owner closes the handle
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Creates a new file named Target plus a unique suffix, in Target's directory, with the
    // permissions of the existing file Target when KeepMode, else those a newly created file gets.
    // Name() is then its name. 0 or the errno value.
    [[nodiscard]] int CreateBeside(const std::string& Target, bool KeepMode) noexcept;
    // Opens the existing file Name (a device or a pipe) for writing in place. 0 or the errno value.
    [[nodiscard]] int OpenExisting(const std::string& Name) noexcept;
    // Writes some of Count bytes; Written is how many. 0 or the errno value (EINTR retried).
    [[nodiscard]] int Write(const std::uint8_t* Data, std::size_t Count, std::size_t& Written) noexcept;
    // Closes the file. 0 or the errno value of a failed last write.
    [[nodiscard]] int Close() noexcept;
    [[nodiscard]] bool IsOpen() const noexcept { return FHandle != -1; }
    [[nodiscard]] const std::string& Name() const noexcept { return FName; }

private:
    std::intptr_t FHandle = -1;  // a file descriptor or a Windows HANDLE; -1 when closed
    std::string FName;
};

// The file that Name stands for, its symbolic links followed; Name itself where it has none or
// they cannot be followed.
[[nodiscard]] BCD_PLATFORM_API std::string RealFileName(const std::string& Name);

// Moves the closed file From over To in one step: To is then either the old file or the new
// one, never missing or partial. 0 or the errno value.
[[nodiscard]] BCD_PLATFORM_API int MoveFileOver(const std::string& From, const std::string& To) noexcept;
// Removes the file Name; failures are ignored (it is cleanup after an earlier failure).
BCD_PLATFORM_API void RemoveFile(const std::string& Name) noexcept;

}  // namespace bcd::sys
