// The pieces of bitmap-cache-bench's reports that the process tests cannot pin down: statistics
// over the rounds, the table layout, the progress bar's text, byte sizes and the chart's axis.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tools/bench/LineChart.h"
#include "tools/bench/Progress.h"
#include "tools/bench/ReportFormat.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/TimeReport.h"

namespace bcd::bench {
namespace {

std::vector<TReadSample> Reads(const std::vector<double>& Ms, std::uint64_t Hits, std::uint64_t Misses) {
    std::vector<TReadSample> Result;
    Result.reserve(Ms.size());
    for (const double M : Ms) Result.push_back({M, Hits, Misses});
    return Result;
}

TEST(TimeSummary, MediansExtremesTotalsAndSpeedUps) {
    TTimeSamples Samples;
    Samples.Normal = Reads({40, 10, 30, 20}, 0, 8);       // even count: median (20 + 30) / 2
    Samples.Cold = Reads({5, 1, 3}, 6, 2);                // odd count, unsorted
    Samples.Warm = Reads({0, 0.004, 0, 0, 0.004}, 8, 0);  // median 0: no speed-up to show
    const TTimeSummary S = SummarizeTimes(Samples, 8);

    EXPECT_DOUBLE_EQ(S.Normal.MedianMs, 25);
    EXPECT_DOUBLE_EQ(S.Normal.MinMs, 10);
    EXPECT_DOUBLE_EQ(S.Normal.MaxMs, 40);
    EXPECT_DOUBLE_EQ(S.Normal.PerLoadUs, 25.0 * 1000 / 8);
    EXPECT_EQ(S.Normal.Misses, 32u);
    EXPECT_FALSE(S.Normal.SpeedUp.has_value());

    EXPECT_DOUBLE_EQ(S.Cold.MedianMs, 3);
    EXPECT_EQ(S.Cold.Hits, 18u);
    EXPECT_EQ(S.Cold.Misses, 6u);
    ASSERT_TRUE(S.Cold.SpeedUp.has_value());
    EXPECT_DOUBLE_EQ(*S.Cold.SpeedUp, 25.0 / 3);

    EXPECT_DOUBLE_EQ(S.Warm.MedianMs, 0);
    EXPECT_DOUBLE_EQ(S.Warm.MaxMs, 0.004);
    EXPECT_FALSE(S.Warm.SpeedUp.has_value());

    EXPECT_THROW((void)SummarizeTimes(TTimeSamples{}, 8), std::invalid_argument);
}

TEST(TextTable, PadsByCharactersAndDrawsGroupsOverTheirColumns) {
    TTextTable Table({{"name", TTextTable::TAlign::Left}, {"µs"}, {"hits"}, {"misses"}});
    Table.AddGroup("cache", 2, 2);
    Table.AddRow({"warm", "3.5", "200", "0"});
    Table.AddRow({"cold", "1234.5"});  // missing cells stay blank
    EXPECT_EQ(Table.Render(),
              "              -- cache ---\n"
              "name      µs  hits  misses\n"
              "warm     3.5   200       0\n"
              "cold  1234.5\n");
    EXPECT_THROW(Table.AddRow({"a", "b", "c", "d", "e"}), std::invalid_argument);
    EXPECT_THROW(Table.AddGroup("wide", 3, 2), std::invalid_argument);
}

TEST(ProgressLine, ShowsTheShareDoneAndStaysInRange) {
    struct TCase {
        std::uint64_t Done;
        std::uint64_t Total;
        const char* Line;
    };
    const TCase Cases[] = {
        {0, 10, "sweep [..........]   0% (0/10)"},
        {5, 10, "sweep [#####.....]  50% (5/10)"},
        {10, 10, "sweep [##########] 100% (10/10)"},
        {12, 10, "sweep [##########] 100% (10/10)"},
        {0, 0, "sweep [..........]   0% (0/0)"},
        {5'000'000'000'000'000'000U, std::numeric_limits<std::uint64_t>::max(),  // no overflow on the way
         "sweep [##........]  27% (5000000000000000000/18446744073709551615)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Line);
        EXPECT_EQ(ProgressLine("sweep", C.Done, C.Total, 10), C.Line);
    }
}

TEST(ReportFormat, BytesWithTheCommandLinesSuffixes) {
    struct TCase {
        std::int64_t Bytes;
        const char* Text;
    };
    const TCase Cases[] = {{0, "0"},          {1023, "1023"},     {1024, "1K"},      {1536, "1.50K"},
                           {33554432, "32M"}, {3775480, "3.60M"}, {1LL << 30, "1G"}, {2147483647, "2.00G"}};
    for (const TCase& C : Cases) {
        EXPECT_EQ(HumanBytes(C.Bytes), C.Text) << C.Bytes;
    }
}

TEST(LineChart, NiceAxesEndOnAWholeStep) {
    struct TCase {
        double Max;
        double End;
        double Step;
    };
    const TCase Cases[] = {{634.01, 700, 100}, {57.61, 60, 10}, {1, 1, 0.1}, {10, 10, 1}, {0.3, 0.3, 0.05}, {0, 1, 1}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Max);
        const TNiceAxis Axis = NiceAxis(C.Max, 10);
        EXPECT_DOUBLE_EQ(Axis.Step, C.Step);
        EXPECT_NEAR(Axis.Max, C.End, 1e-12);
    }
}

}  // namespace
}  // namespace bcd::bench
