#include "platform/system/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace bcd::sys {

bool IsTerminal(std::FILE* Stream) noexcept { return ::isatty(::fileno(Stream)) == 1; }

int TerminalColumns(std::FILE* Stream) noexcept {
    struct winsize Size {};
    return ::ioctl(::fileno(Stream), TIOCGWINSZ, &Size) == 0 ? Size.ws_col : 0;
}

}  // namespace bcd::sys
