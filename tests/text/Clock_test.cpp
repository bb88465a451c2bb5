/*
 * Checks the 32-bit millisecond tick, which wraps about every 49.7 days, the 64-bit microsecond
 * clock and the counting of timer periods. The tick arithmetic is tested on fixed values, the
 * clocks around a real sleep. The period test compares with the count it finds at its start, so it
 * does not depend on that being zero.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace bcd {
namespace {

TEST(Clock, DifferencesWrapAtThirtyTwoBits) {
    struct TCase {
        const char* Name;
        std::uint32_t Start;
        std::uint32_t End;
        std::uint32_t Diff;
        std::int32_t Shown;
    };
    // The difference is taken modulo 2^32: from 0xFFFFFFF0 it is 16 ticks to zero and 5 more to 5,
    // so 0x15 or 21. Shown reads the same bits as signed, so differences from 0x80000000 up come
    // out negative.
    const TCase Cases[] = {
        {"no time", 1000, 1000, 0, 0},
        {"plain", 1000, 1015, 15, 15},
        {"across the wrap", 0xFFFF'FFF0U, 0x0000'0005U, 0x15, 21},
        {"from the last tick to zero", 0xFFFF'FFFFU, 0, 1, 1},
        {"largest positive", 0, 0x7FFF'FFFFU, 0x7FFF'FFFFU, 2147483647},
        {"half the range shows negative", 0, 0x8000'0000U, 0x8000'0000U, -2147483647 - 1},
        {"end before start", 10, 9, 0xFFFF'FFFFU, -1},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(TimeDiff(Case.Start, Case.End), Case.Diff);
        EXPECT_EQ(AsSigned32(TimeDiff(Case.Start, Case.End)), Case.Shown);
    }
}

TEST(Clock, TicksAreMillisecondsModuloTwoToThe32) {
    EXPECT_EQ(TicksOf(0), 0U);
    EXPECT_EQ(TicksOf(0xFFFF'FFFFULL), 0xFFFF'FFFFU);
    EXPECT_EQ(TicksOf(0x1'0000'0000ULL), 0U);
    EXPECT_EQ(TicksOf(0x1'0000'0005ULL), 5U);
    EXPECT_EQ(TicksOf(0x7'1234'5678ULL), 0x1234'5678U);
}

TEST(Clock, CountsMillisecondsOfTheMonotonicClock) {
    const std::uint32_t Start = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint32_t Elapsed = TimeDiff(Start, timeGetTime());
    // sleep_for waits at least the time asked, so the lower bound needs no slack.
    EXPECT_GE(Elapsed, 30U);
    EXPECT_LT(Elapsed, 30U + 10'000U);  // a loaded machine may sleep long, but not for hours
}

TEST(Clock, CountsMicrosecondsOfTheMonotonicClock) {
    const std::int64_t Start = MonotonicMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::int64_t Elapsed = MonotonicMicroseconds() - Start;
    EXPECT_GE(Elapsed, 30'000);
    EXPECT_LT(Elapsed, 30'000 + 10'000'000);
}

TEST(Clock, PeriodsArePairedAndCounted) {
    const int Before = ActiveTimePeriods();
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(ActiveTimePeriods(), Before);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(ActiveTimePeriods(), Before + 2);
    EXPECT_EQ(timeEndPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(ActiveTimePeriods(), Before);
    // One end too many is refused, but this can be tried only when no period was open before;
    // otherwise the call would close somebody else's.
    if (Before == 0) {
        EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
        EXPECT_EQ(ActiveTimePeriods(), 0);
    }
}

}  // namespace
}  // namespace bcd
