#pragma once
// Whether a C stream goes to a terminal (progress bars are drawn only there).

#include <cstdio>

namespace bcd::sys {

[[nodiscard]] bool IsTerminal(std::FILE* Stream) noexcept;

}  // namespace bcd::sys
