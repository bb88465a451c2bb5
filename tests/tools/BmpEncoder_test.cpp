// The BMP encoder: its files decode back, pixel for pixel, through TBitmap's reader in every
// layout; its headers describe the data; its RLE8 rows decode to the row they came from.

#include "tools/BmpEncoder.h"
#include "tools/Printable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/Bitmap.h"
#include "tests/graphics/BmpFixtures.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/SamplePictures.h"

namespace bcd {
namespace {

using test::Get16;
using test::Get32;

std::uint32_t Mix(std::uint32_t A, std::uint32_t B) {
    std::uint32_t H = A * 0x9E3779B1u ^ (B + 0x7F4A7C15u) * 0x85EBCA77u;
    H ^= H >> 15;
    H *= 0x2C1B3C6Du;
    return H ^ (H >> 13);
}

// A true-colour image with every channel, alpha included, varying from pixel to pixel.
BmpImage NoiseImage(int Width, int Height) {
    BmpImage Image(Width, Height);
    for (int Y = 0; Y < Height; ++Y) {
        for (int X = 0; X < Width; ++X) {
            const std::uint32_t H = Mix(static_cast<std::uint32_t>(X), static_cast<std::uint32_t>(Y));
            Image.SetPixel(X, Y,
                           {static_cast<std::uint8_t>(H), static_cast<std::uint8_t>(H >> 8),
                            static_cast<std::uint8_t>(H >> 16), static_cast<std::uint8_t>(H >> 24)});
        }
    }
    return Image;
}

std::vector<BmpColor> Palette(std::size_t Count) {
    std::vector<BmpColor> Colours;
    for (std::uint32_t I = 0; I < Count; ++I) {
        const std::uint32_t H = Mix(I, 1000);
        Colours.push_back(
            {static_cast<std::uint8_t>(H), static_cast<std::uint8_t>(H >> 8), static_cast<std::uint8_t>(H >> 16), 255});
    }
    return Colours;
}

// Rows that exercise every way the RLE8 encoder splits a row: one long run (beyond 255), two
// alternating values, runs of 1 to 5, odd and even absolute stretches, noise, runs of 300.
IndexedImage RunPatterns(int Width, int Height, std::size_t Colours) {
    IndexedImage Image(Width, Height, Palette(Colours));
    const auto C = PlatformCast<std::uint32_t>(Colours);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Row = Image.Row(Y);
        const auto UY = static_cast<std::uint32_t>(Y);
        for (int X = 0; X < Width; ++X) {
            const auto UX = static_cast<std::uint32_t>(X);
            std::uint32_t V = 0;
            switch (Y % 6) {
            case 0:
                V = UY;
                break;
            case 1:
                V = UX % 2 + UY;
                break;
            case 2:
                V = Mix(UX / (1 + Mix(UX / 5, UY) % 5), UY);
                break;
            case 3:
                V = UX % 7 < 3 ? 1 : UX;
                break;
            case 4:
                V = Mix(UX, UY);
                break;
            default:
                V = UX / 300 + UY;
                break;
            }
            Row[X] = static_cast<std::uint8_t>(V % C);
        }
    }
    return Image;
}

IndexedImage Bits(int Width, int Height) {
    IndexedImage Image(Width, Height, {{250, 240, 230, 255}, {20, 30, 40, 255}});
    for (int Y = 0; Y < Height; ++Y) {
        for (int X = 0; X < Width; ++X) {
            Image.Row(Y)[X] =
                static_cast<std::uint8_t>(Mix(static_cast<std::uint32_t>(X), static_cast<std::uint32_t>(Y)) & 1u);
        }
    }
    return Image;
}

struct RoundTrip {
    const char* Name;
    std::function<std::vector<std::uint8_t>()> Encode;
    std::function<BmpImage()> Expected;  // what pf32bit must give, alpha included
    std::uint32_t BitCount;
    std::uint32_t Compression;
    std::uint32_t HeaderSize;
    bool TopDown;
};

BmpImage Opaque(BmpImage Image) {
    for (int Y = 0; Y < Image.Height(); ++Y) {
        for (int X = 0; X < Image.Width(); ++X) {
            BmpColor C = Image.Pixel(X, Y);
            C.Alpha = 255;
            Image.SetPixel(X, Y, C);
        }
    }
    return Image;
}

std::vector<RoundTrip> RoundTrips() {
    const BmpMasks NoAlpha{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    const BmpMasks Rgba{0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    const BmpMasks Abgr{0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};
    return {
        {"Rgb24", [] { return EncodeBmp24(NoiseImage(37, 23)); }, [] { return Opaque(NoiseImage(37, 23)); }, 24, 0, 40,
         false},
        {"Rgb24TopDown", [] { return EncodeBmp24(NoiseImage(6, 5), {.TopDown = true}); },
         [] { return Opaque(NoiseImage(6, 5)); }, 24, 0, 40, true},
        {"Rgb24OnePixel", [] { return EncodeBmp24(NoiseImage(1, 1)); }, [] { return Opaque(NoiseImage(1, 1)); }, 24, 0,
         40, false},
        {"Rgb24Landscape", [] { return EncodeBmp24(PaintLandscape(64, 40)); }, [] { return PaintLandscape(64, 40); },
         24, 0, 40, false},
        {"Bitfields32Info", [=] { return EncodeBmp32(NoiseImage(9, 7), BmpHeaderKind::Info, NoAlpha); },
         [] { return Opaque(NoiseImage(9, 7)); }, 32, 3, 40, false},
        {"Bitfields32V4Alpha", [] { return EncodeBmp32(NoiseImage(9, 7), BmpHeaderKind::V4); },
         [] { return NoiseImage(9, 7); }, 32, 3, 108, false},
        {"Bitfields32V5Alpha", [] { return EncodeBmp32(NoiseImage(10, 3), BmpHeaderKind::V5, {}, {.TopDown = true}); },
         [] { return NoiseImage(10, 3); }, 32, 3, 124, true},
        {"Bitfields32V5Rgba", [=] { return EncodeBmp32(NoiseImage(5, 4), BmpHeaderKind::V5, Rgba); },
         [] { return NoiseImage(5, 4); }, 32, 3, 124, false},
        {"Bitfields32V4Abgr", [=] { return EncodeBmp32(NoiseImage(5, 4), BmpHeaderKind::V4, Abgr); },
         [] { return NoiseImage(5, 4); }, 32, 3, 108, false},
        {"Paletted8", [] { return EncodeBmp8(RunPatterns(13, 12, 256)); },
         [] { return RunPatterns(13, 12, 256).ToColour(); }, 8, 0, 40, false},
        {"Paletted8TopDownFewColours", [] { return EncodeBmp8(RunPatterns(3, 7, 5), {.TopDown = true}); },
         [] { return RunPatterns(3, 7, 5).ToColour(); }, 8, 0, 40, true},
        {"Paletted8OneColour", [] { return EncodeBmp8(IndexedImage(5, 2, Palette(1))); },
         [] { return IndexedImage(5, 2, Palette(1)).ToColour(); }, 8, 0, 40, false},
        {"Rle8Patterns", [] { return EncodeBmpRle8(RunPatterns(601, 12, 200)); },
         [] { return RunPatterns(601, 12, 200).ToColour(); }, 8, 1, 40, false},
        {"Rle8OddWidth", [] { return EncodeBmpRle8(RunPatterns(7, 6, 3)); },
         [] { return RunPatterns(7, 6, 3).ToColour(); }, 8, 1, 40, false},
        {"Rle8Poster", [] { return EncodeBmpRle8(PaintPoster(300, 200)); },
         [] { return PaintPoster(300, 200).ToColour(); }, 8, 1, 40, false},
        {"Mono1", [] { return EncodeBmp1(Bits(33, 9)); }, [] { return Bits(33, 9).ToColour(); }, 1, 0, 40, false},
        {"Mono1ByteWidth", [] { return EncodeBmp1(Bits(8, 3), {.TopDown = true}); },
         [] { return Bits(8, 3).ToColour(); }, 1, 0, 40, true},
        {"Mono1OnePixel", [] { return EncodeBmp1(Bits(1, 1)); }, [] { return Bits(1, 1).ToColour(); }, 1, 0, 40, false},
    };
}

TEST(BmpEncoder, FilesDecodeBackPixelForPixel) {
    const test::TempDir Dir;
    for (const RoundTrip& Case : RoundTrips()) {
        SCOPED_TRACE(Case.Name);
        const std::vector<std::uint8_t> File = Case.Encode();
        const BmpImage Expected = Case.Expected();

        // The headers tell the truth about the data.
        ASSERT_GE(File.size(), 54u);
        EXPECT_EQ(File[0], 'B');
        EXPECT_EQ(File[1], 'M');
        EXPECT_EQ(Get32(File, 2), File.size());
        EXPECT_EQ(Get32(File, 14), Case.HeaderSize);
        EXPECT_EQ(Get32(File, 18), static_cast<std::uint32_t>(Expected.Width()));
        const auto Height = static_cast<std::uint32_t>(Expected.Height());
        EXPECT_EQ(Get32(File, 22), Case.TopDown ? 0u - Height : Height);
        EXPECT_EQ(Get16(File, 26), 1u);
        EXPECT_EQ(Get16(File, 28), Case.BitCount);
        EXPECT_EQ(Get32(File, 30), Case.Compression);
        const std::uint32_t Offset = Get32(File, 10);
        EXPECT_EQ(Get32(File, 34), File.size() - Offset);
        const std::uint32_t Colours = Get32(File, 46);
        const std::uint32_t Masks = Case.Compression == 3 && Case.HeaderSize == 40 ? 12 : 0;
        EXPECT_EQ(Offset, 14 + Case.HeaderSize + Masks + 4 * Colours);
        if (Case.Compression != 1) {
            const std::uint32_t Stride = (static_cast<std::uint32_t>(Expected.Width()) * Case.BitCount + 31) / 32 * 4;
            EXPECT_EQ(File.size() - Offset, std::size_t{Stride} * Height);
        }

        const std::string Name = Dir.File(std::string(Case.Name) + ".bmp");
        test::WriteBytes(Name, File);
        TBitmap Bitmap;
        ASSERT_NO_THROW(Bitmap.LoadFromFile(Name));
        ASSERT_EQ(Bitmap.Width(), Expected.Width());
        ASSERT_EQ(Bitmap.Height(), Expected.Height());
        Bitmap.SetPixelFormat(pf32bit);
        ASSERT_EQ(Bitmap.PixelFormat(), pf32bit);
        int Wrong = 0;
        for (int Y = 0; Y < Expected.Height(); ++Y) {
            const std::uint8_t* Got = Bitmap.ScanLine(Y);
            const std::uint8_t* Want = Expected.Row(Y);
            for (int I = 0; I < Expected.Width() * 4; ++I) {
                if (Got[I] != Want[I] && ++Wrong <= 3) {
                    ADD_FAILURE() << "pixel (" << I / 4 << ", " << Y << ") byte " << I % 4 << ": got " << int{Got[I]}
                                  << ", want " << int{Want[I]};
                }
            }
        }
        EXPECT_EQ(Wrong, 0);
    }
}

// An RLE8 reader of one row, as the format defines it, for checking the encoder on its own.
std::vector<std::uint8_t> DecodeRle8Row(const std::vector<std::uint8_t>& Data) {
    std::vector<std::uint8_t> Row;
    std::size_t I = 0;
    while (I + 1 < Data.size()) {
        const std::uint8_t Count = Data[I];
        const std::uint8_t Value = Data[I + 1];
        I += 2;
        if (Count > 0) {
            Row.insert(Row.end(), Count, Value);
            continue;
        }
        EXPECT_GE(Value, 3) << "escape " << int{Value} << " inside a row";
        EXPECT_LE(I + Value, Data.size());
        Row.insert(Row.end(), Data.begin() + static_cast<std::ptrdiff_t>(I),
                   Data.begin() + static_cast<std::ptrdiff_t>(I + Value));
        I += Value + Value % 2u;
    }
    EXPECT_EQ(I, Data.size()) << "an odd byte is left over";
    return Row;
}

TEST(BmpEncoder, Rle8RowsDecodeToTheirPixelsCompactly) {
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Row;
        std::size_t MaxBytes;  // the encoding must not be longer
    };
    std::vector<std::uint8_t> Alternating(600);
    for (std::size_t I = 0; I < Alternating.size(); ++I) {
        Alternating[I] = static_cast<std::uint8_t>(I % 2);
    }
    const Case Cases[] = {
        {"OnePixel", {7}, 2},
        {"TwoDifferent", {7, 8}, 4},
        {"TwoEqual", {7, 7}, 2},
        {"ThreeDifferent", {1, 2, 3}, 6},
        {"RunOf255", std::vector<std::uint8_t>(255, 9), 2},
        {"RunOf256", std::vector<std::uint8_t>(256, 9), 4},
        {"RunOf1000", std::vector<std::uint8_t>(1000, 9), 8},
        {"LiteralThenRun", {1, 2, 3, 4, 5, 5, 5, 5, 5}, 10},
        {"RunThenLiteralOdd", {5, 5, 5, 5, 1, 2, 3}, 8},
        {"PairsInsideLiteral", {1, 1, 2, 2, 3, 3, 4}, 10},
        {"Alternating600", Alternating, 600 + 3 * 4},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::uint8_t> Data;
        AppendRle8Row(C.Row, Data);
        EXPECT_EQ(Data.size() % 2, 0u);
        EXPECT_LE(Data.size(), C.MaxBytes);
        EXPECT_EQ(DecodeRle8Row(Data), C.Row);
    }
}

// A profile embedded in a 24-bit file lies after the pixels where the V5 header says, and the
// reader applies it: with red and green swapped, each pixel comes back with the two swapped.
TEST(BmpEncoder, EmbedsAColourProfile) {
    const std::vector<std::uint8_t> Profile = test::SwappedRedGreenProfile();
    const BmpImage Image = NoiseImage(5, 3);
    const std::vector<std::uint8_t> File = EncodeBmp24(Image, {.Profile = Profile});
    ASSERT_EQ(Get32(File, 14), 124u);
    EXPECT_EQ(Get32(File, 14 + 56), 0x4D424544u);  // PROFILE_EMBEDDED
    const std::uint32_t At = 14 + Get32(File, 14 + 112);
    ASSERT_EQ(Get32(File, 14 + 116), Profile.size());
    ASSERT_EQ(At + Profile.size(), File.size());
    EXPECT_TRUE(std::equal(Profile.begin(), Profile.end(), File.begin() + static_cast<std::ptrdiff_t>(At)));
    EXPECT_EQ(Get32(File, 10) + 3 * 16, At);  // three rows of 5 x 3 bytes, padded to 16

    TBitmap Bitmap;
    Bitmap.LoadFromMemory(File, "profile.bmp");
    Bitmap.SetPixelFormat(pf32bit);
    for (int Y = 0; Y < Image.Height(); ++Y) {
        for (int X = 0; X < Image.Width(); ++X) {
            SCOPED_TRACE(std::to_string(X) + ", " + std::to_string(Y));
            const std::uint8_t* Got = Bitmap.ScanLine(Y) + std::size_t{4} * static_cast<std::size_t>(X);
            const BmpColor Want = Image.Pixel(X, Y);
            EXPECT_NEAR(Got[0], Want.Blue, 1);
            EXPECT_NEAR(Got[1], Want.Red, 1);
            EXPECT_NEAR(Got[2], Want.Green, 1);
            EXPECT_EQ(Got[3], 255);
        }
    }
}

const std::vector<std::uint8_t> kSomeBytes = {1, 2, 3, 4};

TEST(BmpEncoder, RefusesImagesItCannotWriteFaithfully) {
    IndexedImage OutOfPalette(4, 1, Palette(3));
    OutOfPalette.Indices[2] = 3;
    const std::pair<const char*, std::function<void()>> Cases[] = {
        {"IndexOutsidePalette", [&] { (void)EncodeBmp8(OutOfPalette); }},
        {"IndexOutsidePaletteRle8", [&] { (void)EncodeBmpRle8(OutOfPalette); }},
        {"ThreeColoursInOneBit", [] { (void)EncodeBmp1(IndexedImage(4, 1, Palette(3))); }},
        {"EmptyPalette", [] { (void)EncodeBmp8(IndexedImage(4, 1, {})); }},
        {"AlphaMaskAfterInfoHeader", [] { (void)EncodeBmp32(NoiseImage(2, 2), BmpHeaderKind::Info); }},
        {"MaskNotEightBits",
         [] {
             (void)EncodeBmp32(NoiseImage(2, 2), BmpHeaderKind::V4, {0x00FF0000u, 0x0000FF00u, 0x000000F0u, 0});
         }},
        {"OverlappingMasks",
         [] {
             (void)EncodeBmp32(NoiseImage(2, 2), BmpHeaderKind::V4, {0x00FF0000u, 0x00FF0000u, 0x000000FFu, 0});
         }},
        {"NoPixels", [] { (void)BmpImage(0, 5); }},
        {"ProfileWithAPalette", [] { (void)EncodeBmp8(IndexedImage(4, 1, Palette(3)), {.Profile = kSomeBytes}); }},
        {"ProfileInAV4Header",
         [] { (void)EncodeBmp32(NoiseImage(2, 2), BmpHeaderKind::V4, {}, {.Profile = kSomeBytes}); }},
    };
    for (const auto& [Name, Encode] : Cases) {
        SCOPED_TRACE(Name);
        EXPECT_THROW(Encode(), Exception);
    }
}

TEST(BmpEncoder, WriteFileAtomicallyReplacesWholeOrLeavesNothing) {
    const test::TempDir Dir;
    const std::string Name = Dir.File("out.bin");
    test::WriteBytes(Name, {1, 2, 3});
    const std::vector<std::uint8_t> Bytes(100000, 42);
    WriteFileAtomically(Name, Bytes);
    EXPECT_EQ(test::ReadBytes(Name), Bytes);
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});

    const std::string Missing = Dir.File("no-such-dir/out.bin");
    try {
        WriteFileAtomically(Missing, Bytes);
        ADD_FAILURE() << "no error for a missing directory";
    } catch (const Exception& E) {
        EXPECT_NE(E.Message().find(study::QuotedName(Missing)), std::string::npos) << E.Message();
    }
    EXPECT_EQ(Dir.Entries(), std::vector<std::string>{"out.bin"});
}

}  // namespace
}  // namespace bcd
