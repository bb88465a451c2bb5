// Costs of the object cache on its hot paths: a hit with its release, and one compaction.
//
// Heap allocations are counted by AllocationCounter.cpp, which replaces the global operator new.

#include <benchmark/benchmark.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "cache/uCache.h"

namespace bcd {
namespace {

class TPayload : public TObject {};

// A cache of empty payloads, each charged 1000 bytes, with access to the entries so that a
// benchmark can stage a compaction's starting state directly.
class TBenchCache : public TCache {
public:
    std::vector<std::unique_ptr<TCacheListObject>>& Items() { return FItems; }

protected:
    std::unique_ptr<TObject> LoadObject(TStream*, std::int32_t, const std::string&) override {
        return std::make_unique<TPayload>();
    }
    std::int32_t GetObjectSize(const TObject&) const override { return 1000; }
};

std::vector<std::string> SampleNames(int N) {
    std::vector<std::string> Names;
    for (int I = 0; I < N; ++I) Names.push_back("sample" + std::to_string(I) + ".bmp");
    return Names;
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
    State.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(bcd::bench::Allocations() - Before), benchmark::Counter::kAvgIterations);
    State.SetComplexityN(static_cast<std::int64_t>(Names.size()));
}

// N idle entries between uses, as in the program: the names are drawn in turn, so every entry is
// hit again long before it could expire.
void BM_HitRelease_Idle(benchmark::State& State) {
    TBenchCache Cache;
    Cache.SetMaxSize(std::numeric_limits<std::int32_t>::max());
    const auto Names = SampleNames(static_cast<int>(State.range(0)));
    for (const auto& Name : Names) Cache.Release(Cache.Acquire(nullptr, 0, Name));
    TimeHitRelease(State, Cache, Names);
}
BENCHMARK(BM_HitRelease_Idle)->Arg(4)->Arg(64)->Arg(512)->Complexity(benchmark::oN);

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
    ->Complexity(benchmark::oN);

// Stages N entries: a quarter in use, the rest idle with lives falling along the list, every
// sixteenth idle one at Life 1 so that it expires in this compaction, and a limit that forces
// some evictions. Sorted: the list is in Life order already (the steady state, since ageing
// keeps the order); otherwise the entries in use stand at the end, as fresh insertions do.
void Stage(TBenchCache& Cache, int N, bool Sorted) {
    auto& Items = Cache.Items();
    Cache.FreeAll();
    const int InUse = N / 4;
    auto Make = [](std::int32_t Life, std::int32_t RefCount, int I) {
        auto E = std::make_unique<TCacheListObject>();
        E->Key = "sample" + std::to_string(I) + ".bmp";
        E->Hash = TCache::CalcHash(E->Key);
        E->Size = 1000;
        E->Data = std::make_unique<TPayload>();
        E->RefCount = RefCount;
        E->Hits = 1;
        E->Life = Life;
        return E;
    };
    if (Sorted) {
        for (int I = 0; I < InUse; ++I) Items.push_back(Make(TCache::FreshLife, 1, I));
    }
    for (int I = InUse; I < N; ++I) {
        const int Idle = I - InUse;
        const std::int32_t Life = 4095 - Idle * 4000 / N;
        Items.push_back(Make(Idle % 16 == 15 ? 1 : Life, 0, I));
    }
    if (!Sorted) {
        for (int I = 0; I < InUse; ++I) Items.push_back(Make(TCache::FreshLife, 1, I));
    }
}

void CompactBench(benchmark::State& State, bool Sorted) {
    const int N = static_cast<int>(State.range(0));
    TBenchCache Cache;
    for (auto _ : State) {
        Stage(Cache, N, Sorted);
        // Idle bytes are 3/4 N x 1000 minus the expired; the limit leaves about 100 to evict.
        const auto Limit =
            static_cast<std::int64_t>(N) * 3 / 4 * 1000 - static_cast<std::int64_t>(N) / 16 * 1000 - 100'000;
        const auto Start = std::chrono::steady_clock::now();
        // SetMaxSize is a compaction with the limit set first.
        Cache.SetMaxSize(static_cast<std::int32_t>(std::max<std::int64_t>(Limit, 0)));
        const auto Stop = std::chrono::steady_clock::now();
        State.SetIterationTime(std::chrono::duration<double>(Stop - Start).count());
    }
    State.SetComplexityN(N);
}

void BM_Compact_Sorted(benchmark::State& State) { CompactBench(State, true); }
void BM_Compact_Unsorted(benchmark::State& State) { CompactBench(State, false); }
BENCHMARK(BM_Compact_Sorted)->Arg(512)->Arg(4096)->Arg(32768)->UseManualTime()->Complexity(benchmark::oN);
BENCHMARK(BM_Compact_Unsorted)->Arg(512)->Arg(4096)->Arg(32768)->UseManualTime()->Complexity(benchmark::oNLogN);

}  // namespace
}  // namespace bcd
