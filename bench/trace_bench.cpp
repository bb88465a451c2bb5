// How fast the cache study gets its requests: reading traces and generating workloads.
//
// - ReadText/threads:N: a text trace of 16 000 000 lines "imgNNNNNNN.bmp SIZE" over 1 000 000
//   names drawn uniformly (320 MB, written once to a temporary file), read on N threads (0: one
//   per core, as bitmap-cache-bench does).
// - ReadOracleGeneral/zstd:Z: the same requests as libCacheSim oracleGeneral records (384 MB),
//   plain (Z = 0) or zstd-compressed (Z = 1).
// - Generate/<pattern>/threads:N: 16 000 000 requests over 1 000 000 generated names.
//
// items_per_second is lines, records or requests per second of wall time.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/study/Trace.h"
#include "tools/study/Workload.h"

namespace bcd::study {
namespace {

constexpr std::uint64_t kLines = 16'000'000;
constexpr std::uint64_t kNames = 1'000'000;

// The trace files, made on first use and removed when the process ends.
class TTraceFiles {
public:
    TTraceFiles() : FDir(std::filesystem::temp_directory_path() / ("trace_bench." + std::to_string(::getpid()))) {
        std::filesystem::create_directories(FDir);
        std::uint64_t X = 1;
        std::string Text;
        std::vector<std::uint8_t> Records;
        Records.reserve(kLines * 24);
        for (std::uint64_t I = 0; I < kLines; ++I) {
            X = X * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::uint64_t Name = (X >> 33) % kNames;
            const std::uint64_t Size = 1000 + Name % 5000;
            char Line[32];
            const int N = std::snprintf(Line, sizeof Line, "img%07llu.bmp %llu\n",
                                        static_cast<unsigned long long>(Name), static_cast<unsigned long long>(Size));
            Text.append(Line, static_cast<std::size_t>(N));
            const auto Put = [&](std::uint64_t V, int Bytes) {
                for (int B = 0; B < Bytes; ++B) Records.push_back(static_cast<std::uint8_t>(V >> (8 * B)));
            };
            Put(I, 4);
            Put(Name, 8);
            Put(Size, 4);
            Put(~0ULL, 8);
        }
        std::ofstream(Text_()) << Text;
        std::ofstream(Binary(), std::ios::binary)
            .write(reinterpret_cast<const char*>(Records.data()), static_cast<std::streamsize>(Records.size()));
        std::vector<char> Packed(ZSTD_compressBound(Records.size()));
        Packed.resize(ZSTD_compress(Packed.data(), Packed.size(), Records.data(), Records.size(), 3));
        std::ofstream(Compressed(), std::ios::binary).write(Packed.data(), static_cast<std::streamsize>(Packed.size()));
    }
    ~TTraceFiles() {
        std::error_code Ignored;
        std::filesystem::remove_all(FDir, Ignored);
    }
    TTraceFiles(const TTraceFiles&) = delete;
    TTraceFiles& operator=(const TTraceFiles&) = delete;

    [[nodiscard]] std::string Text_() const { return (FDir / "trace.txt").string(); }
    [[nodiscard]] std::string Binary() const { return (FDir / "trace.oracleGeneral.bin").string(); }
    [[nodiscard]] std::string Compressed() const { return (FDir / "trace.oracleGeneral.bin.zst").string(); }

private:
    std::filesystem::path FDir;
};

const TTraceFiles& Files() {
    static const TTraceFiles F;
    return F;
}

void ReadText(benchmark::State& State) {
    TTraceOptions Options;
    Options.Threads = static_cast<unsigned>(State.range(0));
    const std::string File = Files().Text_();
    for (auto _ : State) {
        const TWorkload W = ReadTrace(File, Options);
        benchmark::DoNotOptimize(W.Requests.data());
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK(ReadText)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ReadOracleGeneral(benchmark::State& State) {
    const std::string File = State.range(0) != 0 ? Files().Compressed() : Files().Binary();
    for (auto _ : State) {
        const TWorkload W = ReadTrace(File, TTraceOptions{});
        benchmark::DoNotOptimize(W.Requests.data());
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK(ReadOracleGeneral)->ArgName("zstd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Generate(benchmark::State& State, const char* Pattern) {
    TGeneratorOptions O;
    O.Pattern = ParsePattern(Pattern);
    O.NameCount = kNames;
    O.Requests = kLines;
    O.Size = TSizeRange{1000, 6000};
    O.Seed = 1;
    O.Threads = static_cast<unsigned>(State.range(0));
    for (auto _ : State) {
        const TWorkload W = GenerateWorkload(O);
        benchmark::DoNotOptimize(W.Requests.data());
    }
    State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK_CAPTURE(Generate, uniform, "uniform")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Generate, zipf, "zipf:0.9")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bcd::study
