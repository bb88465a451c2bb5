#pragma once
// What a sweep needs in memory, so that one too large for the machine is refused before its
// replays rather than ended by the system halfway; the figure it is held against is the system's
// (platform/system/AvailableMemory.h), on Linux and Windows alike. The figures are upper estimates
// of the engine's own structures; --help states the same rule.

#include <cstdint>
#include <span>
#include <vector>

#include "tools/study/Policies.h"
#include "tools/study/Workload.h"

namespace bcd::bench {

// Bytes per request that the sweep holds besides the workload: the next uses of lru, belady and
// opt; lru's previous requests, and its copy of the sizes where they differ (below
// TLruReplay::kFewNames names, its stack distances: 8 bytes); opt's intervals of
// reuse (16 bytes each, at most one per request) and demand per release.
inline constexpr std::uint64_t kNextUseBytesPerRequest = 4;
inline constexpr std::uint64_t kLruBytesPerRequest = 8;
inline constexpr std::uint64_t kOptBoundBytesPerRequest = 24;
inline constexpr std::uint64_t kOptIntervalBytesPerRequest = 16;  // of the 24: one array
// Bytes per distinct name that one replay holds at most, besides twice the name's characters: the
// cache's replay holding every name takes about 290 with a 64-bit libstdc++ (its entry, the key
// made ahead, their slots in the index), and the two copies of a name longer than a string holds
// inline; the lists and tables of the other policies take less.
inline constexpr std::uint64_t kReplayBytesPerName = 320;

// The workload's bytes (requests, names, sizes) plus, for the replays, the next uses, lru's arrays, opt's bound and
// kReplayBytesPerName and twice its characters per name for each replay that runs at the same time (one per thread).
[[nodiscard]] std::uint64_t SweepMemoryBytes(const study::TWorkload& Workload, std::span<const study::TPolicy> Policies,
                                             unsigned ConcurrentReplays);

// The large arrays that the sweep allocates besides the workload, each of which has to fit in one
// run of free address space: the next uses (4 bytes a request), lru's previous requests and sizes
// (4 each) or below TLruReplay::kFewNames names its stack distances (8), opt's intervals (16)
// and demand (8).
[[nodiscard]] std::vector<std::uint64_t> SweepArrayBytes(const study::TWorkload& Workload,
                                                         std::span<const study::TPolicy> Policies);

}  // namespace bcd::bench
