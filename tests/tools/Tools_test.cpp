// make-samples and bmp2pam, run as the processes a user runs, and the style that they share with
// bitmap-cache-bench.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "tests/graphics/BmpBuilder.h"
#include "tests/graphics/BmpFixtures.h"
#include "tests/support/TestSystem.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/BmpEncoder.h"
#include "tools/Printable.h"
#include "tools/SamplePictures.h"

namespace bcd {
namespace {

using test::Get16;
using test::Get32;
using test::Lines;
using test::ReadBytes;
using test::RunTool;
using test::TempDir;
using test::ToolResult;

// Case tables with a Tool member hold references to these strings, so the strings must outlive the
// tests. kBench may be empty, and each loop that would run it tests for that first.
const std::string kMakeSamples = BCD_MAKE_SAMPLES;
const std::string kBmp2Pam = BCD_BMP2PAM;
const std::string kBench = BCD_BITMAP_CACHE_BENCH;

// --- make-samples --------------------------------------------------------------------------

TEST(MakeSamples, WritesFourDistinctSamplesThatFitTheCacheAndRepeatExactly) {
    // The tool runs twice, into two directories, and the files are compared byte for byte further
    // down: a sample that depended on a random seed, the time or the directory's name would differ
    // between the runs.
    const TempDir Scratch;
    const TempDir Work;
    const std::string First = Work.File("first");
    const std::string Second = Work.File("second/nested");  // created with its parent

    const ToolResult A = RunTool(kMakeSamples, {First}, Scratch);
    // ASSERT ends the test here, because the rest reads files that exist only after a run that
    // succeeded.
    ASSERT_EQ(A.ExitCode, 0) << A.Err;
    const ToolResult B = RunTool(kMakeSamples, {Second}, Scratch);
    ASSERT_EQ(B.ExitCode, 0) << B.Err;
    EXPECT_EQ(A.Err, "");

    const std::vector<std::string> Printed = Lines(A.Out);
    ASSERT_EQ(Printed.size(), 4u) << A.Out;

    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> Formats;  // header, bits, compression
    std::set<std::vector<std::uint8_t>> Pictures;
    std::uint64_t Bytes32 = 0;
    for (int I = 0; I < 4; ++I) {
        const std::string File = "sample" + std::to_string(I) + ".bmp";
        SCOPED_TRACE(File);
        const std::string Path = (std::filesystem::path(First) / File).string();
        EXPECT_NE(Printed[static_cast<std::size_t>(I)].find(Path), std::string::npos)
            << Printed[static_cast<std::size_t>(I)];
        const std::vector<std::uint8_t> Bytes = ReadBytes(Path);
        EXPECT_EQ(Bytes, ReadBytes((std::filesystem::path(Second) / File).string())) << "the two runs differ";

        // The offsets count from the start of the file, whose first 14 bytes are the file header:
        // 14 holds the length of the info header, which tells its kind, 28 the bits per pixel and
        // 30 the compression. Only the triple has to be unique, so two samples may share a depth
        // if their header or compression differs.
        Formats.emplace(Get32(Bytes, 14), Get16(Bytes, 28), Get32(Bytes, 30));
        // Width and height are read as unsigned, so the samples must be stored bottom-up: a
        // top-down height of -960 would read as 4294966336 and break the upper limit below. The
        // first factor is widened to 64 bits so that the product cannot wrap.
        const std::uint64_t Pixels = std::uint64_t{Get32(Bytes, 18)} * Get32(Bytes, 22);
        EXPECT_GE(Pixels, 1'000'000u);
        EXPECT_LE(Pixels, 4'000'000u);
        // Counts four bytes per pixel whatever the depth in the file, so a 1440 x 960 sample adds
        // 5,529,600. The limit per picture does not bound the sum tightly enough: four pictures of
        // 4,000,000 pixels would take 64,000,000 bytes, well over the 33,554,432 allowed at the
        // end.
        Bytes32 += Pixels * 4;

        TBitmap Bitmap;
        ASSERT_NO_THROW(Bitmap.LoadFromFile(Path));
        // After this, rows of any sample hold four bytes per pixel, which the X * 4 below relies
        // on.
        Bitmap.SetPixelFormat(pf32bit);
        EXPECT_EQ(static_cast<std::uint64_t>(Bitmap.Width()) * static_cast<std::uint64_t>(Bitmap.Height()), Pixels);
        // A picture, not a blank: many colours, and unlike the others.
        std::set<std::uint32_t> Colours;
        std::vector<std::uint8_t> Middle;
        // A coarse grid is enough to tell a picture from a blank and keeps the set small: 1440 x
        // 960 pixels give 138 rows of 288 points, 39,744 in place of 1,382,400.
        for (int Y = 0; Y < Bitmap.Height(); Y += 7) {
            const std::uint8_t* Row = Bitmap.ScanLine(Y);
            for (int X = 0; X < Bitmap.Width(); X += 5) {
                const std::uint8_t* P = Row + static_cast<std::size_t>(X) * 4;
                // The fourth byte is left out, so pixels that differ in alpha alone count as one
                // colour.
                Colours.insert(std::uint32_t{P[0]} | std::uint32_t{P[1]} << 8 | std::uint32_t{P[2]} << 16);
            }
        }
        const std::uint8_t* Row = Bitmap.ScanLine(Bitmap.Height() / 2);
        // The first 100 pixels of the middle row stand for the whole picture when the samples are
        // compared with each other. This needs a width of at least 100, or the range would run
        // past the row.
        Pictures.emplace(Row, Row + 400);
        EXPECT_GE(Colours.size(), 8u);
    }
    EXPECT_EQ(Formats.size(), 4u) << "two samples share a layout";
    EXPECT_EQ(Pictures.size(), 4u) << "two samples look alike";
    EXPECT_LT(Bytes32, 32u * 1024 * 1024) << "the samples exceed the window's cache limit at 32 bits per pixel";
}

TEST(MakeSamples, ReportsWhatFails) {
    // Scratch takes the captured output and Work the files under test, so Work.Entries() lists
    // just what the test and the tool put there.
    const TempDir Scratch;
    const TempDir Work;
    const std::string Blocker = Work.File("a-file");
    // A regular file stands where the tool needs a directory, first as the directory itself and
    // then as the parent of one. The listing at the end shows that neither failed run left
    // anything beside it.
    test::WriteBytes(Blocker, {1});

    const ToolResult OnFile = RunTool(kMakeSamples, {Blocker}, Scratch);
    EXPECT_EQ(OnFile.ExitCode, 1);
    EXPECT_NE(OnFile.Err.find(Blocker), std::string::npos) << OnFile.Err;
    const ToolResult Below = RunTool(kMakeSamples, {Blocker + "/sub"}, Scratch);
    EXPECT_EQ(Below.ExitCode, 1);
    EXPECT_NE(Below.Err.find(Blocker + "/sub"), std::string::npos) << Below.Err;
    EXPECT_EQ(Work.Entries(), std::vector<std::string>{"a-file"});
}

// --- bmp2pam -------------------------------------------------------------------------------

const std::string kPamHeader = "P7\nWIDTH %W\nHEIGHT %H\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";

// Fills a copy of the template, so that kPamHeader serves for the next call too. A placeholder
// that is not found would make replace() throw, as npos lies past the end of the string. For 31
// and 17 the lines read "WIDTH 31" and "HEIGHT 17".
std::string PamHeader(int Width, int Height) {
    std::string H = kPamHeader;
    H.replace(H.find("%W"), 2, std::to_string(Width));
    H.replace(H.find("%H"), 2, std::to_string(Height));
    return H;
}

TEST(Bmp2Pam, ConvertsToRgbaRowsTopFirst) {
    // The top row gets a ramp of alpha values, from 0 at the left to 20 * 12 = 240 at the right,
    // so a conversion that drops alpha or multiplies the colours by it is noticed. The ramp fits a
    // byte up to a width of 22; at X = 22 it would be 264 and wrap.
    BmpImage Translucent = PaintShapes(21, 13);
    for (int X = 0; X < Translucent.Width(); ++X) {
        BmpColor C = Translucent.Pixel(X, 0);
        C.Alpha = static_cast<std::uint8_t>(X * 12);
        Translucent.SetPixel(X, 0, C);
    }
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> File;
        BmpImage Expected;
    };
    // Each case pairs an encoded file with the picture it must decode to. Rows stored bottom-up
    // and rows stored top-down both occur, so an output that merely kept the order of the file
    // would fail one of them. The RLE8 picture is turned to colour for the comparison, since its
    // file holds palette indices.
    const Case Cases[] = {
        {"Rgb24BottomUp", EncodeBmp24(PaintLandscape(31, 17)), PaintLandscape(31, 17)},
        {"Bitfields32WithAlpha", EncodeBmp32(Translucent, BmpHeaderKind::V5, {}, {.TopDown = true}), Translucent},
        {"Rle8", EncodeBmpRle8(PaintPoster(40, 30)), PaintPoster(40, 30).ToColour()},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TempDir Scratch;
        const TempDir Work;
        const std::string In = Work.File("in.bmp");
        const std::string Out = Work.File("out.pam");
        test::WriteBytes(In, C.File);

        const ToolResult R = RunTool(kBmp2Pam, {In, Out}, Scratch);
        ASSERT_EQ(R.ExitCode, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        const std::vector<std::uint8_t> Pam = ReadBytes(Out);
        const std::string Header = PamHeader(C.Expected.Width(), C.Expected.Height());
        // Must hold before the next line builds a string from the first Header.size() bytes, which
        // would read past the end of a shorter file.
        ASSERT_GE(Pam.size(), Header.size());
        EXPECT_EQ(std::string(Pam.begin(), Pam.begin() + static_cast<std::ptrdiff_t>(Header.size())), Header);
        const std::size_t Samples =
            static_cast<std::size_t>(C.Expected.Width()) * static_cast<std::size_t>(C.Expected.Height()) * 4;
        // An exact size guards the indexing in the loop and also catches bytes after the last
        // pixel. The 31 x 17 picture needs 31 * 17 * 4 = 2108 bytes after the header.
        ASSERT_EQ(Pam.size(), Header.size() + Samples);
        int Wrong = 0;
        for (int Y = 0; Y < C.Expected.Height(); ++Y) {
            for (int X = 0; X < C.Expected.Width(); ++X) {
                const BmpColor Want = C.Expected.Pixel(X, Y);
                // Rows follow each other without padding, unlike in a BMP file: pixel (2, 1) of a
                // picture 31 wide is number 33, so it starts 132 bytes after the header.
                const std::size_t Pixel = static_cast<std::size_t>(Y) * static_cast<std::size_t>(C.Expected.Width()) +
                                          static_cast<std::size_t>(X);
                const std::size_t At = Header.size() + Pixel * 4;
                // PAM stores red, green, blue, alpha, while BmpColor is filled blue first, hence
                // the offsets 2, 1, 0, 3.
                const BmpColor Got{Pam[At + 2], Pam[At + 1], Pam[At], Pam[At + 3]};
                // The count goes up for each wrong pixel, but only the first three are reported
                // one by one, so a picture that is wrong throughout does not flood the log. The
                // check after the loop gives the total.
                if (!(Got == Want) && ++Wrong <= 3) {
                    ADD_FAILURE() << "pixel (" << X << ", " << Y << ")";
                }
            }
        }
        EXPECT_EQ(Wrong, 0);
        EXPECT_EQ(Work.Entries(), (std::vector<std::string>{"in.bmp", "out.pam"}));
    }
}

// Names are UTF-8 everywhere: on Windows the tools read their words from the wide command line
// and open files with the wide calls, so names outside the ANSI code page and spaces work.
TEST(Bmp2Pam, NamesInJapaneseAndWithSpacesWork) {
    const TempDir Scratch;
    const TempDir Work;
    // The directory's own name holds Japanese and a space, so make-samples has to create it and
    // write into it before bmp2pam reads from it.
    const std::string Dir = Work.File("サンプル 1");
    const ToolResult Made = RunTool(kMakeSamples, {Dir}, Scratch);
    ASSERT_EQ(Made.ExitCode, 0) << Made.Err;
    const std::string In = Dir + "/sample3.bmp";
    const std::string Out = Work.File("出力 1.pam");
    const ToolResult R = RunTool(kBmp2Pam, {In, Out}, Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    // Only the size is compared here, 1440 * 960 * 4 = 5,529,600 bytes after the header; the
    // pixels have their own test above. The braces make the product a std::size_t.
    EXPECT_EQ(ReadBytes(Out).size(), PamHeader(1440, 960).size() + std::size_t{1440} * 960 * 4);
    EXPECT_EQ(Work.Entries(), (std::vector<std::string>{"サンプル 1", "出力 1.pam"}));

    const std::string Missing = Work.File("ない画像.bmp");
    const ToolResult Refused = RunTool(kBmp2Pam, {Missing, Out}, Scratch);
    EXPECT_EQ(Refused.ExitCode, 1);
    // The name must appear in the message as it was given, in UTF-8 and between double quotes;
    // question marks or escapes in its place would fail.
    EXPECT_NE(Refused.Err.find("\"" + Missing + "\""), std::string::npos) << Refused.Err;
}

TEST(Bmp2Pam, OnAnErrorReportsItAndWritesNothing) {
    const std::vector<std::uint8_t> Good = EncodeBmp24(PaintLandscape(16, 16));
    std::vector<std::uint8_t> BadMagic = Good;
    BadMagic[0] = 'X';
    // The file has 54 bytes of headers and 16 rows of 48 bytes, 822 in all. Cut at 200 it keeps
    // whole headers and three rows and two bytes of pixels, so the fault shows only once the
    // pixels are read.
    std::vector<std::uint8_t> Truncated(Good.begin(), Good.begin() + 200);
    std::vector<std::uint8_t> ZeroWidth = Good;
    std::fill_n(ZeroWidth.begin() + 18, 4, std::uint8_t{0});  // biWidth = 0
    struct Case {
        const char* Name;
        // Tells a missing file from an empty one, as Input is empty for both.
        bool WriteInput;
        std::vector<std::uint8_t> Input;
        bool OutputExists;  // an older output that must survive untouched
    };
    const Case Cases[] = {
        {"MissingFile", false, {}, false},
        {"NotABitmap", true, BadMagic, false},
        {"TruncatedPixels", true, Truncated, true},
        {"ZeroWidth", true, ZeroWidth, false},
        {"EmptyFile", true, {}, true},  // a valid empty image, which no PAM file can hold
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TempDir Scratch;
        const TempDir Work;
        const std::string In = Work.File("in.bmp");
        const std::string Out = Work.File("out.pam");
        // Collects the names that are in Work before the run. The listing afterwards must equal
        // it, so neither a partial output nor a temporary file may remain.
        std::vector<std::string> Expected;
        if (C.WriteInput) {
            test::WriteBytes(In, C.Input);
            Expected.emplace_back("in.bmp");
        }
        if (C.OutputExists) {
            test::WriteBytes(Out, {'o', 'l', 'd'});
            Expected.emplace_back("out.pam");
        }
        const ToolResult R = RunTool(kBmp2Pam, {In, Out}, Scratch);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Out, "");
        // rfind with position 0 can match only at the start of the text, so a result of 0 means
        // "begins with". The same test is used for the other prefixes below.
        EXPECT_EQ(R.Err.rfind("bmp2pam: ", 0), 0u) << R.Err;
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find(In), std::string::npos) << R.Err;
        EXPECT_EQ(Work.Entries(), Expected);
        if (C.OutputExists) {
            EXPECT_EQ(ReadBytes(Out), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        }
    }

    // An output that cannot be created is reported too, and leaves nothing behind.
    const TempDir Scratch;
    const TempDir Work;
    const std::string In = Work.File("in.bmp");
    test::WriteBytes(In, Good);
    // The input is good, so the failure can only come from the output. bmp2pam must not create the
    // missing directory either, unlike make-samples with its nested one; the listing at the end
    // shows that.
    const std::string Out = Work.File("missing-dir/out.pam");
    const ToolResult R = RunTool(kBmp2Pam, {In, Out}, Scratch);
    EXPECT_EQ(R.ExitCode, 1);
    // The writer shows the name escaped (a Windows path's backslashes doubled).
    EXPECT_NE(R.Err.find(study::QuotedName(Out)), std::string::npos) << R.Err;
    EXPECT_EQ(Work.Entries(), std::vector<std::string>{"in.bmp"});
}

TEST(Bmp2Pam, InfoDescribesTheHeaders) {
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> File;
        std::vector<std::string> Lines;  // after the "file:" line
    };
    // The arguments of Fields are the header's length, width, height, bits per pixel and
    // compression code: Fields(24, 8, 1, 1, 3) is a 24-byte header for 8 x 1 pixels at one bit
    // with code 3. That code reads as Huffman 1D there but as BI_BITFIELDS in the 40-byte header
    // of InfoCode3. The compression begins 16 bytes into the header and takes four, so the 18-byte
    // header holds just half of it and BI_RGB is reported.
    const Case Cases[] = {
        {"Rgb24",
         EncodeBmp24(PaintLandscape(30, 20)),
         {"header: BITMAPINFOHEADER (40 bytes)", "bits per pixel: 24", "compression: BI_RGB", "width: 30",
          "height: 20 (bottom-up)"}},
        {"Bitfields32V5TopDown",
         EncodeBmp32(PaintShapes(7, 9), BmpHeaderKind::V5, {}, {.TopDown = true}),
         {"header: BITMAPV5HEADER (124 bytes)", "bits per pixel: 32", "compression: BI_BITFIELDS", "width: 7",
          "height: 9 (top-down)"}},
        {"Rle8",
         EncodeBmpRle8(PaintPoster(12, 5)),
         {"header: BITMAPINFOHEADER (40 bytes)", "bits per pixel: 8", "compression: BI_RLE8", "width: 12",
          "height: 5 (bottom-up)"}},
        // OS/2 2.x headers of every length from 16 to 64 bytes (but 40, 52 and 56) give codes 3
        // and 4 their OS/2 meaning, as the reader does; Windows headers keep the Windows one.
        {"Os2ShortHuffman",
         test::BuildBmp(test::Fields(24, 8, 1, 1, 3)),
         {"header: OS22XBITMAPHEADER (short) (24 bytes)", "bits per pixel: 1", "compression: Huffman 1D (OS/2)",
          "width: 8", "height: 1 (bottom-up)"}},
        {"Os2FullRle24",
         test::BuildBmp(test::Fields(64, 5, 2, 24, 4)),
         {"header: OS22XBITMAPHEADER (64 bytes)", "bits per pixel: 24", "compression: RLE24 (OS/2)", "width: 5",
          "height: 2 (bottom-up)"}},
        {"Os2CutBeforeTheCompression",
         test::BuildBmp(test::Fields(18, 3, 2, 8)),
         {"header: OS22XBITMAPHEADER (short) (18 bytes)", "bits per pixel: 8", "compression: BI_RGB", "width: 3",
          "height: 2 (bottom-up)"}},
        {"InfoCode3",
         test::BuildBmp(test::Fields(40, 1, 1, 16, 3)),
         {"header: BITMAPINFOHEADER (40 bytes)", "bits per pixel: 16", "compression: BI_BITFIELDS", "width: 1",
          "height: 1 (bottom-up)"}},
        {"V5Code4",
         test::BuildBmp(test::Fields(124, 2, 2, 0, 4)),
         {"header: BITMAPV5HEADER (124 bytes)", "bits per pixel: 0", "compression: BI_JPEG", "width: 2",
          "height: 2 (bottom-up)"}},
        {"Mono1",
         EncodeBmp1(ToTwoColours(PaintTextPage(64, 3))),
         {"header: BITMAPINFOHEADER (40 bytes)", "bits per pixel: 1", "compression: BI_RGB", "width: 64",
          "height: 3 (bottom-up)"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TempDir Scratch;
        const TempDir Work;
        const std::string In = Work.File("in.bmp");
        test::WriteBytes(In, C.File);
        const ToolResult R = RunTool(kBmp2Pam, {"--info", In}, Scratch);
        ASSERT_EQ(R.ExitCode, 0) << R.Err;
        // The first line holds the path of a temporary directory, so it is made here and not in
        // the table. The whole list is compared, which makes a missing, extra or misplaced line
        // fail.
        std::vector<std::string> Want{"file: " + In};
        Want.insert(Want.end(), C.Lines.begin(), C.Lines.end());
        EXPECT_EQ(Lines(R.Out), Want);
        EXPECT_EQ(Work.Entries(), std::vector<std::string>{"in.bmp"});
    }

    const TempDir Scratch;
    const TempDir Work;
    const std::string In = Work.File("short.bmp");
    // The bytes announce pixels at offset 54 and an info header of 40 bytes, but the file ends
    // after 16 bytes, in the middle of the field that holds that length. --info must then fail
    // instead of describing a header that is not there.
    test::WriteBytes(In, {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0});
    const ToolResult R = RunTool(kBmp2Pam, {"--info", In}, Scratch);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_NE(R.Err.find(In), std::string::npos) << R.Err;
}

// --- the command lines of both tools -----------------------------------------------------

TEST(ToolCommandLines, HelpVersionAndUsageErrors) {
    // Help and Version expect exit code 0 and an answer on standard output, UsageError expects
    // code 2 and one line on standard error, and Done expects a run that does its work.
    enum Answer { Help, Version, UsageError, Done };
    struct Case {
        const char* Name;
        const std::string& Tool;
        std::vector<std::string> Args;
        Answer Want;
    };
    // The rows also settle what wins when words could be read in two ways. "in.bmp --help out.pam"
    // would be a conversion without its middle word, yet it must answer with the help. After "--"
    // the word "-dir" is a directory, not an unknown option. An empty name counts as misuse, not
    // as a file that cannot be found.
    const Case Cases[] = {
        {"MakeSamplesHelp", kMakeSamples, {"--help"}, Help},
        {"MakeSamplesShortHelp", kMakeSamples, {"-h"}, Help},
        {"MakeSamplesVersion", kMakeSamples, {"--version"}, Version},
        {"MakeSamplesNoDirectory", kMakeSamples, {}, UsageError},
        {"MakeSamplesTwoDirectories", kMakeSamples, {"a", "b"}, UsageError},
        {"MakeSamplesUnknownOption", kMakeSamples, {"--bogus"}, UsageError},
        {"MakeSamplesEmptyName", kMakeSamples, {""}, UsageError},
        {"MakeSamplesDashDirectoryAfterDoubleDash", kMakeSamples, {"--", "-dir"}, Done},
        {"Bmp2PamHelp", kBmp2Pam, {"--help"}, Help},
        {"Bmp2PamHelpAmongOperands", kBmp2Pam, {"in.bmp", "--help", "out.pam"}, Help},
        {"Bmp2PamVersion", kBmp2Pam, {"--version"}, Version},
        {"Bmp2PamNothing", kBmp2Pam, {}, UsageError},
        {"Bmp2PamOneFile", kBmp2Pam, {"only-one.bmp"}, UsageError},
        {"Bmp2PamThreeFiles", kBmp2Pam, {"a", "b", "c"}, UsageError},
        {"Bmp2PamInfoWithoutFile", kBmp2Pam, {"--info"}, UsageError},
        {"Bmp2PamInfoWithTwoFiles", kBmp2Pam, {"--info", "a.bmp", "b.bmp"}, UsageError},
        {"Bmp2PamUnknownOption", kBmp2Pam, {"--bogus", "a.bmp"}, UsageError},
        {"Bmp2PamUnknownShortOption", kBmp2Pam, {"a.bmp", "-x"}, UsageError},
        {"Bmp2PamEmptyName", kBmp2Pam, {"", "b.pam"}, UsageError},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TempDir Scratch;
        // Created anew for each case, so that the check for an empty folder at the end speaks of
        // that case alone.
        const test::TempCurrentDir Work;  // relative operands land here
        // The name the tool calls itself: its file name without Windows' ".exe".
        const std::string Tool = std::filesystem::path(C.Tool).stem().string();
        const ToolResult R = RunTool(C.Tool, C.Args, Scratch);
        switch (C.Want) {
        case Help:
            EXPECT_EQ(R.ExitCode, 0);
            // The space after the name makes sure that the name ends there and is not just the
            // start of a longer one.
            EXPECT_EQ(R.Out.rfind("Usage: " + Tool + " ", 0), 0u) << R.Out;
            EXPECT_NE(R.Out.find("--version"), std::string::npos) << R.Out;
            EXPECT_EQ(R.Err, "");
            break;
        case Version:
            EXPECT_EQ(R.ExitCode, 0);
            EXPECT_EQ(R.Out, Tool + " " + BCD_PROJECT_VERSION + "\n");
            EXPECT_EQ(R.Err, "");
            break;
        case UsageError:
            EXPECT_EQ(R.ExitCode, 2);
            EXPECT_EQ(R.Out, "");
            EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
            EXPECT_EQ(R.Err.rfind(Tool + ": ", 0), 0u) << R.Err;
            EXPECT_NE(R.Err.find(Tool + " --help"), std::string::npos) << R.Err;
            break;
        case Done:
            EXPECT_EQ(R.ExitCode, 0) << R.Err;
            // Shows that the word after "--" was taken as a directory name, dash included, and
            // that the samples were written into it.
            EXPECT_TRUE(std::filesystem::exists(Work.Path() / "-dir" / "sample3.bmp"));
            break;
        }
        if (C.Want != Done) {
            EXPECT_TRUE(std::filesystem::is_empty(Work.Path())) << "an answer or a usage error wrote files";
        }
    }
}

// The style that every tool's lines share (docs/cli.md): "TOOL: " or "TOOL COMMAND: ", then a
// clause that begins in lower case, with what the user typed in double quotes; usage errors end
// in the command's "--help"; help begins with "Usage:"; --version works after a command too.
TEST(ToolCommandLines, EveryToolWritesItsLinesInOneStyle) {
    const TempDir Scratch;
    const test::TempCurrentDir Work;
    // Begins as a PNG file does, so the tools find a file that exists and can be read but is of
    // the wrong kind. Its copies in "pngs" carry the names that make-samples gives its files,
    // which lets the bench case get as far as loading one.
    test::WriteBytes("picture.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                                     'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,  0,   0});
    std::filesystem::create_directory("pngs");
    for (const char* Sample : {"sample0.bmp", "sample1.bmp", "sample2.bmp", "sample3.bmp"}) {
        std::filesystem::copy_file("picture.png", std::string("pngs/") + Sample);
    }
    struct Case {
        const char* Name;
        const std::string& Tool;
        std::vector<std::string> Args;
        int ExitCode;
        std::string Prefix;
        std::string Named;         // what the line must quote
        bool PointsToHelp = true;  // for exit code 2; a refused input file is no misuse
    };
    // Named is searched for as plain text, quotes included. BenchSampleNotABitmap leaves out the
    // closing quote because more of the path follows "pngs", and neither the separator nor the
    // sample that is refused first is fixed here.
    const Case Cases[] = {
        {"MakeSamplesUnknownOption", kMakeSamples, {"--bogus"}, 2, "make-samples: ", "\"--bogus\""},
        {"MakeSamplesNotADirectory", kMakeSamples, {"picture.png"}, 1, "make-samples: ", "\"picture.png\""},
        {"Bmp2PamUnknownOption", kBmp2Pam, {"--bogus", "a.bmp"}, 2, "bmp2pam: ", "\"--bogus\""},
        {"Bmp2PamMissingFile", kBmp2Pam, {"missing.bmp", "out.pam"}, 1, "bmp2pam: ", "\"missing.bmp\""},
        {"Bmp2PamNotABitmap", kBmp2Pam, {"picture.png", "out.pam"}, 1, "bmp2pam: ", "\"picture.png\""},
        {"Bmp2PamInfoNotABitmap", kBmp2Pam, {"--info", "picture.png"}, 1, "bmp2pam: ", "\"picture.png\""},
        {"BenchUnknownCommand", kBench, {"bogus"}, 2, "bitmap-cache-bench: ", "\"bogus\""},
        {"BenchUnknownOptionOfACommand", kBench, {"time", "--bogus"}, 2, "bitmap-cache-bench time: ", "\"--bogus\""},
        {"BenchMissingValue", kBench, {"time", "--rounds"}, 2, "bitmap-cache-bench time: ", "\"--rounds\""},
        {"BenchBadValue", kBench, {"sweep", "--names", "0", "--size", "1K"}, 2, "bitmap-cache-bench sweep: ", "\"0\""},
        {"BenchMissingDirectory", kBench, {"time", "--dir", "nowhere"}, 1, "bitmap-cache-bench time: ", "\"nowhere\""},
        {"BenchShortUnknownOption", kBench, {"sweep", "-x"}, 2, "bitmap-cache-bench sweep: ", "\"-x\""},
        {"BenchSampleNotABitmap",
         kBench,
         {"time", "--dir", "pngs", "--rounds", "1"},
         2,
         "bitmap-cache-bench time: ",
         "\"pngs",
         false},
        {"BenchMissingTrace",
         kBench,
         {"sweep", "--trace", "nothing.txt"},
         1,
         "bitmap-cache-bench sweep: ",
         "\"nothing.txt\""},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Tool.empty()) {
            continue;  // a build without bitmap-cache-bench (no Qt)
        }
        const ToolResult R = RunTool(C.Tool, C.Args, Scratch);
        EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
        EXPECT_EQ(R.Out, "");
        ASSERT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        // ASSERT, because the next line cuts the prefix off by its length, which makes sense only
        // if the line does begin with it.
        ASSERT_EQ(R.Err.rfind(C.Prefix, 0), 0u) << R.Err;
        const std::string Clause = R.Err.substr(C.Prefix.size());
        // A line break at the end counts as one of the two characters, so a clause that consists
        // of nothing else fails.
        ASSERT_GE(Clause.size(), 2u);
        // Each of our clauses begins in lower case, also one that wraps another; only the system's
        // reason, after the last ": ", keeps its capital.
        const auto Capitalised = [](const std::string& Text, std::size_t At) {
            // A capital counts only if a lower-case letter follows: "Cannot" is capitalised, but
            // "BMP" is an abbreviation and may begin a clause. The first comparison keeps At + 1
            // inside the text.
            return At + 1 < Text.size() && Text[At] >= 'A' && Text[At] <= 'Z' && Text[At + 1] >= 'a' &&
                   Text[At + 1] <= 'z';
        };
        EXPECT_FALSE(Capitalised(Clause, 0)) << R.Err;
        const std::size_t Last = Clause.rfind(": ");
        // Visits each ": " before the last one and looks two characters on, where the next clause
        // begins. In "cannot read: bad header: No such file" it checks "bad" and leaves "No"
        // alone. With one ": " or none the loop does not run at all.
        for (std::size_t At = Clause.find(": "); At != std::string::npos && At < Last; At = Clause.find(": ", At + 1)) {
            EXPECT_FALSE(Capitalised(Clause, At + 2)) << R.Err;
        }
        // Applies to the whole line, so it rules out apostrophes in the wording as well as names
        // in single quotes.
        EXPECT_EQ(R.Err.find('\''), std::string::npos) << R.Err;
        EXPECT_NE(R.Err.find(C.Named), std::string::npos) << R.Err;
        // Drops the ": " from the prefix, so "bitmap-cache-bench time: " gives " (see
        // bitmap-cache-bench time --help)" and a line break. The user is thus sent to the help of
        // the command that was misused.
        const std::string Help = " (see " + C.Prefix.substr(0, C.Prefix.size() - 2) + " --help)\n";
        if (C.ExitCode == 2 && C.PointsToHelp) {
            // Without this, the subtraction on the next line would wrap for a line shorter than
            // the hint, and substr would throw.
            ASSERT_GE(R.Err.size(), Help.size());
            EXPECT_EQ(R.Err.substr(R.Err.size() - Help.size()), Help) << R.Err;
        }
    }

    // The second member holds the words that come before the option: none for a tool itself,
    // "time" or "sweep" for a command of the bench.
    const std::pair<const std::string&, std::vector<std::string>> Answers[] = {
        {kMakeSamples, {}}, {kBmp2Pam, {}}, {kBench, {}}, {kBench, {"time"}}, {kBench, {"sweep"}}};
    for (const auto& [Tool, Command] : Answers) {
        if (Tool.empty()) {
            continue;  // a build without bitmap-cache-bench (no Qt)
        }
        // The name the tool calls itself: its file name without Windows' ".exe".
        const std::string Name = std::filesystem::path(Tool).stem().string();
        SCOPED_TRACE(Name + (Command.empty() ? "" : " " + Command.front()));
        std::vector<std::string> Args = Command;
        Args.emplace_back("--help");
        const ToolResult Help = RunTool(Tool, Args, Scratch);
        EXPECT_EQ(Help.ExitCode, 0) << Help.Err;
        EXPECT_EQ(Help.Out.rfind("Usage: " + Name + " ", 0), 0u) << Help.Out;
        const std::vector<std::string> HelpLines = Lines(Help.Out);
        // regex_match must cover the whole line, so the wording is fixed, while the " +" leaves
        // each tool free to align its column of descriptions.
        EXPECT_TRUE(std::any_of(HelpLines.begin(), HelpLines.end(), [](const std::string& L) {
            return std::regex_match(L, std::regex("  -h, --help +Displays this help\\."));
        })) << Help.Out;
        EXPECT_TRUE(std::any_of(HelpLines.begin(), HelpLines.end(), [](const std::string& L) {
            return L.rfind("Exit status:", 0) == 0;
        })) << Help.Out;
        // Replaces the "--help" added above and keeps a command in front of it: "time --help"
        // becomes "time --version".
        Args.back() = "--version";
        const ToolResult Version = RunTool(Tool, Args, Scratch);
        EXPECT_EQ(Version.ExitCode, 0) << Version.Err;
        // The expected line has the tool's name without the command, also when the option came
        // after "time" or "sweep".
        EXPECT_EQ(Version.Out, Name + " " + BCD_PROJECT_VERSION + "\n");
    }
}

// --help and --version to a full standard output: one line naming it and exit 1, as for any output
// that fails, never a silent success.
TEST(ToolCommandLines, AnAnswerThatCannotBeWrittenFails) {
    // The redirection below needs a POSIX shell. Without one the test is reported as skipped, so
    // that it does not pass for a check that was never made.
    if (std::string(test::kPosixShell).empty()) {
        GTEST_SKIP() << "no /dev/full to make standard output unwritable: " << test::kNotOnThisSystem;
    }
    const TempDir Scratch;
    for (const std::string& Tool : {kMakeSamples, kBmp2Pam, kBench}) {
        if (Tool.empty()) {
            continue;  // a build without bitmap-cache-bench (no Qt)
        }
        // The file name is used whole here, as the test gets this far only on systems where
        // programs have no ".exe" to strip.
        const std::string Name = std::filesystem::path(Tool).filename().string();
        for (const char* Answer : {"--help", "--version"}) {
            SCOPED_TRACE(Name + " " + Answer);
            // The shell gives the words after the script to $0 and $1, so the tool's path never
            // becomes part of the script's text and may hold spaces. exec puts the tool in the
            // shell's place, which makes the exit code the tool's own. Standard error is not
            // redirected and still reaches RunTool's capture.
            const ToolResult R =
                RunTool(test::kPosixShell, {"-c", R"(exec "$0" "$1" >/dev/full)", Tool, Answer}, Scratch);
            // A write to /dev/full fails for lack of space, but buffered output may not meet that
            // failure until it is flushed. A tool that looks only at its own print calls would
            // therefore still exit with 0.
            EXPECT_EQ(R.ExitCode, 1);
            EXPECT_EQ(R.Err.rfind(Name + ": cannot write to standard output", 0), 0u) << R.Err;
            EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        }
    }
}

// --info and a conversion find the same faults in a file's headers and say them in the same words.
TEST(Bmp2Pam, InfoAndConversionDescribeTheSameFaultAlike) {
    const std::vector<std::uint8_t> Good = EncodeBmp24(PaintLandscape(4, 4));
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> File;
    };
    // The slices end inside each of the two headers: 10 bytes are less than the 14 of the file
    // header, and 30 bytes leave 16 of the 40 in the info header. The last file is built with an
    // info header of 8 bytes, less than the 12 of the shortest BMP kind.
    const Case Cases[] = {
        {"Png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1}},
        {"CutInTheFileHeader", {Good.begin(), Good.begin() + 10}},
        {"CutInTheInfoHeader", {Good.begin(), Good.begin() + 30}},
        {"HeaderTooShort", test::BuildBmp(test::Fields(8, 1, 1, 24))},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TempDir Scratch;
        const TempDir Work;
        const std::string In = Work.File("in.bmp");
        test::WriteBytes(In, C.File);
        const ToolResult Info = RunTool(kBmp2Pam, {"--info", In}, Scratch);
        const ToolResult Convert = RunTool(kBmp2Pam, {In, Work.File("out.pam")}, Scratch);
        EXPECT_EQ(Info.ExitCode, 1);
        EXPECT_EQ(Convert.ExitCode, 1);
        // Both runs name the same input, so the messages can be compared whole. The test thus
        // fixes no wording of its own, only that the two ways through the tool agree.
        EXPECT_EQ(Info.Err, Convert.Err);
        EXPECT_NE(Info.Err.find(In), std::string::npos) << Info.Err;
    }
}

// What is not a regular file: --info refuses it in the conversion's words, and a FIFO without a
// writer is refused at once, not waited on.
TEST(Bmp2Pam, InfoAndConversionRefuseWhatIsNotAFileAlike) {
    const TempDir Scratch;
    const test::TempCurrentDir Work;
    std::filesystem::create_directory("folder.bmp");
    // Windows has no FIFOs in its file system: there only the folder.
    const bool HasFifo = test::MakeFifo("pipe.bmp");
    for (const char* In : {"folder.bmp", "pipe.bmp"}) {
        SCOPED_TRACE(In);
        if (!HasFifo && std::string(In) == "pipe.bmp") {
            continue;
        }
        // A plain open of a FIFO for reading blocks until someone opens it for writing, and nobody
        // does here. A tool that opened it that way would keep RunTool waiting instead of failing
        // with a message.
        const ToolResult Info = RunTool(kBmp2Pam, {"--info", In}, Scratch);
        const ToolResult Convert = RunTool(kBmp2Pam, {In, "out.pam"}, Scratch);
        EXPECT_EQ(Info.ExitCode, 1);
        EXPECT_EQ(Convert.ExitCode, 1);
        EXPECT_EQ(Info.Err, Convert.Err);
        EXPECT_NE(Info.Err.find(std::string("\"") + In + "\""), std::string::npos) << Info.Err;
    }
}

// "-" as the output is standard output, as for the Netpbm tools: the same bytes as the file, not
// a byte changed by a text stream (the picture's pixels hold LF and CR LF bytes), and no file named
// "-"; an input that does not load writes nothing there either.
TEST(Bmp2Pam, ADashWritesTheImageToStandardOutput) {
    const TempDir Scratch;
    const test::TempCurrentDir Work;
    BmpImage Picture = PaintLandscape(33, 7);
    // Blue and red are equal, so the pixel is LF CR LF in the BMP's order and in the PAM's order
    // alike. A text stream on Windows would put a CR before each LF and make the output longer
    // than the file.
    Picture.SetPixel(0, 0, {.Blue = '\n', .Green = '\r', .Red = '\n'});
    test::WriteBytes("in.bmp", EncodeBmp24(Picture));
    const ToolResult ToFile = RunTool(kBmp2Pam, {"in.bmp", "out.pam"}, Scratch);
    ASSERT_EQ(ToFile.ExitCode, 0) << ToFile.Err;
    const ToolResult ToOutput = RunTool(kBmp2Pam, {"in.bmp", "-"}, Scratch);
    ASSERT_EQ(ToOutput.ExitCode, 0) << ToOutput.Err;
    EXPECT_EQ(ToOutput.Err, "");
    const std::vector<std::uint8_t> File = ReadBytes("out.pam");
    // Compares OutBytes and not Out, since Out has its CR LF pairs folded to LF and would lose a
    // byte of the first pixel.
    EXPECT_EQ(ToOutput.OutBytes, File);
    EXPECT_FALSE(std::filesystem::exists("-"));

    // Five bytes with the right signature: the tool has to read past the first check before it
    // finds the file header cut short. Standard output must still be empty then, so nothing may be
    // written before the picture is loaded.
    test::WriteBytes("bad.bmp", {'B', 'M', 1, 2, 3});
    const ToolResult Bad = RunTool(kBmp2Pam, {"bad.bmp", "-"}, Scratch);
    EXPECT_EQ(Bad.ExitCode, 1);
    EXPECT_EQ(Bad.Out, "");
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// A file that cannot be opened is named as given and by the full path it stands for in the
// current folder, so that a user sees which folder was searched.
TEST(Bmp2Pam, AMissingFileIsNamedWithItsFullPath) {
    const TempDir Scratch;
    const test::TempCurrentDir Work;
    // Asked for after the change of folder, so it names the folder that the tool starts in.
    // current_path() gives the path as the system reports it, which can differ from the one used
    // to get there if that leads through a symbolic link.
    const std::string Full = (std::filesystem::current_path() / "missing.bmp").string();
    // The vectors' type is written out because a range-based for cannot deduce it from nested
    // braces. The two command lines cover the conversion and --info, which must give the same
    // message.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"missing.bmp", "out.pam"}, std::vector<std::string>{"--info", "missing.bmp"}}) {
        SCOPED_TRACE(Args.front());
        const ToolResult R = RunTool(kBmp2Pam, Args, Scratch);
        EXPECT_EQ(R.ExitCode, 1);
        // The line is compared to its last character, the system's reason included, so that reason
        // must read the same on each platform the test runs on.
        EXPECT_EQ(R.Err, "bmp2pam: cannot open file \"missing.bmp\" (full path \"" + Full +
                             "\"): No such file or directory\n");
    }
    // An absolute name is its own full path.
    const ToolResult R = RunTool(kBmp2Pam, {Full, "out.pam"}, Scratch);
    // The part in parentheses must be missing here, since it would only repeat the name.
    EXPECT_EQ(R.Err, "bmp2pam: cannot open file \"" + Full + "\": No such file or directory\n");
}

}  // namespace
}  // namespace bcd
