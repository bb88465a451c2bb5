#include <gtest/gtest.h>
#include "platform/graphics/Bitmap.h"
#include "tests/graphics/BmpBuilder.h"
using namespace bcd;
using namespace bcd::test;
TEST(Smoke, Loads24) {
    TBmpSpec S; S.Width = 3; S.Height = 2; S.BitCount = 24;
    S.Pixels = PackRows(24, {{0x112233, 0x445566, 0x778899}, {0xAABBCC, 0xDDEEFF, 0x000001}});
    auto F = BuildBmp(S);
    TTempFile T("smoke.bmp", F);
    TBitmap B; B.LoadFromFile(T.Path());
    EXPECT_EQ(B.Width(), 3); EXPECT_EQ(B.Height(), 2); EXPECT_EQ(B.PixelFormat(), pf24bit);
    B.SetPixelFormat(pf32bit);
    const std::uint8_t* R = B.ScanLine(0);
    EXPECT_EQ(R[0], 0x33); EXPECT_EQ(R[1], 0x22); EXPECT_EQ(R[2], 0x11); EXPECT_EQ(R[3], 0xFF);
    R = B.ScanLine(1);
    EXPECT_EQ(R[8], 0x01); EXPECT_EQ(R[11], 0xFF);
}
