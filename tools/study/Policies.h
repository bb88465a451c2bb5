#pragma once
// Replaying a workload through one replacement policy at one limit. Each request acquires the name
// and releases it at once, as the window's cache read does, so at most one entry is in use at a
// time and the limit bounds the bytes of the idle entries after every release.
//
//   cache     the project's TCache (SizeCache.h), with its ageing, byte limit and count cap.
//   lru       evicts the least recently released idle entry.
//   belady    the furthest-next-use rule: evicts the idle entry whose next request is furthest away
//             (or never comes); among entries never requested again the largest goes first. The
//             optimum when all sizes are equal; with mixed sizes only a clairvoyant heuristic,
//             which may even hit less at a larger limit.
//   opt       not a replay but an upper bound on the hits of every policy that keeps the idle
//             bytes within the limit after each release (OptBound.h). Equal to belady when all
//             sizes are equal, never lower than it, and never lower at a larger limit.
//   fifo, sieve, s3fifo, wtinylfu, arc, gdsf   the policies of their own files (Fifo.h, ...).
//
// Every policy but cache checks the limit where TCache does (after each release; the entry just
// released is idle then and may be evicted itself), so all are compared on equal terms, and counts
// sizes in bytes. None of them ages entries or caps their count, so their Expired and Capped are 0.
// They take 64-bit limits; the cache holds its limit in 32 bits and replays any larger limit at
// kMaxBytes, which its row says (LimitBeyondCache).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "cache/uCache.h"
#include "tools/study/Workload.h"

namespace bcd::study {

enum class TPolicy : std::uint8_t { Cache, Lru, Opt, Belady, Fifo, Sieve, S3Fifo, WTinyLfu, Arc, Gdsf };

inline constexpr std::array<TPolicy, 10> kAllPolicies{
    TPolicy::Cache, TPolicy::Lru,    TPolicy::Belady,   TPolicy::Opt, TPolicy::Fifo,
    TPolicy::Sieve, TPolicy::S3Fifo, TPolicy::WTinyLfu, TPolicy::Arc, TPolicy::Gdsf};
// What a sweep replays when no policies are named: the cache, its plain rival, and the band in
// which the optimum lies (belady reaches its bottom, opt bounds its top).
inline constexpr std::array<TPolicy, 4> kDefaultPolicies{TPolicy::Cache, TPolicy::Lru, TPolicy::Belady, TPolicy::Opt};

// "cache", "lru", "opt", "belady", "fifo", "sieve", "s3fifo", "wtinylfu", "arc", "gdsf".
[[nodiscard]] std::string_view PolicyName(TPolicy Policy) noexcept;

// A comma list of policy names, e.g. "lru,opt", or "all"; duplicates are dropped, the order is
// kept. TStudyInputError naming an unknown or empty item.
[[nodiscard]] std::vector<TPolicy> ParsePolicies(std::string_view Text);

// Whether a replay of the policy reads NextUses.
[[nodiscard]] bool IsClairvoyant(TPolicy Policy) noexcept;

struct TResultRow {
    TPolicy Policy = TPolicy::Cache;
    std::int64_t Limit = 0;
    TCacheSettings Settings;        // cache only: the settings its TCache was made with
    bool LimitBeyondCache = false;  // cache only: Limit > kMaxBytes, so the cache ran at kMaxBytes
    std::uint64_t Requests = 0;
    std::uint64_t Hits = 0;
    std::uint64_t Misses = 0;
    double HitRatio = 0;           // Hits / Requests
    std::int64_t LoadedBytes = 0;  // bytes of the objects loaded on misses (opt: the first loads only)
    std::uint64_t Evictions = 0;   // idle entries removed over the limit (opt: 0)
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
// workload and shared by every clairvoyant replay.
[[nodiscard]] std::vector<std::uint32_t> NextUses(const TWorkload& Workload);

[[nodiscard]] TResultRow ReplayCache(const TWorkload& Workload, std::int64_t Limit,
                                     const TReplayProgress& Progress = {}, const TCacheSettings& Settings = {});
[[nodiscard]] TResultRow ReplayLru(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress = {});
// NextUse: NextUses(Workload).
[[nodiscard]] TResultRow ReplayBelady(const TWorkload& Workload, std::span<const std::uint32_t> NextUse,
                                      std::int64_t Limit, const TReplayProgress& Progress = {});

// Any policy; NextUse is read by the clairvoyant ones only, Settings by cache only. For opt this
// prepares a TOptBound each call: a sweep prepares it once instead.
[[nodiscard]] TResultRow Replay(TPolicy Policy, const TWorkload& Workload, std::span<const std::uint32_t> NextUse,
                                std::int64_t Limit, const TReplayProgress& Progress = {},
                                const TCacheSettings& Settings = {});

}  // namespace bcd::study
