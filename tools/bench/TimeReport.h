#pragma once
// What `time` reports: per read (normal, cold cache, warm cache) the median, minimum and maximum
// over the rounds, the time per load, the hits and misses summed over the rounds, and the
// speed-ups of the two cache reads over the normal read; as a table or as one JSON object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bench/TimeRun.h"

namespace bcd::bench {

struct TReadSummary {
    double MedianMs = 0;  // of an even number of rounds: the mean of the two middle ones
    double MinMs = 0;
    double MaxMs = 0;
    double PerLoadUs = 0;    // the median divided by the loads of one read
    std::uint64_t Hits = 0;  // totals over the rounds
    std::uint64_t Misses = 0;
    // The normal read's median over this read's: empty for the normal read itself and when this
    // read's median is 0 (faster than the clock's microsecond).
    std::optional<double> SpeedUp;
};

struct TTimeSummary {
    TReadSummary Normal;
    TReadSummary Cold;
    TReadSummary Warm;
};

// Samples must hold at least one round; Loads is the loads of one read.
[[nodiscard]] TTimeSummary SummarizeTimes(const TTimeSamples& Samples, int Loads);

// The table, preceded by a line with the run's settings (seed included, so that it can be
// repeated) and followed by a note on how the counts are taken.
[[nodiscard]] std::string TimeTable(const TTimeOptions& Options, const TTimeSummary& Summary);

// One JSON object: rounds, loads, limit, seed, dir, and for each of normal, cold and warm the
// summary's fields (median_ms, min_ms, max_ms, per_load_us, hits, misses, speedup for the cache
// reads: null when not measurable) and round_ms, the time of every round. Ends in a newline.
[[nodiscard]] std::string TimeJson(const TTimeOptions& Options, const TTimeSamples& Samples,
                                   const TTimeSummary& Summary);

}  // namespace bcd::bench
