#include "tools/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/system/InputFile.h"
#include "tools/Printable.h"

namespace bcd {

AtomicFile::AtomicFile(std::string Name) : FName(std::move(Name)), FTarget(FName) {
    const sys::TFileKind Kind = sys::FileKindOf(FName);  // through a link, to what it names
    if (Kind == sys::TFileKind::Other) {
        // A rename would put a regular file where the device or pipe was.
        FDirect = true;
        if (const int Error = FFile.OpenExisting(FName); Error != 0) {
            Fail("cannot open it", Error);
        }
        return;
    }
    if (Kind == sys::TFileKind::Regular) {
        FTarget = sys::RealFileName(FName);  // replace the file a link points to, not the link
    }
    if (const int Error = FFile.CreateBeside(FTarget, Kind == sys::TFileKind::Regular); Error != 0) {
        Fail("cannot create a temporary file", Error);
    }
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Write(std::span<const std::uint8_t> Bytes) {
    if (!FFile.IsOpen()) {
        Fail("the file is no longer open", EBADF);
    }
    // Large writes in pieces, so that a write that the system cuts short is simply continued.
    constexpr std::size_t kChunk = std::size_t{1} << 24;
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        std::size_t Written = 0;
        if (const int Error = FFile.Write(Bytes.data() + Done, std::min(kChunk, Bytes.size() - Done), Written);
            Error != 0) {
            Fail("write failed", Error);
        }
        Done += Written;
    }
}

void AtomicFile::Commit() {
    if (!FFile.IsOpen()) {
        Fail("the file is no longer open", EBADF);
    }
    if (const int Error = FFile.Close(); Error != 0) {
        Fail("write failed", Error);
    }
    if (FDirect) {
        FCommitted = true;  // written straight into the target
        return;
    }
    if (const int Error = sys::MoveFileOver(FFile.Name(), FTarget); Error != 0) {
        Fail("cannot move the temporary file into place", Error);
    }
    FCommitted = true;
}

void AtomicFile::Abandon() noexcept {
    if (FCommitted || FFile.Name().empty()) {
        return;
    }
    if (FFile.IsOpen()) {
        static_cast<void>(FFile.Close());
    }
    if (!FDirect) {
        sys::RemoveFile(FFile.Name());
    }
    FCommitted = true;  // nothing left to remove
}

void AtomicFile::Fail(const char* What, int Error) {
    Abandon();
    // The name as typed may hold control bytes; the message shows them escaped, on one line.
    throw Exception("Cannot write file " + study::QuotedName(FName) + ": " + What + ": " + std::strerror(Error));
}

}  // namespace bcd
