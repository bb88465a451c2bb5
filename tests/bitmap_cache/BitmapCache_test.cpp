#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "app/BitmapCache.h"
#include "platform/Exceptions.h"
#include "platform/graphics/PixelBuffer.h"
#include "tests/graphics/BmpBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSystem.h"

namespace bcd::test {
namespace {

namespace fs = std::filesystem;

// A 16 x 16 file at the given depth; the pixels are whatever the packing of zeros gives.
TBytes Bmp16x16(std::uint16_t BitCount, bool TopDown = false) {
    TBmpFields Fields;
    Fields.Width = 16;
    Fields.Height = TopDown ? -16 : 16;
    Fields.BitCount = BitCount;
    if (BitCount <= 8) Fields.Palette.assign(std::size_t{1} << BitCount, 0x336699);
    Fields.Pixels = PackRows(BitCount, std::vector<std::vector<std::uint32_t>>(16, std::vector<std::uint32_t>(16, 1)));
    return BuildBmp(Fields);
}

TBytes BmpOfWidth(std::int32_t Width) {
    TBmpFields Fields;
    Fields.Width = Width;
    Fields.Height = 1;
    Fields.Pixels = PackRows(24, {std::vector<std::uint32_t>(static_cast<std::size_t>(Width), 0xFF0000)});
    return BuildBmp(Fields);
}

// A fresh folder that is the current directory during the test, so that relative names work.
class BitmapCacheTest : public ::testing::Test {
protected:
    void SetUp() override { Cache.SetMaxSize(std::numeric_limits<std::int32_t>::max()); }
    static void Write(const std::string& Name, const TBytes& Data) { WriteBytes(Name, Data); }
    const TCacheListObject& EntryFor(const std::string& Name) {
        const int I = Cache.IndexOf(Name);
        EXPECT_GE(I, 0) << Name;
        return Cache.Items(std::max(I, 0));
    }

    TempCurrentDir Folder;
    TBitmapCache Cache;
};

TEST_F(BitmapCacheTest, ChargesFourBytesAPixelWhateverTheFileHolds) {
    TBmpFields Rle;
    Rle.Width = 16;
    Rle.Height = 16;
    Rle.BitCount = 8;
    Rle.Compression = 1;  // RLE8: 16 rows of one run each, then end of bitmap
    Rle.Palette = {0x000000, 0xFF8000};
    for (int Y = 0; Y < 16; ++Y) Rle.Pixels.insert(Rle.Pixels.end(), {16, 1, 0, 0});
    Rle.Pixels.back() = 1;
    const struct {
        const char* Name;
        TBytes File;
    } Cases[] = {
        {"1bit.bmp", Bmp16x16(1)},   {"4bit.bmp", Bmp16x16(4)},   {"8bit.bmp", Bmp16x16(8)},
        {"24bit.bmp", Bmp16x16(24)}, {"32bit.bmp", Bmp16x16(32)}, {"topdown.bmp", Bmp16x16(24, true)},
        {"rle8.bmp", BuildBmp(Rle)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Write(C.Name, C.File);
        TBitmap* B = Cache.GetBitmap(nullptr, C.Name);
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->PixelFormat(), pf32bit);
        EXPECT_EQ(B->Width(), 16);
        EXPECT_EQ(B->Height(), 16);
        EXPECT_EQ(EntryFor(C.Name).Size, 1024);
        Cache.Release(B);
    }
    EXPECT_EQ(Cache.GetUsedSize(), 7 * 1024);
}

TEST_F(BitmapCacheTest, AZeroByteFileIsAnEmptyBitmapCachedAtNoCost) {
    Write("empty.bmp", {});
    TBitmap* B = Cache.GetBitmap(nullptr, "empty.bmp");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Width(), 0);
    EXPECT_EQ(B->Height(), 0);
    EXPECT_EQ(EntryFor("empty.bmp").Size, 0);
    Cache.Release(B);
    EXPECT_EQ(Cache.Count(), 1);
}

TEST_F(BitmapCacheTest, NoFileGivesNilAndIsLookedForAgainNextTime) {
    fs::create_directory("dir.bmp");
    for (const char* Name : {"missing.bmp", "dir.bmp", ""}) {
        SCOPED_TRACE(Name);
        TBitmap* B = Cache.GetBitmap(nullptr, Name);
        EXPECT_EQ(B, nullptr);
        Cache.Release(B);
        EXPECT_EQ(Cache.Count(), 0);
    }
    Write("missing.bmp", Bmp16x16(8));
    TBitmap* B = Cache.GetBitmap(nullptr, "missing.bmp");
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(Cache.Count(), 1);
    Cache.Release(B);
}

TEST_F(BitmapCacheTest, OneNameSharesOneBitmapAndAHitMovesAStreamByNothing) {
    Write("a.bmp", Bmp16x16(24));
    TMemoryStream Stream;
    Stream.SetPosition(7);
    TBitmap* A = Cache.GetBitmap(&Stream, "a.bmp");
    TBitmap* B = Cache.GetBitmap(&Stream, "a.bmp");
    EXPECT_EQ(A, B);
    EXPECT_EQ(Stream.Position(), 7);
    EXPECT_EQ(EntryFor("a.bmp").RefCount, 2);
    Cache.Release(A);
    Cache.Release(B);
}

TEST_F(BitmapCacheTest, LetterCaseSharesAnEntryOtherSpellingsOfAPathDoNot) {
    Write("Mixed.bmp", Bmp16x16(24));
    TBitmap* Other = Cache.GetBitmap(nullptr, "MIXED.BMP");
    if (test::kFileNamesIgnoreCase) {
        // The file system finds the file under any spelling; the entry is made under the key.
        ASSERT_NE(Other, nullptr);
        Cache.Release(Other);
    } else {
        EXPECT_EQ(Other, nullptr) << "the file is read under the name the call gave";
    }
    TBitmap* A = Cache.GetBitmap(nullptr, "Mixed.bmp");
    TBitmap* B = Cache.GetBitmap(nullptr, "MIXED.BMP");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, B) << "the key is lower-cased";
    EXPECT_EQ(EntryFor("mixed.bmp").Key, "mixed.bmp");
    const std::string Absolute = (Folder.Path() / "Mixed.bmp").string();
    TBitmap* C = Cache.GetBitmap(nullptr, Absolute);
    ASSERT_NE(C, nullptr);
    EXPECT_NE(C, A) << "a relative and an absolute path are two entries";
    EXPECT_EQ(Cache.Count(), 2);
    for (TBitmap* X : {A, B, C}) Cache.Release(X);
    EXPECT_EQ(Cache.GetUsedSize(), 2 * 1024) << "each charged in full";
}

TEST_F(BitmapCacheTest, AChangedOrDeletedFileGoesUnnoticedWhileCached) {
    Write("s.bmp", BmpOfWidth(3));
    TBitmap* A = Cache.GetBitmap(nullptr, "s.bmp");
    Cache.Release(A);
    Write("s.bmp", BmpOfWidth(5));
    TBitmap* B = Cache.GetBitmap(nullptr, "s.bmp");
    EXPECT_EQ(B, A);
    EXPECT_EQ(B->Width(), 3);
    Cache.Release(B);
    fs::remove("s.bmp");
    TBitmap* C = Cache.GetBitmap(nullptr, "s.bmp");
    EXPECT_EQ(C, A);
    Cache.Release(C);
}

TEST_F(BitmapCacheTest, ABadFileRaisesAndRecordsNothing) {
    Write("good.bmp", Bmp16x16(24));
    Cache.Release(Cache.GetBitmap(nullptr, "good.bmp"));
    const std::int32_t Life = EntryFor("good.bmp").Life;
    TBytes Bad = Bmp16x16(24);
    Bad[0] = 'X';
    Write("bad.bmp", Bad);
    try {
        Cache.GetBitmap(nullptr, "bad.bmp");
        ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& E) {
        EXPECT_NE(std::string(E.what()).find("bad.bmp"), std::string::npos) << E.what();
    }
    const TBytes Whole = Bmp16x16(24);
    Write("cut.bmp", TBytes(Whole.begin(), Whole.begin() + 100));
    EXPECT_THROW(Cache.GetBitmap(nullptr, "cut.bmp"), EInvalidGraphic);
    EXPECT_EQ(Cache.Count(), 1);
    EXPECT_EQ(EntryFor("good.bmp").Life, Life) << "no compaction ran";
    Write("bad.bmp", Bmp16x16(8));
    TBitmap* B = Cache.GetBitmap(nullptr, "bad.bmp");
    ASSERT_NE(B, nullptr) << "a failure is not remembered";
    Cache.Release(B);
}

// Pixel memory that cannot be had, for the loads and conversions of one test: the system's
// answer, without exhausting the machine.
class TPixelMemoryLimit {
public:
    explicit TPixelMemoryLimit(std::size_t Bytes) { SetPixelBufferLimit(Bytes); }
    TPixelMemoryLimit(const TPixelMemoryLimit&) = delete;
    TPixelMemoryLimit& operator=(const TPixelMemoryLimit&) = delete;
    ~TPixelMemoryLimit() { SetPixelBufferLimit(SIZE_MAX); }
};

TEST_F(BitmapCacheTest, ALoadWithoutMemoryRaisesItsOwnErrorAndTheCacheKeepsItsEntries) {
    Write("good.bmp", Bmp16x16(24));
    Cache.Release(Cache.GetBitmap(nullptr, "good.bmp"));   // idle
    TBitmap* Held = Cache.GetBitmap(nullptr, "good.bmp");  // and in use
    TBmpFields Big;                                        // 1024 x 1024 at 8 bits: 1 MiB as loaded, 4 MiB at 32 bits
    Big.Width = 1024;
    Big.Height = 1024;
    Big.BitCount = 8;
    Big.Palette = {0x000000};
    Big.Pixels.assign(std::size_t{1} << 20, 0);  // stored rows (RLE8 would load at 32 bits at once)
    Write("big.bmp", BuildBmp(Big));
    const struct {
        std::size_t Limit;
        const char* Expected;
    } Cases[] = {
        {std::size_t{1} << 19, "Cannot load bitmap \"big.bmp\": not enough memory for 1024 x 1024 pixels (1.0 MiB)"},
        {std::size_t{2} << 20,
         "Cannot convert bitmap \"big.bmp\" to pf32bit: not enough memory for 1024 x 1024 pixels (4.0 MiB)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Expected);
        const TPixelMemoryLimit Limit(C.Limit);
        try {
            (void)Cache.GetBitmap(nullptr, "big.bmp");
            ADD_FAILURE() << "no error";
        } catch (const EOutOfMemory& E) {
            EXPECT_EQ(std::string(E.what()), C.Expected);
        }
        EXPECT_EQ(Cache.Count(), 1);
        EXPECT_EQ(EntryFor("good.bmp").RefCount, 1);
        EXPECT_EQ(EntryFor("good.bmp").Size, 1024);
        EXPECT_EQ(Held->Width(), 16);
        EXPECT_EQ(Held->ScanLine(15)[3], 255) << "the cached bitmap is whole";
    }
    TBitmap* B = Cache.GetBitmap(nullptr, "big.bmp");
    ASSERT_NE(B, nullptr) << "with memory the load succeeds";
    EXPECT_EQ(EntryFor("big.bmp").Size, 4 << 20);
    Cache.Release(B);
    Cache.Release(Held);
}

}  // namespace
}  // namespace bcd::test
