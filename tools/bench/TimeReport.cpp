#include "tools/bench/TimeReport.h"

#include <algorithm>
#include <stdexcept>

#include "tools/bench/JsonText.h"
#include "tools/bench/ReportFormat.h"
#include "tools/bench/TextTable.h"

namespace bcd::bench {
namespace {

TReadSummary Summarize(const std::vector<TReadSample>& Reads, int Loads) {
    if (Reads.empty()) throw std::invalid_argument("no rounds to summarise");
    std::vector<double> Ms;
    TReadSummary S;
    for (const TReadSample& R : Reads) {
        Ms.push_back(R.Milliseconds);
        S.Hits += R.Hits;
        S.Misses += R.Misses;
    }
    std::sort(Ms.begin(), Ms.end());
    const std::size_t Mid = Ms.size() / 2;
    S.MedianMs = Ms.size() % 2 == 1 ? Ms[Mid] : (Ms[Mid - 1] + Ms[Mid]) / 2;
    S.MinMs = Ms.front();
    S.MaxMs = Ms.back();
    S.PerLoadUs = Loads > 0 ? S.MedianMs * 1000.0 / Loads : 0;
    return S;
}

void SetSpeedUp(TReadSummary& Read, const TReadSummary& Normal) {
    if (Read.MedianMs > 0) Read.SpeedUp = Normal.MedianMs / Read.MedianMs;
}

TJson ReadJson(const TReadSummary& S, const std::vector<TReadSample>& Reads, bool WithSpeedUp) {
    TJson O = TJson::object();
    O["median_ms"] = Rounded(S.MedianMs, 3);
    O["min_ms"] = Rounded(S.MinMs, 3);
    O["max_ms"] = Rounded(S.MaxMs, 3);
    O["per_load_us"] = Rounded(S.PerLoadUs, 3);
    O["hits"] = static_cast<std::int64_t>(S.Hits);
    O["misses"] = static_cast<std::int64_t>(S.Misses);
    if (WithSpeedUp) O["speedup"] = S.SpeedUp ? TJson(Rounded(*S.SpeedUp, 2)) : TJson(nullptr);
    TJson Rounds = TJson::array();
    for (const TReadSample& R : Reads) Rounds.push_back(Rounded(R.Milliseconds, 3));
    O["round_ms"] = Rounds;
    return O;
}

}  // namespace

TTimeSummary SummarizeTimes(const TTimeSamples& Samples, int Loads) {
    TTimeSummary S{Summarize(Samples.Normal, Loads), Summarize(Samples.Cold, Loads), Summarize(Samples.Warm, Loads)};
    SetSpeedUp(S.Cold, S.Normal);
    SetSpeedUp(S.Warm, S.Normal);
    return S;
}

std::string TimeTable(const TTimeOptions& Options, const TTimeSummary& Summary) {
    TTextTable Table({{"read", TTextTable::TAlign::Left},
                      {"median ms"},
                      {"min ms"},
                      {"max ms"},
                      {"per load µs"},
                      {"hits"},
                      {"misses"},
                      {"speed-up"}});
    const auto Row = [&](const char* Name, const TReadSummary& S, const char* NoSpeedUp) {
        Table.AddRow({Name, Fixed(S.MedianMs, 3), Fixed(S.MinMs, 3), Fixed(S.MaxMs, 3), Fixed(S.PerLoadUs, 2),
                      std::to_string(S.Hits), std::to_string(S.Misses),
                      S.SpeedUp ? Fixed(*S.SpeedUp, 1) + "x" : NoSpeedUp});
    };
    Row("normal", Summary.Normal, "1.0x");
    Row("cache, cold", Summary.Cold, "n/a");
    Row("cache, warm", Summary.Warm, "n/a");

    const auto Plural = [](int N, const char* Word) { return std::to_string(N) + " " + Word + (N == 1 ? "" : "s"); };
    std::string Out = "time: " + Plural(Options.Rounds, "round") + " of " + Plural(Options.Loads, "load") +
                      " per read in \"" + Options.Dir + "\", limit " + HumanBytes(Options.Limit) + " (" +
                      std::to_string(Options.Limit) + " bytes), seed " + std::to_string(Options.Seed) + "\n\n";
    Out += Table.Render();
    Out +=
        "\nA round clears the cache, then reads from disk (normal), through the cold cache and through the\n"
        "warm cache. Times are medians, minima and maxima over the rounds; hits and misses are totals.\n"
        "The normal read does not use the cache: each of its loads reads the file and counts as a miss.\n";
    return Out;
}

std::string TimeJson(const TTimeOptions& Options, const TTimeSamples& Samples, const TTimeSummary& Summary) {
    TJson Root = TJson::object();
    Root["dir"] = Options.Dir;
    Root["rounds"] = Options.Rounds;
    Root["loads"] = Options.Loads;
    Root["limit"] = Options.Limit;
    Root["seed"] = static_cast<std::int64_t>(Options.Seed);
    Root["normal"] = ReadJson(Summary.Normal, Samples.Normal, false);
    Root["cold"] = ReadJson(Summary.Cold, Samples.Cold, true);
    Root["warm"] = ReadJson(Summary.Warm, Samples.Warm, true);
    return JsonText(Root);
}

}  // namespace bcd::bench
