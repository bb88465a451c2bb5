#include "app/BenchmarkCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Random.h"
#include "tests/app/LogLines.h"
#include "tests/app/SampleFolder.h"

namespace bcd {
namespace {

using test::LastReport;
using test::ParseEntryLine;
using test::ParseTimeLine;

// The commands over a cache with the window's limit, in a fresh sample folder, with a clock
// that the test sets and a draw that cycles 0, 1, 2, 3 unless the test gives a list.
class BenchmarkCommandsTest : public testing::Test {
protected:
    BenchmarkCommandsTest() { FCache.SetMaxSize(TBenchmarkCommands::CacheLimit); }

    std::uint32_t Clock() {
        ClockReads.push_back(Lines.size());
        const std::uint32_t Now = NextTime;
        NextTime += TimeStep;
        return Now;
    }

    std::int32_t Draw(std::int32_t Range) {
        EXPECT_EQ(Range, 4);
        ++Draws;
        if (!Planned.empty()) {
            const std::int32_t N = Planned.front();
            Planned.pop_front();
            return N;
        }
        return (Draws - 1) % Range;
    }

    test::TSampleFolder Folder;
    TBitmapCache FCache;
    std::vector<std::string> Lines;
    std::vector<std::size_t> ClockReads;  // how many lines the log had at each clock reading
    std::uint32_t NextTime = 1000;
    std::uint32_t TimeStep = 7;
    int Draws = 0;
    std::deque<std::int32_t> Planned;
    TBenchmarkCommands Commands{FCache, [this](const std::string& Line) { Lines.push_back(Line); },
                                [this] { return Clock(); }, [this](std::int32_t Range) { return Draw(Range); }};
};

TEST_F(BenchmarkCommandsTest, SampleNames) {
    EXPECT_EQ(TBenchmarkCommands::SampleName(0), "sample0.bmp");
    EXPECT_EQ(TBenchmarkCommands::SampleName(3), "sample3.bmp");
}

TEST_F(BenchmarkCommandsTest, TimedCommandsWriteHeadingAndTimeTakenAfterIt) {
    test::WriteAllSamples();
    struct TCase {
        const char* Name;
        void (TBenchmarkCommands::*Command)();
        const char* Heading;
    };
    const TCase Cases[] = {
        {"normal read", &TBenchmarkCommands::NormalRead, "■通常読込"},
        {"cache read", &TBenchmarkCommands::CacheRead, "■キャッシュ読込"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Lines.clear();
        ClockReads.clear();
        Draws = 0;
        (Commands.*Case.Command)();
        EXPECT_EQ(Lines, (std::vector<std::string>{"", Case.Heading, "所要時間：7 ms"}));
        EXPECT_EQ(Draws, 200);
        // The first reading before anything is appended, the second after the two lines.
        EXPECT_EQ(ClockReads, (std::vector<std::size_t>{0, 2}));
    }
}

TEST_F(BenchmarkCommandsTest, ElapsedTimeWrapsAndShowsAsSigned) {
    test::WriteAllSamples();
    struct TCase {
        const char* Name;
        std::uint32_t Start;
        std::uint32_t Step;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"across the wrap of the counter", 0xFFFF'FFFEU, 5, "所要時間：5 ms"},
        {"zero", 42, 0, "所要時間：0 ms"},
        {"2^31 and more shows negative", 0, 0x8000'0001U, "所要時間：-2147483647 ms"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Lines.clear();
        NextTime = Case.Start;
        TimeStep = Case.Step;
        Commands.CacheRead();
        ASSERT_EQ(Lines.size(), 3U);
        EXPECT_EQ(Lines[2], Case.Expected);
    }
}

TEST_F(BenchmarkCommandsTest, RealClockGivesAWholeNumberOfMilliseconds) {
    test::WriteAllSamples();
    TBenchmarkCommands Real(FCache, [this](const std::string& Line) { Lines.push_back(Line); });
    Real.NormalRead();
    Real.CacheRead();
    ASSERT_EQ(Lines.size(), 6U);
    for (const std::size_t I : {2U, 5U}) {
        const auto Ms = ParseTimeLine(Lines[I]);
        ASSERT_TRUE(Ms.has_value()) << Lines[I];
        EXPECT_GE(*Ms, 0);
    }
}

TEST_F(BenchmarkCommandsTest, ReportOfTheNewCache) {
    Commands.ShowCacheContents();
    EXPECT_EQ(Lines, (std::vector<std::string>{"", "■キャッシュ情報", "キャッシュメモリ：0/32768 KB"}));
}

TEST_F(BenchmarkCommandsTest, ReportAfterOneCacheRead) {
    test::WriteAllSamples();
    Commands.CacheRead();  // draws 0, 1, 2, 3, 0, ... so sample3.bmp is drawn last
    Commands.ShowCacheContents();
    std::string Memory;
    const auto Entries = LastReport(Lines, &Memory);
    // 12 + 15 + 18 + 21 KB = 67584 bytes = 66 KB
    EXPECT_EQ(Memory, "キャッシュメモリ：66/32768 KB");
    ASSERT_EQ(Entries.size(), 4U);
    EXPECT_EQ(Lines.size(), 3U + 3U + 4U);
    EXPECT_EQ(std::accumulate(Entries.begin(), Entries.end(), 0, [](int Sum, const auto& E) { return Sum + E.Hits; }),
              200);
    EXPECT_EQ(Entries[0].Key, "sample3.bmp");
    EXPECT_EQ(Entries[0].Life, 4094);
    EXPECT_EQ(Entries[0].Kilobytes, 21);
    for (std::size_t I = 1; I < Entries.size(); ++I) {
        SCOPED_TRACE(Entries[I].Key);
        EXPECT_LT(Entries[I].Life, Entries[I - 1].Life);
        EXPECT_EQ(Entries[I].Hits, 50);
    }
    // The exact layout of one line: a key of 11 characters right-aligned in 16.
    EXPECT_EQ(Lines[6], "     sample3.bmp：      21 KB :  50 HIT : 4094 LIFE");

    // A second report: the same entries and hits, every life one lower, also with a normal read
    // in between, which ages nothing.
    Commands.NormalRead();
    Commands.ShowCacheContents();
    const auto Second = LastReport(Lines);
    ASSERT_EQ(Second.size(), Entries.size());
    for (std::size_t I = 0; I < Entries.size(); ++I) {
        SCOPED_TRACE(Entries[I].Key);
        EXPECT_EQ(Second[I].Key, Entries[I].Key);
        EXPECT_EQ(Second[I].Hits, Entries[I].Hits);
        EXPECT_EQ(Second[I].Life, Entries[I].Life - 1);
    }
}

TEST_F(BenchmarkCommandsTest, RandomDrawsGiveAtMostFourEntriesWithAllHits) {
    test::WriteAllSamples();
    SetRandSeed(314159);
    TBenchmarkCommands Real(FCache, [this](const std::string& Line) { Lines.push_back(Line); });
    Real.CacheRead();
    Real.ShowCacheContents();
    const auto Entries = LastReport(Lines);
    ASSERT_FALSE(Entries.empty());
    EXPECT_LE(Entries.size(), 4U);
    EXPECT_EQ(std::accumulate(Entries.begin(), Entries.end(), 0, [](int Sum, const auto& E) { return Sum + E.Hits; }),
              200);
    EXPECT_EQ(Entries[0].Life, 4094);
    for (std::size_t I = 1; I < Entries.size(); ++I) EXPECT_LT(Entries[I].Life, 4094);
}

TEST_F(BenchmarkCommandsTest, LoadsDefaultToTheWindowsAndCanBeSet) {
    test::WriteAllSamples();
    EXPECT_EQ(Commands.Loads(), 200);
    Commands.NormalRead();
    EXPECT_EQ(Draws, 200);
    struct TCase {
        const char* Name;
        int Loads;
        int Draws;
    };
    const TCase Cases[] = {{"a few", 6, 6}, {"none", 0, 0}, {"below zero", -3, 0}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Commands.SetLoads(Case.Loads);
        FCache.Clear();
        for (void (TBenchmarkCommands::*Command)() :
             {&TBenchmarkCommands::NormalRead, &TBenchmarkCommands::CacheRead}) {
            Draws = 0;
            Lines.clear();
            (Commands.*Command)();
            EXPECT_EQ(Draws, Case.Draws);
            EXPECT_EQ(Lines.size(), 3U);  // the loads change nothing in the log but the time
        }
        // The draws cycle 0, 1, 2, 3 from where they stand, so the cache read cached min(draws, 4).
        EXPECT_EQ(FCache.Count(), std::min(Case.Draws, 4));
    }
}

TEST_F(BenchmarkCommandsTest, ClearThenReportShowsAnEmptyCache) {
    test::WriteAllSamples();
    Commands.CacheRead();
    Lines.clear();
    Commands.ClearCache();
    Commands.ShowCacheContents();
    EXPECT_EQ(Lines, (std::vector<std::string>{"", "■キャッシュをクリアしました。", "", "■キャッシュ情報",
                                               "キャッシュメモリ：0/32768 KB"}));
    EXPECT_EQ(FCache.Count(), 0);
    EXPECT_EQ(FCache.MaxSize(), TBenchmarkCommands::CacheLimit);
}

TEST_F(BenchmarkCommandsTest, CacheReadWithoutSomeOrAllSamples) {
    struct TCase {
        const char* Name;
        std::vector<int> Present;
    };
    const TCase Cases[] = {{"none", {}}, {"only sample1", {1}}, {"samples 0 and 3", {0, 3}}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        test::TSampleFolder Own;
        for (const int N : Case.Present) test::WriteSample(N);
        TBitmapCache Cache;
        Cache.SetMaxSize(TBenchmarkCommands::CacheLimit);
        std::vector<std::string> Log;
        TBenchmarkCommands Run(Cache, [&](const std::string& Line) { Log.push_back(Line); });
        ASSERT_NO_THROW(Run.CacheRead());
        ASSERT_EQ(Log.size(), 3U);
        EXPECT_TRUE(ParseTimeLine(Log[2]).has_value()) << Log[2];
        Run.ShowCacheContents();
        const auto Entries = LastReport(Log);
        std::vector<std::string> Keys;
        Keys.reserve(Entries.size());
        for (const auto& E : Entries) Keys.push_back(E.Key);
        std::sort(Keys.begin(), Keys.end());
        std::vector<std::string> Expected;
        for (const int N : Case.Present) Expected.push_back("sample" + std::to_string(N) + ".bmp");
        EXPECT_EQ(Keys, Expected);
    }
}

TEST_F(BenchmarkCommandsTest, EmptySampleIsCachedAtZeroBytes) {
    test::WriteAllSamples();
    test::WriteEmptySample(2);
    ASSERT_NO_THROW(Commands.NormalRead());
    ASSERT_NO_THROW(Commands.CacheRead());
    Commands.ShowCacheContents();
    const auto Entries = LastReport(Lines);
    ASSERT_EQ(Entries.size(), 4U);
    bool Found = false;
    for (const auto& E : Entries) {
        if (E.Key == "sample2.bmp") {
            Found = true;
            EXPECT_EQ(E.Kilobytes, 0);
            EXPECT_EQ(E.Hits, 50);
        }
    }
    EXPECT_TRUE(Found);
}

TEST_F(BenchmarkCommandsTest, NormalReadStopsAtAnUnreadableSample) {
    // A file that cannot be opened is named as the command built its name and by the full path
    // that name stands for, so that a user who started the program elsewhere sees which folder
    // it searched.
    struct TCase {
        const char* Name;
        void (*Break)();
        bool NamesTheFullPath;
    };
    const TCase Cases[] = {
        {"missing", [] { std::filesystem::remove("sample2.bmp"); }, true},
        {"corrupt", [] { test::WriteCorruptSample(2); }, false},
        {"a directory",
         [] {
             std::filesystem::remove("sample2.bmp");
             std::filesystem::create_directory("sample2.bmp");
         },
         true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        test::TSampleFolder Own;
        test::WriteAllSamples();
        Case.Break();
        Lines.clear();
        Draws = 0;
        TBenchmarkCommands Run(
            FCache, [this](const std::string& Line) { Lines.push_back(Line); }, [this] { return Clock(); },
            [this](std::int32_t Range) { return Draw(Range); });
        try {
            Run.NormalRead();
            ADD_FAILURE() << "no error";
        } catch (const Exception& Error) {
            const std::string Full = (std::filesystem::current_path() / "sample2.bmp").string();
            const std::string Named =
                Case.NamesTheFullPath ? R"("sample2.bmp" (full path ")" + Full + R"("))" : R"("sample2.bmp")";
            EXPECT_NE(std::string(Error.what()).find(Named), std::string::npos) << Error.what();
        }
        EXPECT_EQ(Draws, 3);  // 0 and 1 were read, the command ended at 2
        EXPECT_TRUE(Lines.empty());
        EXPECT_EQ(FCache.Count(), 0);
    }
}

TEST_F(BenchmarkCommandsTest, CacheReadStopsAtACorruptSampleAndKeepsTheEntriesBefore) {
    test::WriteAllSamples();
    test::WriteCorruptSample(3);
    Planned = {0, 1, 0, 2, 3, 1};
    EXPECT_THROW(Commands.CacheRead(), EInvalidGraphic);
    EXPECT_TRUE(Lines.empty());
    EXPECT_EQ(Draws, 5);
    ASSERT_EQ(FCache.Count(), 3);
    EXPECT_EQ(FCache.IndexOf("sample3.bmp"), -1);
    for (int I = 0; I < FCache.Count(); ++I) {
        SCOPED_TRACE(FCache.Items(I).Key);
        EXPECT_FALSE(FCache.Items(I).InUse());
    }
    // The cache goes on working: the good samples are hits.
    test::WriteSample(3);
    Commands.CacheRead();
    EXPECT_EQ(FCache.Count(), 4);
}

TEST_F(BenchmarkCommandsTest, LongKeysArePrintedWhole) {
    struct TCase {
        const char* Name;
        std::string File;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"15 characters", "abcdefghijk.bmp", " abcdefghijk.bmp：      12 KB :   1 HIT : 4094 LIFE"},
        {"16 characters", "abcdefghijkl.bmp", "abcdefghijkl.bmp：      12 KB :   1 HIT : 4094 LIFE"},
        {"17 characters", "abcdefghijklm.bmp", "abcdefghijklm.bmp：      12 KB :   1 HIT : 4094 LIFE"},
        {"japanese name of 16 columns", "画像画像画像.bmp", "画像画像画像.bmp：      12 KB :   1 HIT : 4094 LIFE"},
        {"japanese name of 12 columns", "画像画像.bmp", "    画像画像.bmp：      12 KB :   1 HIT : 4094 LIFE"},
        {"upper case is lowered", "LONGNAMES01.BMP", " longnames01.bmp：      12 KB :   1 HIT : 4094 LIFE"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        test::WriteBytes(Case.File, test::Bmp24(64, 48));
        FCache.Clear();
        FCache.Release(FCache.GetBitmap(nullptr, Case.File));
        Lines.clear();
        Commands.ShowCacheContents();
        ASSERT_EQ(Lines.size(), 4U);
        EXPECT_EQ(Lines[3], Case.Expected);
        EXPECT_EQ(ParseEntryLine(Lines[3]).value_or(test::TEntryLine{}).Hits, 1);
    }
}

}  // namespace
}  // namespace bcd
