#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/system/AvailableMemory.h"

namespace bcd::test {
namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

TEST(FitInAddressSpace, SmallBlocksFitAndNothingStaysReserved) {
    const std::vector<std::uint64_t> Blocks = {64 * MiB, 0, 16 * MiB, 64 * MiB};
    // Asked again and again: a reservation that was not let go would use the space up.
    for (int Round = 0; Round < 200; ++Round) ASSERT_TRUE(sys::FitInAddressSpace(Blocks)) << "round " << Round;
    ASSERT_TRUE(sys::FitInAddressSpace({}));
    // And the space is still there for a real allocation of the same size.
    const auto Block = std::make_unique<char[]>(64 * MiB);
    EXPECT_NE(Block, nullptr);
}

TEST(FitInAddressSpace, A32BitProcessCannotHoldBlocksBeyondItsAddressSpace) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit address space has room for any blocks";
    // Each one alone could fit in 4 GiB; together they cannot, nor can one of 4 GiB.
    EXPECT_FALSE(sys::FitInAddressSpace(std::vector<std::uint64_t>{1536 * MiB, 1536 * MiB, 1536 * MiB}));
    EXPECT_FALSE(sys::FitInAddressSpace(std::vector<std::uint64_t>{4096 * MiB}));
    // Whatever a failed attempt reserved on the way is let go again.
    EXPECT_TRUE(sys::FitInAddressSpace(std::vector<std::uint64_t>{512 * MiB}));
}

}  // namespace
}  // namespace bcd::test
