// SIEVE: Zhang, Yang, Yue, Vigfusson and Rashmi, "SIEVE is Simpler than LRU: an Efficient
// Turn-Key Eviction Algorithm for Web Caches", NSDI 2024. New entries join the head of one FIFO
// queue unvisited; a hit only sets the entry's visited bit. The hand walks from the tail towards
// the head, clearing visited bits, and evicts the first unvisited entry; it then rests on the entry
// after it and wraps to the tail when it passes the head. Survivors keep their place, so new
// entries are evicted sooner than old popular ones. The hand makes room before a new entry joins.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/PlatformCast.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {
namespace {

// The queue is an array of names in the order they joined, oldest first, in which an evicted name
// leaves a hole. The hand walks it forward, so the memory it will touch is known ahead; holes are
// made only where the hand evicts, and closed whenever it wraps to the tail (and when the array is
// full), so every place from the hand to the head holds a queued name. Each name's node says where
// in the array it is and whether it was visited.
//
// A hit sets the visited mark; a miss makes room and joins. With equal sizes a miss evicts once,
// through branches that follow a branch on the hit; with mixed sizes the evictions a miss makes
// vary anyway, and a hit runs down the miss's path as a miss of nothing that joins nowhere
// (10 % quicker there, 15 to 20 % slower with equal sizes).
//
// The hand, the head and the bytes live in locals for a range of requests, so that they stay in
// registers (in the queue's members every request loaded and stored them); the hits, misses and
// evictions follow from the joins, the entries refused and what is queued at the end, so that the
// loop counts none of them.
template <bool BranchOnHit>
class TSieveReplay {
public:
    // How far ahead of the request its node is fetched, and how far ahead of the hand: on a
    // million names (8 MB of nodes) 32 requests ahead gave more than 16, as for fifo.
    static constexpr std::size_t kAhead = 32;
    static constexpr std::size_t kHandAhead = 16;

    TSieveReplay(const TWorkload& Workload, std::int64_t Limit)
        : FLimit(Limit),
          FNodes(Workload.Sizes.size()),
          // room for every name twice (a compaction at most per names joined), and past the head
          // for the hand's fetch ahead, which then needs no test: names that left, or zeros
          FQueue(2 * Workload.Sizes.size() + 1 + kHandAhead),
          FCapacity(FQueue.size() - kHandAhead) {
        for (std::size_t X = 0; X < FNodes.size(); ++X) FNodes[X] = {0, Workload.Sizes[X]};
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
                __builtin_prefetch(&FNodes[FQueue[S.Hand + kHandAhead]]);
                Step(S, Requests[I]);
            }
            for (std::size_t I = Split; I < End; ++I) Step(S, Requests[I]);
            FKept = S;
        });
        const std::uint64_t Joined = FJoinedBefore + FKept.End;
        Row.Misses = Joined + FKept.Refused;
        Row.Hits = Row.Requests - Row.Misses;
        Row.LoadedBytes = FKept.Loaded;
        Row.Evictions = Joined - FKept.Live + FKept.Refused;
        kit::SetHitRatio(Row);
    }

private:
    static constexpr std::uint32_t kVisited = 0x80000000U;
    struct TNode {
        std::uint32_t Slot;  // 1 + the name's place in FQueue, or 0 when not queued; and kVisited
        std::int32_t Size;
    };
    struct TState {
        std::size_t Hand = 0;  // where the hand rests
        std::size_t End = 0;   // the head: where the next name joins
        std::size_t Live = 0;  // names queued
        std::int64_t Used = 0;
        std::int64_t Loaded = 0;
        std::uint64_t Refused = 0;  // entries that did not fit an empty queue
    };

    [[gnu::always_inline]] void Step(TState& S, std::uint32_t X) noexcept {
        TNode& Node = FNodes[X];
        std::uint32_t Slot = Node.Slot;
        const bool Hit = Slot != 0;
        std::int64_t Size = Node.Size;
        if constexpr (BranchOnHit) {
            if (Hit) {
                Node.Slot = Slot | kVisited;
                return;
            }
        } else {
            Size &= static_cast<std::int64_t>(Hit) - 1;
        }
        S.Loaded += Size;
        // As in the paper, the hand makes room before X joins the queue: it never rests on X,
        // and X goes itself only when it does not fit once everything else has gone. After a
        // hit the bytes are within the limit, as before it, and nothing below touches X's node.
        while (S.Used + Size > FLimit) {
            if (S.Live == 0) {
                ++S.Refused;
                return;
            }
            S.Used -= EvictAtHand(S);
        }
        if (S.End == FCapacity) [[unlikely]] {
            S = Compact(S, S.Hand);
            Slot = Node.Slot;  // a hit's entry moved too
        }
        // X joins at the head unvisited on a miss; a hit marks it visited and writes the place
        // past the head without keeping it. Without a branch on the hit.
        FQueue[S.End] = X;
        S.End += static_cast<std::size_t>(!Hit);
        S.Live += static_cast<std::size_t>(!Hit);
        const std::uint32_t Keep = 0U - static_cast<std::uint32_t>(Hit);
        Node.Slot = ((Slot | kVisited) & Keep) | (PlatformCast<std::uint32_t>(S.End) & ~Keep);
        S.Used += Size;
    }

    // Moves the hand from where it rests towards the head, wrapping to the tail, clearing the
    // visited marks it passes, to the first unvisited entry; evicts it and returns its size. The
    // hand then rests on the entry after it. There must be an entry.
    [[gnu::always_inline]] std::int32_t EvictAtHand(TState& S) noexcept {
        for (;;) {
            if (S.Hand == S.End) S = Compact(S, 0);  // the head: back to the tail
            TNode& Victim = FNodes[FQueue[S.Hand++]];
            if ((Victim.Slot & kVisited) == 0) {
                Victim.Slot = 0;
                --S.Live;
                if (S.Hand == S.End) S = Compact(S, 0);
                return Victim.Size;
            }
            Victim.Slot &= ~kVisited;
        }
    }

    // Closes the holes, all of them before Hand; the hand then rests where the entry at Hand moved.
    TState Compact(TState S, std::size_t Hand) noexcept {
        std::size_t To = 0;
        std::size_t NewHand = 0;
        for (std::size_t From = 0; From < S.End; ++From) {
            if (From == Hand) NewHand = To;
            const std::uint32_t P = FQueue[From];
            std::uint32_t& Slot = FNodes[P].Slot;
            if ((Slot & ~kVisited) != From + 1) continue;
            FQueue[To++] = P;
            Slot = (Slot & kVisited) | PlatformCast<std::uint32_t>(To);
        }
        if (Hand >= S.End) NewHand = To;
        FJoinedBefore += S.End - To;
        S.End = To;
        S.Hand = NewHand;
        return S;
    }

    std::int64_t FLimit;
    THugeArray<TNode> FNodes;
    std::vector<std::uint32_t> FQueue;
    std::size_t FCapacity;
    TState FKept;
    std::uint64_t FJoinedBefore = 0;  // joins before the last compaction (the head counts those since)
};

// A few names: the whole state of the rules (which names are queued in which order, which are
// marked, where the hand rests) then takes few values, so every state reachable from the empty
// one is found first, and a request is one step of a table: the next state and what the request
// did. A replay then waits for nothing but the step before, and makes no choice the core has to
// guess. Not where the reachable states are too many to tabulate: then the queue above.
class TSieveStates {
public:
    static constexpr std::size_t kMaxNames = 8;
    static constexpr std::size_t kMaxStates = 1024;

    // Finds the states and their steps; false (and nothing kept) when there are more than
    // kMaxStates, or more than kMaxNames names.
    bool Build(const TWorkload& Workload, std::int64_t Limit) {
        FNames = Workload.Sizes.size();
        if (FNames == 0 || FNames > kMaxNames) return false;
        // When five names fit at once, requesting them in any order, each hit or not, reaches
        // 5! x 2^5 = 3840 states before any eviction: too many, known without walking them
        // (which costs milliseconds, on every limit of a sweep).
        if (FNames >= 5) {
            std::vector<std::int32_t> Sizes = Workload.Sizes;
            std::partial_sort(Sizes.begin(), Sizes.begin() + 5, Sizes.end());
            std::int64_t Five = 0;
            for (std::size_t X = 0; X < 5; ++X) Five += Sizes[X];
            if (Five <= Limit) return false;
        }
        std::map<std::string, std::uint32_t> Known;
        std::vector<TRules> States{TRules{}};
        Known.emplace(States[0].Key(), 0);
        for (std::size_t From = 0; From < States.size(); ++From) {
            for (std::size_t X = 0; X < FNames; ++X) {
                TRules Next = States[From];
                TStep Step = Next.Request(static_cast<std::uint8_t>(X), Workload.Sizes, Limit);
                const auto [At, Added] = Known.emplace(Next.Key(), PlatformCast<std::uint32_t>(States.size()));
                if (Added) {
                    if (States.size() == kMaxStates) {
                        FSteps.clear();
                        return false;
                    }
                    States.push_back(std::move(Next));
                }
                Step.Next = PlatformCast<std::uint32_t>(At->second * FNames);
                FSteps.push_back(Step);
            }
        }
        return true;
    }

    void Replay(const TWorkload& Workload, const TReplayProgress& Progress, TResultRow& Row) const {
        const std::uint32_t* const Requests = Workload.Requests.data();
        const TStep* const Steps = FSteps.data();
        struct TCounts {
            std::uint32_t State = 0;  // times the names: where its steps start
            std::uint64_t Misses = 0;
            std::uint64_t Evictions = 0;
            std::int64_t Loaded = 0;
        } Kept;
        kit::RunRanges(Workload, Progress, Row, [&](std::size_t Begin, std::size_t End) {
            TCounts C = Kept;
            for (std::size_t I = Begin; I < End; ++I) {
                const TStep& Step = Steps[C.State + Requests[I]];
                C.State = Step.Next;
                C.Misses += Step.Miss;
                C.Evictions += Step.Evicted;
                C.Loaded += Step.Loaded;
            }
            Kept = C;
        });
        Row.Misses = Kept.Misses;
        Row.Hits = Row.Requests - Kept.Misses;
        Row.LoadedBytes = Kept.Loaded;
        Row.Evictions = Kept.Evictions;
        kit::SetHitRatio(Row);
    }

private:
    struct TStep {
        std::uint32_t Next = 0;     // the next state times the names
        std::uint16_t Evicted = 0;  // entries evicted, and 1 for one that did not fit an empty queue
        std::uint16_t Miss = 0;
        std::int64_t Loaded = 0;  // the name's size on a miss
    };
    // The rules on one state, as plainly as they read.
    struct TRules {
        std::vector<std::uint8_t> Queue;  // oldest first
        std::uint32_t Visited = 0;        // a bit per name, only for queued names
        std::size_t Hand = 0;             // the entry the hand rests on; Queue.size(): the head

        [[nodiscard]] std::string Key() const {
            std::string K(Queue.begin(), Queue.end());
            K.push_back(static_cast<char>(Hand));
            for (int B = 0; B < 32; B += 8) K.push_back(static_cast<char>((Visited >> B) & 0xFF));
            return K;
        }
        TStep Request(std::uint8_t X, const std::vector<std::int32_t>& Sizes, std::int64_t Limit) {
            TStep Step;
            const std::uint32_t Bit = 1U << X;
            if (std::find(Queue.begin(), Queue.end(), X) != Queue.end()) {
                Visited |= Bit;
                return Step;
            }
            Step.Miss = 1;
            Step.Loaded = Sizes[X];
            std::int64_t Used = 0;
            for (const std::uint8_t Q : Queue) Used += Sizes[Q];
            while (!Queue.empty() && Used + Sizes[X] > Limit) {
                std::size_t P = Hand == Queue.size() ? 0 : Hand;
                while ((Visited >> Queue[P] & 1U) != 0) {
                    Visited &= ~(1U << Queue[P]);
                    if (++P == Queue.size()) P = 0;
                }
                Used -= Sizes[Queue[P]];
                Queue.erase(Queue.begin() + static_cast<std::ptrdiff_t>(P));
                Hand = P;  // the entry after it, or the head
                ++Step.Evicted;
            }
            if (Used + Sizes[X] > Limit) {
                ++Step.Evicted;
                return Step;
            }
            const bool AtHead = Hand == Queue.size();
            Queue.push_back(X);
            if (AtHead) Hand = Queue.size();  // still past the newest: it wraps to the tail next
            return Step;
        }
    };

    std::size_t FNames = 0;
    std::vector<TStep> FSteps;  // a state's steps, one per name, from its number times the names
};

}  // namespace

TResultRow ReplaySieve(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Sieve;
    Row.Limit = Limit;
    // The window's four samples (mixed sizes, about one eviction a miss) are quicker with the
    // branch too: a few names are as good as equal sizes there.
    constexpr std::size_t kFewNames = 256;
    TSieveStates States;
    const auto Start = std::chrono::steady_clock::now();
    const bool Tabulated = States.Build(Workload, Limit);
    // The table is part of this replay's time, and so is one given up for too many states.
    const std::chrono::duration<double> Built = std::chrono::steady_clock::now() - Start;
    if (Tabulated) {
        States.Replay(Workload, Progress, Row);
    } else if (kit::EqualSizes(Workload) || Workload.Names.size() < kFewNames) {
        TSieveReplay<true>(Workload, Limit).Replay(Workload, Progress, Row);
    } else {
        TSieveReplay<false>(Workload, Limit).Replay(Workload, Progress, Row);
    }
    Row.Seconds += Built.count();
    return Row;
}

}  // namespace bcd::study
