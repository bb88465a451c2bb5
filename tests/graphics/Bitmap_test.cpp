// TBitmap as its users see it: loading by name and its errors, the strong guarantee of a failed
// load, pixel-format changes, rows and their layout.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PixelBuffer.h"
#include "tests/graphics/BmpBuilder.h"
#include "tests/graphics/BmpFixtures.h"
#include "tests/support/TestSystem.h"

namespace bcd::test {
namespace {

// A 3 x 2 paletted picture, bottom-up.
TBytes Paletted() {
    TBmpFields S = Fields(40, 3, 2, 8);
    S.Palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    S.ColorsUsed = 4;
    S.Pixels = PackRows(8, {{1, 2, 3}, {3, 0, 1}});
    return BuildBmp(S);
}

std::uint32_t PixelAt(const TBitmap& B, int X, int Y) {
    const std::uint8_t* P = B.ScanLine(Y) + std::ptrdiff_t{4} * X;
    return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
           (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

TEST(Bitmap, StartsEmpty) {
    const TBitmap B;
    EXPECT_EQ(B.Width(), 0);
    EXPECT_EQ(B.Height(), 0);
    EXPECT_EQ(B.PixelFormat(), pfDevice);
    EXPECT_EQ(B.BitsPerPixel(), 0);
    EXPECT_TRUE(B.Empty());
    EXPECT_THROW((void)B.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, ZeroByteFileGivesAnEmptyImage) {
    const TTempFile Good("good.bmp", Paletted());
    const TTempFile Empty("empty.bmp", {});
    TBitmap B;
    B.LoadFromFile(Good.Path());
    B.LoadFromFile(Empty.Path());  // replaces the image
    EXPECT_EQ(B.Width(), 0);
    EXPECT_EQ(B.Height(), 0);
    B.SetPixelFormat(pf32bit);  // nothing to convert; the format is recorded
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    EXPECT_EQ(B.Width(), 0);
}

TEST(Bitmap, FilesThatCannotBeOpenedRaiseEFOpenError) {
    const std::string Dir = ::testing::TempDir();
    const std::string Fifo = Dir + "/bcd-fifo-" + std::to_string(ProcessId()) + ".bmp";
    struct TCase {
        std::string Path;
        const char* Reason;
    };
    std::vector<TCase> Cases = {
        {Dir + "/no-such-file.bmp", "No such file or directory"},
        {Dir, "Is a directory"},
    };
    // Windows has no FIFOs in its file system.
    const bool HasFifo = MakeFifo(Fifo);
    if (HasFifo) {
        Cases.push_back({Fifo, "not a regular file"});  // and no wait for a writer
    }
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        TBitmap B;
        try {
            B.LoadFromFile(C.Path);
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& E) {
            EXPECT_NE(std::string(E.what()).find("\"" + C.Path + "\""), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find(C.Reason), std::string::npos) << E.what();
        }
    }
    if (HasFifo) {
        std::remove(Fifo.c_str());
    }
}

TEST(Bitmap, InvalidFileByNameNamesTheFile) {
    TBytes Bad = Paletted();
    Bad[0] = 'X';
    const TTempFile File("bad-signature.bmp", Bad);
    TBitmap B;
    try {
        B.LoadFromFile(File.Path());
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& E) {
        EXPECT_NE(std::string(E.what()).find(File.Path()), std::string::npos) << E.what();
        EXPECT_NE(std::string(E.what()).find("bad signature"), std::string::npos) << E.what();
    }
}

TEST(Bitmap, FailedLoadKeepsThePreviousImage) {
    TBitmap B;
    B.LoadFromMemory(Paletted(), "good.bmp");
    B.SetPixelFormat(pf32bit);
    const std::uint8_t* Before = B.ScanLine(0);

    TBmpFields Truncated = Fields(40, 64, 64, 24);
    Truncated.Pixels.assign(100, 0);
    const TTempFile File("truncated.bmp", BuildBmp(Truncated));
    EXPECT_THROW(B.LoadFromFile(File.Path()), EInvalidGraphic);
    TBmpFields BadRle = Fields(40, 4, 4, 8, 1);
    BadRle.Palette = {0};
    BadRle.Pixels = {9, 0, 0, 1};  // a run past the row, found only while decoding
    EXPECT_THROW(B.LoadFromMemory(BuildBmp(BadRle), "bad-rle.bmp"), EInvalidGraphic);
    EXPECT_THROW(B.LoadFromFile(::testing::TempDir() + "/missing.bmp"), EFOpenError);

    EXPECT_EQ(B.Width(), 3);
    EXPECT_EQ(B.Height(), 2);
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    EXPECT_EQ(B.ScanLine(0), Before);
    EXPECT_EQ(PixelAt(B, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(B, 2, 1), 0xFFFF0000u);
}

TEST(Bitmap, LoadedLayoutAndPalette) {
    TBitmap B;
    B.LoadFromMemory(Paletted(), "p.bmp");
    EXPECT_EQ(B.PixelFormat(), pf8bit);
    EXPECT_EQ(B.BitsPerPixel(), 8);
    EXPECT_EQ(B.Stride(), -4);  // bottom-up rows of 3 bytes, padded to 4
    EXPECT_EQ(B.ScanLine(1) - B.ScanLine(0), B.Stride());
    EXPECT_EQ(B.ScanLine(0)[0], 1);  // the index itself, before any conversion
    ASSERT_EQ(B.Palette().size(), 4u);
    EXPECT_EQ(B.Palette()[1], 0xFFFF0000u);
    EXPECT_THROW((void)B.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW((void)B.ScanLine(-1), EInvalidGraphicOperation);

    B.SetPixelFormat(pf32bit);
    EXPECT_TRUE(B.Palette().empty());
    EXPECT_EQ(B.Stride(), -12);
}

TEST(Bitmap, SettingFormats) {
    TBitmap B;
    B.LoadFromMemory(Paletted(), "p.bmp");
    const std::uint8_t* Row = B.ScanLine(0);
    B.SetPixelFormat(pf8bit);  // the current format: nothing happens
    EXPECT_EQ(B.ScanLine(0), Row);

    // Conversions that are not offered raise and change nothing.
    for (const TPixelFormat F : {pf1bit, pf4bit, pf15bit, pf16bit, pfDevice, pfCustom}) {
        SCOPED_TRACE(static_cast<int>(F));
        EXPECT_THROW(B.SetPixelFormat(F), EInvalidGraphicOperation);
        EXPECT_EQ(B.PixelFormat(), pf8bit);
        EXPECT_EQ(B.ScanLine(0), Row);
    }

    B.SetPixelFormat(pf24bit);
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(B.Stride(), -12);  // 9 bytes padded to 12
    const std::uint8_t* Top = B.ScanLine(0);
    EXPECT_EQ(Top[0], 0x00);  // index 1: red, stored blue, green, red
    EXPECT_EQ(Top[2], 0xFF);
    EXPECT_EQ(Top[3], 0x00);  // index 2: green
    EXPECT_EQ(Top[4], 0xFF);

    B.SetPixelFormat(pf32bit);
    const std::uint8_t* Converted = B.ScanLine(0);
    B.SetPixelFormat(pf32bit);  // already 32-bit with alpha: nothing happens
    EXPECT_EQ(B.ScanLine(0), Converted);
    EXPECT_EQ(PixelAt(B, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(B, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(B, 2, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(B, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(B, 1, 1), 0xFF000000u);

    // A 32-bit file without alpha: pf32bit already, the fourth byte becomes 255 in place.
    TBmpFields S = Fields(40, 1, -1, 32);
    S.Pixels = {1, 2, 3, 0};
    TBitmap C;
    C.LoadFromMemory(BuildBmp(S), "x.bmp");
    EXPECT_EQ(C.PixelFormat(), pf32bit);
    const std::uint8_t* Before = C.ScanLine(0);
    C.SetPixelFormat(pf32bit);
    EXPECT_EQ(C.ScanLine(0), Before);
    EXPECT_EQ(PixelAt(C, 0, 0), 0xFF030201u);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Loads Path (and converts it to pf32bit when asked) in a child process that may map only Headroom
// more bytes than it has; returns the message of the EOutOfMemory it raised, or what happened
// instead; nothing where the system cannot limit a child's address space.
std::optional<std::string> LoadWithHeadroom(const std::string& Path, std::uint64_t Headroom, bool Convert) {
    return RunWithAddressSpaceHeadroom(Headroom, [&]() -> std::string {
        ReleasePixelBufferPool();
        try {
            TBitmap B;
            B.LoadFromFile(Path);
            if (Convert) {
                B.SetPixelFormat(pf32bit);
            }
            return "no error";
        } catch (const EOutOfMemory& E) {
            return E.what();
        } catch (const std::exception& E) {
            return std::string("another error: ") + E.what();
        }
    });
}

// Loads and conversions that cannot get their memory from the system (an address-space limit in
// a child process) raise EOutOfMemory naming the file, the image's size and the bytes asked for.
TEST(Bitmap, LoadsAndConversionsWithoutMemoryRaiseEOutOfMemory) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory, so an address-space limit "
                        "cannot stand for an exhausted machine (the bitmap cache tests cover the error "
                        "through a limit on pixel buffers)";
    }
    // A blank 46340 x 11585 RLE8 image: 2 GiB, as RLE8 loads at 32 bits. The same as RLE24 (an
    // OS/2 header): 1.5 GiB as loaded, 2 GiB more for the conversion.
    TBmpFields Rle = Fields(40, 46340, 11585, 8, 1);
    Rle.Palette = {0x000000};
    Rle.Pixels = {0, 1};
    const TTempFile RleFile("huge-rle.bmp", BuildBmp(Rle));
    TBmpFields Rle24 = Fields(64, 46340, 11585, 24, 4);
    Rle24.Pixels = {0, 1};
    const TTempFile Rle24File("huge-rle24.bmp", BuildBmp(Rle24));
    // A progressive 8192 x 8192 colour JPEG at full chroma resolution: a 192 MiB image and
    // 384 MiB of coefficients in libjpeg.
    TBmpFields Jpeg =
        WithJpegFrame(JpegFields(16, 16, 0x808080, {.Progressive = true, .FullChroma = true}), 8192, 8192);
    const TTempFile JpegFile("huge-progressive.bmp", BuildBmp(Jpeg));
    constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
    const struct {
        const char* Name;
        const std::string& Path;
        std::uint64_t Headroom;
        bool Convert;
        std::string Expected;
    } Cases[] = {
        {"load", RleFile.Path(), 256 * MiB, false,
         "Cannot load bitmap \"" + RleFile.Path() + "\": not enough memory for 46340 x 11585 pixels (2.0 GiB)"},
        {"conversion", Rle24File.Path(), 2048 * MiB, true,
         "Cannot convert bitmap \"" + Rle24File.Path() +
             "\" to pf32bit: not enough memory for 46340 x 11585 pixels (2.0 GiB)"},
        {"libjpeg's working memory", JpegFile.Path(), 300 * MiB, false,
         "Cannot load bitmap \"" + JpegFile.Path() +
             "\": not enough memory for 8192 x 8192 pixels (the JPEG decoder's working memory, up to 1.0 GiB)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::optional<std::string> Got = LoadWithHeadroom(C.Path, C.Headroom, C.Convert);
        if (!Got) {
            GTEST_SKIP() << "no address-space limit for a child process: " << kNotOnThisSystem;
        }
        EXPECT_EQ(*Got, C.Expected);
    }
}

TEST(Bitmap, GuardBytesCatchWritesPastTheImage) {
    // The reader tests rely on this check; here it is shown to fire.
    SetPixelGuards(true);
    const std::uint64_t Before = PixelGuardFaults();
    {
        TBmpFields S = Fields(40, 3, -1, 24);
        S.Pixels = PackRows(24, {{1, 2, 3}}, false);
        TBitmap B;
        B.LoadFromMemory(BuildBmp(S), "guard.bmp");
        B.ScanLine(0)[B.Stride()] = 0;  // the first byte after the image
    }
    EXPECT_EQ(PixelGuardFaults(), Before + 1);
}

}  // namespace
}  // namespace bcd::test
