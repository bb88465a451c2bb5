// Workloads: patterns, traces (and every way a trace line can be wrong), the generator and the
// bitmap folders whose headers give the sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tools/BmpEncoder.h"
#include "tools/Printable.h"
#include "tools/study/BitmapDir.h"
#include "tools/study/StudyErrors.h"
#include "tools/study/Trace.h"
#include "tools/study/Workload.h"

namespace bcd::study {
namespace {

using TIndices = std::vector<std::uint32_t>;
using TNames = std::vector<std::string>;
using TSizes = std::vector<std::int32_t>;

TWorkload Parse(const std::string& Text, const std::string& Dir = {}) {
    std::istringstream In(Text);
    return ParseTrace(In, "trace.txt", Dir);
}

// A W x H bitmap file, 24 bits per pixel: the cache charges W x H x 4 for it.
void WriteBitmap(const test::TempDir& Dir, const std::string& Name, int W, int H) {
    test::WriteBytes(Dir.File(Name), EncodeBmp24(BmpImage(W, H)));
}

TEST(Workload, PatternsAreUniformZipfWithAPositiveExponentOrScan) {
    EXPECT_EQ(ParsePattern("uniform").Kind, TPattern::TKind::Uniform);
    EXPECT_EQ(ParsePattern("scan").Kind, TPattern::TKind::Scan);
    const TPattern Zipf = ParsePattern("zipf:0.8");
    EXPECT_EQ(Zipf.Kind, TPattern::TKind::Zipf);
    EXPECT_DOUBLE_EQ(Zipf.Exponent, 0.8);
    EXPECT_DOUBLE_EQ(ParsePattern("zipf:1.2").Exponent, 1.2);
    EXPECT_DOUBLE_EQ(ParsePattern("zipf:2").Exponent, 2.0);

    const struct {
        const char* Text;
        const char* Expected;
    } Bad[] = {
        {"gauss", "unknown pattern \"gauss\": expected uniform, zipf:S or scan"},
        {"", "unknown pattern \"\""},
        {"Uniform", "unknown pattern \"Uniform\""},
        {"zipf", "pattern \"zipf\" needs an exponent"},
        {"zipf:", R"(bad zipf exponent "" in "zipf:")"},
        {"zipf:0", R"(bad zipf exponent "0" in "zipf:0": expected a number above 0)"},
        {"zipf:-1", "bad zipf exponent \"-1\""},
        {"zipf:x", "bad zipf exponent \"x\""},
        {"zipf:1.5x", "bad zipf exponent \"1.5x\""},
        {"zipf:nan", "bad zipf exponent \"nan\""},
        {"zipf:inf", "bad zipf exponent \"inf\""},
    };
    for (const auto& C : Bad) {
        SCOPED_TRACE(C.Text);
        try {
            (void)ParsePattern(C.Text);
            ADD_FAILURE() << "accepted";
        } catch (const TStudyInputError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
        }
    }
}

TEST(Workload, TraceLinesGiveNamesSizesAndRequests) {
    const TWorkload W = Parse(
        "# a comment line\n"
        "a.bmp 100\n"
        "\n"
        "   \t \n"
        "b.bmp\t2K   # size with a suffix, then a comment\r\n"
        "A.BMP 100\n"  // the cache's key folds letter case: the same name as a.bmp
        "b.bmp\n"      // a size given before is reused
        "c.bmp 0\n"
        "a.bmp");  // no final newline
    EXPECT_EQ(W.Names, (TNames{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_EQ(W.Sizes, (TSizes{100, 2048, 0}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 0, 1, 2, 0}));
}

TEST(Workload, TraceErrorsNameTheLineAndWhatIsWrong) {
    const struct {
        const char* Case;
        const char* Text;
        const char* Expected;
    } Cases[] = {
        {"bad size", "a.bmp 1\nb.bmp 12x\n", "trace.txt:2: bad size \"12x\""},
        {"missing size", "# header\na.bmp\n", "trace.txt:2: \"a.bmp\" has no size, and there is no directory"},
        {"negative", "a.bmp -5\n", "trace.txt:1: size \"-5\" is negative"},
        {"overflow", "\n\na.bmp 3000000000\n", "trace.txt:3: size \"3000000000\" is above 2147483647 bytes"},
        {"extra field", "a.bmp 10 20\n", "trace.txt:1: unexpected \"20\" after the size"},
        {"other size", "a.bmp 10\nb.bmp 5\nA.bmp 11\n",
         "trace.txt:3: \"A.bmp\" is 11 bytes here but 10 bytes on line 1"},
        {"empty", "# nothing\n\n", "trace.txt: no requests"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        try {
            (void)Parse(C.Text);
            ADD_FAILURE() << "accepted";
        } catch (const TStudyInputError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
        }
    }
}

TEST(Workload, TraceNamesWithoutSizesAreChargedFromTheirBitmapHeaders) {
    const test::TempDir Dir;
    WriteBitmap(Dir, "wide.bmp", 30, 2);
    WriteBitmap(Dir, "tall.bmp", 3, 50);
    test::WriteBytes(Dir.File("empty.bmp"), {});
    const TWorkload W = Parse("wide.bmp\ntall.bmp\nwide.bmp\nother.bmp 7\nempty.bmp\n", Dir.Path().string());
    EXPECT_EQ(W.Names, (TNames{"wide.bmp", "tall.bmp", "other.bmp", "empty.bmp"}));
    EXPECT_EQ(W.Sizes, (TSizes{30 * 2 * 4, 3 * 50 * 4, 7, 0}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 0, 2, 3}));

    // A given size that disagrees with the header is a conflict like any other.
    try {
        (void)Parse("wide.bmp\nwide.bmp 240\nwide.bmp 5\n", Dir.Path().string());
        ADD_FAILURE() << "accepted";
    } catch (const TStudyInputError& E) {
        EXPECT_NE(std::string(E.what()).find("trace.txt:3: \"wide.bmp\" is 5 bytes here but 240 bytes on line 1"),
                  std::string::npos)
            << E.what();
    }
}

TEST(Workload, TraceBitmapsThatCannotBeChargedNameTheLineAndTheFile) {
    const test::TempDir Dir;
    WriteBitmap(Dir, "good.bmp", 4, 4);
    test::WriteBytes(Dir.File("junk.bmp"), {'B', 'M', 1, 2, 3});
    std::filesystem::create_directory(Dir.Path() / "folder.bmp");
    const struct {
        const char* Case;
        const char* Text;
        const char* Line;
        const char* File;
    } Cases[] = {
        {"missing", "good.bmp\nnone.bmp\n", "trace.txt:2: ", "none.bmp"},
        {"corrupt", "junk.bmp\n", "trace.txt:1: ", "junk.bmp"},
        {"directory", "good.bmp\n\nfolder.bmp\n", "trace.txt:3: ", "folder.bmp"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        try {
            (void)Parse(C.Text, Dir.Path().string());
            ADD_FAILURE() << "accepted";
        } catch (const TStudyInputError& E) {
            const std::string Message = E.what();
            EXPECT_EQ(Message.rfind(C.Line, 0), 0U) << Message;
            // As the bitmap reader names it, or escaped as the trace reader shows names.
            const std::string Path = Dir.File(C.File);
            EXPECT_TRUE(Message.find(Path) != std::string::npos ||
                        Message.find(PrintableName(Path)) != std::string::npos)
                << Message;
        }
    }
}

TEST(Workload, TraceFilesThatCannotBeReadAreIoErrors) {
    const test::TempDir Dir;
    EXPECT_THROW((void)ReadTrace(Dir.File("missing.txt"), ""), TStudyIoError);
    EXPECT_THROW((void)ReadTrace(Dir.Path().string(), ""), TStudyIoError);
    test::WriteBytes(Dir.File("t.txt"), {'x', ' ', '9', '\n'});
    const TWorkload W = ReadTrace(Dir.File("t.txt"), "");
    EXPECT_EQ(W.Sizes, (TSizes{9}));
}

TEST(Workload, SummaryCountsDistinctNamesTheirBytesAndTheCompulsoryBound) {
    TWorkload W;
    W.Names = {"a", "b", "c", "d"};
    W.Sizes = {10, 20, 30, 1000};  // d is never requested
    W.Requests = {0, 1, 0, 2, 0, 1, 0, 0};
    const TWorkloadSummary S = Summarize(W);
    EXPECT_EQ(S.Requests, 8U);
    EXPECT_EQ(S.DistinctNames, 3U);
    EXPECT_EQ(S.WorkingSetBytes, 60);
    EXPECT_DOUBLE_EQ(S.CompulsoryBound, 1.0 - 3.0 / 8.0);
}

TGeneratorOptions Generated(const char* Pattern, std::uint64_t Names, std::uint64_t Requests, std::uint32_t Seed = 1) {
    TGeneratorOptions O;
    O.Pattern = ParsePattern(Pattern);
    O.NameCount = Names;
    O.Requests = Requests;
    O.Size = TSizeRange{100, 100};
    O.Seed = Seed;
    return O;
}

// How often each name is requested.
std::vector<std::uint64_t> Frequencies(const TWorkload& W) {
    std::vector<std::uint64_t> F(W.Names.size());
    for (const auto R : W.Requests) ++F.at(R);
    return F;
}

TEST(Workload, GeneratedNamesAreNumberedAndScanCyclesThroughThem) {
    const TWorkload W = GenerateWorkload(Generated("scan", 3, 7));
    EXPECT_EQ(W.Names, (TNames{"img0000.bmp", "img0001.bmp", "img0002.bmp"}));
    EXPECT_EQ(W.Sizes, (TSizes{100, 100, 100}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(GeneratedName(7, 100000), "img00007.bmp");
    EXPECT_EQ(GeneratedName(99999, 100000), "img99999.bmp");
}

TEST(Workload, GenerationIsReproducibleFromTheSeed) {
    const TWorkload A = GenerateWorkload(Generated("zipf:0.8", 50, 1000, 7));
    EXPECT_EQ(GenerateWorkload(Generated("zipf:0.8", 50, 1000, 7)).Requests, A.Requests);
    EXPECT_NE(GenerateWorkload(Generated("zipf:0.8", 50, 1000, 8)).Requests, A.Requests);

    // Sizes come from their own stream: more requests or another pattern leave them alone, and
    // the requests of one pattern do not depend on the sizes.
    TGeneratorOptions Drawn = Generated("uniform", 50, 1000, 7);
    Drawn.Size = TSizeRange{1, 1000000};
    const TWorkload B = GenerateWorkload(Drawn);
    Drawn.Requests = 5000;
    Drawn.Pattern = ParsePattern("zipf:1.2");
    EXPECT_EQ(GenerateWorkload(Drawn).Sizes, B.Sizes);
    EXPECT_EQ(GenerateWorkload(Generated("uniform", 50, 1000, 7)).Requests, B.Requests);
    EXPECT_TRUE(std::all_of(B.Sizes.begin(), B.Sizes.end(), [](auto S) { return S >= 1 && S <= 1000000; }));
    EXPECT_GT(std::set<std::int32_t>(B.Sizes.begin(), B.Sizes.end()).size(), 45U);
}

TEST(Workload, RequestsAreTheSameOnAnyNumberOfThreads) {
    for (const char* Pattern : {"uniform", "zipf:0.9", "scan"}) {
        SCOPED_TRACE(Pattern);
        // Several blocks of draws, the last one short.
        TGeneratorOptions Options = Generated(Pattern, 3000, 700'001, 11);
        Options.Threads = 1;
        const TWorkload One = GenerateWorkload(Options);
        Options.Threads = 7;
        const TWorkload Seven = GenerateWorkload(Options);
        EXPECT_EQ(Seven.Requests, One.Requests);
        // Blocks are drawn from generators of their own, not copies of one.
        EXPECT_NE(std::vector<std::uint32_t>(One.Requests.begin(), One.Requests.begin() + 100),
                  std::vector<std::uint32_t>(One.Requests.begin() + (1 << 18), One.Requests.begin() + (1 << 18) + 100));
    }
}

TEST(Workload, UniformAndZipfDrawNamesWithTheirProbabilities) {
    const std::uint64_t N = 200000;
    const auto Uniform = Frequencies(GenerateWorkload(Generated("uniform", 10, N)));
    for (const auto F : Uniform) EXPECT_NEAR(static_cast<double>(F), N / 10.0, N / 10.0 * 0.05);

    // Zipf's law: rank k is drawn 1/k^S as often as rank 1.
    for (const double S : {0.8, 1.2}) {
        SCOPED_TRACE(S);
        const auto Zipf = Frequencies(GenerateWorkload(Generated(S == 0.8 ? "zipf:0.8" : "zipf:1.2", 1000, N)));
        for (const std::size_t K : {std::size_t{2}, std::size_t{4}, std::size_t{10}}) {
            EXPECT_NEAR(static_cast<double>(Zipf[K - 1]) / static_cast<double>(Zipf[0]),
                        std::pow(static_cast<double>(K), -S), 0.05);
        }
        EXPECT_GT(Zipf[0], Zipf[999] * 50);
    }
}

TEST(Workload, AFolderGivesItsBitmapsAndTheirCharges) {
    const test::TempDir Dir;
    WriteBitmap(Dir, "b.bmp", 5, 5);
    WriteBitmap(Dir, "a.BMP", 2, 3);
    WriteBitmap(Dir, "c.png", 1, 1);  // not a .bmp: left out
    std::filesystem::create_directory(Dir.Path() / "d.bmp");
    EXPECT_EQ(ListBitmaps(Dir.Path().string()), (TNames{"a.BMP", "b.bmp"}));

    TGeneratorOptions O = Generated("scan", 0, 4);
    O.Size.reset();
    O.Dir = Dir.Path().string();
    const TWorkload W = GenerateWorkload(O);
    EXPECT_EQ(W.Names, (TNames{"a.BMP", "b.bmp"}));
    EXPECT_EQ(W.Sizes, (TSizes{2 * 3 * 4, 5 * 5 * 4}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 0, 1}));

    O.Size = TSizeRange{9, 9};  // a size given overrides the headers
    EXPECT_EQ(GenerateWorkload(O).Sizes, (TSizes{9, 9}));

    EXPECT_THROW((void)ListBitmaps(Dir.File("missing")), TStudyIoError);
}

TEST(Workload, ImpossibleGeneratorOptionsAreInputErrors) {
    const test::TempDir Empty;
    TGeneratorOptions NoRequests = Generated("uniform", 4, 0);
    TGeneratorOptions NoNames = Generated("uniform", 0, 10);
    TGeneratorOptions NoSize = Generated("uniform", 4, 10);
    NoSize.Size.reset();
    TGeneratorOptions Both = Generated("uniform", 4, 10);
    Both.Dir = Empty.Path().string();
    TGeneratorOptions NoBitmaps = Generated("uniform", 0, 10);
    NoBitmaps.Dir = Empty.Path().string();
    const struct {
        const char* Case;
        TGeneratorOptions Options;
        const char* Expected;
    } Cases[] = {
        {"no requests", NoRequests, "request count 0 is out of range"},
        {"no names", NoNames, "name count 0 is out of range"},
        {"no size", NoSize, "generated names need a size"},
        {"count and folder", Both, "either a name count or a directory"},
        {"empty folder", NoBitmaps, "no .bmp files in"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        try {
            (void)GenerateWorkload(C.Options);
            ADD_FAILURE() << "accepted";
        } catch (const TStudyInputError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
        }
    }
}

}  // namespace
}  // namespace bcd::study
