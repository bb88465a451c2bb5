// SIEVE: Zhang, Yang, Yue, Vigfusson and Rashmi, "SIEVE is Simpler than LRU: an Efficient
// Turn-Key Eviction Algorithm for Web Caches", NSDI 2024. New entries join the head of one FIFO
// queue unvisited; a hit only sets the entry's visited bit. The hand walks from the tail towards
// the head, clearing visited bits, and evicts the first unvisited entry; it then rests on the entry
// after it and wraps to the tail when it passes the head. Survivors keep their place, so new
// entries are evicted sooner than old popular ones. The hand makes room before a new entry joins.

#include <algorithm>
#include <vector>

#include "platform/PlatformCast.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {
namespace {

// The queue as an array of names in the order they joined, oldest first, in which an evicted name
// leaves a hole. The hand walks it forward, so the memory it will touch is known ahead; holes are
// made only where the hand evicts, and closed whenever it wraps to the tail (and when the array is
// full), so every place from the hand to the head holds a queued name. Each name's node says where
// in the array it is and whether it was visited.
class TSieveQueue {
public:
    static constexpr std::size_t kAhead = 16;  // how far ahead of the request and the hand to fetch

    explicit TSieveQueue(const TWorkload& Workload)
        : FNodes(Workload.Sizes.size()), FQueue(2 * Workload.Sizes.size() + 1) {
        for (std::size_t X = 0; X < FNodes.size(); ++X) FNodes[X] = {0, Workload.Sizes[X]};
    }
    [[nodiscard]] bool Empty() const noexcept { return FLive == 0; }
    [[nodiscard]] std::int32_t Size(std::uint32_t X) const noexcept { return FNodes[X].Size; }
    [[nodiscard]] bool Queued(std::uint32_t X) const noexcept { return FNodes[X].Slot != 0; }
    void Visit(std::uint32_t X) noexcept { FNodes[X].Slot |= kVisited; }
    // Marks X visited when it is queued, and says whether it was; without a branch.
    bool VisitIfQueued(std::uint32_t X) noexcept {
        std::uint32_t& Slot = FNodes[X].Slot;
        const bool Queued = Slot != 0;
        Slot |= kVisited & (0U - static_cast<std::uint32_t>(Queued));
        return Queued;
    }
    // X, not queued, joins at the head unvisited when Join; else nothing changes (the place past
    // the head is written, but not kept). Without a branch on Join.
    void PushIf(bool Join, std::uint32_t X) noexcept {
        if (FEnd == FQueue.size()) FHand = Compact(FHand);
        FQueue[FEnd] = X;
        FEnd += static_cast<std::size_t>(Join);
        const std::uint32_t Keep = static_cast<std::uint32_t>(Join) - 1U;
        std::uint32_t& Slot = FNodes[X].Slot;
        Slot = (Slot & Keep) | (PlatformCast<std::uint32_t>(FEnd) & ~Keep);
        FLive += static_cast<std::size_t>(Join);
    }
    // Moves the hand from where it rests towards the head, wrapping to the tail, clearing the
    // visited marks it passes, to the first unvisited entry; evicts it and returns its size. The
    // hand then rests on the entry after it. There must be an entry.
    std::int32_t EvictAtHand() noexcept {
        for (;; ++FHand) {
            if (FHand == FEnd) FHand = Compact(0);  // the head: back to the tail
            const std::uint32_t P = FQueue[FHand];
            std::uint32_t& Slot = FNodes[P].Slot;
            if ((Slot & kVisited) != 0) {
                Slot &= ~kVisited;
                continue;
            }
            Slot = 0;
            --FLive;
            if (++FHand == FEnd) FHand = Compact(0);
            return FNodes[P].Size;
        }
    }
    // Inlined by force: g++ 12 otherwise finds that it changes no memory it models, counts it as
    // pure and drops its calls, prefetches and all.
    [[gnu::always_inline]] void FetchAhead(const std::uint32_t* Requests, std::size_t Count,
                                           std::size_t I) const noexcept {
        __builtin_prefetch(&FNodes[Requests[std::min(I + kAhead, Count - 1)]]);
        if (FHand + kAhead < FEnd) __builtin_prefetch(&FNodes[FQueue[FHand + kAhead]]);
    }

private:
    static constexpr std::uint32_t kVisited = 0x80000000U;
    struct TNode {
        std::uint32_t Slot;  // 1 + the name's place in FQueue, or 0 when not queued; and kVisited
        std::int32_t Size;
    };
    // Closes the holes, all of them before Hand; returns where the entry at Hand now is.
    std::size_t Compact(std::size_t Hand) noexcept {
        std::size_t To = 0;
        std::size_t NewHand = 0;
        for (std::size_t From = 0; From < FEnd; ++From) {
            if (From == Hand) NewHand = To;
            const std::uint32_t P = FQueue[From];
            std::uint32_t& Slot = FNodes[P].Slot;
            if ((Slot & ~kVisited) != From + 1) continue;
            FQueue[To++] = P;
            Slot = (Slot & kVisited) | PlatformCast<std::uint32_t>(To);
        }
        if (Hand >= FEnd) NewHand = To;
        FEnd = To;
        return NewHand;
    }
    THugeArray<TNode> FNodes;
    std::vector<std::uint32_t> FQueue;  // room for every name twice: a compaction at most per names joined
    std::size_t FEnd = 0;               // the head: where the next name joins
    std::size_t FHand = 0;              // where the hand rests
    std::size_t FLive = 0;              // names queued
};

// A hit sets the visited mark; a miss makes room and joins. With equal sizes a miss evicts once,
// through branches that follow a branch on the hit; with mixed sizes the evictions a miss makes
// vary anyway, and a hit runs down the miss's path as a miss of nothing that joins nowhere
// (10 % quicker there, 15 to 20 % slower with equal sizes).
template <bool BranchOnHit>
void ReplayQueue(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress, TResultRow& Row) {
    TSieveQueue Queue(Workload);
    struct TState {
        std::int64_t Used = 0;
        std::uint64_t Hits = 0;
        std::int64_t Loaded = 0;
        std::uint64_t Evictions = 0;
    } Kept;
    const std::uint32_t* const Requests = Workload.Requests.data();
    const std::size_t Count = Workload.Requests.size();
    // A range at a time, its counters in locals, so that they stay in registers.
    kit::RunRanges(Workload, Progress, Row, [&](std::size_t Begin, std::size_t End) {
        TState S = Kept;
        for (std::size_t I = Begin; I < End; ++I) {
            Queue.FetchAhead(Requests, Count, I);
            const std::uint32_t X = Requests[I];
            bool Hit = false;
            std::int64_t Size = Queue.Size(X);
            if constexpr (BranchOnHit) {
                if (Queue.Queued(X)) {
                    ++S.Hits;
                    Queue.Visit(X);
                    continue;
                }
            } else {
                Hit = Queue.VisitIfQueued(X);
                Size &= static_cast<std::int64_t>(Hit) - 1;
                S.Hits += static_cast<std::uint64_t>(Hit);
            }
            S.Loaded += Size;
            // As in the paper, the hand makes room before X joins the queue: it never rests on X,
            // and X goes itself only when it does not fit once everything else has gone. After a
            // hit the bytes are within the limit, as before it.
            while (!Queue.Empty() && S.Used + Size > Limit) {
                S.Used -= Queue.EvictAtHand();
                ++S.Evictions;
            }
            if (S.Used + Size > Limit) {
                ++S.Evictions;
                continue;
            }
            Queue.PushIf(!Hit, X);
            S.Used += Size;
        }
        Kept = S;
    });
    Row.Hits = Kept.Hits;
    Row.Misses = Row.Requests - Kept.Hits;
    Row.LoadedBytes = Kept.Loaded;
    Row.Evictions = Kept.Evictions;
    kit::SetHitRatio(Row);
}

}  // namespace

TResultRow ReplaySieve(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Sieve;
    Row.Limit = Limit;
    // The window's four samples (mixed sizes, about one eviction a miss) are quicker with the
    // branch too: a few names are as good as equal sizes there.
    constexpr std::size_t kFewNames = 256;
    if (kit::EqualSizes(Workload) || Workload.Names.size() < kFewNames) {
        ReplayQueue<true>(Workload, Limit, Progress, Row);
    } else {
        ReplayQueue<false>(Workload, Limit, Progress, Row);
    }
    return Row;
}

}  // namespace bcd::study
