#pragma once
// A workload for the cache study: the distinct names, the bytes each is charged, and the sequence
// of requests (indices into the names). Built once, from a trace (Trace.h) or by the generator
// below, and then shared read-only by every replay.
//
// Names are distinct as the cache sees them: two spellings that the cache's key folds together
// (letter case) are one name, so every policy counts the same entries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/study/Sizes.h"

namespace bcd::study {

// Bounds on what a workload may ask for, so that a mistyped count fails with a message instead
// of exhausting memory: 4 bytes per request (a gigabyte at this bound), one string per name.
inline constexpr std::uint64_t kMaxRequests = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMaxNames = std::uint64_t{1} << 24;

// Replays trust it: Sizes has one entry per name and every request is below Names.size(). The
// builders below guarantee both; a workload assembled by hand must keep them.
struct TWorkload {
    std::vector<std::string> Names;       // distinct names, in the order they were first given
    std::vector<std::int32_t> Sizes;      // bytes charged per name, 0..kMaxBytes
    std::vector<std::uint32_t> Requests;  // each an index into Names
};

struct TWorkloadSummary {
    std::uint64_t Requests = 0;
    std::uint64_t DistinctNames = 0;   // names requested at least once
    std::int64_t WorkingSetBytes = 0;  // total size of the names requested at least once
    // 1 - distinct / requests: the first request of every name misses under any policy, so no
    // policy's hit ratio can exceed this. 0 for an empty workload.
    double CompulsoryBound = 0;
};

[[nodiscard]] TWorkloadSummary Summarize(const TWorkload& Workload);

// How generated requests pick their names.
struct TPattern {
    enum class TKind { Uniform, Zipf, Scan };
    TKind Kind = TKind::Uniform;
    // Zipf only: the name of popularity rank k (1-based, name k - 1) is drawn with probability
    // proportional to 1 / k^Exponent; Exponent > 0.
    double Exponent = 0;
};

// "uniform", "zipf:S" (S a decimal number above 0, e.g. 0.8 or 1.2) or "scan" (the names in
// order, over and over). Errors quote the text.
[[nodiscard]] TPattern ParsePattern(std::string_view Text);

struct TGeneratorOptions {
    TPattern Pattern;
    std::uint64_t Requests = 0;  // 1..kMaxRequests
    // The names: either NameCount generated ones ("img0000.bmp", "img0001.bmp", ...) or, when Dir
    // is given, the .bmp files in Dir (sorted by name). Exactly one of the two.
    std::uint64_t NameCount = 0;
    std::string Dir;
    // The sizes: from Size when given (fixed, or drawn once per name from MIN:MAX), else from
    // the bitmap headers in Dir. Generated names need Size.
    std::optional<TSizeRange> Size;
    std::uint32_t Seed = 0;
    unsigned Threads = 0;  // that draw the requests; 0: one per core. The result is the same for any.
};

// The same options and seed give the same workload on every platform (std::mt19937 with our own
// reductions to ranges, not the library's distributions). Sizes and requests come from separate
// streams, so changing the request count or the pattern leaves the sizes as they were.
// Raises TStudyInputError for impossible options and bad bitmaps, TStudyIoError when Dir cannot
// be read.
[[nodiscard]] TWorkload GenerateWorkload(const TGeneratorOptions& Options);

// The name that GenerateWorkload gives to index I of Count generated names: "img" and the index
// with at least four digits, ".bmp".
[[nodiscard]] std::string GeneratedName(std::uint64_t I, std::uint64_t Count);

}  // namespace bcd::study
