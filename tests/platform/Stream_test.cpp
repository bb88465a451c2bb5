#include <gtest/gtest.h>

#include <limits>

#include "platform/Stream.h"

namespace bcd {
namespace {

TEST(MemoryStream, SeeksReadsAndWritesAtItsPosition) {
    TMemoryStream S;
    EXPECT_EQ(S.Write("abcdef", 6), 6U);
    EXPECT_EQ(S.Position(), 6);
    S.SetPosition(2);
    char Buf[8] = {};
    EXPECT_EQ(S.Read(Buf, 3), 3U);
    EXPECT_EQ(std::string(Buf, 3), "cde");
    EXPECT_EQ(S.Seek(-1, TSeekOrigin::soEnd), 5);
    EXPECT_EQ(S.Read(Buf, 8), 1U) << "reads stop at the end";
    S.SetPosition(8);
    EXPECT_EQ(S.Read(Buf, 1), 0U);
    EXPECT_EQ(S.Write("z", 1), 1U);
    ASSERT_EQ(S.Size(), 9);
    EXPECT_EQ(S.Data()[6], 0) << "the gap is zero-filled";
    S.SetPosition(-3);
    EXPECT_EQ(S.Read(Buf, 1), 0U) << "before the start there is nothing";
    EXPECT_EQ(S.Write("q", 1), 0U);
}

TEST(MemoryStream, RelativeSeeksSaturateAtTheEndsOfTheRange) {
    constexpr auto Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto Min = std::numeric_limits<std::int64_t>::min();
    TMemoryStream S;
    S.SetPosition(Max - 5);
    EXPECT_EQ(S.Seek(10, TSeekOrigin::soCurrent), Max);
    S.SetPosition(Min + 5);
    EXPECT_EQ(S.Seek(-10, TSeekOrigin::soCurrent), Min);
    S.SetPosition(Max);
    EXPECT_EQ(S.Write("x", 1), 0U) << "a write that cannot fit is refused, not wrapped";
}

}  // namespace
}  // namespace bcd
