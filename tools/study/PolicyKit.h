#pragma once
// What the replays of Policies.cpp and the policy files share: the timed loop over the requests,
// the hit ratio, and intrusive lists over name indices.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/PlatformCast.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/Policies.h"

namespace bcd::study::kit {

inline void SetHitRatio(TResultRow& Row) {
    Row.HitRatio = Row.Requests > 0 ? static_cast<double>(Row.Hits) / static_cast<double>(Row.Requests) : 0.0;
}

// Runs Step(I) for every request index I, timing the loop and telling Progress as it goes, then
// fills in the row's request count and hit ratio.
//
// The requests go in blocks with a clock reading after each. A block that was quick doubles the
// next one, up to kProgressStep, so a fast replay reads the clock about once per kProgressStep
// requests; a block that took more than half of kProgressInterval halves it, down to 1, so a slow
// one is told about every kProgressInterval.
template <class TStep>
void Run(const TWorkload& Workload, const TReplayProgress& Progress, TResultRow& Row, TStep&& Step) {
    using TClock = std::chrono::steady_clock;
    const std::size_t Count = Workload.Requests.size();
    const auto Start = TClock::now();
    if (!Progress) {
        for (std::size_t I = 0; I < Count; ++I) Step(I);
    } else {
        auto BlockStart = Start;
        auto Told = Start;
        std::size_t Block = 1;
        std::size_t Untold = 0;  // requests replayed since Progress was last told, at most kProgressStep
        for (std::size_t Begin = 0; Begin < Count;) {
            const std::size_t End = std::min(Count, Begin + std::min(Block, kProgressStep - Untold));
            for (std::size_t I = Begin; I < End; ++I) Step(I);
            Untold += End - Begin;
            Begin = End;
            const auto Now = TClock::now();
            if (Untold == kProgressStep || Now - Told >= kProgressInterval || End == Count) {
                Progress(Untold);
                Untold = 0;
                Told = Now;
            }
            const auto Took = Now - BlockStart;
            if (Took < kProgressInterval / 16 && Block < kProgressStep) {
                Block *= 2;
            } else if (Took > kProgressInterval / 2 && Block > 1) {
                Block /= 2;
            }
            BlockStart = Now;
        }
    }
    const auto Finish = TClock::now();
    Row.Seconds = std::chrono::duration<double>(Finish - Start).count();
    Row.Requests = Count;
    SetHitRatio(Row);
}

// Lists whose items are names, as circular doubly linked lists threaded through two arrays indexed
// by name; index Count + L is the head of list L. A name is in at most one list at a time. No
// allocation once built. "Oldest" is the end items are taken from, "newest" the end they join.
class TNameLists {
public:
    TNameLists(std::size_t Count, std::size_t Lists) : FCount(PlatformCast<std::uint32_t>(Count)) {
        FPrev.resize(Count + Lists);
        FNext.resize(Count + Lists);
        for (std::size_t L = 0; L < Lists; ++L) {
            FPrev[Count + L] = FNext[Count + L] = PlatformCast<std::uint32_t>(Count + L);
        }
    }
    [[nodiscard]] std::uint32_t Head(std::size_t List) const noexcept {
        return FCount + PlatformCast<std::uint32_t>(List);
    }
    [[nodiscard]] bool Empty(std::size_t List) const noexcept { return FNext[Head(List)] == Head(List); }
    [[nodiscard]] std::uint32_t Oldest(std::size_t List) const noexcept { return FNext[Head(List)]; }
    [[nodiscard]] std::uint32_t Newest(std::size_t List) const noexcept { return FPrev[Head(List)]; }
    // The neighbour towards the newest end; a head when X is the newest.
    [[nodiscard]] std::uint32_t Newer(std::uint32_t X) const noexcept { return FNext[X]; }
    [[nodiscard]] bool IsHead(std::uint32_t X) const noexcept { return X >= FCount; }
    void PushNewest(std::size_t List, std::uint32_t X) noexcept {
        const std::uint32_t H = Head(List);
        const std::uint32_t Last = FPrev[H];
        FPrev[X] = Last;
        FNext[X] = H;
        FNext[Last] = X;
        FPrev[H] = X;
    }
    void Unlink(std::uint32_t X) noexcept {
        FNext[FPrev[X]] = FNext[X];
        FPrev[FNext[X]] = FPrev[X];
    }

private:
    std::uint32_t FCount;
    std::vector<std::uint32_t> FPrev;
    std::vector<std::uint32_t> FNext;
};

// Whether every name has the same size. Then a miss of lru or fifo evicts exactly one entry once
// the limit is reached, and a branch on the hit, which the eviction's branches then follow, costs
// less than running hits down the miss's path; with mixed sizes the number of evictions varies
// anyway, and the one path is quicker.
[[nodiscard]] inline bool EqualSizes(const TWorkload& Workload) noexcept {
    return std::adjacent_find(Workload.Sizes.begin(), Workload.Sizes.end(), std::not_equal_to<>()) ==
           Workload.Sizes.end();
}

// The idle entries of lru and fifo in the order they joined, kept as the requests themselves: an
// entry joins at the request that releases it (lru) or loads it (fifo), so the oldest one is the
// first request from a cursor whose name has not joined again since. Evictions move the cursor
// forward over the requests, and each request is passed at most once. Nothing is linked or
// unlinked, and the memory ahead of both ends is known: the names of the coming requests, and those
// past the cursor, whose nodes are fetched before they are needed. An entry is resident while it
// joined at or after the cursor.
//
// A request whose name joined again later is stale for good (names only join later), so a scan
// ahead of the cursor gathers the places that are not, a batch at a time and without a branch
// per place, and eviction takes them in turn, checking only that each has not gone stale since.
// With equal sizes a miss then evicts once, through branches that follow the hit or miss.
class TJoinQueue {
public:
    // How far ahead of the request FetchAhead asks for its node, and how many places a scan reads.
    static constexpr std::size_t kAhead = 16;
    static constexpr std::uint32_t kBatch = 32;

    explicit TJoinQueue(const TWorkload& Workload)
        : FRequests(Workload.Requests.data()),
          FLast(Workload.Requests.empty() ? 0 : Workload.Requests.size() - 1),
          FNodes(Workload.Sizes.size()) {
        for (std::size_t X = 0; X < FNodes.size(); ++X) FNodes[X] = {0, Workload.Sizes[X]};
    }
    [[nodiscard]] bool Resident(std::uint32_t X) const noexcept { return FNodes[X].Joined > FCursor; }
    [[nodiscard]] std::int32_t Size(std::uint32_t X) const noexcept { return FNodes[X].Size; }
    // X joins as the newest entry at request I, leaving the place where it joined before.
    void Join(std::uint32_t X, std::size_t I) noexcept { FNodes[X].Joined = PlatformCast<std::uint32_t>(I + 1); }
    // X joins at request I when Join, else keeps its place; without a branch.
    void JoinIf(bool Join, std::uint32_t X, std::size_t I) noexcept {
        const std::uint32_t Mask = 0U - static_cast<std::uint32_t>(Join);
        FNodes[X].Joined ^= (FNodes[X].Joined ^ PlatformCast<std::uint32_t>(I + 1)) & Mask;
    }
    // Evicts the oldest entries while their bytes are over Limit, counting them: what lru and fifo
    // do after each release, that of request I, which joined last; Limit is not negative, so the
    // cursor stops at I at the latest.
    void EvictWhileOver(std::size_t I, std::int64_t& Used, std::int64_t Limit, std::uint64_t& Evictions) noexcept {
        while (Used > Limit) {
            if (FTake == FFound) {
                Scan(I);
                continue;
            }
            const std::uint32_t At = FPlaces[FTake++];
            const TNode& Node = FNodes[FRequests[At]];
            if (Node.Joined != At + 1) continue;  // joined again since the scan
            FCursor = At + 1;
            Used -= Node.Size;
            ++Evictions;
        }
    }
    // Asks for the node of request I + kAhead. Inlined by force: g++ 12 otherwise finds that it
    // changes no memory it models, counts it as pure and drops its calls, prefetches and all.
    [[gnu::always_inline]] void FetchAhead(std::size_t I) const noexcept {
        __builtin_prefetch(&FNodes[FRequests[std::min(I + kAhead, FLast)]]);
    }

private:
    struct TNode {
        std::uint32_t Joined;  // 1 + the request at which the entry last joined; 0: never
        std::int32_t Size;
    };
    static_assert(kMaxRequests < 0xFFFFFFFFU, "1 + a request's index fits in Joined");
    // Gathers the places from FScanned on, up to kBatch of them and none past request I, whose
    // names joined there, and asks for the nodes of as many places kBatch further on.
    void Scan(std::size_t I) noexcept {
        const std::uint32_t End = static_cast<std::uint32_t>(std::min<std::size_t>(FScanned + kBatch, I + 1));
        FTake = 0;
        FFound = 0;
        for (std::uint32_t At = FScanned; At < End; ++At) {
            FPlaces[FFound] = At;  // kept only when it counts
            FFound += static_cast<std::uint32_t>(FNodes[FRequests[At]].Joined == At + 1);
        }
        for (std::size_t At = FScanned + kBatch; At < std::min<std::size_t>(End + kBatch, FLast + 1); ++At) {
            __builtin_prefetch(&FNodes[FRequests[At]]);
        }
        FScanned = End;
    }
    const std::uint32_t* FRequests;
    std::size_t FLast;           // the last request's index
    std::uint32_t FCursor = 0;   // every entry that joined before this request has gone
    std::uint32_t FScanned = 0;  // where the next scan starts
    std::uint32_t FTake = 0;     // the next of FPlaces to evict
    std::uint32_t FFound = 0;    // places gathered by the last scan
    std::array<std::uint32_t, kBatch> FPlaces{};
    THugeArray<TNode> FNodes;
};

// Below this many names, lru and fifo keep their queue as a linked list: it stays in the core's
// nearest cache, and the oldest entry is found without passing the requests since.
inline constexpr std::size_t kFewNames = 256;

// lru (MoveOnHit: a hit makes the entry the newest) and fifo (a hit changes nothing): a missed
// entry is loaded and joins as the newest, then the oldest go while the idle bytes are over
// Limit, the new entry last. Fills in Row's counts.
template <bool MoveOnHit>
void ReplayOldestFirst(const TWorkload& Workload, std::int64_t GivenLimit, const TReplayProgress& Progress,
                       TResultRow& Row) {
    // Below 0 no bytes could ever be within the limit, and eviction would look for entries that
    // are not there; nothing of any size staying is what such a limit can mean.
    const std::int64_t Limit = std::max<std::int64_t>(GivenLimit, 0);
    const std::uint32_t* const Requests = Workload.Requests.data();
    std::int64_t Used = 0;  // bytes of the idle entries
    std::uint64_t Hits = 0;
    std::int64_t Loaded = 0;
    std::uint64_t Evictions = 0;
    const auto Fill = [&] {
        Row.Hits = Hits;
        Row.Misses = Row.Requests - Hits;
        Row.LoadedBytes = Loaded;
        Row.Evictions = Evictions;
        SetHitRatio(Row);
    };
    if (Workload.Names.size() < kFewNames) {
        const std::size_t Count = Workload.Names.size();
        TNameLists Queue(Count, 1);
        std::vector<std::uint8_t> Resident(Count);  // bytes, not bits: no masking on the hot path
        const std::int32_t* const Sizes = Workload.Sizes.data();
        Run(Workload, Progress, Row, [&](std::size_t I) {
            const std::uint32_t X = Requests[I];
            if (Resident[X] != 0) {
                ++Hits;
                if constexpr (MoveOnHit) {
                    Queue.Unlink(X);
                    Queue.PushNewest(0, X);
                }
                return;  // the same bytes are idle as before, so nothing is over the limit
            }
            Loaded += Sizes[X];
            Resident[X] = 1;
            Queue.PushNewest(0, X);
            Used += Sizes[X];
            while (Used > Limit) {
                const std::uint32_t Victim = Queue.Oldest(0);
                Queue.Unlink(Victim);
                Resident[Victim] = 0;
                Used -= Sizes[Victim];
                ++Evictions;
            }
        });
        Fill();
        return;
    }
    TJoinQueue Queue(Workload);
    const auto Replay = [&]<bool BranchOnHit>(std::bool_constant<BranchOnHit>) {
        Run(Workload, Progress, Row, [&](std::size_t I) {
            Queue.FetchAhead(I);
            const std::uint32_t X = Requests[I];
            const bool Hit = Queue.Resident(X);
            if constexpr (MoveOnHit) Queue.Join(X, I);
            if constexpr (BranchOnHit) {
                if (Hit) {
                    ++Hits;
                    return;
                }
            }
            // No branch on the hit: it adds nothing, and nothing is over the limit after it.
            const std::int64_t Added = Queue.Size(X) & (static_cast<std::int64_t>(Hit) - 1);
            if constexpr (!MoveOnHit) Queue.JoinIf(!Hit, X, I);
            Hits += static_cast<std::uint64_t>(Hit);
            Loaded += Added;
            Used += Added;
            Queue.EvictWhileOver(I, Used, Limit, Evictions);
        });
    };
    if (EqualSizes(Workload)) {
        Replay(std::true_type{});
    } else {
        Replay(std::false_type{});
    }
    Fill();
}

// Names in one of States - 1 lists or in none (state 0), with the bytes of each list: state S is
// list S - 1. A name moved to the state it is in becomes that list's newest.
template <std::uint8_t States>
class TStateLists {
public:
    TStateLists(std::size_t Count, const std::int32_t* Sizes)
        : FLists(Count, States - 1U), FWhere(Count), FSizes(Sizes) {}
    [[nodiscard]] std::uint8_t Where(std::uint32_t X) const noexcept { return FWhere[X]; }
    [[nodiscard]] std::int64_t Bytes(std::uint8_t State) const noexcept { return FBytes[Index(State)]; }
    [[nodiscard]] bool Empty(std::uint8_t State) const noexcept { return FLists.Empty(State - 1U); }
    [[nodiscard]] std::uint32_t Oldest(std::uint8_t State) const noexcept { return FLists.Oldest(State - 1U); }
    [[nodiscard]] std::uint32_t Newest(std::uint8_t State) const noexcept { return FLists.Newest(State - 1U); }
    void Move(std::uint32_t X, std::uint8_t To) noexcept {
        if (FWhere[X] != 0) {
            FLists.Unlink(X);
            FBytes[Index(FWhere[X])] -= FSizes[X];
        }
        FWhere[X] = To;
        if (To != 0) {
            FLists.PushNewest(To - 1U, X);
            FBytes[Index(To)] += FSizes[X];
        }
    }

private:
    // States are below States by construction; the clamp says so to the optimiser.
    static std::size_t Index(std::uint8_t State) noexcept { return std::min<std::size_t>(State, States - 1U); }
    TNameLists FLists;
    std::vector<std::uint8_t> FWhere;
    std::array<std::int64_t, States> FBytes{};
    const std::int32_t* FSizes;
};

// The resident entries of a clairvoyant policy, to evict the one whose next request is furthest
// away. A max-heap of (next use, name) with lazy deletion: an item goes stale when its entry is
// released again or evicted, stale items are dropped when they reach the top, and the heap is
// rebuilt without them when they outnumber the live ones, so it stays within 2 x names + Slack.
// Next uses of one name grow from release to release, so (next use, name) names one release of
// one entry and an old item can never match again. Among entries never requested again,
// NeverFirst(A, B) is true when B goes first.
class TFurthestFirst {
public:
    using TTie = std::function<bool(std::uint32_t, std::uint32_t)>;
    TFurthestFirst(std::size_t Count, TTie NeverFirst)
        : FResident(Count), FPending(Count, kNever), FTie(std::move(NeverFirst)) {
        FHeap.reserve(2 * Count + kSlack + 1);
    }
    [[nodiscard]] bool Resident(std::uint32_t X) const noexcept { return FResident[X]; }
    // X, resident or not, is released and next requested at Next.
    void Release(std::uint32_t X, std::uint32_t Next) {
        if (!FResident[X]) {
            FResident[X] = true;
            ++FCount;
        }
        FPending[X] = Next;
        if (FHeap.size() > 2 * FCount + kSlack) {
            std::erase_if(FHeap, [this](const TItem& Item) { return !Live(Item); });
            std::make_heap(FHeap.begin(), FHeap.end(), Before());
        }
        FHeap.push_back({Next, X});
        std::push_heap(FHeap.begin(), FHeap.end(), Before());
    }
    // Evicts and returns the resident entry requested furthest ahead; there must be one.
    std::uint32_t EvictFurthest() {
        for (;;) {
            std::pop_heap(FHeap.begin(), FHeap.end(), Before());
            const TItem Top = FHeap.back();
            FHeap.pop_back();
            if (!Live(Top)) continue;
            FResident[Top.Name] = false;
            --FCount;
            return Top.Name;
        }
    }
    [[nodiscard]] std::size_t Count() const noexcept { return FCount; }

private:
    static constexpr std::size_t kSlack = 1024;
    struct TItem {
        std::uint32_t Next;
        std::uint32_t Name;
    };
    [[nodiscard]] bool Live(const TItem& Item) const noexcept {
        return FResident[Item.Name] && FPending[Item.Name] == Item.Next;
    }
    // true when B is evicted first
    struct TBefore {
        const TFurthestFirst* Self;
        bool operator()(const TItem& A, const TItem& B) const {
            if (A.Next != B.Next) return A.Next < B.Next;
            return A.Next == kNever ? Self->FTie(A.Name, B.Name) : A.Name < B.Name;
        }
    };
    [[nodiscard]] TBefore Before() const noexcept { return TBefore{this}; }
    std::vector<TItem> FHeap;
    std::vector<bool> FResident;
    std::vector<std::uint32_t> FPending;  // a resident entry's live item key
    std::size_t FCount = 0;
    TTie FTie;
};

}  // namespace bcd::study::kit
