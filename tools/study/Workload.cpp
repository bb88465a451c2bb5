#include "tools/study/Workload.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>
#include <unordered_set>

#include "platform/PlatformCast.h"
#include "platform/Utf8Path.h"
#include "tools/Printable.h"
#include "tools/study/BitmapDir.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

[[noreturn]] void Fail(const std::string& Message) { throw TStudyInputError(Message); }

// Each part of a generated workload draws from its own generator, seeded from the seed and the
// part's number through std::seed_seq (whose output the standard fixes).
enum class TStream : std::uint32_t { Sizes = 1, Requests = 2 };

std::mt19937 MakeGenerator(std::uint32_t Seed, TStream Stream) {
    std::seed_seq Seq{Seed, static_cast<std::uint32_t>(Stream)};
    return std::mt19937(Seq);
}

// A uniform integer in 0..Range-1 (1 <= Range <= 2^32): draws from the top, incomplete copy of
// the range in 2^32 are drawn again, so that no value is favoured.
std::uint64_t Below(std::mt19937& Gen, std::uint64_t Range) {
    constexpr std::uint64_t Span = std::uint64_t{1} << 32;
    const std::uint64_t Accept = Span - Span % Range;
    for (;;) {
        const std::uint64_t X = Gen();
        if (X < Accept) return X % Range;
    }
}

// A uniform double in [0, 1) with 53 random bits.
double Unit(std::mt19937& Gen) {
    const std::uint64_t High = Gen() >> 5;  // 27 bits
    const std::uint64_t Low = Gen() >> 6;   // 26 bits
    return static_cast<double>((High << 26) | Low) * 0x1p-53;
}

// Zipf's law over Count names by inversion: the cumulative weights of ranks 1..Count, searched
// for a uniform point below their total. A guide table (Chen and Asau's indexed search) gives,
// for each of Count equal slices of the total, the first rank whose cumulative weight passes the
// slice's start, so that a draw reads one or two entries instead of a binary search over
// megabytes; the rank found is the one that search would find.
class TZipfSampler {
public:
    TZipfSampler(std::uint64_t Count, double Exponent) {
        FCumulative.reserve(PlatformCast<std::size_t>(Count));
        double Sum = 0;
        for (std::uint64_t K = 1; K <= Count; ++K) {
            Sum += std::pow(static_cast<double>(K), -Exponent);
            FCumulative.push_back(Sum);
        }
        FScale = static_cast<double>(Count) / Sum;
        FGuide.resize(PlatformCast<std::size_t>(Count));
        std::size_t Rank = 0;
        for (std::size_t Slice = 0; Slice < Count; ++Slice) {
            const double Start = static_cast<double>(Slice) / FScale;
            while (Rank + 1 < Count && FCumulative[Rank] <= Start) ++Rank;
            FGuide[Slice] = PlatformCast<std::uint32_t>(Rank);
        }
    }
    std::uint32_t operator()(std::mt19937& Gen) const {
        const double Point = Unit(Gen) * FCumulative.back();
        const auto Slice = std::min(static_cast<std::size_t>(Point * FScale), FGuide.size() - 1);
        std::size_t Rank = FGuide[Slice];
        // The first rank whose cumulative weight exceeds Point (the top one if rounding leaves none);
        // the step back covers a slice start that rounding put a hair above Point.
        while (Rank > 0 && FCumulative[Rank - 1] > Point) --Rank;
        while (Rank + 1 < FCumulative.size() && FCumulative[Rank] <= Point) ++Rank;
        return PlatformCast<std::uint32_t>(Rank);
    }

private:
    std::vector<double> FCumulative;
    std::vector<std::uint32_t> FGuide;
    double FScale = 1;  // slices per unit of weight
};

// The requests are drawn in blocks of kBlockRequests, block B from its own generator (seeded from
// the seed, the request stream and B), so that the blocks can be drawn on all cores at once and
// the result does not depend on how many there are.
constexpr std::size_t kBlockRequests = std::size_t{1} << 18;

std::mt19937 BlockGenerator(std::uint32_t Seed, std::size_t Block) {
    std::seed_seq Seq{Seed, static_cast<std::uint32_t>(TStream::Requests), PlatformCast<std::uint32_t>(Block),
                      static_cast<std::uint32_t>(std::uint64_t{Block} >> 32)};
    return std::mt19937(Seq);
}

void GenerateRequests(const TGeneratorOptions& Options, TWorkload& Workload) {
    const std::uint64_t Count = Workload.Names.size();
    auto& Requests = Workload.Requests;
    Requests.resize(PlatformCast<std::size_t>(Options.Requests));
    std::optional<TZipfSampler> Zipf;
    if (Options.Pattern.Kind == TPattern::TKind::Zipf) Zipf.emplace(Count, Options.Pattern.Exponent);
    const auto DrawBlock = [&](std::size_t Block) {
        const std::size_t Begin = Block * kBlockRequests;
        const std::size_t End = std::min(Requests.size(), Begin + kBlockRequests);
        std::mt19937 Gen = BlockGenerator(Options.Seed, Block);
        switch (Options.Pattern.Kind) {
        case TPattern::TKind::Uniform:
            for (std::size_t I = Begin; I < End; ++I) Requests[I] = static_cast<std::uint32_t>(Below(Gen, Count));
            break;
        case TPattern::TKind::Zipf:
            for (std::size_t I = Begin; I < End; ++I) Requests[I] = (*Zipf)(Gen);
            break;
        case TPattern::TKind::Scan:
            for (std::size_t I = Begin; I < End; ++I) Requests[I] = static_cast<std::uint32_t>(I % Count);
            break;
        }
    };
    const std::size_t Blocks = (Requests.size() + kBlockRequests - 1) / kBlockRequests;
    const unsigned Threads = static_cast<unsigned>(std::min<std::size_t>(
        Options.Threads != 0 ? Options.Threads : std::max(1U, std::thread::hardware_concurrency()), Blocks));
    std::atomic<std::size_t> Next{0};
    const auto Work = [&] {
        for (std::size_t Block = Next++; Block < Blocks; Block = Next++) DrawBlock(Block);
    };
    std::vector<std::jthread> Workers;
    for (unsigned T = 1; T < Threads; ++T) Workers.emplace_back(Work);
    Work();
}

// The .bmp files of Dir, one per cache key: of two files whose names differ only in letter case
// the first in sorted order stands for both, as the cache would keep only one of them.
std::vector<std::string> DirectoryNames(const std::string& Dir) {
    const TSizeCache KeyRule;
    std::unordered_set<std::string> Keys;
    std::vector<std::string> Names;
    for (std::string& Name : ListBitmaps(Dir)) {
        if (Keys.insert(KeyRule.MakeKey(Name)).second) Names.push_back(std::move(Name));
    }
    if (Names.empty()) {
        Fail("no .bmp files in " + QuotedName(Dir));
    }
    if (Names.size() > kMaxNames) {
        Fail(QuotedName(Dir) + " holds more than " + std::to_string(kMaxNames) + " bitmaps");
    }
    return Names;
}

}  // namespace

TWorkloadSummary Summarize(const TWorkload& Workload) {
    TWorkloadSummary Summary;
    Summary.Requests = Workload.Requests.size();
    std::vector<bool> Seen(Workload.Names.size());
    for (const std::uint32_t R : Workload.Requests) {
        if (!Seen[R]) {
            Seen[R] = true;
            ++Summary.DistinctNames;
            Summary.WorkingSetBytes += Workload.Sizes[R];
        }
    }
    if (Summary.Requests > 0) {
        Summary.CompulsoryBound =
            1.0 - static_cast<double>(Summary.DistinctNames) / static_cast<double>(Summary.Requests);
    }
    return Summary;
}

TPattern ParsePattern(std::string_view Text) {
    if (Text == "uniform") return {TPattern::TKind::Uniform, 0};
    if (Text == "scan") return {TPattern::TKind::Scan, 0};
    constexpr std::string_view ZipfPrefix = "zipf:";
    if (Text == "zipf") {
        Fail("pattern \"zipf\" needs an exponent: zipf:S, e.g. zipf:0.8");
    }
    if (Text.substr(0, ZipfPrefix.size()) == ZipfPrefix) {
        const std::string_view Number = Text.substr(ZipfPrefix.size());
        double S = 0;
        const auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), S);
        if (Number.empty() || Error != std::errc() || End != Number.data() + Number.size() || !std::isfinite(S) ||
            S <= 0) {
            Fail("bad zipf exponent " + QuotedName(Number) + " in " + QuotedName(Text) + ": expected a number above 0");
        }
        return {TPattern::TKind::Zipf, S};
    }
    Fail("unknown pattern " + QuotedName(Text) + ": expected uniform, zipf:S or scan");
}

std::string GeneratedName(std::uint64_t I, std::uint64_t Count) {
    std::string Digits = std::to_string(I);
    const std::size_t Width = std::max<std::size_t>(4, std::to_string(Count > 0 ? Count - 1 : 0).size());
    if (Digits.size() < Width) Digits.insert(0, Width - Digits.size(), '0');
    return "img" + Digits + ".bmp";
}

TWorkload GenerateWorkload(const TGeneratorOptions& Options) {
    if (Options.Requests == 0 || Options.Requests > kMaxRequests) {
        Fail("request count " + std::to_string(Options.Requests) + " is out of range (1 to " +
             std::to_string(kMaxRequests) + ")");
    }
    const bool FromDir = !Options.Dir.empty();
    if (FromDir && Options.NameCount != 0) {
        Fail("give either a name count or a directory of bitmaps, not both");
    }
    if (!FromDir && (Options.NameCount == 0 || Options.NameCount > kMaxNames)) {
        Fail("name count " + std::to_string(Options.NameCount) + " is out of range (1 to " + std::to_string(kMaxNames) +
             ")");
    }
    if (!FromDir && !Options.Size) {
        Fail("generated names need a size: BYTES or MIN:MAX");
    }

    TWorkload Workload;
    if (FromDir) {
        Workload.Names = DirectoryNames(Options.Dir);
    } else {
        Workload.Names.reserve(PlatformCast<std::size_t>(Options.NameCount));
        for (std::uint64_t I = 0; I < Options.NameCount; ++I)
            Workload.Names.push_back(GeneratedName(I, Options.NameCount));
    }

    Workload.Sizes.resize(Workload.Names.size());
    if (Options.Size) {
        const TSizeRange Range = *Options.Size;
        std::mt19937 Gen = MakeGenerator(Options.Seed, TStream::Sizes);
        const auto Span = static_cast<std::uint64_t>(std::int64_t{Range.Max} - Range.Min) + 1;  // 1..2^31
        for (auto& Size : Workload.Sizes) {
            Size = Range.Min == Range.Max
                       ? Range.Min
                       : static_cast<std::int32_t>(Range.Min + static_cast<std::int64_t>(Below(Gen, Span)));
        }
    } else {
        const std::filesystem::path Dir = Utf8Path(Options.Dir);
        for (std::size_t I = 0; I < Workload.Names.size(); ++I) {
            Workload.Sizes[I] = ChargedSize(Utf8Name(Dir / Utf8Path(Workload.Names[I])));
        }
    }

    GenerateRequests(Options, Workload);
    return Workload;
}

}  // namespace bcd::study
