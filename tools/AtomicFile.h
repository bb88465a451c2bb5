#pragma once
// AtomicFile: writes a file so that it is either the complete new file or left as it was.
//
// The data goes to a temporary file in the target's directory (so that the final rename stays on
// one file system); Commit() moves it over the target. Until then the target is untouched, and
// when the object goes without a successful Commit() (a failed write, an exception passing
// through the writer) the temporary file is removed. A file can thus be written piece by piece,
// without ever holding all of it in memory.
//
// A target that already exists keeps its permissions. A symbolic link is followed: the file it
// points to is replaced and the link stays. A target that is not a regular file or a directory
// (/dev/null, a pipe, a terminal) cannot be replaced without destroying it, so it is written
// straight into instead, as any program would; "whole or not at all" does not apply there.

#include <cstdint>
#include <span>
#include <string>

#include "platform/system/OutputFile.h"

namespace bcd {

class AtomicFile {
public:
    // Creates the temporary file for Name, with the permissions of the file it replaces or, for a
    // new file, those a newly created file gets; or opens Name itself when it is not a regular file.
    // Raises bcd::Exception naming Name and the system's reason.
    explicit AtomicFile(std::string Name);
    // Removes the temporary file unless Commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;  // one owner for the temporary file
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends Bytes to the temporary file. Raises bcd::Exception naming Name and the system's
    // reason; the temporary file is then already removed and the object takes no more writes.
    void Write(std::span<const std::uint8_t> Bytes);

    // Closes the temporary file and renames it to Name. Raises bcd::Exception as Write does, and
    // also when an earlier Write failed or Commit already ran.
    void Commit();

private:
    // Closes and removes the temporary file unless it was committed or already removed.
    void Abandon() noexcept;
    [[noreturn]] void Fail(const char* What, int Error);

    std::string FName;
    std::string FTarget;      // what the move replaces: Name, or the file a link named Name points to
    bool FDirect = false;     // written straight into the target (a device or a pipe)
    sys::TOutputFile FFile;   // the temporary file; closed once committed or abandoned
    bool FCommitted = false;  // moved into place, or removed after a failure
};

}  // namespace bcd
