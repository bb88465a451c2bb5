#include "platform/Clock.h"

#include <atomic>

#include "platform/system/Timer.h"

namespace bcd {
namespace {

std::atomic<int> OutstandingPeriods{0};

}  // namespace

MMRESULT timeBeginPeriod(std::uint32_t Period) noexcept {
    if (Period == 0 || !sys::BeginTimerPeriod(Period)) return TIMERR_NOCANDO;
    OutstandingPeriods.fetch_add(1);
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(std::uint32_t Period) noexcept {
    if (Period == 0) return TIMERR_NOCANDO;
    int Current = OutstandingPeriods.load();
    do {
        if (Current == 0) return TIMERR_NOCANDO;
    } while (!OutstandingPeriods.compare_exchange_weak(Current, Current - 1));
    // The count is given back even when the system refuses: the request is over either way.
    return sys::EndTimerPeriod(Period) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

int ActiveTimePeriods() noexcept { return OutstandingPeriods.load(); }

std::uint32_t timeGetTime() noexcept { return sys::MillisecondTicks(); }

std::int64_t MonotonicMicroseconds() noexcept { return sys::MicrosecondTicks(); }

}  // namespace bcd
