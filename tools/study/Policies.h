#pragma once
// Replaying a workload through one replacement policy at one limit. Each request acquires the name
// and releases it at once, as the window's cache read does, so at most one entry is in use at a
// time and the limit bounds the bytes of the idle entries after every release.
//
//   cache  the project's TCache (SizeCache.h), with its ageing, byte limit and count cap.
//   lru    evicts the least recently released idle entry while the idle bytes exceed the limit.
//   opt    Belady's clairvoyant policy: evicts the idle entry whose next request is furthest away
//          (or never comes) while the idle bytes exceed the limit. Among entries never requested
//          again the largest goes first. Optimal when all sizes are equal.
//
// lru and opt check the limit where TCache does (after each release; the entry just released is
// idle then and may be evicted itself), so the three are compared on equal terms. Neither ages
// entries nor caps their count, so their Expired and Capped are 0.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "tools/study/Workload.h"

namespace bcd::study {

enum class TPolicy : std::uint8_t { Cache, Lru, Opt };

inline constexpr std::array<TPolicy, 3> kAllPolicies{TPolicy::Cache, TPolicy::Lru, TPolicy::Opt};

// "cache", "lru", "opt".
[[nodiscard]] std::string_view PolicyName(TPolicy Policy) noexcept;

// A comma list of policy names, e.g. "lru,opt"; duplicates are dropped, the order is kept.
// TStudyInputError naming an unknown or empty item.
[[nodiscard]] std::vector<TPolicy> ParsePolicies(std::string_view Text);

struct TResultRow {
    TPolicy Policy = TPolicy::Cache;
    std::int32_t Limit = 0;
    std::uint64_t Requests = 0;
    std::uint64_t Hits = 0;
    std::uint64_t Misses = 0;
    double HitRatio = 0;           // Hits / Requests
    std::int64_t LoadedBytes = 0;  // bytes of the objects loaded on misses
    std::uint64_t Evictions = 0;   // idle entries removed over the limit
    std::uint64_t Expired = 0;     // cache only: entries removed by ageing or after a count-cap mark
    std::uint64_t Capped = 0;      // cache only: entries marked by the count cap
    double Seconds = 0;            // the replay's wall time (steady clock)
};

// Told, every kProgressStep requests and once at the end, how many requests were replayed since
// the last call.
using TReplayProgress = std::function<void(std::uint64_t Replayed)>;
inline constexpr std::size_t kProgressStep = std::size_t{1} << 16;

// The value of NextUses for a request whose name is never requested again.
inline constexpr std::uint32_t kNever = 0xFFFFFFFF;

// For each request, the index of the next request of the same name, or kNever. Computed once per
// workload and shared by every opt replay.
[[nodiscard]] std::vector<std::uint32_t> NextUses(const TWorkload& Workload);

[[nodiscard]] TResultRow ReplayCache(const TWorkload& Workload, std::int32_t Limit,
                                     const TReplayProgress& Progress = {});
[[nodiscard]] TResultRow ReplayLru(const TWorkload& Workload, std::int32_t Limit, const TReplayProgress& Progress = {});
// NextUse: NextUses(Workload).
[[nodiscard]] TResultRow ReplayOpt(const TWorkload& Workload, std::span<const std::uint32_t> NextUse,
                                   std::int32_t Limit, const TReplayProgress& Progress = {});

// One of the three; NextUse is needed for opt only.
[[nodiscard]] TResultRow Replay(TPolicy Policy, const TWorkload& Workload, std::span<const std::uint32_t> NextUse,
                                std::int32_t Limit, const TReplayProgress& Progress = {});

}  // namespace bcd::study
