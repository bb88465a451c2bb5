#include "platform/system/Timer.h"

#include <ctime>

namespace bcd::sys {

std::uint32_t MillisecondTicks() noexcept {
    timespec Now{};
    // CLOCK_MONOTONIC exists on every Linux system; with a valid clock id and pointer the call
    // cannot fail.
    clock_gettime(CLOCK_MONOTONIC, &Now);
    const auto Milliseconds =
        static_cast<std::uint64_t>(Now.tv_sec) * 1000U + static_cast<std::uint64_t>(Now.tv_nsec) / 1'000'000U;
    return static_cast<std::uint32_t>(Milliseconds & 0xFFFF'FFFFU);
}

std::int64_t MicrosecondTicks() noexcept {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);  // cannot fail, as above
    return std::int64_t{Now.tv_sec} * 1'000'000 + std::int64_t{Now.tv_nsec} / 1000;
}

// The monotonic clock is exact to the millisecond already: there is no resolution to ask for.
bool BeginTimerPeriod(std::uint32_t /*Period*/) noexcept { return true; }
bool EndTimerPeriod(std::uint32_t /*Period*/) noexcept { return true; }

}  // namespace bcd::sys
