#pragma once
// The system's monotonic clocks and its timer resolution: the half of platform/Clock.h that
// differs between systems. On Windows these are winmm's calls; on Linux the monotonic clock is
// already exact to the millisecond.

#include <cstdint>

namespace bcd::sys {

// Milliseconds of a monotonic clock, modulo 2^32.
[[nodiscard]] std::uint32_t MillisecondTicks() noexcept;
// Microseconds of a monotonic clock since an unspecified origin, in 64 bits.
[[nodiscard]] std::int64_t MicrosecondTicks() noexcept;
// Asks for (Begin) and gives back (End) a timer resolution of Period milliseconds (Period > 0).
// False when the system refuses.
[[nodiscard]] bool BeginTimerPeriod(std::uint32_t Period) noexcept;
[[nodiscard]] bool EndTimerPeriod(std::uint32_t Period) noexcept;

}  // namespace bcd::sys
