#pragma once
// The four commands of the benchmark window, without the window: they work on the window's bitmap
// cache and hand each log line they produce to a sink, which the window appends to its log.
//
// The timed commands read the clock before their loads (200, as the window does, unless an owner
// such as the command-line benchmark sets another number) and again after they have handed the
// empty line and the heading to the sink, so appending those two lines is part of the measured
// time; formatting and appending the time line is not.

#include <cstdint>
#include <functional>
#include <string>

#include "app/BitmapCache.h"

namespace bcd {

class TBenchmarkCommands {
public:
    // Receives one log line (UTF-8, no line break).
    using TLineSink = std::function<void(const std::string& Line)>;
    // A 32-bit millisecond clock (timeGetTime).
    using TClock = std::function<std::uint32_t()>;
    // A number from 0 to Range - 1 (Random).
    using TDraw = std::function<std::int32_t(std::int32_t Range)>;

    // The limit of the window's cache: 32 MB.
    static constexpr std::int32_t CacheLimit = 0x200'0000;
    // Loads per timed command, unless SetLoads sets another number.
    static constexpr int LoadsPerCommand = 200;
    // Sample files sample0.bmp ... sample3.bmp.
    static constexpr std::int32_t SampleCount = 4;

    // Cache must outlive the commands. Clock and Draw default to the platform's timeGetTime and
    // Random; tests give their own.
    TBenchmarkCommands(TBitmapCache& Cache, TLineSink Append);
    TBenchmarkCommands(TBitmapCache& Cache, TLineSink Append, TClock Clock, TDraw Draw);

    // Loads of each later NormalRead and CacheRead; 0 or below makes them load nothing.
    void SetLoads(int Loads) noexcept { FLoads = Loads; }
    [[nodiscard]] int Loads() const noexcept { return FLoads; }

    // "sample" + N + ".bmp", a path relative to the current directory.
    [[nodiscard]] static std::string SampleName(std::int32_t N);

    // Loads() loads of random samples straight from their files, each bitmap freed again at once.
    // A sample that is missing or not a valid bitmap ends the command with the reader's error
    // (EFOpenError, EInvalidGraphic); the command then appends nothing.
    void NormalRead();
    // Loads() loads of random samples through the cache. A missing sample counts as a load that
    // obtained nothing; a sample that cannot be read ends the command as in NormalRead, and the
    // entries cached before it stay.
    void CacheRead();
    // A forced compaction, then the memory line and one line per entry, highest Life first.
    void ShowCacheContents();
    // Empties the cache of idle entries.
    void ClearCache();

private:
    void AppendTime(std::uint32_t Start);

    TBitmapCache& FCache;
    TLineSink FAppend;
    TClock FClock;
    TDraw FDraw;
    int FLoads = LoadsPerCommand;
};

}  // namespace bcd
