// Replay rates of the cache study's policies, a whole sweep, and opt's bound on a large workload.
//
// - Replay/<policy>/window: the window's cache read, four names (the sizes of the four sample
//   bitmaps at 32 bits per pixel) drawn uniformly, at the window's limit of 32M (all four stay)
//   and at 16M (two fit, so misses evict).
// - Replay/<policy>/zipf: 1 000 000 requests, zipf:0.8 over 1000 names of 64K..1M, at limits of
//   a quarter, a half and all of the working set.
// - Replay/<policy>/zipf0.9x100k: 1 000 000 requests, zipf:0.9 over 100 000 names of 100K..2M
//   (a working set far above the largest limit), at limits of 0, 64M, 1G and the largest.
// - Sweep/zipf: the default sweep of that workload (17 limits x cache, lru, belady, opt) on the threads given,
//   with the limits from the working set up sharing one replay (every_limit:0, the default) or
//   each replayed (every_limit:1).
//
// - Opt/10M: opt alone on 10 000 000 requests, zipf:0.8 over 1 000 000 names of 1K..1M, at 16
//   limits from ws/16 to ws, on the threads given: the bound's whole cost, its set-up included.
//
// items_per_second is requests replayed per second; allocs/request counts operator new calls.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "tools/study/Lru.h"
#include "tools/study/OptBound.h"
#include "tools/study/Policies.h"
#include "tools/study/Sweep.h"
#include "tools/study/Workload.h"

namespace bcd::study {
namespace {

constexpr std::uint64_t kRequests = 1000000;

const TWorkload& WindowWorkload() {
    static const TWorkload W = [] {
        TGeneratorOptions O;
        O.Pattern = ParsePattern("uniform");
        O.NameCount = 4;
        O.Requests = kRequests;
        O.Size = TSizeRange{0, 0};
        O.Seed = 1;
        TWorkload Result = GenerateWorkload(O);
        Result.Names = {"sample0.bmp", "sample1.bmp", "sample2.bmp", "sample3.bmp"};
        Result.Sizes = {1920 * 1080 * 4, 1600 * 1200 * 4, 1240 * 1754 * 4, 1440 * 960 * 4};
        return Result;
    }();
    return W;
}

const TWorkload& ZipfWorkload() {
    static const TWorkload W = [] {
        TGeneratorOptions O;
        O.Pattern = ParsePattern("zipf:0.8");
        O.NameCount = 1000;
        O.Requests = kRequests;
        O.Size = TSizeRange{64 << 10, 1 << 20};
        O.Seed = 1;
        return GenerateWorkload(O);
    }();
    return W;
}

const TWorkload& WideZipfWorkload() {
    static const TWorkload W = [] {
        TGeneratorOptions O;
        O.Pattern = ParsePattern("zipf:0.9");
        O.NameCount = 100000;
        O.Requests = kRequests;
        O.Size = TSizeRange{100 << 10, 2 << 20};
        O.Seed = 1;
        return GenerateWorkload(O);
    }();
    return W;
}

const std::vector<std::uint32_t>& NextUseOf(const TWorkload& W) {
    static const std::vector<std::uint32_t> Window = NextUses(WindowWorkload());
    static const std::vector<std::uint32_t> Zipf = NextUses(ZipfWorkload());
    static const std::vector<std::uint32_t> WideZipf = NextUses(WideZipfWorkload());
    return &W == &WindowWorkload() ? Window : &W == &ZipfWorkload() ? Zipf : WideZipf;
}

void BM_Replay(benchmark::State& State, TPolicy Policy, const TWorkload& (*Workload)(), double LimitOfWorkingSet,
               std::int64_t FixedLimit) {
    const TWorkload& W = Workload();
    const auto& Next = NextUseOf(W);
    // opt's intervals are sorted, and lru's previous requests found, once per workload, as a sweep
    // does, outside the timing (Prepare/lru times lru's).
    const std::optional<TOptBound> Bound =
        Policy == TPolicy::Opt ? std::optional<TOptBound>(std::in_place, W, Next) : std::nullopt;
    const std::optional<TLruReplay> Lru =
        Policy == TPolicy::Lru ? std::optional<TLruReplay>(std::in_place, W, Next) : std::nullopt;
    const std::int64_t Limit =
        FixedLimit >= 0
            ? FixedLimit
            : static_cast<std::int64_t>(LimitOfWorkingSet * static_cast<double>(Summarize(W).WorkingSetBytes));
    double HitRatio = 0;
    const std::uint64_t Before = bench::Allocations();
    for (auto _ : State) {
        const TResultRow Row = Bound ? Bound->Replay(Limit) : Lru ? Lru->Replay(Limit) : Replay(Policy, W, Next, Limit);
        HitRatio = Row.HitRatio;  // Replay lives in another translation unit: nothing to keep alive
    }
    const auto Requests = static_cast<double>(State.iterations()) * static_cast<double>(W.Requests.size());
    State.SetItemsProcessed(static_cast<std::int64_t>(Requests));
    State.counters["allocs/request"] = static_cast<double>(bench::Allocations() - Before) / Requests;
    State.counters["hit_ratio"] = HitRatio;
    State.counters["limit"] = static_cast<double>(Limit);
}

// What a sweep does once for all of lru's limits: the previous request of each request's name and
// (mixed sizes) each request's size; the next uses are shared with belady and opt, and made apart.
void BM_LruPrepare(benchmark::State& State, const TWorkload& (*Workload)()) {
    const TWorkload& W = Workload();
    const auto& Next = NextUseOf(W);
    for (auto _ : State) {
        const TLruReplay Lru(W, Next);
        benchmark::DoNotOptimize(&Lru);
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(W.Requests.size()));
}

void RegisterReplays() {
    benchmark::RegisterBenchmark("Prepare/lru/window", BM_LruPrepare, &WindowWorkload)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Prepare/lru/zipf", BM_LruPrepare, &ZipfWorkload)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Prepare/lru/zipf0.9x100k", BM_LruPrepare, &WideZipfWorkload)
        ->Unit(benchmark::kMillisecond);
    for (const TPolicy P : kAllPolicies) {
        const std::string Name = "Replay/" + std::string(PolicyName(P));
        benchmark::RegisterBenchmark((Name + "/window/32M").c_str(), BM_Replay, P, &WindowWorkload, 0.0, 32 << 20)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((Name + "/window/16M").c_str(), BM_Replay, P, &WindowWorkload, 0.0, 16 << 20)
            ->Unit(benchmark::kMillisecond);
        for (const double Share : {0.25, 0.5, 1.0}) {
            const std::string Label = Name + "/zipf/ws*" + std::to_string(Share).substr(0, 4);
            benchmark::RegisterBenchmark(Label.c_str(), BM_Replay, P, &ZipfWorkload, Share, -1)
                ->Unit(benchmark::kMillisecond);
        }
        for (const auto& [Label, Limit] : {std::pair{"0", 0}, std::pair{"64M", 64 << 20}, std::pair{"1G", 1 << 30},
                                           std::pair{"2G", static_cast<int>(kMaxBytes)}}) {
            benchmark::RegisterBenchmark((Name + "/zipf0.9x100k/" + Label).c_str(), BM_Replay, P, &WideZipfWorkload,
                                         0.0, Limit)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const TWorkload& LargeWorkload() {
    static const TWorkload W = [] {
        TGeneratorOptions O;
        O.Pattern = ParsePattern("zipf:0.8");
        O.NameCount = 1000000;
        O.Requests = 10000000;
        O.Size = TSizeRange{1 << 10, 1 << 20};
        O.Seed = 1;
        return GenerateWorkload(O);
    }();
    return W;
}

void BM_OptLarge(benchmark::State& State) {
    const TWorkload& W = LargeWorkload();
    const std::int64_t WorkingSet = Summarize(W).WorkingSetBytes;
    TSweepOptions Options;
    Options.Policies = {TPolicy::Opt};
    for (std::int64_t I = 1; I <= 16; ++I) Options.Limits.push_back(WorkingSet * I / 16);
    Options.Threads = static_cast<unsigned>(State.range(0));
    double Half = 0;
    for (auto _ : State) {
        const TSweepResult R = RunSweep(W, Options);
        Half = R.Rows[7].HitRatio;  // RunSweep lives in another translation unit: nothing to keep alive
    }
    State.counters["hit_ratio_at_ws/2"] = Half;
}

// A simple policy's whole sweep of that workload on one core, 16 limits from a sixteenth of the
// working set to all of it: what lru does once for all its limits (the next uses, its previous
// requests) included. items_per_second counts each request once per limit.
void BM_SimpleLarge(benchmark::State& State, TPolicy Policy) {
    const TWorkload& W = LargeWorkload();
    const std::int64_t WorkingSet = Summarize(W).WorkingSetBytes;
    TSweepOptions Options;
    Options.Policies = {Policy};
    for (std::int64_t I = 1; I <= 16; ++I) Options.Limits.push_back(WorkingSet * I / 16);
    Options.Threads = 1;
    Options.ReplayEveryLimit = true;
    double Half = 0;
    for (auto _ : State) {
        const TSweepResult R = RunSweep(W, Options);
        Half = R.Rows[7].HitRatio;
    }
    State.SetItemsProcessed(State.iterations() * 16 * static_cast<std::int64_t>(W.Requests.size()));
    State.counters["hit_ratio_at_ws/2"] = Half;
}

void BM_Sweep(benchmark::State& State) {
    TSweepOptions Options;
    Options.Threads = static_cast<unsigned>(State.range(0));
    Options.ReplayEveryLimit = State.range(1) != 0;
    std::size_t Rows = 0;
    for (auto _ : State) {
        const TSweepResult R = RunSweep(ZipfWorkload(), Options);
        Rows = R.Rows.size();
        benchmark::DoNotOptimize(Rows);
    }
    State.counters["rows"] = static_cast<double>(Rows);
}

const bool Registered = [] {
    RegisterReplays();
    benchmark::RegisterBenchmark("Sweep/zipf", BM_Sweep)
        ->ArgNames({"threads", "every_limit"})
        ->ArgsProduct({{1, 2}, {0, 1}})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    for (const TPolicy P : {TPolicy::Lru, TPolicy::Fifo, TPolicy::Sieve}) {
        benchmark::RegisterBenchmark(("Limits16/10M/" + std::string(PolicyName(P))).c_str(), BM_SimpleLarge, P)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("Opt/10M", BM_OptLarge)
        ->ArgNames({"threads"})
        ->Arg(2)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace
}  // namespace bcd::study
