#include "tools/study/Lru.h"

#include <algorithm>

#include "platform/PlatformCast.h"
#include "tools/study/PolicyKit.h"

namespace bcd::study {
namespace {

// How far ahead the table of each name's latest request is fetched, and how many places at the
// cursor a release weighs without a branch (two and four were no faster, six slower).
constexpr std::size_t kAhead = 16;
constexpr std::size_t kWeighed = 3;

}  // namespace

TLruReplay::TLruReplay(const TWorkload& Workload, std::span<const std::uint32_t> NextUse)
    : FWorkload(Workload), FNextUse(NextUse), FEqualSizes(kit::EqualSizes(Workload)) {
    const std::size_t Count = Workload.Requests.size();
    if (Workload.Names.size() < kFewNames) {
        FindDistances();
        return;
    }
    if (FNextUse.size() != Count) {
        FOwnNextUse = NextUses(Workload);
        FNextUse = FOwnNextUse;
    }
    const std::uint32_t* const Requests = Workload.Requests.data();
    const std::int32_t* const Sizes = Workload.Sizes.data();
    FJoined.resize(Count);
    if (!FEqualSizes) FSizeAt.resize(Count);
    std::vector<std::uint32_t> Latest(Workload.Names.size());  // 1 + the latest request of each name so far
    for (std::size_t I = 0; I < Count; ++I) {
        const std::uint32_t Ahead = Requests[std::min(I + kAhead, Count - 1)];
        __builtin_prefetch(&Latest[Ahead]);
        if (!FEqualSizes) __builtin_prefetch(&Sizes[Ahead]);
        const std::uint32_t X = Requests[I];
        FJoined[I] = Latest[X];
        Latest[X] = PlatformCast<std::uint32_t>(I + 1);
        if (!FEqualSizes) FSizeAt[I] = Sizes[X];
    }
}

// The names from the most recently requested on, each request's moved to the front; its
// distance is the bytes of the names before it, and its own.
void TLruReplay::FindDistances() {
    const std::int32_t* const Sizes = FWorkload.Sizes.data();
    std::vector<std::uint32_t> Recent;  // most recent first
    Recent.reserve(FWorkload.Names.size());
    FDistance.reserve(FWorkload.Requests.size());
    for (const std::uint32_t X : FWorkload.Requests) {
        std::int64_t Before = 0;
        std::size_t At = 0;
        while (At < Recent.size() && Recent[At] != X) Before += Sizes[Recent[At++]];
        if (At == Recent.size()) {
            FDistance.push_back(kFirstRequest);
            Recent.push_back(X);
        } else {
            FDistance.push_back(Before + Sizes[X]);
        }
        std::copy_backward(Recent.begin(), Recent.begin() + static_cast<std::ptrdiff_t>(At),
                           Recent.begin() + static_cast<std::ptrdiff_t>(At) + 1);
        Recent.front() = X;
    }
    std::int64_t Bytes = 0;
    for (const std::uint32_t X : Recent) FFinalBytes.push_back(Bytes += Sizes[X]);
}

// A request hits when its distance is within the limit, and a miss loads its name. Each load is
// evicted once or stays to the end, and what stays is the longest run of the most recent names
// within the limit, so the evictions are the misses less that run.
void TLruReplay::RunFew(std::int64_t GivenLimit, const TReplayProgress& Progress, TResultRow& Row) const {
    const std::int64_t Limit = std::max<std::int64_t>(GivenLimit, 0);
    const std::uint32_t* const Requests = FWorkload.Requests.data();
    const std::int32_t* const Sizes = FWorkload.Sizes.data();
    const std::int64_t* const Distance = FDistance.data();
    std::uint64_t Hits = 0;
    std::int64_t Loaded = 0;
    kit::Run(FWorkload, Progress, Row, [&](std::size_t I) {
        const bool Hit = Distance[I] <= Limit;
        Hits += static_cast<std::uint64_t>(Hit);
        Loaded += std::int64_t{Sizes[Requests[I]]} & (static_cast<std::int64_t>(Hit) - 1);
    });
    const auto Staying = static_cast<std::uint64_t>(std::upper_bound(FFinalBytes.begin(), FFinalBytes.end(), Limit) -
                                                    FFinalBytes.begin());
    Row.Hits = Hits;
    Row.Misses = Row.Requests - Hits;
    Row.LoadedBytes = Loaded;
    Row.Evictions = Row.Misses - Staying;
    kit::SetHitRatio(Row);
}

TResultRow TLruReplay::Replay(std::int64_t Limit, const TReplayProgress& Progress) const {
    TResultRow Row;
    Row.Policy = TPolicy::Lru;
    Row.Limit = Limit;
    if (FWorkload.Names.size() < kFewNames) {
        RunFew(Limit, Progress, Row);
    } else if (FEqualSizes) {
        Run<true>(Limit, Progress, Row);
    } else {
        Run<false>(Limit, Progress, Row);
    }
    return Row;
}

// Acquire: a resident entry is idle (one request at a time) and goes into use; a missed one is
// loaded. Release: either way it becomes the newest idle entry, and the oldest go while the idle
// bytes are over the limit, the new entry last.
//
// The idle entries in the order they joined are the requests from a cursor on whose names have
// not been requested again since: request I's entry is resident while its previous request is at
// or past the cursor, and a place At is still an entry at request I while NextUse[At] > I. Both
// ends read their arrays in order (the sizes too, a copy per request where they differ), so no
// request waits for memory.
//
// Evicting moves the cursor over the places in order, live or not, while the idle bytes are over
// the limit. A place that is no longer an entry weighs nothing, and as sizes are not negative the
// running sum of the weights of the next kWeighed places tells with one comparison each how many
// of them must go; only a release that needs more takes the loop after them. A hit adds nothing,
// so nothing is over the limit after it, and it takes the same path with none to pass: no branch
// on the hit, nor on how many places a miss passes (where a branch per eviction mispredicted at
// most misses whose count the sizes, or the places requested again, decide). The cursor stops
// after the live place that brought the bytes within the limit, as eviction one entry at a time
// does: a place that weighs nothing cannot bring them there.
//
// Evictions are not counted on the way: every miss loads an entry that is evicted once or is
// still there at the end, so they are the misses less the live places past the cursor at the end.
template <bool EqualSizes>
void TLruReplay::Run(std::int64_t GivenLimit, const TReplayProgress& Progress, TResultRow& Row) const {
    // Below 0 no bytes could ever be within the limit, and eviction would look for entries that
    // are not there; nothing of any size staying is what such a limit can mean.
    const std::int64_t Limit = std::max<std::int64_t>(GivenLimit, 0);
    const std::int32_t* const SizeOf = FSizeAt.data();
    const std::uint32_t* const Joined = FJoined.data();
    const std::uint32_t* const Next = FNextUse.data();
    const std::size_t Count = FWorkload.Requests.size();
    const std::int64_t Same = FWorkload.Sizes.empty() ? 0 : FWorkload.Sizes.front();
    const auto SizeAt = [&](std::size_t At) -> std::int64_t {
        if constexpr (EqualSizes) {
            return Same;
        } else {
            return SizeOf[At];
        }
    };
    // The place's size while it is still an entry at request I, else 0.
    const auto Weight = [&](std::size_t At, std::size_t I) -> std::int64_t {
        return SizeAt(At) & -static_cast<std::int64_t>(Next[At] > I);
    };

    struct TState {
        std::size_t Cursor = 0;  // every place before it has gone
        std::int64_t Over = 0;   // idle bytes less the limit
        std::uint64_t Hits = 0;
        std::int64_t Loaded = 0;
    } Kept;
    Kept.Over = -Limit;
    // The batch reads up to kWeighed - 1 places past the request; the last requests, where those
    // would lie past the arrays, go one place at a time.
    const std::size_t BatchEnd = Count >= kWeighed ? Count - (kWeighed - 1) : 0;

    // A range at a time, its state in locals, so that it stays in registers.
    kit::RunRanges(FWorkload, Progress, Row, [&](std::size_t Begin, std::size_t End) {
        TState S = Kept;
        const auto Release = [&](std::size_t I) {
            const bool Hit = Joined[I] > S.Cursor;
            const std::int64_t Added = SizeAt(I) & (static_cast<std::int64_t>(Hit) - 1);
            S.Hits += static_cast<std::uint64_t>(Hit);
            S.Loaded += Added;
            S.Over += Added;
        };
        const auto PassWhileOver = [&](std::size_t I) {
            // Limit is not negative, so the cursor stops at I at the latest.
            while (S.Over > 0) S.Over -= Weight(S.Cursor++, I);
        };
        std::size_t I = Begin;
        for (const std::size_t Stop = std::min(End, BatchEnd); I < Stop; ++I) {
            Release(I);
            std::int64_t Before = 0;  // the weights of the places before the one weighed
            std::int64_t Gone = 0;
            std::size_t Passed = 0;
            for (std::size_t K = 0; K < kWeighed; ++K) {
                // Past request I the running sum is all the idle bytes, which the excess never
                // reaches, so no place there is passed.
                const std::int64_t W = Weight(S.Cursor + K, I);
                const bool Pass = S.Over > Before;
                Passed += static_cast<std::size_t>(Pass);
                Gone += W & -static_cast<std::int64_t>(Pass);
                Before += W;
            }
            S.Cursor += Passed;
            S.Over -= Gone;
            PassWhileOver(I);
        }
        for (; I < End; ++I) {
            Release(I);
            PassWhileOver(I);
        }
        Kept = S;
    });
    std::uint64_t Staying = 0;
    for (std::size_t At = Kept.Cursor; At < Count; ++At) Staying += static_cast<std::uint64_t>(Next[At] >= Count);
    Row.Hits = Kept.Hits;
    Row.Misses = Row.Requests - Kept.Hits;
    Row.LoadedBytes = Kept.Loaded;
    Row.Evictions = Row.Misses - Staying;
    kit::SetHitRatio(Row);
}

TResultRow ReplayLru(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    return TLruReplay(Workload, {}).Replay(Limit, Progress);
}

}  // namespace bcd::study
