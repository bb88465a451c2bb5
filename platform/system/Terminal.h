#pragma once
// Whether a C stream goes to a terminal (progress bars are drawn only there), and how wide it is.

#include <cstdio>
#include "platform/Export.h"

namespace bcd::sys {

[[nodiscard]] BCD_PLATFORM_API bool IsTerminal(std::FILE* Stream) noexcept;
// The columns of the terminal that Stream goes to; 0 when it does not say.
[[nodiscard]] BCD_PLATFORM_API int TerminalColumns(std::FILE* Stream) noexcept;

}  // namespace bcd::sys
