#pragma once
// The millisecond clock that the timed commands read, with the calls of the multimedia timer that
// the program was written against.
//
// timeGetTime counts milliseconds of a monotonic clock (CLOCK_MONOTONIC on Linux, winmm's own on
// Windows; unaffected by changes of the time of day) in 32 bits, so it wraps to 0 after about 49.7 days. Differences of two readings
// are taken in unsigned 32-bit arithmetic (TimeDiff), which is exact across one wrap.
//
// On Windows timeBeginPeriod and timeEndPeriod pass the request to winmm, whose clock steps by the
// timer resolution. On Linux the monotonic clock is already exact to the millisecond and they
// change nothing about it. On both they check and count their pairing, so that an owner can show
// that it gives back every period it requested.

#include <cstdint>

namespace bcd {

using MMRESULT = std::uint32_t;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// Requests a timer resolution of Period milliseconds. TIMERR_NOCANDO for a period of 0.
MMRESULT timeBeginPeriod(std::uint32_t Period) noexcept;
// Gives back a request of timeBeginPeriod. TIMERR_NOCANDO for a period of 0 or when no request
// is outstanding.
MMRESULT timeEndPeriod(std::uint32_t Period) noexcept;
// Requests made by timeBeginPeriod and not yet given back.
[[nodiscard]] int ActiveTimePeriods() noexcept;

// Milliseconds of the monotonic clock, modulo 2^32.
[[nodiscard]] std::uint32_t timeGetTime() noexcept;

// Microseconds of the same monotonic clock since an unspecified origin (boot on Linux), in 64 bits,
// which do not wrap in practice. For timing reads that take less than a millisecond.
[[nodiscard]] std::int64_t MonotonicMicroseconds() noexcept;

// The millisecond count that timeGetTime reports for Milliseconds since the clock's origin.
[[nodiscard]] constexpr std::uint32_t TicksOf(std::uint64_t Milliseconds) noexcept {
    return static_cast<std::uint32_t>(Milliseconds & 0xFFFF'FFFFU);
}

// Milliseconds from reading Start to reading End, modulo 2^32: correct across a wrap of the
// counter, as long as less than 2^32 ms lie between the two.
[[nodiscard]] constexpr std::uint32_t TimeDiff(std::uint32_t Start, std::uint32_t End) noexcept {
    return End - Start;  // unsigned: wraps by definition
}

// A 32-bit count shown as a signed 32-bit integer (two's complement): values from 2^31 up become
// negative, as the log's "%d" of the difference showed them.
[[nodiscard]] constexpr std::int32_t AsSigned32(std::uint32_t Value) noexcept {
    return Value <= 0x7FFF'FFFFU ? static_cast<std::int32_t>(Value)
                                 : static_cast<std::int32_t>(Value - 0x8000'0000U) - 0x7FFF'FFFF - 1;
}

}  // namespace bcd
