#include "tools/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Exceptions.h"
#include "tools/study/Printable.h"

namespace bcd {

AtomicFile::AtomicFile(std::string Name) : FName(std::move(Name)), FTarget(FName) {
    struct stat Existing {};
    const bool Exists = ::stat(FName.c_str(), &Existing) == 0;  // through a link, to what it names
    if (Exists && !S_ISREG(Existing.st_mode) && !S_ISDIR(Existing.st_mode)) {
        // A rename would put a regular file where the device or pipe was.
        FFd = ::open(FName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (FFd < 0) {
            Fail("cannot open it", errno);
        }
        return;
    }
    if (Exists && S_ISREG(Existing.st_mode)) {
        // Replace the file a link points to, not the link.
        if (char* Real = ::realpath(FName.c_str(), nullptr)) {
            FTarget = Real;
            std::free(Real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's buffer is malloc'd
        }
    }
    FTempName = FTarget + ".tmp-XXXXXX";
    FFd = ::mkostemp(FTempName.data(), O_CLOEXEC);
    if (FFd < 0) {
        const int Error = errno;
        FTempName.clear();  // nothing was created
        Fail("cannot create a temporary file", Error);
    }
    // mkostemp makes the file private; give it the permissions of the file it replaces, or those
    // a newly created file would get.
    ::mode_t Mode = 0;
    if (Exists && S_ISREG(Existing.st_mode)) {
        Mode = Existing.st_mode & 0777;
    } else {
        const ::mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }
    if (::fchmod(FFd, Mode) != 0) {
        Fail("cannot set its permissions", errno);
    }
}

AtomicFile::~AtomicFile() {
    if (FFd >= 0) {
        ::close(FFd);
        if (!FTempName.empty()) ::unlink(FTempName.c_str());
    }
}

void AtomicFile::Write(std::span<const std::uint8_t> Bytes) {
    if (FFd < 0) {
        Fail("the file is no longer open", EBADF);
    }
    // Large writes in pieces, so that a write that the system cuts short is simply continued.
    constexpr std::size_t kChunk = std::size_t{1} << 24;
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        const ::ssize_t N = ::write(FFd, Bytes.data() + Done, std::min(kChunk, Bytes.size() - Done));
        if (N < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("write failed", errno);
        }
        Done += static_cast<std::size_t>(N);
    }
}

void AtomicFile::Commit() {
    if (FFd < 0) {
        Fail("the file is no longer open", EBADF);
    }
    const int Fd = std::exchange(FFd, -1);
    if (::close(Fd) != 0) {
        const int Error = errno;
        if (!FTempName.empty()) ::unlink(FTempName.c_str());
        Fail("write failed", Error);
    }
    if (FTempName.empty()) {
        return;  // written straight into the target
    }
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0) {
        const int Error = errno;
        ::unlink(FTempName.c_str());
        Fail("cannot move the temporary file into place", Error);
    }
}

void AtomicFile::Fail(const char* What, int Error) {
    if (FFd >= 0) {
        ::close(std::exchange(FFd, -1));
        if (!FTempName.empty()) ::unlink(FTempName.c_str());
    }
    // The name as typed may hold control bytes; the message shows them escaped, on one line.
    throw Exception("Cannot write file " + study::QuotedName(FName) + ": " + What + ": " + std::strerror(Error));
}

}  // namespace bcd
