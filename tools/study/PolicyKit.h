#pragma once
// What the replays of Policies.cpp and the policy files share: the timed loop over the requests,
// the hit ratio, and intrusive lists over name indices.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/PlatformCast.h"
#include "tools/study/Policies.h"

namespace bcd::study::kit {

inline void SetHitRatio(TResultRow& Row) {
    Row.HitRatio = Row.Requests > 0 ? static_cast<double>(Row.Hits) / static_cast<double>(Row.Requests) : 0.0;
}

// Runs Steps(Begin, End), which replays the requests from Begin to before End, over all requests
// in order, timing the loop and telling Progress as it goes, then fills in the row's request
// count and hit ratio. A replay that keeps its state in locals for a whole range (loaded before
// its loop, stored after it) has it in registers, where a step per request reaches it through
// the references it captured, in memory.
//
// The requests go in blocks with a clock reading after each. A block that was quick doubles the
// next one, up to kProgressStep, so a fast replay reads the clock about once per kProgressStep
// requests; a block that took more than half of kProgressInterval halves it, down to 1, so a slow
// one is told about every kProgressInterval.
template <class TSteps>
void RunRanges(const TWorkload& Workload, const TReplayProgress& Progress, TResultRow& Row, TSteps&& Steps) {
    using TClock = std::chrono::steady_clock;
    const std::size_t Count = Workload.Requests.size();
    const auto Start = TClock::now();
    if (!Progress) {
        Steps(std::size_t{0}, Count);
    } else {
        auto BlockStart = Start;
        auto Told = Start;
        std::size_t Block = 1;
        std::size_t Untold = 0;  // requests replayed since Progress was last told, at most kProgressStep
        for (std::size_t Begin = 0; Begin < Count;) {
            const std::size_t End = std::min(Count, Begin + std::min(Block, kProgressStep - Untold));
            Steps(Begin, End);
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

// As RunRanges, with Step(I) for each request index I in turn.
template <class TStep>
void Run(const TWorkload& Workload, const TReplayProgress& Progress, TResultRow& Row, TStep&& Step) {
    RunRanges(Workload, Progress, Row, [&Step](std::size_t Begin, std::size_t End) {
        for (std::size_t I = Begin; I < End; ++I) Step(I);
    });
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

// Whether every name has the same size. Then a miss of fifo evicts exactly one entry once the
// limit is reached, and a branch on the hit, which the eviction's branches then follow, costs less
// than running hits down the miss's path; with mixed sizes the number of evictions varies anyway,
// and the one path is quicker. lru then reads no size per request.
[[nodiscard]] inline bool EqualSizes(const TWorkload& Workload) noexcept {
    return std::adjacent_find(Workload.Sizes.begin(), Workload.Sizes.end(), std::not_equal_to<>()) ==
           Workload.Sizes.end();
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
