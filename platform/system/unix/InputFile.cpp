#include "platform/system/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bcd::sys {
namespace {

TFileKind KindOf(const struct stat& St) noexcept {
    if (S_ISREG(St.st_mode)) return TFileKind::Regular;
    if (S_ISDIR(St.st_mode)) return TFileKind::Directory;
    return TFileKind::Other;
}

int Fd(std::intptr_t Handle) noexcept { return static_cast<int>(Handle); }

}  // namespace

TFileKind FileKindOf(const std::string& Name) noexcept {
    struct stat St {};
    if (Name.empty() || ::stat(Name.c_str(), &St) != 0) {
        return TFileKind::Missing;
    }
    return KindOf(St);
}

TInputFile::~TInputFile() {
    if (FHandle != -1) {
        ::close(Fd(FHandle));
    }
}

int TInputFile::Open(const std::string& Name) noexcept {
    int Got = -1;
    do {
        // Non-blocking, so that opening a FIFO does not wait for a writer; the caller then refuses
        // it as not a regular file. Reads of regular files are not affected.
        Got = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (Got < 0 && errno == EINTR);
    if (Got < 0) {
        return errno;
    }
    FHandle = Got;
    return 0;
}

int TInputFile::OpenToStream(const std::string& Name) noexcept {
    int Got = -1;
    do {
        Got = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (Got < 0 && errno == EINTR);
    if (Got < 0) {
        return errno;
    }
    FHandle = Got;
    return 0;
}

int TInputFile::Query(TFileKind& Kind, std::uint64_t& Size) const noexcept {
    struct stat St {};
    if (::fstat(Fd(FHandle), &St) != 0) {
        return errno;
    }
    Kind = KindOf(St);
    Size = Kind == TFileKind::Regular ? static_cast<std::uint64_t>(St.st_size) : 0;
    return 0;
}

int TInputFile::ReadAt(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count, std::size_t& Got) const noexcept {
    for (;;) {
        const ssize_t N = ::pread(Fd(FHandle), Dest, Count, static_cast<off_t>(Offset));
        if (N >= 0) {
            Got = static_cast<std::size_t>(N);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int TInputFile::Read(std::uint8_t* Dest, std::size_t Count, std::size_t& Got) noexcept {
    for (;;) {
        const ssize_t N = ::read(Fd(FHandle), Dest, Count);
        if (N >= 0) {
            Got = static_cast<std::size_t>(N);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

}  // namespace bcd::sys
