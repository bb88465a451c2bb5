#pragma once
// The system's monotonic clocks and its timer resolution: the half of platform/Clock.h that
// differs between systems. On Windows these are winmm's calls; on Linux the monotonic clock is
// already exact to the millisecond.

#include <cstdint>
#include "platform/Export.h"

namespace bcd::sys {

// Milliseconds of a monotonic clock, modulo 2^32.
[[nodiscard]] BCD_PLATFORM_API std::uint32_t MillisecondTicks() noexcept;
// Microseconds of a monotonic clock since an unspecified origin, in 64 bits.
[[nodiscard]] BCD_PLATFORM_API std::int64_t MicrosecondTicks() noexcept;
// Asks for (Begin) and gives back (End) a timer resolution of Period milliseconds (Period > 0).
// False when the system refuses.
[[nodiscard]] BCD_PLATFORM_API bool BeginTimerPeriod(std::uint32_t Period) noexcept;
[[nodiscard]] BCD_PLATFORM_API bool EndTimerPeriod(std::uint32_t Period) noexcept;

}  // namespace bcd::sys
