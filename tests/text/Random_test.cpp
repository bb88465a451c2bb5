#include "platform/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace bcd {
namespace {

TEST(Random, StaysInRange) {
    SetRandSeed(12345);
    for (const std::int32_t Range : {1, 2, 3, 4, 7, 1000, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(Range);
        for (int I = 0; I < 2000; ++I) {
            const std::int32_t Value = Random(Range);
            ASSERT_GE(Value, 0);
            ASSERT_LT(Value, Range);
        }
    }
    EXPECT_EQ(Random(1), 0);
}

TEST(Random, EmptyOrNegativeRangeGivesZero) {
    SetRandSeed(1);
    for (const std::int32_t Range : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(Range);
        EXPECT_EQ(Random(Range), 0);
    }
}

TEST(Random, FourValuesWithEqualChance) {
    // 40000 draws: each count is binomial with mean 10000 and standard deviation about 87, so
    // 10000 +- 500 (more than 5 sigma) holds for any sound generator and fails for a broken one
    // (a value never drawn, or one drawn far too often).
    SetRandSeed(20240601);
    std::array<int, 4> Counts{};
    for (int I = 0; I < 40000; ++I) {
        ++Counts.at(static_cast<std::size_t>(Random(4)));
    }
    for (std::size_t Value = 0; Value < Counts.size(); ++Value) {
        SCOPED_TRACE(Value);
        EXPECT_GT(Counts[Value], 9500);
        EXPECT_LT(Counts[Value], 10500);
    }
}

TEST(Random, NoBiasForARangeThatDoesNotDivideTheDraws) {
    // The range 3 * 2^29 fits 2^32 draws 2.67 times. Taking a draw modulo the range would give the
    // values below 2^30 three draws each and the others two, so they would come up in 3/4 of all
    // cases instead of the 2/3 that their share of the range gives them.
    SetRandSeed(7);
    constexpr std::int32_t Range = 0x6000'0000;
    constexpr std::int32_t Low = 0x4000'0000;
    constexpr int Draws = 30000;
    int Below = 0;
    for (int I = 0; I < Draws; ++I) {
        if (Random(Range) < Low) ++Below;
    }
    // Expected 20000 with a standard deviation of about 82; the biased draw would give 22500.
    EXPECT_GT(Below, 19500);
    EXPECT_LT(Below, 20500);
}

TEST(Random, SameSeedSameSequence) {
    auto Sequence = [](std::uint32_t Seed) {
        SetRandSeed(Seed);
        std::vector<std::int32_t> Values;
        Values.reserve(50);
        for (int I = 0; I < 50; ++I) Values.push_back(Random(1000));
        return Values;
    };
    EXPECT_EQ(Sequence(99), Sequence(99));
    EXPECT_NE(Sequence(99), Sequence(100));
}

TEST(Random, RandomizeSeedsDifferentlyFromTheDefault) {
    SetRandSeed(5489);  // std::mt19937's default seed
    std::vector<std::int32_t> Default;
    Default.reserve(20);
    for (int I = 0; I < 20; ++I) Default.push_back(Random(1 << 30));
    Randomize();
    std::vector<std::int32_t> Seeded;
    Seeded.reserve(20);
    for (int I = 0; I < 20; ++I) Seeded.push_back(Random(1 << 30));
    EXPECT_NE(Default, Seeded);
}

}  // namespace
}  // namespace bcd
