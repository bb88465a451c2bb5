#pragma once
// The `time` measurement: the window's two timed commands, run headless with the window's own
// code (TBenchmarkCommands on a TBitmapCache, the platform's Random), round after round, each
// read timed with the monotonic microsecond clock and its hits and misses taken from the cache's
// statistics.
//
// A round is: clear the cache (the window's command), one normal read, one cache read from cold,
// one warm cache read. Each read draws Loads numbers from the platform's generator, in that order,
// so a seed fixes every name that every read asks for.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bcd::bench {

struct TTimeOptions {
    std::string Dir = ".";            // holds sample0.bmp ... sample3.bmp
    int Rounds = 15;                  // 1 or more
    int Loads = 200;                  // per read, 1 or more
    std::int32_t Limit = 0x200'0000;  // the cache's limit in bytes: the window's 32 MB
    std::uint32_t Seed = 0;           // for SetRandSeed
};

// One timed read.
struct TReadSample {
    double Milliseconds = 0;
    // For the cache reads, from the cache's statistics. A normal read never asks the cache for a
    // bitmap: every load reads its file, and is counted as a miss.
    std::uint64_t Hits = 0;
    std::uint64_t Misses = 0;
};

// Per round, in round order.
struct TTimeSamples {
    std::vector<TReadSample> Normal;
    std::vector<TReadSample> Cold;
    std::vector<TReadSample> Warm;
};

// Called after each read with the reads done so far and the total (3 per round).
using TTimeProgress = std::function<void(int Done, int Total)>;

// Runs the rounds with the current directory changed to Options.Dir (restored afterwards, also on
// an error). Raises bcd::Exception for a directory that cannot be entered or a sample that is
// missing (both checked before the first read), and passes on the reader's errors (EFOpenError,
// EInvalidGraphic) for a sample that cannot be read; each message names the directory.
[[nodiscard]] TTimeSamples RunTimeRounds(const TTimeOptions& Options, const TTimeProgress& Progress);

}  // namespace bcd::bench
