#include "platform/system/Terminal.h"

#include <unistd.h>

namespace bcd::sys {

bool IsTerminal(std::FILE* Stream) noexcept { return ::isatty(::fileno(Stream)) == 1; }

}  // namespace bcd::sys
