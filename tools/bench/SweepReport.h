#pragma once
// What `sweep` reports, from the engine's result: the table (the policies side by side per limit,
// then the compulsory bound), the CSV file, the JSON object and the chart of hit ratio against
// limit.

#include <string>

#include "tools/bench/CommandLine.h"
#include "tools/bench/LineChart.h"
#include "tools/study/Sweep.h"

namespace bcd::bench {

// How the run was set up, for the reports' headings. Args.Seed is set for generated requests.
struct TSweepRun {
    const TSweepArgs& Args;
    const study::TSweepResult& Result;
    unsigned Threads = 1;    // worker threads used
    double WallSeconds = 0;  // of the whole sweep
};

// "zipf:0.9 over 500 generated names, 200000 requests, sizes 100K:2M, seed 7" or
// "trace t.txt, sizes from dir": one line, no newline.
[[nodiscard]] std::string DescribeWorkload(const TSweepRun& Run);

[[nodiscard]] std::string SweepTable(const TSweepRun& Run);

// The header line policy,limit,requests,hits,misses,hit_ratio,loaded_bytes,evictions,expired,
// capped,seconds and one row per result row, in the result's order; lines end in '\n'. seconds
// is the replay's time on the row of the limit replayed and 0 on the rows that repeat its counts
// (limits above the working set), so that the column adds up to the time of the replays.
[[nodiscard]] std::string SweepCsv(const TSweepRun& Run);

// One JSON object: workload (its description and summary), limits, policies, threads, seconds and
// rows (the CSV's fields by the same names). Ends in a newline.
[[nodiscard]] std::string SweepJson(const TSweepRun& Run);

// Hit or miss ratio (Args.ChartY) against the limit (linear or log, Args.ChartLogX), in KiB, MiB
// or bytes as the largest limit suits, the axis ending at it; one line per policy, the compulsory
// bound as a red dashed line across, and dotted marks at the working set, the program's 32M and
// where the cache's count cap holds its line flat.
[[nodiscard]] TLineChart SweepChart(const TSweepRun& Run);

}  // namespace bcd::bench
