#include "tools/study/Policies.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/PlatformCast.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

// Runs Step(I) for every request index I, timing the loop and telling Progress as it goes.
template <class TStep>
void Run(const TWorkload& Workload, const TReplayProgress& Progress, TResultRow& Row, TStep&& Step) {
    const std::size_t Count = Workload.Requests.size();
    const auto Start = std::chrono::steady_clock::now();
    for (std::size_t Begin = 0; Begin < Count; Begin += kProgressStep) {
        const std::size_t End = std::min(Count, Begin + kProgressStep);
        for (std::size_t I = Begin; I < End; ++I) Step(I);
        if (Progress) Progress(End - Begin);
    }
    Row.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Row.Requests = Count;
}

// Once the counts are in.
void SetHitRatio(TResultRow& Row) {
    Row.HitRatio = Row.Requests > 0 ? static_cast<double>(Row.Hits) / static_cast<double>(Row.Requests) : 0.0;
}

// The idle entries of lru in release order, as a circular doubly linked list threaded through two
// arrays indexed by name; index Count is the list's head. No allocation once built.
class TLruList {
public:
    explicit TLruList(std::size_t Count)
        : FHead(PlatformCast<std::uint32_t>(Count)), FPrev(Count + 1, FHead), FNext(Count + 1, FHead) {}
    [[nodiscard]] bool Empty() const noexcept { return FNext[FHead] == FHead; }
    [[nodiscard]] std::uint32_t Oldest() const noexcept { return FNext[FHead]; }
    void PushNewest(std::uint32_t X) noexcept {
        const std::uint32_t Last = FPrev[FHead];
        FPrev[X] = Last;
        FNext[X] = FHead;
        FNext[Last] = X;
        FPrev[FHead] = X;
    }
    void Unlink(std::uint32_t X) noexcept {
        FNext[FPrev[X]] = FNext[X];
        FPrev[FNext[X]] = FPrev[X];
    }

private:
    std::uint32_t FHead;
    std::vector<std::uint32_t> FPrev;
    std::vector<std::uint32_t> FNext;
};

}  // namespace

std::string_view PolicyName(TPolicy Policy) noexcept {
    switch (Policy) {
    case TPolicy::Cache:
        return "cache";
    case TPolicy::Lru:
        return "lru";
    case TPolicy::Opt:
        return "opt";
    }
    return "?";
}

std::vector<TPolicy> ParsePolicies(std::string_view Text) {
    std::vector<TPolicy> Policies;
    std::string_view Rest = Text;
    for (;;) {
        const std::size_t Comma = Rest.find(',');
        const std::string_view Item = Rest.substr(0, Comma);
        const auto Known =
            std::find_if(kAllPolicies.begin(), kAllPolicies.end(), [Item](TPolicy P) { return PolicyName(P) == Item; });
        if (Known == kAllPolicies.end()) {
            throw TStudyInputError(Item.empty()
                                       ? "empty policy in \"" + std::string(Text) + "\""
                                       : "unknown policy \"" + std::string(Item) + "\": expected cache, lru or opt");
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
    for (std::size_t I = Requests.size(); I-- > 0;) {
        Next[I] = Later[Requests[I]];
        Later[Requests[I]] = PlatformCast<std::uint32_t>(I);
    }
    return Next;
}

TResultRow ReplayCache(const TWorkload& Workload, std::int32_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Cache;
    Row.Limit = Limit;
    TSizeCache Cache;
    Cache.SetMaxSize(Limit);
    Cache.ResetStats();
    const std::string* const Names = Workload.Names.data();
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        Cache.Release(Cache.Acquire(nullptr, Sizes[X], Names[X]));
    });
    const TCacheStats& Stats = Cache.Stats();
    Row.Hits = Stats.Hits;
    Row.Misses = Stats.Misses;
    Row.LoadedBytes = Stats.AddedBytes;
    Row.Evictions = Stats.Evicted;
    Row.Expired = Stats.Expired + Stats.CapExpired;
    Row.Capped = Stats.Capped;
    SetHitRatio(Row);
    return Row;
}

TResultRow ReplayLru(const TWorkload& Workload, std::int32_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Lru;
    Row.Limit = Limit;
    const std::size_t Count = Workload.Names.size();
    TLruList Idle(Count);
    std::vector<bool> Resident(Count);
    std::int64_t Used = 0;  // bytes of the idle entries
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        // Acquire: a resident entry is idle (one request at a time) and goes into use.
        if (Resident[X]) {
            ++Row.Hits;
            Idle.Unlink(X);
            Used -= Sizes[X];
        } else {
            ++Row.Misses;
            Row.LoadedBytes += Sizes[X];
            Resident[X] = true;
        }
        // Release: the entry is the newest idle one; then evict the oldest while over the limit.
        Idle.PushNewest(X);
        Used += Sizes[X];
        while (Used > Limit) {
            const std::uint32_t Victim = Idle.Oldest();
            Idle.Unlink(Victim);
            Resident[Victim] = false;
            Used -= Sizes[Victim];
            ++Row.Evictions;
        }
    });
    SetHitRatio(Row);
    return Row;
}

TResultRow ReplayOpt(const TWorkload& Workload, std::span<const std::uint32_t> NextUse, std::int32_t Limit,
                     const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Opt;
    Row.Limit = Limit;
    const std::size_t Count = Workload.Names.size();
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();

    // The idle entries in a max-heap by next use. An entry's item goes stale when the entry is
    // acquired again or evicted; stale items are dropped when they reach the top, and the heap is
    // rebuilt without them when they outnumber the live ones, so it stays within 2 x Count + Slack.
    struct TItem {
        std::uint32_t Next;
        std::uint32_t Name;
    };
    const auto Before = [Sizes](const TItem& A, const TItem& B) {  // true when B is evicted first
        if (A.Next != B.Next) return A.Next < B.Next;
        return Sizes[A.Name] < Sizes[B.Name] || (Sizes[A.Name] == Sizes[B.Name] && A.Name < B.Name);
    };
    constexpr std::size_t Slack = 1024;
    std::vector<TItem> Heap;
    Heap.reserve(2 * Count + Slack + 1);
    std::vector<bool> Resident(Count);
    std::vector<std::uint32_t> PendingNext(Count, kNever);  // a resident idle entry's live item key
    std::size_t ResidentCount = 0;
    std::int64_t Used = 0;
    const auto Live = [&](const TItem& Item) { return Resident[Item.Name] && PendingNext[Item.Name] == Item.Next; };

    Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Resident[X]) {
            ++Row.Hits;
            Used -= Sizes[X];  // in use now; its heap item is stale once PendingNext changes below
        } else {
            ++Row.Misses;
            Row.LoadedBytes += Sizes[X];
            Resident[X] = true;
            ++ResidentCount;
        }
        // Release. Next uses of one name grow from request to request, so (Next, Name) names one
        // push of one entry and the old item of X can never match again.
        PendingNext[X] = NextUse[I];
        if (Heap.size() > 2 * ResidentCount + Slack) {
            std::erase_if(Heap, [&](const TItem& Item) { return !Live(Item); });
            std::make_heap(Heap.begin(), Heap.end(), Before);
        }
        Heap.push_back({NextUse[I], X});
        std::push_heap(Heap.begin(), Heap.end(), Before);
        Used += Sizes[X];
        while (Used > Limit) {
            std::pop_heap(Heap.begin(), Heap.end(), Before);
            const TItem Top = Heap.back();
            Heap.pop_back();
            if (!Live(Top)) continue;
            Resident[Top.Name] = false;
            --ResidentCount;
            Used -= Sizes[Top.Name];
            ++Row.Evictions;
        }
    });
    SetHitRatio(Row);
    return Row;
}

TResultRow Replay(TPolicy Policy, const TWorkload& Workload, std::span<const std::uint32_t> NextUse, std::int32_t Limit,
                  const TReplayProgress& Progress) {
    switch (Policy) {
    case TPolicy::Cache:
        return ReplayCache(Workload, Limit, Progress);
    case TPolicy::Lru:
        return ReplayLru(Workload, Limit, Progress);
    case TPolicy::Opt:
        return ReplayOpt(Workload, NextUse, Limit, Progress);
    }
    return {};
}

}  // namespace bcd::study
