// SIEVE: Zhang, Yang, Yue, Vigfusson and Rashmi, "SIEVE is Simpler than LRU: an Efficient
// Turn-Key Eviction Algorithm for Web Caches", NSDI 2024. New entries join the head of one FIFO
// queue unvisited; a hit only sets the entry's visited bit. The hand walks from the tail towards
// the head, clearing visited bits, and evicts the first unvisited entry; it then rests on the entry
// after it and wraps to the tail when it passes the head. Survivors keep their place, so new
// entries are evicted sooner than old popular ones. The hand makes room before a new entry joins.

#include <algorithm>
#include <array>
#include <cstdint>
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

// Above a few names: the hand's next victims are found ahead, a window of up to kWindow of them
// at a time, so that a miss weighs the first Batch of them at once (as fifo weighs its oldest
// slots) instead of walking the queue and evicting one at a time through branches the workload
// decides. The scan that fills the window passes the visited entries before each victim and
// clears their marks then: every entry from the hand to the end of the scan that is not a victim
// is one the hand will pass whatever happens to it before it does, so a hit on it sets no mark,
// and a hit on a victim only takes it out of the window (the hand will pass it too). An evicted
// victim's node is cleared only when the next window is filled, so a request for it, or for an
// entry the hand passed in this window, is told apart there too. All of these lie in the places
// the window covers, which one comparison tells, and are rare where the queue is long.
//
// The queue is an array of names in join order with holes where the hand evicted; every place
// from the hand to the head holds a queued name, and the holes are closed when the hand wraps to
// the tail, or when a window is filled and the pushes before the next fill might reach the end.
// The misses are the joins and the entries refused, the evictions the holes made and those
// refused, so that the loop counts neither.
template <std::size_t Batch>
class TSieveWindowReplay {
public:
    static constexpr std::size_t kWindow = 64;
    static constexpr std::size_t kAhead = 16;  // how far ahead of the request its node is fetched

    TSieveWindowReplay(const TWorkload& Workload, std::int64_t Limit)
        : FNames(Workload.Sizes.size()), FLimit(Limit), FNodes(FNames), FQueue(2 * FNames + kWindow + 2) {
        for (std::size_t X = 0; X < FNames; ++X) FNodes[X] = {0, Workload.Sizes[X]};
        PadWindow();
    }

    void Replay(const TWorkload& Workload, const TReplayProgress& Progress, TResultRow& Row) {
        const std::uint32_t* const Requests = Workload.Requests.data();
        const std::size_t Count = Workload.Requests.size();
        const std::size_t Fetched = Count > kAhead ? Count - kAhead : 0;  // the requests fetched ahead
        kit::RunRanges(Workload, Progress, Row, [&](std::size_t Begin, std::size_t End) {
            TState S = FKept;
            const std::size_t Split = std::clamp(Fetched, Begin, End);
            for (std::size_t I = Begin; I < Split; ++I) {
                __builtin_prefetch(&FNodes[Requests[I + kAhead]]);
                Step(S, Requests[I]);
            }
            for (std::size_t I = Split; I < End; ++I) Step(S, Requests[I]);
            FKept = S;
        });
        const std::uint64_t Misses = FJoinedBefore + FKept.Head + FRefused;
        Row.Hits = Row.Requests - Misses;
        Row.Misses = Misses;
        Row.LoadedBytes = FKept.Loaded;
        Row.Evictions = FEvictedBefore + FKept.Gone + FRefused;
        kit::SetHitRatio(Row);
    }

private:
    static constexpr std::uint32_t kVisited = 0x80000000U;
    static constexpr std::int64_t kNever = INT64_MAX;
    struct TNode {
        std::uint32_t Slot;  // 1 + the name's place in FQueue, or 0 when not queued; and kVisited
        std::int32_t Size;
    };
    // What changes on every request, copied into locals for a range of them so that it stays in
    // registers; the rare paths take it and give it back by value.
    struct TState {
        std::size_t First = 0;      // the window's first victim not yet evicted
        std::uint32_t Head = 0;     // where the next name joins
        std::uint32_t Start = 0;    // the first place the window covers
        std::uint32_t Span = 0;     // how many places it covers: all that its scan passed
        std::size_t Gone = 0;       // holes: evictions since the queue was last compacted
        std::int64_t Used = 0;
        std::int64_t Loaded = 0;
    };
    // The victims in the order the hand will reach them. Pass[V + 1] is 1 + the place of victim
    // V, where the hand rests after it, Pass[0] where it rested when the scan began, so it rests
    // on Pass[First]. Sum[V] is the bytes of victims 0 to V - 1; Weigh[V] the same for a victim
    // in the window and kNever past the last, so that a batch never counts a victim not there.
    struct TWindow {
        std::array<std::uint32_t, kWindow> Name{};
        std::array<std::uint32_t, kWindow + 1> Pass{};
        std::array<std::int64_t, kWindow + 1> Sum{};
        std::array<std::int64_t, kWindow + Batch> Weigh{};
    };

    [[gnu::always_inline]] void Step(TState& S, std::uint32_t X) noexcept {
        TNode& Node = FNodes[X];
        std::uint32_t Slot = Node.Slot;
        const std::uint32_t Place = (Slot & ~kVisited) - 1U;  // past every place when not queued
        if (Place - S.Start < S.Span) [[unlikely]] {
            if (InWindow(S.First, X, Place)) return;
            Slot = Node.Slot;
        }
        const bool Hit = Slot != 0;
        const std::int64_t Size = Node.Size & (static_cast<std::int64_t>(Hit) - 1);
        S.Loaded += Size;
        // The first Batch victims go as many as the running sum of their sizes needs, without a
        // branch on how many: a hit needs none (the bytes are within the limit, as before it), a
        // miss a number its size and theirs decide.
        TWindow& W = FWindow;
        const std::int64_t Below = S.Used + Size - FLimit + W.Sum[S.First];
        std::size_t Taken = 0;
        for (std::size_t J = 0; J < Batch; ++J) Taken += static_cast<std::size_t>(W.Weigh[S.First + J] < Below);
        S.Used -= W.Sum[S.First + Taken] - W.Sum[S.First];
        S.First += Taken;
        S.Gone += Taken;
        // More than a batch, or the window ran out: one at a time, filling it anew. Or the hand
        // came to rest at the head, from where it wraps to the tail before anything joins.
        if ((S.Used + Size > FLimit) | (W.Pass[S.First] == S.Head)) [[unlikely]] {
            bool Joins = false;
            S = EvictMore(S, Size, Joins);
            if (!Joins) return;
        }
        // X joins at the head unvisited on a miss; a hit marks it visited and writes the place
        // past the head without keeping it.
        FQueue[S.Head] = X;
        S.Head += static_cast<std::uint32_t>(!Hit);
        const std::uint32_t Keep = 0U - static_cast<std::uint32_t>(Hit);
        Node.Slot = ((Slot | kVisited) & Keep) | (S.Head & ~Keep);
        S.Used += Size;
    }

    // X is queued at Place, in the window's places. Before the hand it was either evicted (its
    // node is cleared now, and it misses) or passed (a plain hit). From the hand on the hand will
    // pass it before it evicts again: no mark, as the hand would clear it, and a victim among
    // them leaves the window. Says whether the request is done with.
    [[gnu::noinline]] bool InWindow(std::size_t First, std::uint32_t X, std::uint32_t Place) noexcept {
        TWindow& W = FWindow;
        std::size_t Found = 0;  // the victim at Place, or FVictims
        while (Found < FVictims && W.Pass[Found + 1] != Place + 1) ++Found;
        if (Place < W.Pass[First]) {
            if (Found < First) FNodes[X].Slot = 0;
            return false;
        }
        if (Found < FVictims) {
            const std::int64_t Size = W.Sum[Found + 1] - W.Sum[Found];
            for (std::size_t U = Found; U + 1 < FVictims; ++U) {
                W.Name[U] = W.Name[U + 1];
                W.Pass[U + 1] = W.Pass[U + 2];
                W.Sum[U + 1] = W.Sum[U + 2] - Size;
                W.Weigh[U + 1] = W.Sum[U + 1];
            }
            --FVictims;
            PadWindow();
        }
        return true;
    }

    // Evicts one victim at a time while the bytes with Size more are over the limit, filling the
    // window as it runs out; Joins tells whether the new entry then fits (else it goes itself).
    [[gnu::noinline]] TState EvictMore(TState S, std::int64_t Size, bool& Joins) noexcept {
        while (S.Used + Size > FLimit) {
            if (S.First == FVictims) {
                if (S.Head == S.Gone) break;  // nothing queued
                S = Fill(S);
            }
            const std::size_t V = S.First++;
            S.Used -= FWindow.Sum[V + 1] - FWindow.Sum[V];
            ++S.Gone;
        }
        if (FWindow.Pass[S.First] == S.Head && S.Head != S.Gone) S = Compact(S, S.Head);
        Joins = S.Used + Size <= FLimit;
        FRefused += static_cast<std::uint64_t>(!Joins);
        return S;
    }

    // A new window from where the last scan ended (the hand passes what that scan passed), up to
    // kWindow victims or the head; past the head, the hand wraps to the tail. There must be an
    // entry, and no victim left in the window.
    [[gnu::noinline]] TState Fill(TState S) noexcept {
        ClearEvicted();
        S.First = 0;
        std::uint32_t Hand = S.Start + S.Span;
        // Between two fills every name may join once, and every victim leave a hole.
        const std::size_t Live = S.Head - S.Gone;
        if (S.Head + (FNames - Live) + kWindow + 1 >= FQueue.size()) {
            S = Compact(S, Hand);
            Hand = S.Start;
        }
        TWindow& W = FWindow;
        for (;;) {
            std::size_t Found = 0;
            std::int64_t Bytes = 0;
            std::uint32_t P = Hand;
            // without a branch on the mark: a visited entry's writes are overwritten by the next
            for (; P < S.Head && Found < kWindow; ++P) {
                const std::uint32_t X = FQueue[P];
                TNode& Node = FNodes[X];
                const bool Visited = (Node.Slot & kVisited) != 0;
                Node.Slot &= ~kVisited;
                W.Name[Found] = X;
                W.Pass[Found + 1] = P + 1;
                W.Sum[Found] = Bytes;
                W.Weigh[Found] = Bytes;
                Bytes += Node.Size & (static_cast<std::int64_t>(Visited) - 1);
                Found += static_cast<std::size_t>(!Visited);
            }
            W.Sum[Found] = Bytes;
            if (Found > 0) {
                W.Pass[0] = Hand;
                S.Start = Hand;
                S.Span = P - Hand;
                FVictims = Found;
                PadWindow();
                return S;
            }
            S = Compact(S, S.Head);  // the head: back to the tail
            Hand = 0;
        }
    }

    // The evicted victims' nodes, not cleared when they went (unless asked for since).
    void ClearEvicted() noexcept {
        for (std::size_t V = 0; V < FVictims; ++V) {
            std::uint32_t& Slot = FNodes[FWindow.Name[V]].Slot;
            Slot &= static_cast<std::uint32_t>((Slot & ~kVisited) == FWindow.Pass[V + 1]) - 1U;
        }
        FVictims = 0;
    }

    // After the victims' running sums, so that a batch never counts one past the last.
    void PadWindow() noexcept {
        for (std::size_t J = 0; J < Batch; ++J) FWindow.Weigh[FVictims + J] = kNever;
    }

    // Closes the holes and empties the window, which must hold no victim left; the hand, at
    // Hand, then rests where the entry it rested on moved (at the tail when at the head).
    [[gnu::noinline]] TState Compact(TState S, std::uint32_t Hand) noexcept {
        ClearEvicted();
        std::uint32_t To = 0;
        std::uint32_t NewHand = 0;
        for (std::uint32_t From = 0; From < S.Head; ++From) {
            if (From == Hand) NewHand = To;
            const std::uint32_t X = FQueue[From];
            std::uint32_t& Slot = FNodes[X].Slot;
            if ((Slot & ~kVisited) != From + 1) continue;
            FQueue[To++] = X;
            Slot = (Slot & kVisited) | To;
        }
        if (Hand >= S.Head) NewHand = 0;
        FJoinedBefore += S.Head - To;
        FEvictedBefore += S.Gone;
        S.Head = To;
        S.Gone = 0;
        S.First = 0;
        S.Start = NewHand;
        S.Span = 0;
        FWindow.Pass[0] = NewHand;
        PadWindow();
        return S;
    }

    std::size_t FNames;
    std::int64_t FLimit;
    THugeArray<TNode> FNodes;
    std::vector<std::uint32_t> FQueue;
    TWindow FWindow;
    std::size_t FVictims = 0;  // victims in the window, evicted or not
    TState FKept;
    std::uint64_t FJoinedBefore = 0;   // joins before the last compaction (the head counts those since)
    std::uint64_t FEvictedBefore = 0;  // evictions from the queue before it (the holes count those since)
    std::uint64_t FRefused = 0;        // entries that did not fit an empty queue
};

}  // namespace

TResultRow ReplaySieve(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Sieve;
    Row.Limit = Limit;
    // The window's four samples (mixed sizes, about one eviction a miss) are quicker with the
    // branch too: a few names are as good as equal sizes there.
    constexpr std::size_t kFewNames = 256;
    if (Workload.Names.size() < kFewNames) {
        ReplayQueue<true>(Workload, Limit, Progress, Row);
    } else if (kit::EqualSizes(Workload)) {
        TSieveWindowReplay<1>(Workload, Limit).Replay(Workload, Progress, Row);
    } else {
        TSieveWindowReplay<4>(Workload, Limit).Replay(Workload, Progress, Row);
    }
    return Row;
}

}  // namespace bcd::study
