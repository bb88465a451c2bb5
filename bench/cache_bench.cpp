// Costs of the object cache on its hot paths, at entry counts from 4 to 65536: a hit with its
// release, a miss with its insertion, and compactions that remove nothing or a fixed number of
// entries. A plain LRU of std::unordered_map and std::list does the same hit and release beside
// it, as the yardstick.
//
// Heap allocations are counted by AllocationCounter.cpp, which replaces the global operator new.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AllocationCounter.h"
#include "cache/uCache.h"
#include "platform/Strings.h"

namespace bcd {
namespace {

constexpr std::int32_t NoLimit = std::numeric_limits<std::int32_t>::max();

class TPayload : public TObject {};

// A cache of empty payloads, each charged 1000 bytes.
class TBenchCache : public TCache {
public:
    explicit TBenchCache(const TCacheSettings& Settings = {}) : TCache(Settings) {}

protected:
    std::unique_ptr<TObject> LoadObject(TStream*, std::int32_t, const std::string&) override {
        return std::make_unique<TPayload>();
    }
    std::int32_t GetObjectSize(const TObject&) const override { return 1000; }
};

std::vector<std::string> SampleNames(int N, const std::string& Stem = "sample") {
    std::vector<std::string> Names;
    Names.reserve(static_cast<std::size_t>(N));
    for (int I = 0; I < N; ++I) Names.push_back(Stem + std::to_string(I) + ".bmp");
    return Names;
}

void CountAllocations(benchmark::State& State, std::uint64_t Before) {
    State.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(bcd::bench::Allocations() - Before), benchmark::Counter::kAvgIterations);
}

// Times Acquire hit + Release of the names in turn and counts the heap allocations it makes.
void TimeHitRelease(benchmark::State& State, TBenchCache& Cache, const std::vector<std::string>& Names) {
    std::size_t Next = 0;
    const std::uint64_t Before = bcd::bench::Allocations();
    for (auto _ : State) {
        TObject* Obj = Cache.Acquire(nullptr, 0, Names[Next]);
        benchmark::DoNotOptimize(Obj);
        Cache.Release(Obj);
        Next = Next + 1 == Names.size() ? 0 : Next + 1;
    }
    CountAllocations(State, Before);
    State.SetComplexityN(static_cast<std::int64_t>(Names.size()));
}

// N idle entries between uses, as in the program: the names are drawn in turn, so every entry is
// hit again long before it could expire.
void BM_HitRelease_Idle(benchmark::State& State) {
    TBenchCache Cache;
    Cache.SetMaxSize(NoLimit);
    const auto Names = SampleNames(static_cast<int>(State.range(0)));
    for (const auto& Name : Names) Cache.Release(Cache.Acquire(nullptr, 0, Name));
    TimeHitRelease(State, Cache, Names);
}
BENCHMARK(BM_HitRelease_Idle)->Arg(4)->Arg(64)->Arg(512)->Complexity(benchmark::o1);

// The same with every entry also held by another user, so the entry count stays put at any size
// (idle entries past 512 would be marked and expire).
void BM_HitRelease_Held(benchmark::State& State) {
    TBenchCache Cache;
    const auto Names = SampleNames(static_cast<int>(State.range(0)));
    for (const auto& Name : Names) Cache.Acquire(nullptr, 0, Name);
    TimeHitRelease(State, Cache, Names);
}
BENCHMARK(BM_HitRelease_Held)
    ->Arg(4)
    ->Arg(64)
    ->Arg(256)
    ->Arg(511)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Complexity(benchmark::o1);

// The same by keys made once (TCacheKey): the hit without lower-casing and hashing the name.
void BM_HitRelease_HeldByKey(benchmark::State& State) {
    TBenchCache Cache;
    const auto Names = SampleNames(static_cast<int>(State.range(0)));
    std::vector<TCacheKey> Keys;
    Keys.reserve(Names.size());
    for (const auto& Name : Names) {
        Keys.push_back(Cache.MakeCacheKey(Name));
        Cache.Acquire(nullptr, 0, Keys.back());
    }
    std::size_t Next = 0;
    const std::uint64_t Before = bcd::bench::Allocations();
    for (auto _ : State) {
        TObject* Obj = Cache.Acquire(nullptr, 0, Keys[Next]);
        benchmark::DoNotOptimize(Obj);
        Cache.Release(Obj);
        Next = Next + 1 == Keys.size() ? 0 : Next + 1;
    }
    CountAllocations(State, Before);
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_HitRelease_HeldByKey)->Arg(4)->Arg(512)->Arg(4096)->Arg(65536)->Complexity(benchmark::o1);

// The yardstick: a plain LRU, one hash map from name to a node of one list. A hit finds the node
// and moves it to the front; the release hands back the node it got (no second lookup), so this
// is the least work a name-keyed, reference-counted cache can do per use.
class TPlainLru {
public:
    struct TNode {
        std::string Key;
        std::unique_ptr<TPayload> Data;
        std::int32_t RefCount = 0;
    };
    using TList = std::list<TNode>;

    TList::iterator Acquire(const std::string& Name) {
        const auto Found = FIndex.find(Name);
        if (Found != FIndex.end()) {
            FList.splice(FList.begin(), FList, Found->second);
            ++Found->second->RefCount;
            return Found->second;
        }
        FList.push_front({Name, std::make_unique<TPayload>(), 1});
        FIndex.emplace(Name, FList.begin());
        return FList.begin();
    }
    static void Release(TList::iterator Node) { --Node->RefCount; }

private:
    TList FList;
    std::unordered_map<std::string, TList::iterator> FIndex;
};

// Lower: the yardstick looks names up by the key the cache makes of them (AnsiLowerCase), as a
// cache whose names ignore letter case has to.
void PlainLruHitRelease(benchmark::State& State, bool Lower) {
    TPlainLru Lru;
    const auto Names = SampleNames(static_cast<int>(State.range(0)));
    for (const auto& Name : Names) Lru.Acquire(Name);
    std::size_t Next = 0;
    const std::uint64_t Before = bcd::bench::Allocations();
    for (auto _ : State) {
        const auto Node = Lower ? Lru.Acquire(AnsiLowerCase(Names[Next])) : Lru.Acquire(Names[Next]);
        benchmark::DoNotOptimize(Node->Data.get());
        TPlainLru::Release(Node);
        Next = Next + 1 == Names.size() ? 0 : Next + 1;
    }
    CountAllocations(State, Before);
    State.SetComplexityN(static_cast<std::int64_t>(Names.size()));
}
void BM_PlainLru_HitRelease(benchmark::State& State) { PlainLruHitRelease(State, false); }
void BM_PlainLruLowerCase_HitRelease(benchmark::State& State) { PlainLruHitRelease(State, true); }
BENCHMARK(BM_PlainLruLowerCase_HitRelease)->Arg(4)->Arg(512)->Arg(4096)->Arg(65536)->Complexity(benchmark::o1);
BENCHMARK(BM_PlainLru_HitRelease)
    ->Arg(4)
    ->Arg(64)
    ->Arg(256)
    ->Arg(511)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65536)
    ->Complexity(benchmark::o1);

// A miss with N entries held: the loader's payload, the insertion and its compaction, then the
// release, whose compaction evicts the new entry at once (the limit is 0), so N stays put.
void BM_MissInsert(benchmark::State& State) {
    TBenchCache Cache;
    const auto Held = SampleNames(static_cast<int>(State.range(0)));
    for (const auto& Name : Held) Cache.Acquire(nullptr, 0, Name);
    const auto Fresh = SampleNames(1024, "fresh");
    std::size_t Next = 0;
    const std::uint64_t Before = bcd::bench::Allocations();
    for (auto _ : State) {
        TObject* Obj = Cache.Acquire(nullptr, 0, Fresh[Next]);
        benchmark::DoNotOptimize(Obj);
        Cache.Release(Obj);
        Next = Next + 1 == Fresh.size() ? 0 : Next + 1;
    }
    CountAllocations(State, Before);
    State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_MissInsert)->Arg(4)->Arg(512)->Arg(4096)->Arg(65536)->Complexity(benchmark::o1);

// N entries, a quarter of them held and the rest idle, with a life and a threshold that let none
// of them go and no limit: a compaction ages them all and removes nothing. Forced, it also sorts.
void CompactNothing(benchmark::State& State, bool Force) {
    const int N = static_cast<int>(State.range(0));
    TBenchCache Cache({.Life = NoLimit, .Threshold = NoLimit});
    Cache.SetMaxSize(NoLimit);
    const auto Names = SampleNames(N);
    for (int I = 0; I < N; ++I) {
        TObject* Obj = Cache.Acquire(nullptr, 0, Names[static_cast<std::size_t>(I)]);
        if (I % 4 != 0) Cache.Release(Obj);
    }
    const std::uint64_t Before = bcd::bench::Allocations();
    for (auto _ : State) {
        Cache.Compact(Force);
    }
    CountAllocations(State, Before);
    if (Cache.Count() != N) State.SkipWithError("a compaction removed entries");
    State.SetComplexityN(N);
}
void BM_Compact_Nothing(benchmark::State& State) { CompactNothing(State, false); }
void BM_Compact_NothingForced(benchmark::State& State) { CompactNothing(State, true); }
BENCHMARK(BM_Compact_Nothing)->Arg(512)->Arg(4096)->Arg(32768)->Arg(65536)->Complexity(benchmark::o1);
BENCHMARK(BM_Compact_NothingForced)->Arg(512)->Arg(4096)->Arg(32768)->Arg(65536)->Complexity(benchmark::o1);

// The default settings with N held entries: from 512 on, every compaction sorts and applies the
// count cap, which finds nothing idle to mark.
void BM_Compact_HeldPastThreshold(benchmark::State& State) {
    const int N = static_cast<int>(State.range(0));
    TBenchCache Cache;
    for (const auto& Name : SampleNames(N)) Cache.Acquire(nullptr, 0, Name);
    for (auto _ : State) {
        Cache.Compact(false);
    }
    State.SetComplexityN(N);
}
BENCHMARK(BM_Compact_HeldPastThreshold)->Arg(512)->Arg(4096)->Arg(65536)->Complexity(benchmark::o1);

// One compaction (SetMaxSize) that evicts 100 of N idle entries. Before each, 100 new idle entries
// replace those the last one evicted (not timed), so every compaction starts from N.
void BM_Compact_Evict100(benchmark::State& State) {
    const int N = static_cast<int>(State.range(0));
    TBenchCache Cache({.Life = NoLimit, .Threshold = NoLimit});
    Cache.SetMaxSize(NoLimit);
    for (const auto& Name : SampleNames(N)) Cache.Release(Cache.Acquire(nullptr, 0, Name));
    const std::int32_t Limit = N * 1000;
    int Added = 0;
    for (auto _ : State) {
        for (int I = 0; I < 100; ++I) {
            Cache.Release(Cache.Acquire(nullptr, 0, "more" + std::to_string(Added++) + ".bmp"));
        }
        const auto Start = std::chrono::steady_clock::now();
        Cache.SetMaxSize(Limit);
        const auto Stop = std::chrono::steady_clock::now();
        State.SetIterationTime(std::chrono::duration<double>(Stop - Start).count());
        Cache.SetMaxSize(NoLimit);
    }
    if (Cache.Count() != N) State.SkipWithError("the compaction did not evict 100 entries");
    State.SetComplexityN(N);
}
BENCHMARK(BM_Compact_Evict100)->Arg(512)->Arg(4096)->Arg(32768)->UseManualTime()->Complexity(benchmark::o1);

}  // namespace
}  // namespace bcd
