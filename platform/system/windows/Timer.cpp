#include "platform/system/Timer.h"

#include "platform/system/windows/Win32.h"
// mmsystem.h needs windows.h first.
#include <mmsystem.h>

namespace bcd::sys {

std::uint32_t MillisecondTicks() noexcept { return ::timeGetTime(); }

std::int64_t MicrosecondTicks() noexcept {
    LARGE_INTEGER Frequency{};
    LARGE_INTEGER Counter{};
    // Both succeed on every Windows since XP.
    ::QueryPerformanceFrequency(&Frequency);
    ::QueryPerformanceCounter(&Counter);
    // Whole seconds and the remainder apart, so that Counter * 10^6 cannot overflow.
    const std::int64_t Seconds = Counter.QuadPart / Frequency.QuadPart;
    const std::int64_t Rest = Counter.QuadPart % Frequency.QuadPart;
    return Seconds * 1'000'000 + Rest * 1'000'000 / Frequency.QuadPart;
}

bool BeginTimerPeriod(std::uint32_t Period) noexcept { return ::timeBeginPeriod(Period) == TIMERR_NOERROR; }

bool EndTimerPeriod(std::uint32_t Period) noexcept { return ::timeEndPeriod(Period) == TIMERR_NOERROR; }

}  // namespace bcd::sys
