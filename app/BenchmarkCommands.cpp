#include "app/BenchmarkCommands.h"

#include <memory>
#include <utility>

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Random.h"

namespace bcd {

TBenchmarkCommands::TBenchmarkCommands(TBitmapCache& Cache, TLineSink Append)
    : TBenchmarkCommands(Cache, std::move(Append), &timeGetTime, &Random) {}

TBenchmarkCommands::TBenchmarkCommands(TBitmapCache& Cache, TLineSink Append, TClock Clock, TDraw Draw)
    : FCache(Cache), FAppend(std::move(Append)), FClock(std::move(Clock)), FDraw(std::move(Draw)) {}

std::string TBenchmarkCommands::SampleName(std::int32_t N) { return "sample" + IntToStr(N) + ".bmp"; }

void TBenchmarkCommands::AppendTime(std::uint32_t Start) {
    const std::uint32_t Elapsed = TimeDiff(Start, FClock());
    FAppend(Format("所要時間：%d ms", {AsSigned32(Elapsed)}));
}

void TBenchmarkCommands::NormalRead() {
    const std::uint32_t Start = FClock();
    for (int I = 0; I < FLoads; ++I) {
        const std::string Name = SampleName(FDraw(SampleCount));
        auto Bitmap = std::make_unique<TBitmap>();
        Bitmap->LoadFromFile(Name);  // the bitmap is freed with the unique_ptr if this throws
        // Bitmaps of a normal read never enter the cache, so Release frees this one at once.
        FCache.Release(Bitmap.release());
    }
    FAppend("");
    FAppend("■通常読込");
    AppendTime(Start);
}

void TBenchmarkCommands::CacheRead() {
    const std::uint32_t Start = FClock();
    for (int I = 0; I < FLoads; ++I) {
        const std::string Name = SampleName(FDraw(SampleCount));
        TBitmap* Bitmap = FCache.GetBitmap(nullptr, Name);  // nullptr for a missing file
        FCache.Release(Bitmap);
    }
    FAppend("");
    FAppend("■キャッシュ読込");
    AppendTime(Start);
}

void TBenchmarkCommands::ShowCacheContents() {
    FCache.Compact(true);  // also sorts the entries, highest Life first
    FAppend("");
    FAppend("■キャッシュ情報");
    FAppend(Format("キャッシュメモリ：%d/%d KB", {FCache.GetUsedSize() / 1024, FCache.MaxSize() / 1024}));
    for (int I = 0; I < FCache.Count(); ++I) {
        const TCacheListObject& Entry = FCache.Items(I);
        FAppend(Format("%16s：%8d KB : %3d HIT : %4d LIFE", {Entry.Key, Entry.Size / 1024, Entry.Hits, Entry.Life}));
    }
}

void TBenchmarkCommands::ClearCache() {
    FCache.Clear();
    FAppend("");
    FAppend("■キャッシュをクリアしました。");
}

}  // namespace bcd
