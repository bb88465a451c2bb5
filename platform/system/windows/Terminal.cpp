#include "platform/system/Terminal.h"

#include <io.h>

namespace bcd::sys {

bool IsTerminal(std::FILE* Stream) noexcept { return ::_isatty(::_fileno(Stream)) != 0; }

}  // namespace bcd::sys
