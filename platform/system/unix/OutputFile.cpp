#include "platform/system/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace bcd::sys {

TOutputFile::~TOutputFile() {
    if (FHandle != -1) {
        ::close(static_cast<int>(FHandle));
    }
}

int TOutputFile::CreateBeside(const std::string& Target) noexcept {
    std::string Name = Target + ".tmp-XXXXXX";
    const int Fd = ::mkostemp(Name.data(), O_CLOEXEC);
    if (Fd < 0) {
        return errno;
    }
    FHandle = Fd;
    FName = std::move(Name);
    // mkostemp makes the file private; give it the permissions a newly created file would get.
    const ::mode_t Mask = ::umask(0);
    ::umask(Mask);
    if (::fchmod(Fd, 0666 & ~Mask) != 0) {
        return errno;
    }
    return 0;
}

int TOutputFile::Write(const std::uint8_t* Data, std::size_t Count, std::size_t& Written) noexcept {
    for (;;) {
        const ::ssize_t N = ::write(static_cast<int>(FHandle), Data, Count);
        if (N >= 0) {
            Written = static_cast<std::size_t>(N);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

int TOutputFile::Close() noexcept {
    const int Fd = static_cast<int>(FHandle);
    FHandle = -1;
    return ::close(Fd) == 0 ? 0 : errno;
}

int MoveFileOver(const std::string& From, const std::string& To) noexcept {
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::string& Name) noexcept { ::unlink(Name.c_str()); }

}  // namespace bcd::sys
