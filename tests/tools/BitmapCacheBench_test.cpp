// bitmap-cache-bench run as the process a user runs: its two subcommands on generated samples and
// hand-made traces, its exit statuses and messages, its files, and what it leaves on an error.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Random.h"
#include "tests/support/TestSystem.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/Printable.h"
#include "tools/bench/LineChart.h"

namespace bcd {
namespace {

using test::Lines;
using test::ReadBytes;
using test::RunTool;
using test::TempDir;
using test::ToolResult;

const std::string kBench = BCD_BITMAP_CACHE_BENCH;
const std::string kMakeSamples = BCD_MAKE_SAMPLES;

std::vector<std::string> Words(const std::string& Line) {
    std::vector<std::string> Result;
    std::istringstream In(Line);
    for (std::string Word; In >> Word;) Result.push_back(Word);
    return Result;
}

using TJson = nlohmann::json;

TJson ParseJson(const std::string& Text) {
    const TJson Doc = TJson::parse(Text, nullptr, false);
    EXPECT_FALSE(Doc.is_discarded()) << "not JSON:\n" << Text;
    EXPECT_TRUE(Doc.is_object()) << Text;
    return Doc.is_object() ? Doc : TJson::object();
}

void WriteText(const std::string& Name, const std::string& Text) {
    test::WriteBytes(Name, std::vector<std::uint8_t>(Text.begin(), Text.end()));
}

// The misses that the cache reads of `time` must count: every read draws Loads samples from the
// platform's generator, a round's normal read first, then the cold read, then the warm one. With
// the window's samples and limit every sample stays cached within a round, so the cold read
// misses once per distinct sample it draws and the warm read once per sample the cold one missed
// out.
struct TExpectedMisses {
    std::uint64_t Cold = 0;
    std::uint64_t Warm = 0;
};

TExpectedMisses ExpectedMisses(std::uint32_t Seed, int Rounds, int Loads) {
    SetRandSeed(Seed);
    TExpectedMisses E;
    for (int R = 0; R < Rounds; ++R) {
        for (int I = 0; I < Loads; ++I) (void)Random(4);  // the normal read
        std::set<std::int32_t> Cold;
        for (int I = 0; I < Loads; ++I) Cold.insert(Random(4));
        std::set<std::int32_t> Warm;
        for (int I = 0; I < Loads; ++I) {
            const std::int32_t N = Random(4);
            if (Cold.count(N) == 0) Warm.insert(N);
        }
        E.Cold += Cold.size();
        E.Warm += Warm.size();
    }
    return E;
}

// One set of the window's samples for all tests of `time`.
class BitmapCacheBenchTime : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Samples = new TempDir;
        const TempDir Scratch;
        const ToolResult R = RunTool(kMakeSamples, {Samples->Path().string()}, Scratch);
        ASSERT_EQ(R.ExitCode, 0) << R.Err;
    }
    static void TearDownTestSuite() {
        delete Samples;
        Samples = nullptr;
    }
    static TempDir* Samples;
    TempDir Scratch;
};
TempDir* BitmapCacheBenchTime::Samples = nullptr;

TEST_F(BitmapCacheBenchTime, JsonCountsWhatTheWindowsCommandsDid) {
    struct TCase {
        const char* Name;
        int Rounds;
        int Loads;
        std::uint32_t Seed;
        bool WarmMisses;  // whether some cold read of the seed misses out a sample
    };
    const TCase Cases[] = {
        {"so few loads that cold reads miss out samples", 3, 6, 20240611, true},
        {"enough loads that every cold read draws all four", 2, 40, 7, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const ToolResult R =
            RunTool(kBench,
                    {"time", "--dir", Samples->Path().string(), "--rounds", std::to_string(C.Rounds), "--loads",
                     std::to_string(C.Loads), "--seed", std::to_string(C.Seed), "--limit", "32M", "--json"},
                    Scratch);
        ASSERT_EQ(R.ExitCode, 0) << R.Err;
        EXPECT_EQ(R.Err, "") << "nothing on standard error when it is not a terminal";
        const TJson J = ParseJson(R.Out);
        EXPECT_EQ(J.at("rounds").get<int>(), C.Rounds);
        EXPECT_EQ(J.at("loads").get<int>(), C.Loads);
        EXPECT_EQ(J.at("limit").get<std::int64_t>(), 33554432);
        EXPECT_EQ(J.at("seed").get<std::int64_t>(), C.Seed);

        const TExpectedMisses Expected = ExpectedMisses(C.Seed, C.Rounds, C.Loads);
        EXPECT_EQ(Expected.Warm > 0, C.WarmMisses) << "the case no longer shows what it is named for";
        const auto Loads = static_cast<std::uint64_t>(C.Rounds) * static_cast<std::uint64_t>(C.Loads);
        struct TRead {
            const char* Name;
            std::uint64_t Misses;
        };
        for (const TRead& Read : {TRead{"normal", Loads}, TRead{"cold", Expected.Cold}, TRead{"warm", Expected.Warm}}) {
            SCOPED_TRACE(Read.Name);
            const TJson& O = J.at(Read.Name);
            for (const char* Key : {"median_ms", "min_ms", "max_ms", "hits", "misses"}) {
                EXPECT_TRUE(O.at(Key).is_number()) << Key;
            }
            EXPECT_EQ(O.at("misses").get<std::int64_t>(), static_cast<std::int64_t>(Read.Misses));
            EXPECT_EQ(O.at("hits").get<std::int64_t>(),
                      static_cast<std::int64_t>(Read.Name == std::string("normal") ? 0 : Loads - Read.Misses));
            EXPECT_LE(O.at("min_ms").get<double>(), O.at("median_ms").get<double>());
            EXPECT_LE(O.at("median_ms").get<double>(), O.at("max_ms").get<double>());
            EXPECT_EQ(O.at("round_ms").size(), C.Rounds);
        }
    }
}

TEST_F(BitmapCacheBenchTime, TablePrintsTheSeedItDrewSoThatTheRunCanBeRepeated) {
    const ToolResult R =
        RunTool(kBench, {"time", "--dir", Samples->Path().string(), "--rounds", "2", "--loads", "5"}, Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    const std::vector<std::string> Out = Lines(R.Out);
    ASSERT_FALSE(Out.empty());
    const std::size_t At = Out[0].find("seed ");
    ASSERT_NE(At, std::string::npos) << Out[0];
    const auto Seed = static_cast<std::uint32_t>(std::stoul(Out[0].substr(At + 5)));

    const TExpectedMisses Expected = ExpectedMisses(Seed, 2, 5);
    std::map<std::string, std::vector<std::string>> Rows;  // "normal", "cold", "warm"
    for (const std::string& Line : Out) {
        const std::vector<std::string> W = Words(Line);
        if (W.size() == 8 && W[0] == "normal") Rows["normal"] = W;
        if (W.size() == 9 && W[0] == "cache,") Rows[W[1]] = std::vector<std::string>(W.begin() + 1, W.end());
    }
    ASSERT_EQ(Rows.size(), 3u) << R.Out;
    // read, median, min, max, per load, hits, misses, speed-up
    EXPECT_EQ(Rows["normal"][5], "0");
    EXPECT_EQ(Rows["normal"][6], "10");
    EXPECT_EQ(Rows["cold"][6], std::to_string(Expected.Cold));
    EXPECT_EQ(Rows["warm"][6], std::to_string(Expected.Warm));
}

// --- sweep ---------------------------------------------------------------------------------

// Six requests of three equal names; limit 100 keeps one idle entry. By hand: lru misses every
// request, each release evicting the other entry; opt keeps a for its two returns and evicts b,
// c and finally one of a and b.
const char* const kTrace =
    "# a hand-made trace\n"
    "a 100\n"
    "b 100\n"
    "\n"
    "a 100\n"
    "c 100   # never again\n"
    "a 100\n"
    "b 100\n";

TEST(BitmapCacheBenchSweep, CsvHasTheHeaderAndOneRowPerPolicyAndLimit) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    const std::string Csv = Work.File("out.csv");
    const ToolResult R = RunTool(
        kBench,
        {"sweep", "--trace", Work.File("trace.txt"), "--policies", "lru,belady", "--limits", "300,0,100", "--csv", Csv},
        Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    const std::vector<std::uint8_t> Bytes = ReadBytes(Csv);
    const std::vector<std::string> Rows = Lines(std::string(Bytes.begin(), Bytes.end()));
    const std::vector<std::string> Expected{
        std::string("policy,limit,requests,hits,misses,hit_ratio,loaded_bytes,evictions,expired,capped,life,") +
            "threshold,rounds,limit_beyond_cache",
        "lru,0,6,0,6,0.000000,600,6,0,0,,,,0",
        "belady,0,6,0,6,0.000000,600,6,0,0,,,,0",
        "lru,100,6,0,6,0.000000,600,5,0,0,,,,0",
        "belady,100,6,2,4,0.333333,400,3,0,0,,,,0",
        "lru,300,6,3,3,0.500000,300,0,0,0,,,,0",
        "belady,300,6,3,3,0.500000,300,0,0,0,,,,0",
    };
    ASSERT_EQ(Rows.size(), Expected.size()) << std::string(Bytes.begin(), Bytes.end());
    EXPECT_EQ(Rows[0], Expected[0] + ",seconds");
    for (std::size_t I = 1; I < Rows.size(); ++I) {
        // Everything but the seconds, which are measured.
        const std::size_t LastComma = Rows[I].rfind(',');
        EXPECT_EQ(Rows[I].substr(0, LastComma), Expected[I]);
        EXPECT_NO_THROW((void)std::stod(Rows[I].substr(LastComma + 1))) << Rows[I];
    }
    EXPECT_EQ(Work.Entries(), (std::vector<std::string>{"out.csv", "trace.txt"}));

    // The table shows the policies side by side and the compulsory bound 1 - 3 / 6.
    EXPECT_NE(R.Out.find("compulsory bound 0.5000"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find(" lru "), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find(" belady "), std::string::npos) << R.Out;

    // "-" puts the CSV on standard output in place of the table, and makes no file named "-".
    const test::TempCurrentDir Here;
    const ToolResult ToOutput = RunTool(
        kBench,
        {"sweep", "--trace", Work.File("trace.txt"), "--policies", "lru,belady", "--limits", "300,0,100", "--csv", "-"},
        Scratch);
    ASSERT_EQ(ToOutput.ExitCode, 0) << ToOutput.Err;
    const std::vector<std::string> OutRows = Lines(ToOutput.Out);
    ASSERT_EQ(OutRows.size(), Rows.size()) << ToOutput.Out;
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        EXPECT_EQ(OutRows[I].substr(0, OutRows[I].rfind(',')), Rows[I].substr(0, Rows[I].rfind(',')));
    }
    EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST(BitmapCacheBenchSweep, JsonHasTheWorkloadAndEveryRow) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    const ToolResult R =
        RunTool(kBench, {"sweep", "--trace", Work.File("trace.txt"), "--limits", "0:300:100", "--json"}, Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const TJson J = ParseJson(R.Out);
    const TJson& W = J.at("workload");
    EXPECT_EQ(W.at("requests").get<std::int64_t>(), 6);
    EXPECT_EQ(W.at("distinct_names").get<std::int64_t>(), 3);
    EXPECT_EQ(W.at("working_set_bytes").get<std::int64_t>(), 300);
    EXPECT_DOUBLE_EQ(W.at("compulsory_bound").get<double>(), 0.5);
    EXPECT_EQ(J.at("policies"), (TJson{"cache", "lru", "belady", "opt"}));
    EXPECT_EQ(J.at("limits"), (TJson{0, 100, 200, 300}));
    const TJson& Rows = J.at("rows");
    ASSERT_EQ(Rows.size(), 16);
    for (const TJson& Row : Rows) {
        EXPECT_EQ(Row.at("hits").get<std::int64_t>() + Row.at("misses").get<std::int64_t>(), 6);
        EXPECT_FALSE(Row.at("limit_beyond_cache").get<bool>());
        // opt is a bound, not a replay: what it loads is the first requests' bytes.
        EXPECT_EQ(Row.at("loaded_bytes").get<std::int64_t>(),
                  Row.at("policy").get<std::string>() == "opt" ? 300 : 100 * Row.at("misses").get<std::int64_t>());
        EXPECT_TRUE(Row.at("seconds").is_number());
    }
    EXPECT_EQ(Rows.at(0).at("policy").get<std::string>(), "cache");
    EXPECT_EQ(Rows.at(15).at("limit").get<int>(), 300);
}

// Limits beyond the cache's 32 bits are swept as given; the cache's rows say that it ran at its
// largest limit, in the table, the CSV and the JSON.
TEST(BitmapCacheBenchSweep, ALimitBeyondTheCacheIsSweptAndItsCacheRowSaysSo) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    const std::string Csv = Work.File("out.csv");
    const std::vector<std::string> Args{
        "sweep", "--trace", Work.File("trace.txt"), "--policies", "cache,lru", "--limits", "100,3G", "--csv", Csv};
    const ToolResult R = RunTool(kBench, Args, Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_NE(R.Out.find("3221225472"), std::string::npos) << R.Out;
    // The note is a whole sentence on a line of its own, saying where the cache ran.
    EXPECT_NE(R.Out.find("\n* cache: the limit lies beyond the 2147483647 bytes that TCache's 32-bit limit holds; "
                         "replayed at 2147483647 bytes\n"),
              std::string::npos)
        << R.Out;
    const std::vector<std::uint8_t> Bytes = ReadBytes(Csv);
    const std::vector<std::string> Rows = Lines(std::string(Bytes.begin(), Bytes.end()));
    ASSERT_EQ(Rows.size(), 5U);
    const auto Flag = [](const std::string& Row) {  // the field before the seconds
        const std::size_t Last = Row.rfind(',');
        return Row.substr(Row.rfind(',', Last - 1) + 1, Last - Row.rfind(',', Last - 1) - 1);
    };
    EXPECT_EQ(Rows[1].rfind("cache,100,", 0), 0U);
    EXPECT_EQ(Flag(Rows[1]), "0");
    EXPECT_EQ(Rows[3].rfind("cache,3221225472,6,3,3,", 0), 0U) << Rows[3];
    EXPECT_EQ(Flag(Rows[3]), "1");
    EXPECT_EQ(Rows[4].rfind("lru,3221225472,6,3,3,", 0), 0U) << Rows[4];
    EXPECT_EQ(Flag(Rows[4]), "0");

    std::vector<std::string> JsonArgs(Args.begin(), Args.end() - 2);
    JsonArgs.emplace_back("--json");
    const ToolResult J = RunTool(kBench, JsonArgs, Scratch);
    ASSERT_EQ(J.ExitCode, 0) << J.Err;
    const TJson JsonRows = ParseJson(J.Out).at("rows");
    ASSERT_EQ(JsonRows.size(), 4);
    EXPECT_EQ(JsonRows.at(2).at("limit").get<std::int64_t>(), 3221225472);
    EXPECT_TRUE(JsonRows.at(2).at("limit_beyond_cache").get<bool>());
    EXPECT_FALSE(JsonRows.at(3).at("limit_beyond_cache").get<bool>());
    EXPECT_EQ(JsonRows.at(2).at("threshold").get<int>(), 512);
}

// A swept setting of the cache gives one group of columns and one CSV row per value and limit.
TEST(BitmapCacheBenchSweep, ASweptCacheSettingGivesOneColumnPerValue) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    const std::string Csv = Work.File("out.csv");
    const ToolResult R = RunTool(kBench,
                                 {"sweep", "--trace", Work.File("trace.txt"), "--policies", "cache,lru", "--limits",
                                  "0,300", "--life", "99", "--thresholds", "64,8", "--csv", Csv},
                                 Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_NE(R.Out.find("cache threshold 64"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("cache threshold 8"), std::string::npos) << R.Out;
    const std::vector<std::uint8_t> Bytes = ReadBytes(Csv);
    const std::vector<std::string> Rows = Lines(std::string(Bytes.begin(), Bytes.end()));
    ASSERT_EQ(Rows.size(), 1U + 2U * 3U);
    EXPECT_NE(Rows[1].find(",99,64,256,0,"), std::string::npos) << Rows[1];
    EXPECT_NE(Rows[2].find(",99,8,256,0,"), std::string::npos) << Rows[2];
    EXPECT_EQ(Rows[3].rfind("lru,0,", 0), 0U) << Rows[3];
}

TEST(BitmapCacheBenchSweep, ChartIsAPngDrawnWithoutADisplay) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    const std::string Png = Work.File("chart.png");
    if (!bench::CanDrawCharts()) {
        // A build without Qt Charts says so in one line, before any work, and writes nothing.
        const ToolResult R = RunTool(
            kBench, {"sweep", "--trace", Work.File("trace.txt"), "--csv", Work.File("o.csv"), "--plot", Png}, Scratch);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find("--plot: this build has no Qt Charts"), std::string::npos) << R.Err;
        EXPECT_EQ(Work.Entries(), (std::vector<std::string>{"trace.txt"}));
        return;
    }
    // No display, and a platform that would need one: the chart must not care.
    test::SetEnvironment("DISPLAY", std::nullopt);
    test::SetEnvironment("WAYLAND_DISPLAY", std::nullopt);
    test::SetEnvironment("QT_QPA_PLATFORM", "xcb");
    const ToolResult R = RunTool(kBench, {"sweep", "--trace", Work.File("trace.txt"), "--plot", Png}, Scratch);
    test::SetEnvironment("QT_QPA_PLATFORM", std::nullopt);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Err, "");
    const std::vector<std::uint8_t> Bytes = ReadBytes(Png);
    const std::vector<std::uint8_t> Signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(Bytes.size(), 1000u);
    EXPECT_EQ(std::vector<std::uint8_t>(Bytes.begin(), Bytes.begin() + 8), Signature);
    EXPECT_EQ(std::string(Bytes.begin() + 12, Bytes.begin() + 16), "IHDR");
    EXPECT_EQ(Work.Entries(), (std::vector<std::string>{"chart.png", "trace.txt"}));
}

TEST(BitmapCacheBenchSweep, AnErrorWritesNothing) {
    struct TCase {
        const char* Name;
        std::string Trace;  // written as trace.txt unless empty
        std::vector<std::string> Extra;
        int ExitCode;
        std::string Named;  // what the message must name
    };
    const TCase Cases[] = {
        {"a bad trace line", "a 100\nb 100\nc lots\n", {}, 2, "trace.txt:3"},
        {"a missing trace", "", {}, 1, "trace.txt"},
        {"a bad limit list", kTrace, {"--limits", "5:1:1"}, 2, "--limits"},
        {"a bad policy", kTrace, {"--policies", "lru,mru"}, 2, "mru"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TempDir Scratch;
        const TempDir Work;
        std::vector<std::string> Present{"old.csv"};
        WriteText(Work.File("old.csv"), "an older result\n");
        if (!C.Trace.empty()) {
            WriteText(Work.File("trace.txt"), C.Trace);
            Present.emplace_back("trace.txt");
        }
        std::vector<std::string> Args{"sweep", "--trace", Work.File("trace.txt"), "--csv", Work.File("old.csv"),
                                      "--json"};
        if (bench::CanDrawCharts()) Args.insert(Args.end(), {"--plot", Work.File("chart.png")});
        Args.insert(Args.end(), C.Extra.begin(), C.Extra.end());
        const ToolResult R = RunTool(kBench, Args, Scratch);
        EXPECT_EQ(R.ExitCode, C.ExitCode);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find(C.Named), std::string::npos) << R.Err;
        EXPECT_EQ(Work.Entries(), Present);
        const std::vector<std::uint8_t> Old = ReadBytes(Work.File("old.csv"));
        EXPECT_EQ(std::string(Old.begin(), Old.end()), "an older result\n");
    }
}

TEST(BitmapCacheBenchSweep, NamesAreTakenByteForByte) {
    const TempDir Scratch;
    const TempDir Work;
    // Shift-JIS for "trace" and a byte that is no UTF-8 at all: neither may be changed on the way.
    // Where names are Unicode (Windows), Japanese in UTF-8 and a space instead.
    const std::string TraceName = test::kFileNamesAreBytes ? "\x83g\x83\x8c\x81[\x83X.txt" : "サンプル trace.txt";
    const std::string CsvName = test::kFileNamesAreBytes ? "o\xff.csv" : "サンプル.csv";
    const std::string Trace = Work.File(TraceName);
    const std::string Csv = Work.File(CsvName);
    WriteText(Trace, "\"bad \x1b[2J\" 1 2\n");
    ToolResult R = RunTool(kBench, {"sweep", "--trace", Trace, "--csv", Csv}, Scratch);
    EXPECT_EQ(R.ExitCode, 2);
    // The message names the file and shows the trace's bytes escaped, so none reaches the terminal raw.
    EXPECT_NE(R.Err.find(study::PrintableName(TraceName) + ":1: unexpected \"2\""), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find('\x1b'), std::string::npos) << R.Err;

    WriteText(Trace, kTrace);
    R = RunTool(kBench, {"sweep", "--trace", Trace, "--csv", Csv, "--limits", "0"}, Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    std::vector<std::string> Names{TraceName, CsvName};
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Work.Entries(), Names);
}

TEST(BitmapCacheBenchSweep, OutputsAreCheckedBeforeTheReplaysAndComparedAsFiles) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    WriteText(Work.File("x.csv"), "kept\n");
    std::filesystem::create_hard_link(Work.File("x.csv"), Work.File("link.png"));
    const std::string Dotted = (Work.Path() / "." / "a.png").string();
    const std::string Uncreatable = std::string(test::kUncreatablePrefix) + "x.csv";
    const struct {
        const char* Case;
        std::vector<std::string> Outputs;
        int ExitCode;
        std::string Named;
    } Cases[] = {
        {"one file not yet there", {"--csv", Work.File("a.png"), "--plot", Dotted}, 2, "name the same file"},
        {"one file by a hard link",
         {"--csv", Work.File("x.csv"), "--plot", Work.File("link.png")},
         2,
         "name the same file"},
        {"the trace itself", {"--csv", Work.File("trace.txt")}, 2, "is the trace"},
        {"an output that cannot be made",
         {"--csv", Uncreatable, "--plot", Work.File("ok.png")},
         1,
         study::PrintableName(Uncreatable)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        std::vector<std::string> Args{"sweep", "--trace", Work.File("trace.txt")};
        Args.insert(Args.end(), C.Outputs.begin(), C.Outputs.end());
        if (!bench::CanDrawCharts()) {
            // The cases of two outputs need the chart; the others are run with --csv alone.
            if (std::string(C.Named) == "name the same file") continue;
            Args.erase(std::find(Args.begin(), Args.end(), "--plot"), Args.end());
        }
        const ToolResult R = RunTool(kBench, Args, Scratch);
        EXPECT_EQ(R.ExitCode, C.ExitCode);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find(C.Named), std::string::npos) << R.Err;
        EXPECT_EQ(Work.Entries(), (std::vector<std::string>{"link.png", "trace.txt", "x.csv"}));
    }
    const std::vector<std::uint8_t> Kept = ReadBytes(Work.File("x.csv"));
    EXPECT_EQ(std::string(Kept.begin(), Kept.end()), "kept\n");
}

// A FIFO (as /dev/stdin can be a pipe) is one file under two names as a regular file is: as the
// output of its own trace it is refused at once, before either end is opened to wait on the other.
TEST(BitmapCacheBenchSweep, AFifoAsItsOwnTracesOutputIsRefused) {
    const TempDir Scratch;
    const TempDir Work;
    if (!test::MakeFifo(Work.File("fifo"))) GTEST_SKIP() << test::kNotOnThisSystem;
    const std::string Dotted = (Work.Path() / "." / "fifo").string();
    const ToolResult R = RunTool(kBench, {"sweep", "--trace", Work.File("fifo"), "--csv", Dotted}, Scratch);
    EXPECT_EQ(R.ExitCode, 2);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
    EXPECT_NE(R.Err.find("is the trace"), std::string::npos) << R.Err;
}

TEST(BitmapCacheBenchSweep, SharedReplaysAreCountedOnceAndTheirSecondsOnce) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("trace.txt"), kTrace);
    const std::string Csv = Work.File("out.csv");
    // The working set is 300 bytes: 400 and 500 repeat the replays at 300.
    const ToolResult R = RunTool(kBench,
                                 {"sweep", "--trace", Work.File("trace.txt"), "--policies", "lru,opt", "--limits",
                                  "0,300,400,500", "--threads", "3", "--csv", Csv},
                                 Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_NE(R.Out.find("; 4 replays on 3 threads in "), std::string::npos) << R.Out;
    const std::vector<std::uint8_t> Bytes = ReadBytes(Csv);
    for (const std::string& Row : Lines(std::string(Bytes.begin(), Bytes.end()))) {
        const bool Shared = Row.rfind("lru,400,", 0) == 0 || Row.rfind("opt,500,", 0) == 0;
        if (Shared) {
            EXPECT_EQ(Row.substr(Row.rfind(',') + 1), "0.000000") << Row;
        }
    }
}

TEST(BitmapCacheBenchSweep, TracesInCsvAndTheirColumns) {
    const TempDir Scratch;
    const TempDir Work;
    WriteText(Work.File("t.log"), "when,bytes,what\n1,100,a\n2,100,b\n3,100,a\n");
    const ToolResult R = RunTool(kBench,
                                 {"sweep", "--trace", Work.File("t.log"), "--trace-format", "csv", "--columns",
                                  "what,bytes", "--limits", "1000", "--json"},
                                 Scratch);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    const TJson Root = ParseJson(R.Out);
    EXPECT_EQ(Root.at("workload").at("distinct_names").get<int>(), 2);
    EXPECT_EQ(Root.at("rows").at(0).at("hits").get<int>(), 1);
}

// The figure after Before in a refusal ("... about 5 MiB ..."), in MiB; -1 when it is not there.
long long MiBAfter(const std::string& Message, const std::string& Before) {
    const std::size_t At = Message.find(Before);
    if (At == std::string::npos) return -1;
    const std::size_t From = At + Before.size();
    const std::size_t End = Message.find(" MiB", From);
    if (End == std::string::npos || End == From) return -1;
    const std::string Digits = Message.substr(From, End - From);
    if (Digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(Digits);
}

// 1024 replays at once, each about 320 bytes per name: a sweep whose estimate grows with --names
// while its workload stays small enough to generate in a moment.
std::vector<std::string> WideSweep(const std::string& Names, const std::string& Csv) {
    return {"sweep", "--names",  Names,      "--size",    "1K",   "--requests", "100000", "--policies",
            "lru",   "--limits", "1:1024:1", "--threads", "1024", "--csv",      Csv};
}

struct TRefusal {
    long long NeedMiB = -1;
    long long FreeMiB = -1;
};

// A refused sweep: exit 1, one line naming what it would need and what there is, nothing written.
TRefusal ExpectRefused(const ToolResult& R, const TempDir& Work) {
    EXPECT_EQ(R.ExitCode, 1) << R.Err;
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
    const TRefusal F{MiBAfter(R.Err, "would need about "), MiBAfter(R.Err, "but only ")};
    EXPECT_GE(F.FreeMiB, 0) << R.Err;
    EXPECT_GT(F.NeedMiB, F.FreeMiB) << R.Err;
    EXPECT_NE(R.Err.find("on 1024 threads"), std::string::npos) << R.Err;
    EXPECT_TRUE(Work.Entries().empty()) << "a refused sweep writes nothing";
    return F;
}

TEST(BitmapCacheBenchSweep, ASweepBeyondTheMemoryAvailableIsRefusedBeforeItsReplays) {
    const TempDir Scratch;
    const TempDir Work;
    // 1024 x 1000000 x 256 bytes, about 244 GiB: more than the machines that run these tests have.
    const ToolResult R = RunTool(kBench, WideSweep("1000000", Work.File("out.csv")), Scratch);
    EXPECT_GE(ExpectRefused(R, Work).NeedMiB, 250000) << R.Err;
}

TEST(BitmapCacheBenchSweep, A32BitProcessIsRefusedASweepBeyondItsAddressSpace) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process has address space to spare: " << test::kNotOnThisSystem;
    const TempDir Scratch;
    const TempDir Work;
    // 1024 x 24000 x 256 bytes, about 6 GiB: within the machine's memory, beyond the 4 GiB that a
    // 32-bit process can address, so the figure named is the address space's.
    const ToolResult R = RunTool(kBench, WideSweep("24000", Work.File("out.csv")), Scratch);
    const TRefusal F = ExpectRefused(R, Work);
    EXPECT_GE(F.NeedMiB, 6000) << R.Err;
    EXPECT_LE(F.FreeMiB, 4096) << R.Err;
}

TEST(BitmapCacheBenchSweep, A32BitProcessRunsOrRefusesArraysThatFitInAllButMayNotInOnePiece) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process has address space to spare: " << test::kNotOnThisSystem;
    const TempDir Scratch;
    const TempDir Work;
    // 200 000 000 requests: 763 MiB of them, and for lru over fewer than 256 names 763 MiB of next
    // uses and 1526 MiB of stack distances. 3 GiB in all fits in 4 GiB of address space, but the
    // system's libraries leave no run of it that holds both arrays, or barely one: the sweep
    // either runs or is refused before its replays, never ends out of memory halfway.
    const ToolResult R =
        RunTool(kBench,
                {"sweep", "--pattern", "uniform", "--names", "200", "--size", "64K", "--requests", "200000000",
                 "--policies", "lru", "--limits", "1M", "--threads", "1", "--csv", Work.File("out.csv")},
                Scratch);
    if (R.ExitCode == 0) {
        EXPECT_EQ(Work.Entries().size(), 1u) << R.Err;
        return;
    }
    EXPECT_EQ(R.ExitCode, 1) << R.Err;
    EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
    EXPECT_NE(R.Err.find("do not fit in this process's free address space"), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("the largest 1526 MiB"), std::string::npos) << R.Err;
    EXPECT_TRUE(Work.Entries().empty()) << "a refused sweep writes nothing";
}

// --- the command line ----------------------------------------------------------------------

TEST(BitmapCacheBench, HelpAndVersionGoToStandardOutput) {
    const TempDir Scratch;
    const std::vector<std::string> Cases[] = {{"--help"},
                                              {"-h"},
                                              {"help"},
                                              {"time", "--help"},
                                              {"sweep", "--help"},
                                              {"help", "sweep"},
                                              {"time", "--rounds", "x", "--help"}};
    for (const auto& Args : Cases) {
        SCOPED_TRACE(Args.front() + (Args.size() > 1 ? " " + Args[1] : ""));
        const ToolResult R = RunTool(kBench, Args, Scratch);
        EXPECT_EQ(R.ExitCode, 0);
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(R.Out.rfind("Usage: bitmap-cache-bench", 0), 0u) << R.Out;
    }
    const ToolResult Sweep = RunTool(kBench, {"sweep", "--help"}, Scratch);
    EXPECT_NE(Sweep.Out.find("--plot <FILE.png>"), std::string::npos) << Sweep.Out;
    // The chart's one-letter options with the two dashes they are given with.
    EXPECT_NE(Sweep.Out.find("\n  --y <AXIS>  "), std::string::npos) << Sweep.Out;
    EXPECT_NE(Sweep.Out.find("\n  --x <SCALE>  "), std::string::npos) << Sweep.Out;
    const ToolResult Version = RunTool(kBench, {"--version"}, Scratch);
    EXPECT_EQ(Version.ExitCode, 0);
    EXPECT_EQ(Version.Out, std::string("bitmap-cache-bench ") + BCD_VERSION + "\n");
}

TEST(BitmapCacheBench, UsageErrorsExitWithTwoAndNameWhatIsWrong) {
    const TempDir Scratch;
    struct TCase {
        std::vector<std::string> Args;
        std::string Named;
    };
    const TCase Cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "\"frobnicate\""},
        {{"--rounds", "3"}, "\"--rounds\""},
        {{"time", "--bogus"}, "\"--bogus\""},
        {{"time", "--rounds"}, "--rounds"},
        {{"time", "--rounds", "0"}, "--rounds \"0\""},
        {{"time", "--loads", "-5"}, "--loads \"-5\""},
        {{"time", "--seed", "4294967296"}, "--seed \"4294967296\""},
        {{"time", "--limit", "3X"}, "--limit"},
        {{"time", "--limit", "4G"}, "--limit"},
        {{"time", "stray"}, "\"stray\""},
        {{"sweep"}, "--trace"},
        {{"sweep", "--names", "10"}, "--size"},
        {{"sweep", "--names", "10", "--size", "1K", "--pattern", "zipf:-1"}, "zipf"},
        {{"sweep", "--names", "10", "--size", "2K:1K"}, "--size"},
        {{"sweep", "--names", "0", "--size", "1K"}, "--names \"0\""},
        {{"sweep", "--names", "10", "--size", "1K", "--requests", "many"}, "--requests \"many\""},
        {{"sweep", "--names", "10", "--dir", "."}, "--dir"},
        {{"sweep", "--trace", "t.txt", "--pattern", "scan"}, "--pattern"},
        {{"sweep", "--names", "10", "--size", "1K", "--threads", "0"}, "--threads \"0\""},
        {{"sweep", "--names", "10", "--size", "1K", "--plot", "chart.jpg"}, "chart.jpg"},
        {{"sweep", "--names", "10", "--size", "1K", "--csv", "x.png", "--plot", "x.png"}, "x.png"},
        {{"sweep", "--names", "10", "--size", "1K", "--thresholds", "128,x"}, "--thresholds \"x\""},
        {{"sweep", "--names", "10", "--size", "1K", "--lives", "0"}, "--lives \"0\""},
        {{"sweep", "--names", "10", "--size", "1K", "--rounds", "2147483648"}, "--rounds \"2147483648\""},
        {{"sweep", "--names", "10", "--size", "1K", "--threshold", "5", "--thresholds", "1,2"}, "--threshold"},
        {{"sweep", "--names", "10", "--size", "1K", "--lives", "1", "--rounds-list", "2"}, "one at a time"},
        {{"sweep", "--names", "10", "--size", "1K", "--thresholds", "1,2", "--policies", "lru"}, "leaves out cache"},
        {{"sweep", "--names", "10", "--size", "1K", "--limits", "268435457G"}, "--limits"},
        {{"sweep", "--names", "10", "--size", "1K", "--csv", "-", "--json"}, "--csv \"-\""},
        {{"sweep", "--trace", "t.txt", "--columns", "2,3"}, "--columns"},
        {{"sweep", "--trace", "t.csv", "--columns", "0"}, "--columns"},
        {{"sweep", "--trace", "t.txt", "--trace-format", "binary"}, "binary"},
        {{"sweep", "--names", "10", "--size", "1K", "--trace-format", "csv"}, "--trace-format"},
        {{"sweep", "--names", "10", "--size", "1K", "--y", "miss"}, "--plot"},
        {{"sweep", "--names", "10", "--size", "1K", "--plot", "c.png", "--y", "misses"}, "--y \"misses\""},
        {{"sweep", "--names", "10", "--size", "1K", "--plot", "c.png", "--x", "ln"}, "--x \"ln\""},
        {{"sweep", "--names", "10", "--size", "1K", "--csv", "o\xff\x1b.csv", "--plot", "o\xff\x1b.csv"},
         R"("o\xff\x1b.csv")"},
    };
    for (const TCase& C : Cases) {
        std::string Joined;
        for (const std::string& A : C.Args) Joined += A + " ";
        SCOPED_TRACE(Joined);
        const ToolResult R = RunTool(kBench, C.Args, Scratch);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_EQ(R.Err.rfind("bitmap-cache-bench", 0), 0u) << R.Err;
        // Without Qt Charts, --plot itself is the bad option.
        const bool Plots = std::find(C.Args.begin(), C.Args.end(), "--plot") != C.Args.end();
        EXPECT_NE(R.Err.find(Plots && !bench::CanDrawCharts() ? "--plot: this build has no Qt Charts" : C.Named),
                  std::string::npos)
            << R.Err;
    }
}

TEST(BitmapCacheBench, FailuresExitWithOneAndNameTheDirectoryOrFile) {
    const TempDir Scratch;
    const TempDir Work;
    const std::string Missing = Work.File("no-such-dir");
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
        std::string Named;
    };
    const TCase Cases[] = {
        {"time in a missing directory", {"time", "--dir", Missing}, Missing},
        {"time without samples", {"time", "--dir", Work.Path().string(), "--rounds", "1"}, "sample0.bmp"},
        {"sweep over a missing directory", {"sweep", "--dir", Missing}, Missing},
        {"sweep to a missing directory",
         {"sweep", "--names", "3", "--size", "1K", "--csv", Missing + "/out.csv"},
         Missing},
        // Names as typed may hold escape sequences; the message shows them escaped.
        {"time in a missing directory with an escape in its name",
         {"time", "--dir", Work.File("no\x1b[2J")},
         Work.File("no\x1b[2J")},
        {"sweep to a file that cannot be created",
         {"sweep", "--names", "3", "--size", "1K", "--csv", std::string(test::kUncreatablePrefix) + "o\x1b[2J\n.csv"},
         std::string(test::kUncreatablePrefix) + "o\x1b[2J\n.csv"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const ToolResult R = RunTool(kBench, C.Args, Scratch);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find(study::PrintableName(C.Named)), std::string::npos) << R.Err;
        EXPECT_EQ(R.Err.find('\x1b'), std::string::npos) << "raw escape in the message";
    }
    EXPECT_TRUE(Work.Entries().empty());
}

TEST(BitmapCacheBench, ARefusedBitmapHeaderExitsWithTwoInTimeAndSweep) {
    const TempDir Scratch;
    const TempDir Work;
    ASSERT_EQ(RunTool(kMakeSamples, {Work.Path().string()}, Scratch).ExitCode, 0);
    WriteText(Work.File("sample2.bmp"), "BM not a bitmap header at all");
    // The window draws its samples at random: in 100 loads sample2 misses with odds (3/4)^100.
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"time", "--dir", Work.Path().string(), "--rounds", "1", "--loads", "100"},
          std::vector<std::string>{"sweep", "--dir", Work.Path().string(), "--requests", "10"}}) {
        SCOPED_TRACE(Args.front());
        const ToolResult R = RunTool(kBench, Args, Scratch);
        EXPECT_EQ(R.ExitCode, 2);
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err;
        EXPECT_NE(R.Err.find("sample2.bmp"), std::string::npos) << R.Err;
    }
    // Both helps state the rule.
    for (const char* Command : {"time", "sweep"}) {
        std::string Help = RunTool(kBench, {Command, "--help"}, Scratch).Out;
        std::replace(Help.begin(), Help.end(), '\n', ' ');
        EXPECT_NE(Help.find("Exit status: 0 on success, 2 for a bad option or value"), std::string::npos) << Help;
        EXPECT_NE(Help.find("bitmap header the reader refuses"), std::string::npos) << Help;
    }
}

}  // namespace
}  // namespace bcd
