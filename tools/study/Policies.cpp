#include "tools/study/Policies.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/PlatformCast.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/Lru.h"
#include "tools/study/OptBound.h"
#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {

using kit::Run;

std::string_view PolicyName(TPolicy Policy) noexcept {
    switch (Policy) {
    case TPolicy::Cache:
        return "cache";
    case TPolicy::Lru:
        return "lru";
    case TPolicy::Opt:
        return "opt";
    case TPolicy::Belady:
        return "belady";
    case TPolicy::Fifo:
        return "fifo";
    case TPolicy::Sieve:
        return "sieve";
    case TPolicy::S3Fifo:
        return "s3fifo";
    case TPolicy::WTinyLfu:
        return "wtinylfu";
    case TPolicy::Arc:
        return "arc";
    case TPolicy::Gdsf:
        return "gdsf";
    }
    return "?";
}

bool IsClairvoyant(TPolicy Policy) noexcept { return Policy == TPolicy::Opt || Policy == TPolicy::Belady; }

std::vector<TPolicy> ParsePolicies(std::string_view Text) {
    if (Text == "all") return {kAllPolicies.begin(), kAllPolicies.end()};
    std::vector<TPolicy> Policies;
    std::string_view Rest = Text;
    for (;;) {
        const std::size_t Comma = Rest.find(',');
        const std::string_view Item = Rest.substr(0, Comma);
        const auto Known =
            std::find_if(kAllPolicies.begin(), kAllPolicies.end(), [Item](TPolicy P) { return PolicyName(P) == Item; });
        if (Known == kAllPolicies.end()) {
            if (Item.empty()) throw TStudyInputError("empty policy in \"" + std::string(Text) + "\"");
            std::string Expected;
            for (const TPolicy P : kAllPolicies)
                Expected += std::string(Expected.empty() ? "" : ", ") + std::string(PolicyName(P));
            throw TStudyInputError("unknown policy \"" + std::string(Item) + "\": expected " + Expected + " or all");
        }
        if (std::find(Policies.begin(), Policies.end(), *Known) == Policies.end()) Policies.push_back(*Known);
        if (Comma == std::string_view::npos) return Policies;
        Rest.remove_prefix(Comma + 1);
    }
}

std::vector<std::uint32_t> NextUses(const TWorkload& Workload) {
    const auto& Requests = Workload.Requests;
    std::vector<std::uint32_t> Next(Requests.size(), kNever);
    std::vector<std::uint32_t> Later(Workload.Names.size(), kNever);  // the next request of each name seen so far
    constexpr std::size_t Ahead = 16;  // names' entries in Later fetched this many requests ahead
    for (std::size_t I = Requests.size(); I-- > 0;) {
        __builtin_prefetch(&Later[Requests[I >= Ahead ? I - Ahead : 0]]);
        Next[I] = Later[Requests[I]];
        Later[Requests[I]] = PlatformCast<std::uint32_t>(I);
    }
    return Next;
}

TResultRow ReplayCache(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress,
                       const TCacheSettings& Settings) {
    TResultRow Row;
    Row.Policy = TPolicy::Cache;
    Row.Limit = Limit;
    Row.Settings = Settings;
    Row.LimitBeyondCache = Limit > kMaxBytes;
    const TSizedObject::TThreadBlocks KeptMemory;  // outlives the cache and its objects
    TSizeCache Cache(Settings);
    Cache.SetMaxSize(static_cast<std::int32_t>(std::clamp<std::int64_t>(Limit, 0, kMaxBytes)));
    Cache.ResetStats();
    // Each name's key made once, as a program that knows its names ahead would: the replay then
    // measures the cache's rules rather than the lower-casing and hashing of names.
    // The keys and sizes are read at random, one line of each a request: in huge pages, which spare
    // the processor's address translation most of its misses there.
    std::vector<TCacheKey, THugePages<TCacheKey>> Keys;
    Keys.reserve(Workload.Names.size());
    for (const std::string& Name : Workload.Names) Keys.push_back(Cache.MakeCacheKey(Name));
    THugeArray<std::int32_t> SizeOf(Workload.Sizes.size());
    std::copy(Workload.Sizes.begin(), Workload.Sizes.end(), SizeOf.begin());
    const TCacheKey* const KeyOf = Keys.data();
    const std::int32_t* const Sizes = SizeOf.begin();
    const std::uint32_t* const Requests = Workload.Requests.data();
    const TCacheStats& Stats = Cache.Stats();
    const std::size_t Count = Workload.Requests.size();
    constexpr std::size_t KeyAhead = 16;
    // The replay knows its next requests: their keys (one cache line each, the short names'
    // characters included) and sizes are fetched some requests ahead, but for the last ones, which
    // a loop of their own replays without the test.
    const std::size_t AheadEnd = Count > KeyAhead ? Count - KeyAhead : 0;
    kit::RunRanges(Workload, Progress, Row, [&](std::size_t Begin, std::size_t End) {
        TSizeCache& C = Cache;
        const std::size_t Split = std::clamp(AheadEnd, Begin, End);
        for (std::size_t I = Begin; I < Split; ++I) {
            const std::uint32_t Next = Requests[I + KeyAhead];
            __builtin_prefetch(KeyOf + Next);
            __builtin_prefetch(Sizes + Next);
            const std::uint32_t X = Requests[I];
            C.Release(C.Acquire(nullptr, Sizes[X], KeyOf[X]));
        }
        for (std::size_t I = Split; I < End; ++I) {
            const std::uint32_t X = Requests[I];
            C.Release(C.Acquire(nullptr, Sizes[X], KeyOf[X]));
        }
    });
    Row.Hits = Stats.Hits;
    Row.Misses = Stats.Misses;
    Row.LoadedBytes = Stats.AddedBytes;
    Row.Evictions = Stats.Evicted;
    Row.Expired = Stats.Expired + Stats.CapExpired;
    Row.Capped = Stats.Capped;
    kit::SetHitRatio(Row);
    return Row;
}

TResultRow ReplayBelady(const TWorkload& Workload, std::span<const std::uint32_t> NextUse, std::int64_t Limit,
                        const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Belady;
    Row.Limit = Limit;
    const std::int32_t* const Sizes = Workload.Sizes.data();
    kit::TFurthestFirst Idle(Workload.Names.size(), [Sizes](std::uint32_t A, std::uint32_t B) {
        return Sizes[A] < Sizes[B] || (Sizes[A] == Sizes[B] && A < B);
    });
    std::int64_t Used = 0;
    const std::uint32_t* const Requests = Workload.Requests.data();
    Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Idle.Resident(X)) {
            ++Row.Hits;
            Used -= Sizes[X];  // in use now
        } else {
            ++Row.Misses;
            Row.LoadedBytes += Sizes[X];
        }
        Idle.Release(X, NextUse[I]);
        Used += Sizes[X];
        while (Used > Limit) {
            const std::uint32_t Victim = Idle.EvictFurthest();
            Used -= Sizes[Victim];
            ++Row.Evictions;
        }
    });
    return Row;
}

TResultRow Replay(TPolicy Policy, const TWorkload& Workload, std::span<const std::uint32_t> NextUse, std::int64_t Limit,
                  const TReplayProgress& Progress, const TCacheSettings& Settings) {
    switch (Policy) {
    case TPolicy::Cache:
        return ReplayCache(Workload, Limit, Progress, Settings);
    case TPolicy::Lru:
        return TLruReplay(Workload, NextUse).Replay(Limit, Progress);
    case TPolicy::Opt:
        return TOptBound(Workload, NextUse).Replay(Limit, Progress);
    case TPolicy::Belady:
        return ReplayBelady(Workload, NextUse, Limit, Progress);
    case TPolicy::Fifo:
        return ReplayFifo(Workload, Limit, Progress);
    case TPolicy::Sieve:
        return ReplaySieve(Workload, Limit, Progress);
    case TPolicy::S3Fifo:
        return ReplayS3Fifo(Workload, Limit, Progress);
    case TPolicy::WTinyLfu:
        return ReplayWTinyLfu(Workload, Limit, Progress);
    case TPolicy::Arc:
        return ReplayArc(Workload, Limit, Progress);
    case TPolicy::Gdsf:
        return ReplayGdsf(Workload, Limit, Progress);
    }
    return {};
}

}  // namespace bcd::study
