#pragma once
// Whether a C stream goes to a terminal (progress bars are drawn only there).

#include <cstdio>
#include "platform/Export.h"

namespace bcd::sys {

[[nodiscard]] BCD_PLATFORM_API bool IsTerminal(std::FILE* Stream) noexcept;

}  // namespace bcd::sys
