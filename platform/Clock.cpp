#include "platform/Clock.h"

#include <atomic>
#include <ctime>

namespace bcd {
namespace {

std::atomic<int> OutstandingPeriods{0};

}  // namespace

MMRESULT timeBeginPeriod(std::uint32_t Period) noexcept {
    if (Period == 0) return TIMERR_NOCANDO;
    OutstandingPeriods.fetch_add(1);
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(std::uint32_t Period) noexcept {
    if (Period == 0) return TIMERR_NOCANDO;
    int Current = OutstandingPeriods.load();
    do {
        if (Current == 0) return TIMERR_NOCANDO;
    } while (!OutstandingPeriods.compare_exchange_weak(Current, Current - 1));
    return TIMERR_NOERROR;
}

int ActiveTimePeriods() noexcept { return OutstandingPeriods.load(); }

std::uint32_t timeGetTime() noexcept {
    timespec Now{};
    // CLOCK_MONOTONIC exists on every Linux system; with a valid clock id and pointer the call
    // cannot fail.
    clock_gettime(CLOCK_MONOTONIC, &Now);
    const auto Milliseconds =
        static_cast<std::uint64_t>(Now.tv_sec) * 1000U + static_cast<std::uint64_t>(Now.tv_nsec) / 1'000'000U;
    return TicksOf(Milliseconds);
}

std::int64_t MonotonicMicroseconds() noexcept {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);  // cannot fail, as above
    return std::int64_t{Now.tv_sec} * 1'000'000 + std::int64_t{Now.tv_nsec} / 1000;
}

}  // namespace bcd
