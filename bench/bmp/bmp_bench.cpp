// bmp_bench: how fast TBitmap reads BMP files, side by side with what reading costs at least and
// with two other readers.
//
// At start it writes 4096 x 4096 pictures in seven layouts (24-bit, 24-bit with an embedded ICC
// profile, 32-bit bit fields, 8-bit paletted, RLE8, RLE4 and 1-bit) into a temporary directory
// and reads each once, so that every measurement reads from the page cache. Per layout it then measures:
//   read              the file's bytes into a fresh buffer (open, size, allocate, read, free);
//   read+32-bit pass  the same, then one pass writing every pixel of a fresh 32-bit image;
//   ... reused        both again with huge-page buffers kept from one iteration to the next;
//   TBitmap load      a fresh TBitmap, LoadFromFile, freed again (as the window's normal read);
//   TBitmap load+32   the same plus SetPixelFormat(pf32bit) (as the bitmap cache's loader);
//   and each peer reader the build has (bench/bmp/PeerReaders.h: stb_image and QImage on Linux).
// After the usual report it prints a table of the times with the ratios the reader is judged by.
// The file and memory calls are the program's own system layer, so that it runs on Windows too.

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bmp/PeerReaders.h"
#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/Utf8Path.h"
#include "platform/graphics/Bitmap.h"
#include "platform/system/InputFile.h"
#include "platform/system/PageMemory.h"
#include "platform/system/TempFolder.h"
#include "platform/system/Terminal.h"
#include "tools/BmpEncoder.h"
#include "tools/SamplePictures.h"

namespace {

constexpr int kSide = 4096;

struct Layout {
    std::string Name;
    std::string Path;
    std::size_t FileSize = 0;
};

// --- The measured operations ---------------------------------------------------------------

// Throughput in file bytes per second.
void CountBytes(benchmark::State& State, const Layout& L) {
    State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(L.FileSize));
}

// Memory for the reused-buffer floors: whole pages from the system, as the bitmap's pixels get
// them (aligned to 2 MiB with transparent huge pages asked for on Linux; Windows has no such
// pages), faulted in once, so that neither page faults nor TLB misses of small pages count.
class HugeBuffer {
public:
    explicit HugeBuffer(std::size_t Size)
        : FSize(Size), FCapacity((Size + bcd::sys::kPageBlock - 1) / bcd::sys::kPageBlock * bcd::sys::kPageBlock) {
        FData = static_cast<std::uint8_t*>(bcd::sys::AllocatePages(FCapacity));
        if (FData == nullptr) {
            throw std::bad_alloc();
        }
        std::memset(FData, 0, Size);
    }
    ~HugeBuffer() { bcd::sys::FreePages(FData, FCapacity); }
    HugeBuffer(const HugeBuffer&) = delete;
    HugeBuffer& operator=(const HugeBuffer&) = delete;

    [[nodiscard]] std::uint8_t* Data() const noexcept { return FData; }
    [[nodiscard]] std::size_t Size() const noexcept { return FSize; }

private:
    std::size_t FSize;
    std::size_t FCapacity;
    std::uint8_t* FData = nullptr;
};

// Reads the whole file (opened, sized and read as a plain read does, with the system calls the
// bitmap class uses) into Dest, which Allocate provides for the size. False when the file cannot
// be read.
template <typename AllocateFn>
bool ReadWholeFile(const std::string& Path, AllocateFn Allocate) {
    bcd::sys::TInputFile File;
    bcd::sys::TFileKind Kind = bcd::sys::TFileKind::Missing;
    std::uint64_t FileSize = 0;
    if (File.Open(Path) != 0 || File.Query(Kind, FileSize) != 0 || Kind != bcd::sys::TFileKind::Regular ||
        FileSize > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    const auto Size = bcd::PlatformCast<std::size_t>(FileSize);
    std::uint8_t* Dest = Allocate(Size);
    std::size_t Done = 0;
    while (Dest != nullptr && Done < Size) {
        std::size_t Got = 0;
        if (File.ReadAt(Done, Dest + Done, Size - Done, Got) != 0 || Got == 0) {
            return false;
        }
        Done += Got;
    }
    return Dest != nullptr;
}

// Fresh: new[] each iteration, freed at its end, as a plain read into a new buffer does.
// Reused: huge-page buffers kept across iterations; what is left is the copy from the page cache
// (and the pass), the floor for a reader that recycles its memory.
void BM_Read(benchmark::State& State, const Layout& L, bool Reused) {
    HugeBuffer Kept(Reused ? L.FileSize : 1);
    for (auto _ : State) {
        std::unique_ptr<std::uint8_t[]> Fresh;
        const bool Ok = ReadWholeFile(L.Path, [&](std::size_t Size) -> std::uint8_t* {
            if (Reused) {
                return Size <= Kept.Size() ? Kept.Data() : nullptr;
            }
            Fresh.reset(new std::uint8_t[Size]);  // not value-initialised: the read fills it
            return Fresh.get();
        });
        if (!Ok) {
            State.SkipWithError("cannot read the file");
            break;
        }
        benchmark::DoNotOptimize(Reused ? Kept.Data() : Fresh.get());
        benchmark::ClobberMemory();
    }
    CountBytes(State, L);
}

void BM_ReadAndPass(benchmark::State& State, const Layout& L, bool Reused) {
    constexpr std::size_t kPixels = std::size_t{kSide} * kSide;
    HugeBuffer KeptBytes(Reused ? L.FileSize : 1);
    HugeBuffer KeptImage(Reused ? kPixels * 4 : 1);
    for (auto _ : State) {
        std::unique_ptr<std::uint8_t[]> FreshBytes;
        const bool Ok = ReadWholeFile(L.Path, [&](std::size_t Size) -> std::uint8_t* {
            if (Reused) {
                return Size <= KeptBytes.Size() ? KeptBytes.Data() : nullptr;
            }
            FreshBytes.reset(new std::uint8_t[Size]);
            return FreshBytes.get();
        });
        if (!Ok) {
            State.SkipWithError("cannot read the file");
            break;
        }
        const std::uint8_t First = Reused ? KeptBytes.Data()[0] : FreshBytes[0];
        std::unique_ptr<std::uint32_t[]> FreshImage;
        std::uint32_t* Image = nullptr;
        if (Reused) {
            Image = reinterpret_cast<std::uint32_t*>(KeptImage.Data());
        } else {
            FreshImage.reset(new std::uint32_t[kPixels]);
            Image = FreshImage.get();
        }
        // One pass writing every pixel once (opaque black with the first file byte as blue, so the
        // read cannot be dropped).
        std::fill_n(Image, kPixels, 0xFF000000u | First);
        benchmark::DoNotOptimize(Image);
        benchmark::ClobberMemory();
    }
    CountBytes(State, L);
}

void BM_TBitmap(benchmark::State& State, const Layout& L, bool To32) {
    for (auto _ : State) {
        try {
            auto Bitmap = std::make_unique<bcd::TBitmap>();
            Bitmap->LoadFromFile(L.Path);
            if (To32) {
                Bitmap->SetPixelFormat(bcd::pf32bit);
            }
            benchmark::DoNotOptimize(Bitmap->ScanLine(0));
        } catch (const bcd::Exception& E) {
            State.SkipWithError(E.what());
            break;
        }
    }
    CountBytes(State, L);
}

void BM_Peer(benchmark::State& State, const Layout& L, const bcd::bench::TPeerReader& Peer) {
    Peer.Read(State, L.Path);
    CountBytes(State, L);
}

// --- The pictures --------------------------------------------------------------------------

// An ICC profile of the kind cameras and image editors embed: Adobe RGB (1998)'s primaries, D65
// white and its gamma of 563/256, a matrix and three curves, made with Little CMS.
std::vector<std::uint8_t> AdobeRgbLikeProfile() {
    const cmsCIExyY White{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE Primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, 563.0 / 256);
    cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
    const cmsHPROFILE Profile = cmsCreateRGBProfile(&White, &Primaries, Curves);
    cmsFreeToneCurve(Curve);
    cmsUInt32Number Size = 0;
    std::vector<std::uint8_t> Bytes;
    if (Profile != nullptr && cmsSaveProfileToMem(Profile, nullptr, &Size) != 0) {
        Bytes.resize(Size);
        cmsSaveProfileToMem(Profile, Bytes.data(), &Size);
    }
    if (Profile != nullptr) {
        cmsCloseProfile(Profile);
    }
    if (Bytes.empty()) {
        throw std::runtime_error("Little CMS could not make the benchmark's profile");
    }
    return Bytes;
}

// The poster in 16 colours (its indices modulo 16) as an RLE4 file: a run per stretch of one
// index (at most 254 pixels), an end of line per row, bottom row first. The tools write no RLE4.
std::vector<std::uint8_t> EncodeRle4(const bcd::IndexedImage& Poster) {
    std::vector<std::uint8_t> Data;
    for (int Y = Poster.Height - 1; Y >= 0; --Y) {
        const std::uint8_t* Row = Poster.Row(Y);
        for (int X = 0; X < Poster.Width;) {
            const unsigned Index = Row[X] % 16u;
            int N = 1;
            while (X + N < Poster.Width && N < 254 && Row[X + N] % 16u == Index) {
                ++N;
            }
            Data.push_back(static_cast<std::uint8_t>(N));
            Data.push_back(static_cast<std::uint8_t>(Index << 4 | Index));
            X += N;
        }
        Data.insert(Data.end(), {0, 0});
    }
    Data.insert(Data.end(), {0, 1});
    std::vector<std::uint8_t> File;
    const auto Put = [&File](std::uint32_t V, int Bytes) {
        for (int I = 0; I < Bytes; ++I) {
            File.push_back(static_cast<std::uint8_t>(V >> (8 * I)));
        }
    };
    constexpr std::uint32_t kOffset = 14 + 40 + 16 * 4;
    // The RLE data of a 4096 x 4096 picture is far below 4 GiB.
    const auto DataSize = bcd::PlatformCast<std::uint32_t>(Data.size());
    File.push_back('B');
    File.push_back('M');
    Put(kOffset + DataSize, 4);
    Put(0, 4);
    Put(kOffset, 4);
    Put(40, 4);
    Put(static_cast<std::uint32_t>(Poster.Width), 4);
    Put(static_cast<std::uint32_t>(Poster.Height), 4);
    Put(1, 2);
    Put(4, 2);
    Put(2, 4);  // RLE4
    Put(DataSize, 4);
    Put(2835, 4);
    Put(2835, 4);
    Put(16, 4);
    Put(0, 4);
    for (std::size_t I = 0; I < 16; ++I) {
        const bcd::BmpColor C = Poster.Palette[I % Poster.Palette.size()];
        File.insert(File.end(), {C.Blue, C.Green, C.Red, 0});
    }
    File.insert(File.end(), Data.begin(), Data.end());
    return File;
}

std::vector<Layout> WritePictures(const std::string& Dir) {
    std::vector<Layout> Layouts;
    const auto Write = [&](const std::string& Name, const std::string& File, const std::vector<std::uint8_t>& Bytes) {
        const std::string Path = Dir + "/" + File;
        bcd::WriteFileAtomically(Path, Bytes);
        Layouts.push_back({Name, Path, Bytes.size()});
    };
    {
        const bcd::BmpImage Landscape = bcd::PaintLandscape(kSide, kSide);
        Write("24-bit", "rgb24.bmp", bcd::EncodeBmp24(Landscape));
        const std::vector<std::uint8_t> Profile = AdobeRgbLikeProfile();
        Write("24-bit profile", "rgb24-profile.bmp", bcd::EncodeBmp24(Landscape, {.Profile = Profile}));
        Write("32-bit bitfields", "bitfields32.bmp", bcd::EncodeBmp32(Landscape, bcd::BmpHeaderKind::V5));
    }
    {
        const bcd::IndexedImage Poster = bcd::PaintPoster(kSide, kSide);
        Write("8-bit", "indexed8.bmp", bcd::EncodeBmp8(Poster));
        Write("RLE8", "rle8.bmp", bcd::EncodeBmpRle8(Poster));
        Write("RLE4", "rle4.bmp", EncodeRle4(Poster));
    }
    Write("1-bit", "mono1.bmp", bcd::EncodeBmp1(bcd::ToTwoColours(bcd::PaintTextPage(kSide, kSide))));
    // Put the files in the page cache.
    for (const Layout& L : Layouts) {
        std::vector<std::uint8_t> Bytes;
        (void)ReadWholeFile(L.Path, [&](std::size_t Size) {
            Bytes.resize(Size);
            return Bytes.data();
        });
    }
    return Layouts;
}

// --- The summary table ---------------------------------------------------------------------

// Passes everything on to the console and keeps the fastest time of each benchmark (with
// repetitions, the fastest repetition; with aggregates only, the median).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a saved report stays plain text.
    SummaryReporter() : ConsoleReporter(bcd::sys::IsTerminal(stdout) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& Reports) override {
        ConsoleReporter::ReportRuns(Reports);
        for (const Run& R : Reports) {
            const std::string Name = R.run_name.function_name;
            if (R.error_occurred) {
                FFailed[Name] = R.error_message;
                continue;
            }
            const double Ms = R.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(R.time_unit);
            if (R.run_type == Run::RT_Iteration) {
                auto [It, New] = FFastest.try_emplace(Name, Ms);
                if (!New) {
                    It->second = std::min(It->second, Ms);
                }
            } else if (R.aggregate_name == "median" && !FFastest.contains(Name)) {
                FMedian[Name] = Ms;
            }
        }
    }

    // Milliseconds, or a negative value when the benchmark did not run or failed.
    [[nodiscard]] double Time(const std::string& Name) const {
        if (const auto It = FFastest.find(Name); It != FFastest.end()) {
            return It->second;
        }
        if (const auto It = FMedian.find(Name); It != FMedian.end()) {
            return It->second;
        }
        return -1.0;
    }

    [[nodiscard]] std::string Failure(const std::string& Name) const {
        const auto It = FFailed.find(Name);
        return It == FFailed.end() ? std::string() : It->second;
    }

private:
    std::map<std::string, double> FFastest;
    std::map<std::string, double> FMedian;
    std::map<std::string, std::string> FFailed;
};

const char* const kRead = "read";
const char* const kReadPass = "read+32-bit pass";
const char* const kReadReused = "read, reused huge-page buffer";
const char* const kReadPassReused = "read+32-bit pass, reused huge-page buffers";
const char* const kLoad = "TBitmap load";
const char* const kLoad32 = "TBitmap load+32";

std::string BenchName(const Layout& L, const char* What) { return L.Name + "/" + What; }

std::string Cell(double Ms) {
    char Text[32];
    if (Ms < 0) {
        return "n/a";
    }
    std::snprintf(Text, sizeof Text, "%.2f", Ms);
    return Text;
}

std::string Ratio(double A, double B) {
    char Text[32];
    if (A < 0 || B <= 0) {
        return "n/a";
    }
    std::snprintf(Text, sizeof Text, "%.2fx", A / B);
    return Text;
}

void PrintSummary(const SummaryReporter& R, const std::vector<Layout>& Layouts,
                  const std::vector<bcd::bench::TPeerReader>& Peers) {
    std::printf("\nBMP reader, %d x %d pictures, milliseconds per image (fastest run)\n\n", kSide, kSide);
    std::printf(
        "| layout | file MiB | read | read (reused) | read+pass | read+pass (reused) | TBitmap load | TBitmap load+32 "
        "|");
    for (const auto& Peer : Peers) {
        std::printf(" %s |", Peer.Column);
    }
    std::printf("\n|---|---:|---:|---:|---:|---:|---:|---:|");
    for (std::size_t I = 0; I < Peers.size(); ++I) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (const Layout& L : Layouts) {
        const auto T = [&](const char* What) { return Cell(R.Time(BenchName(L, What))); };
        std::printf("| %s | %.1f | %s | %s | %s | %s | %s | %s |", L.Name.c_str(),
                    static_cast<double>(L.FileSize) / (1024.0 * 1024.0), T(kRead).c_str(), T(kReadReused).c_str(),
                    T(kReadPass).c_str(), T(kReadPassReused).c_str(), T(kLoad).c_str(), T(kLoad32).c_str());
        for (const auto& Peer : Peers) {
            std::printf(" %s |", T(Peer.Name).c_str());
        }
        std::printf("\n");
    }
    std::printf(
        "\nRatios (below 1.00x: TBitmap is faster than the reference; for the peers, how many times slower they "
        "are)\n\n");
    std::printf("| layout | load / read | load / read (reused) | load+32 / read+pass | load+32 / read+pass (reused) |");
    for (const auto& Peer : Peers) {
        std::printf(" %s / load+32 |", Peer.Column);
    }
    std::printf("\n|---|---:|---:|---:|---:|");
    for (std::size_t I = 0; I < Peers.size(); ++I) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (const Layout& L : Layouts) {
        const auto T = [&](const char* What) { return R.Time(BenchName(L, What)); };
        std::printf("| %s | %s | %s | %s | %s |", L.Name.c_str(), Ratio(T(kLoad), T(kRead)).c_str(),
                    Ratio(T(kLoad), T(kReadReused)).c_str(), Ratio(T(kLoad32), T(kReadPass)).c_str(),
                    Ratio(T(kLoad32), T(kReadPassReused)).c_str());
        for (const auto& Peer : Peers) {
            std::printf(" %s |", Ratio(T(Peer.Name), T(kLoad32)).c_str());
        }
        std::printf("\n");
    }
    std::vector<const char*> Measured{kRead, kReadReused, kReadPass, kReadPassReused, kLoad, kLoad32};
    for (const auto& Peer : Peers) {
        Measured.push_back(Peer.Name);
    }
    for (const Layout& L : Layouts) {
        for (const char* What : Measured) {
            const std::string Why = R.Failure(BenchName(L, What));
            if (!Why.empty()) {
                std::printf("%s: %s\n", BenchName(L, What).c_str(), Why.c_str());
            }
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    int Error = 0;
    const std::string Dir = bcd::sys::MakeTemporaryFolder("bmp_bench-", Error);
    if (Dir.empty()) {
        std::fprintf(stderr, "bmp_bench: cannot create a temporary directory: %s\n", std::strerror(Error));
        return 1;
    }
    const std::vector<bcd::bench::TPeerReader> Peers = bcd::bench::PeerReaders();
    int Status = 0;
    try {
        std::fprintf(stderr, "bmp_bench: writing %d x %d pictures to %s\n", kSide, kSide, Dir.c_str());
        const std::vector<Layout> Layouts = WritePictures(Dir);
        for (const Layout& L : Layouts) {
            const auto Add = [&](const char* What, auto Function) {
                benchmark::RegisterBenchmark(BenchName(L, What).c_str(), Function)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            };
            Add(kRead, [&L](benchmark::State& S) { BM_Read(S, L, false); });
            Add(kReadReused, [&L](benchmark::State& S) { BM_Read(S, L, true); });
            Add(kReadPass, [&L](benchmark::State& S) { BM_ReadAndPass(S, L, false); });
            Add(kReadPassReused, [&L](benchmark::State& S) { BM_ReadAndPass(S, L, true); });
            Add(kLoad, [&L](benchmark::State& S) { BM_TBitmap(S, L, false); });
            Add(kLoad32, [&L](benchmark::State& S) { BM_TBitmap(S, L, true); });
            for (const auto& Peer : Peers) {
                Add(Peer.Name, [&L, &Peer](benchmark::State& S) { BM_Peer(S, L, Peer); });
            }
        }
        SummaryReporter Reporter;
        benchmark::RunSpecifiedBenchmarks(&Reporter);
        PrintSummary(Reporter, Layouts, Peers);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bmp_bench: %s\n", E.what());
        Status = 1;
    }
    std::error_code Ignored;
    std::filesystem::remove_all(bcd::Utf8Path(Dir), Ignored);
    benchmark::Shutdown();
    return Status;
}
