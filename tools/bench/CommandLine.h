#pragma once
// The command line of bitmap-cache-bench: a subcommand (time or sweep) and its options, parsed
// and checked completely before anything runs, so that a bad option or value fails at once with a
// usage error that names it. The help texts come from the same option definitions.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/bench/TimeRun.h"
#include "tools/study/Policies.h"
#include "tools/study/Sizes.h"
#include "tools/study/Sweep.h"
#include "tools/study/Trace.h"
#include "tools/study/Workload.h"

namespace bcd::bench {

inline constexpr const char* kProgramName = "bitmap-cache-bench";

// A bad option, a bad value or a missing or superfluous argument: exit status 2. The message is
// one line and names what is wrong.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TTimeArgs {
    TTimeOptions Options;               // Options.Seed is only meaningful when Seed is set
    std::optional<std::uint32_t> Seed;  // empty: the caller draws one from the clock
    bool Json = false;
};

// What the chart's axes show: hit ratio or miss ratio (on a linear or a logarithmic scale)
// against the limit (on a linear or a logarithmic scale).
enum class TChartY : std::uint8_t { Hit, Miss, LogMiss };

struct TSweepArgs {
    // The requests: from a trace, or generated. Exactly one of Trace and Generated is used.
    std::string Trace;
    std::optional<study::TTraceFormat> TraceFormat;  // empty: from the trace's name
    study::TCsvColumns Columns;                      // csv traces only
    std::string Dir;                     // with a trace: where names without a size are looked up; else the names
    study::TGeneratorOptions Generated;  // its Seed is only meaningful when Seed is set
    std::optional<std::uint32_t> Seed;
    std::string PatternText = "uniform";  // as given, for the reports
    std::string SizeText;                 // as given, empty when not given
    std::vector<std::int64_t> Limits;     // empty: the default limits
    std::vector<study::TPolicy> Policies{study::kDefaultPolicies.begin(), study::kDefaultPolicies.end()};
    TCacheSettings Settings;                       // the cache's, from --life, --threshold and --rounds
    study::TSetting Axis = study::TSetting::None;  // from --lives, --thresholds or --rounds-list
    std::vector<std::int32_t> AxisValues;
    unsigned Threads = 0;  // 0: one per usable core
    std::string Csv;       // empty: no CSV file
    std::string Plot;      // empty: no chart
    TChartY ChartY = TChartY::Hit;
    bool ChartLogX = false;
    bool Json = false;

    [[nodiscard]] bool FromTrace() const noexcept { return !Trace.empty(); }
};

struct TCommandLine {
    enum class TKind { Help, Version, Time, Sweep };
    TKind Kind = TKind::Help;
    std::string Text;  // Help: the help text to print
    TTimeArgs Time;
    TSweepArgs Sweep;
};

// Args: the arguments after the program name, as bytes. Values are taken byte for byte, also
// those that are not UTF-8 (file names often are not). Raises TUsageError.
[[nodiscard]] TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// "bitmap-cache-bench " + the project's version.
[[nodiscard]] std::string VersionText();

}  // namespace bcd::bench
