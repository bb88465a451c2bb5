#include "platform/system/Terminal.h"

#include <io.h>

#include "platform/system/windows/Win32.h"

namespace bcd::sys {

bool IsTerminal(std::FILE* Stream) noexcept { return ::_isatty(::_fileno(Stream)) != 0; }

int TerminalColumns(std::FILE* Stream) noexcept {
    const HANDLE Console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(Stream)));
    CONSOLE_SCREEN_BUFFER_INFO Info{};
    if (::GetConsoleScreenBufferInfo(Console, &Info) == 0) return 0;
    return Info.srWindow.Right - Info.srWindow.Left + 1;
}

}  // namespace bcd::sys
