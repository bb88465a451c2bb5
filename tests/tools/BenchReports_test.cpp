// The pieces of bitmap-cache-bench's reports that the process tests cannot pin down: statistics
// over the rounds, the table layout, the progress bar's text, byte sizes and the chart's axis.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tools/bench/CommandLine.h"
#include "tools/bench/JsonText.h"
#include "tools/bench/LineChart.h"
#include "tools/bench/Progress.h"
#include "tools/bench/ReportFormat.h"
#include "tools/bench/SweepReport.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/TimeReport.h"

namespace bcd::bench {
namespace {

// Feeds hand-built values to the bench's report helpers in-process and compares what comes back
// with exact strings and numbers, so a change of layout or rounding shows up here as a changed
// literal. Reads gives each round of a timed read the same hits and misses, for the summary test;
// HandMadeResult builds the sweep that the axes test draws. The tests share no mutable state and
// may run in any order. Tables of cases name the failing row through the trace or message attached
// to it.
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
    // The 8 is the loads in one round, matching the hits plus misses of each sample above. It
    // turns a round's median into time per load: 25 ms * 1000 / 8 = 3125 µs. Hits and misses are
    // summed over the rounds instead, so four normal rounds of 8 misses give 32.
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
    // Speed-up is the normal median over this read's own median, 25 / 3. The normal read is the
    // baseline and has none, and a median of 0 leaves it empty rather than dividing by zero.
    EXPECT_DOUBLE_EQ(*S.Cold.SpeedUp, 25.0 / 3);

    EXPECT_DOUBLE_EQ(S.Warm.MedianMs, 0);
    EXPECT_DOUBLE_EQ(S.Warm.MaxMs, 0.004);
    EXPECT_FALSE(S.Warm.SpeedUp.has_value());

    // Without rounds there is no median to take, so empty samples throw instead of yielding zeros.
    EXPECT_THROW((void)SummarizeTimes(TTimeSamples{}, 8), std::invalid_argument);
}

TEST(TextTable, PadsByCharactersAndDrawsGroupsOverTheirColumns) {
    // "µs" is two characters but three bytes in UTF-8, so padding by bytes would shift its heading
    // one place left. Columns given no alignment are set to the right.
    TTextTable Table({{"name", TTextTable::TAlign::Left}, {"µs"}, {"hits"}, {"misses"}});
    // The arguments are the first column, counted from 0, and how many columns the group covers.
    // Here it spans "hits" and "misses": 4 + 2 + 6 = 12 characters, which the dashes around the
    // title fill exactly.
    Table.AddGroup("cache", 2, 2);
    Table.AddRow({"warm", "3.5", "200", "0"});
    Table.AddRow({"cold", "1234.5"});  // missing cells stay blank
    EXPECT_EQ(Table.Render(),
              "              -- cache ---\n"
              "name      µs  hits  misses\n"
              "warm     3.5   200       0\n"
              "cold  1234.5\n");
    EXPECT_THROW(Table.AddRow({"a", "b", "c", "d", "e"}), std::invalid_argument);
    // Columns 3 and 4 are asked for, but the last index of this table is 3.
    EXPECT_THROW(Table.AddGroup("wide", 3, 2), std::invalid_argument);
}

TEST(ProgressLine, ShowsTheShareDoneAndStaysInRange) {
    struct TCase {
        std::uint64_t Done;
        std::uint64_t Total;
        const char* Line;
    };
    // Both the percentage and the filled cells round down: the last case is 27.1%, so 2 of 10
    // cells are filled. Its Done times 10 would already wrap in 64 bits. A Done beyond Total is
    // shown as Total, and a Total of 0 counts as nothing done.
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
    // Whole multiples of a unit print without decimals, others with two. So 2147483647, one byte
    // short of 2G, rounds to "2.00G", and the decimals still tell it from an exact "2G".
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
    // In none of these cases does the axis take more than the ten steps passed below: 634.01 in
    // steps of 50 would need 13, so the step is 100 and the end 700. A maximum of 0 still gets an
    // axis of some length, 0 to 1.
    const TCase Cases[] = {{634.01, 700, 100}, {57.61, 60, 10}, {1, 1, 0.1}, {10, 10, 1}, {0.3, 0.3, 0.05}, {0, 1, 1}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Max);
        const TNiceAxis Axis = NiceAxis(C.Max, 10);
        EXPECT_DOUBLE_EQ(Axis.Step, C.Step);
        // The end is a multiple of the step, and in binary a multiple of 0.05 can miss 0.3 by a
        // rounding error.
        EXPECT_NEAR(Axis.Max, C.End, 1e-12);
    }
}

TEST(ProgressLine, FitsTheTerminalAndNeverFillsBeforeTheEnd) {
    const struct {
        int Columns;
        double Share;
        const char* Line;
    } Cases[] = {
        {80, 0.5, "sweep [###############...............]  50%"},
        {30, 0.5, "sweep [########........]  50%"},  // 29 characters: the last column stays free
        {15, 0.999, "sweep [.]  99%"},
        {12, 0.25, "sweep  25%"},
        {6, 1.0, "sweep"},
        {0, 1.0, ""},
        {80, 1.0, "sweep [##############################] 100%"},
        {80, -3.0, "sweep [..............................]   0%"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Columns);
        const std::string Line = FittedProgressLine("sweep", C.Share, C.Columns);
        EXPECT_EQ(Line, C.Line);
        // The line must be strictly shorter than the terminal is wide. The floor of 1 lets zero
        // columns pass with an empty line.
        EXPECT_LT(static_cast<int>(Line.size()), std::max(C.Columns, 1));
    }
}

TEST(CommandLine, ArgumentsKeepEveryByte) {
    // And through the parser: a value that is not UTF-8 arrives as it was given.
    const TCommandLine Line = ParseCommandLine({"sweep", "--trace", "t\xff.txt", "--csv", "--o\x81.csv", "--dir=\xfe"});
    EXPECT_EQ(Line.Sweep.Trace, "t\xff.txt");
    // A value that itself starts with two dashes is still taken as the value of the option before
    // it.
    EXPECT_EQ(Line.Sweep.Csv, "--o\x81.csv");
    EXPECT_EQ(Line.Sweep.Dir, "\xfe");
    if (CanDrawCharts()) {
        EXPECT_EQ(ParseCommandLine({"sweep", "--names", "1", "--size", "1", "--plot=\xfe.png"}).Sweep.Plot, "\xfe.png");
    } else {
        // Without Qt Charts --plot is refused, and the message says why.
        EXPECT_THROW(
            {
                try {
                    (void)ParseCommandLine({"sweep", "--names", "1", "--size", "1", "--plot=\xfe.png"});
                } catch (const TUsageError& E) {
                    EXPECT_NE(std::string(E.what()).find("no Qt Charts"), std::string::npos) << E.what();
                    // Rethrown so that EXPECT_THROW still sees the exception after its message has
                    // been checked.
                    throw;
                }
            },
            TUsageError);
    }
}

TEST(JsonText, NumbersAndLayoutAreThoseTheReportsHaveAlwaysHad) {
    const struct {
        double Value;
        const char* Text;
    } Numbers[] = {
        {0, "0"},
        {1, "1"},
        {0.5, "0.5"},
        {0.332740, "0.33274"},
        {0.0001, "1e-04"},
        {0.000123, "0.000123"},
        {1.2e-05, "1.2e-05"},
        {1e17, "1e+17"},
        {123456.789, "123456.789"},
        {-0.25, "-0.25"},
        {9007199254740992.0, "9007199254740992"},
    };
    for (const auto& N : Numbers) {
        SCOPED_TRACE(N.Text);
        EXPECT_EQ(JsonNumber(N.Value), N.Text);
    }
    // JSON has no literal for infinity.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
    // Keys in byte order, four-space indents, empty containers over two lines, one final newline.
    const TJson Value = {{"b", TJson::array()}, {"a", {1, 2.5}}, {"c", TJson::object()}, {"d", "x\ty"}};
    EXPECT_EQ(JsonText(Value),
              "{\n    \"a\": [\n        1,\n        2.5\n    ],\n    \"b\": [\n    ],\n    \"c\": {\n    },\n"
              "    \"d\": \"x\\ty\"\n}\n");
}

// A sweep of lru and cache at four limits over a working set of 3000 bytes, by hand.
study::TSweepResult HandMadeResult() {
    study::TSweepResult R;
    R.Summary = {1000, 10, 3000, 0.99};
    R.Limits = {0, 1000, 2000, 4000};
    R.Policies = {study::TPolicy::Cache, study::TPolicy::Lru};
    R.Columns = {{study::TPolicy::Cache, {}}, {study::TPolicy::Lru, {}}};
    const double Cache[] = {0, 0.5, 0.5, 0.5};
    const double Lru[] = {0, 0.6, 0.8, 0.99};
    // Rows go in limit by limit, and within a limit in the order of Columns: cache, then lru.
    for (std::size_t L = 0; L < 4; ++L) {
        study::TResultRow C;
        C.Policy = study::TPolicy::Cache;
        C.Limit = R.Limits[L];
        C.HitRatio = Cache[L];
        // A count above zero from limit 1000 on, together with the flat ratio of 0.5, is what the
        // chart test expects to be marked as the cap.
        C.Capped = L >= 1 ? 5 : 0;
        study::TResultRow U;
        U.Policy = study::TPolicy::Lru;
        U.Limit = R.Limits[L];
        U.HitRatio = Lru[L];
        R.Rows.push_back(C);
        R.Rows.push_back(U);
    }
    // Each limit points at itself, so none borrows another's replay: 4 limits times 2 policies
    // make the 8 replays.
    R.ReplayedAt = {0, 1, 2, 3};
    R.Replays = 8;
    return R;
}

TEST(SweepChart, AxesEndAtTheDataAndLimitsOfNoteAreMarked) {
    const study::TSweepResult R = HandMadeResult();
    TSweepArgs Args;
    Args.Trace = "t.txt";
    const TLineChart Hit = SweepChart({Args, R, 1, 0});
    EXPECT_DOUBLE_EQ(Hit.XMin, 0);
    EXPECT_DOUBLE_EQ(Hit.XMax, 4000);  // the largest limit, not the next round number
    // The two policies in column order, then the compulsory bound. The indexing below relies on
    // this, hence ASSERT.
    ASSERT_EQ(Hit.Series.size(), 3U);
    EXPECT_EQ(Hit.Series[1].Points.back(), (std::pair{4000.0, 0.99}));
    EXPECT_EQ(Hit.Series[2].Name, "compulsory bound 0.9900");
    EXPECT_EQ(Hit.Series[2].Points.front().second, 0.99);
    // The working set and where the cache's count cap holds it flat; 32M lies off the axis.
    ASSERT_EQ(Hit.Markers.size(), 2U);
    EXPECT_EQ(Hit.Markers[0].X, 3000);
    EXPECT_NE(Hit.Markers[0].Name.find("working set"), std::string::npos);
    EXPECT_EQ(Hit.Markers[1].X, 1000);
    EXPECT_NE(Hit.Markers[1].Name.find("512-entry cap"), std::string::npos);

    Args.ChartY = TChartY::LogMiss;
    Args.ChartLogX = true;
    const TLineChart Miss = SweepChart({Args, R, 1, 0});
    EXPECT_TRUE(Miss.XLog);
    EXPECT_TRUE(Miss.YLog);
    EXPECT_DOUBLE_EQ(Miss.XMin, 1000);  // limit 0 has no place on a log axis
    EXPECT_EQ(Miss.Series[1].Points.size(), 3U);
    EXPECT_NEAR(Miss.Series[1].Points.back().second, 0.01, 1e-12);
    EXPECT_NEAR(Miss.Series[2].Points.front().second, 0.01, 1e-12);  // the compulsory misses
    // The y axis ends on powers of ten: the largest ratio drawn is the cache's 0.5, yet the axis
    // reaches 1. In doubles 1 - 0.99 lies slightly above 0.01, which is why the points above are
    // compared with a tolerance.
    EXPECT_DOUBLE_EQ(Miss.YMin, 0.01);
    EXPECT_DOUBLE_EQ(Miss.YMax, 1);
}

// With belady and opt, opt's line is one edge of a shaded band and belady's the other: the optimum
// lies between them, on hits and on misses alike.
TEST(SweepChart, OptEdgesTheBandOverBelady) {
    study::TSweepResult R;
    R.Summary = {1000, 10, 3000, 0.99};
    R.Limits = {0, 1000, 2000};
    R.Policies = {study::TPolicy::Belady, study::TPolicy::Opt};
    R.Columns = {{study::TPolicy::Belady, {}}, {study::TPolicy::Opt, {}}};
    const double Belady[] = {0, 0.5, 0.7};
    const double Opt[] = {0, 0.6, 0.75};
    for (std::size_t L = 0; L < 3; ++L) {
        for (const auto& [Policy, Ratio] :
             {std::pair{study::TPolicy::Belady, Belady[L]}, {study::TPolicy::Opt, Opt[L]}}) {
            study::TResultRow Row;
            Row.Policy = Policy;
            Row.Limit = R.Limits[L];
            Row.HitRatio = Ratio;
            R.Rows.push_back(Row);
        }
    }
    R.ReplayedAt = {0, 1, 2};
    R.Replays = 6;
    TSweepArgs Args;
    Args.Trace = "t.txt";
    const TLineChart Hit = SweepChart({Args, R, 1, 0});
    ASSERT_GE(Hit.Series.size(), 2U);
    EXPECT_TRUE(Hit.Series[0].Floor.empty());
    // The floor holds belady's own points, limit and ratio, one for each limit of opt's line.
    EXPECT_EQ(Hit.Series[1].Floor, (std::vector<std::pair<double, double>>{{0, 0}, {1000, 0.5}, {2000, 0.7}}));
    EXPECT_EQ(Hit.Series[1].Points.back(), (std::pair{2000.0, 0.75}));
    Args.ChartY = TChartY::Miss;
    const TLineChart Miss = SweepChart({Args, R, 1, 0});
    ASSERT_EQ(Miss.Series[1].Floor.size(), 3U);
    // On misses the band turns over: belady's 1 - 0.7 = 0.3 lies above opt's 1 - 0.75 = 0.25, so
    // Floor is the other edge of the band, not necessarily the lower one.
    EXPECT_NEAR(Miss.Series[1].Floor.back().second, 0.3, 1e-12);
    EXPECT_NEAR(Miss.Series[1].Points.back().second, 0.25, 1e-12);
}

}  // namespace
}  // namespace bcd::bench
