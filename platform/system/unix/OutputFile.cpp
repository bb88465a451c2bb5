#include "platform/system/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace bcd::sys {

TOutputFile::~TOutputFile() {
    if (FHandle != -1) {
        ::close(static_cast<int>(FHandle));
    }
}

int TOutputFile::CreateBeside(const std::string& Target, bool KeepMode) noexcept {
    struct stat Existing {};
    const bool Keep = KeepMode && ::stat(Target.c_str(), &Existing) == 0;
    std::string Name = Target + ".tmp-XXXXXX";
    const int Fd = ::mkostemp(Name.data(), O_CLOEXEC);
    if (Fd < 0) {
        return errno;
    }
    FHandle = Fd;
    FName = std::move(Name);
    // mkostemp makes the file private; give it the permissions of the file it replaces, or those
    // a newly created file would get.
    ::mode_t Mode = 0;
    if (Keep) {
        Mode = Existing.st_mode & 0777;
    } else {
        const ::mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }
    if (::fchmod(Fd, Mode) != 0) {
        return errno;
    }
    return 0;
}

int TOutputFile::OpenExisting(const std::string& Name) noexcept {
    const int Fd = ::open(Name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (Fd < 0) {
        return errno;
    }
    FHandle = Fd;
    try {
        FName = Name;
    } catch (...) {
        return ENOMEM;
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

std::string RealFileName(const std::string& Name) {
    if (char* Real = ::realpath(Name.c_str(), nullptr)) {
        std::string Result = Real;
        std::free(Real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's buffer is malloc'd
        return Result;
    }
    return Name;
}

int MoveFileOver(const std::string& From, const std::string& To) noexcept {
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

void RemoveFile(const std::string& Name) noexcept { ::unlink(Name.c_str()); }

}  // namespace bcd::sys
