#include "tools/bench/TimeRun.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/BenchmarkCommands.h"
#include "app/BitmapCache.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/Utf8Path.h"
#include "tools/CommandLine.h"
#include "tools/Printable.h"

namespace bcd::bench {
namespace {

// Makes Dir the current directory for its lifetime, as the window's commands resolve the sample
// names against it; the previous one comes back when it goes.
class TWorkingDirectory {
public:
    explicit TWorkingDirectory(const std::string& Dir) {
        std::error_code Error;
        FPrevious = std::filesystem::current_path(Error);
        if (!Error) std::filesystem::current_path(Utf8Path(Dir), Error);
        if (Error) {
            throw Exception("cannot use directory " + study::QuotedName(Dir) + ": " + Error.message());
        }
    }
    ~TWorkingDirectory() {
        std::error_code Ignored;  // nothing sensible to do if the old directory has gone
        std::filesystem::current_path(FPrevious, Ignored);
    }
    TWorkingDirectory(const TWorkingDirectory&) = delete;
    TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

private:
    std::filesystem::path FPrevious;
};

// Times one command; its hits and misses are what the cache counted during it.
template <typename TCommand>
TReadSample TimeRead(TCache& Cache, TCommand&& Command) {
    Cache.ResetStats();
    const std::int64_t Start = MonotonicMicroseconds();
    Command();
    const std::int64_t Elapsed = MonotonicMicroseconds() - Start;
    return {static_cast<double>(Elapsed) / 1000.0, Cache.Stats().Hits, Cache.Stats().Misses};
}

}  // namespace

TTimeSamples RunTimeRounds(const TTimeOptions& Options, const TTimeProgress& Progress) {
    const TWorkingDirectory Here(Options.Dir);
    for (std::int32_t N = 0; N < TBenchmarkCommands::SampleCount; ++N) {
        const std::string Name = TBenchmarkCommands::SampleName(N);
        if (!FileExists(Name)) {
            throw Exception("directory " + study::QuotedName(Options.Dir) + " has no " + Name +
                            " (make-samples DIR writes the four samples)");
        }
    }

    TBitmapCache Cache;
    Cache.SetMaxSize(Options.Limit);
    // The commands' log lines carry the window's millisecond times; the reads are timed here.
    TBenchmarkCommands Commands(Cache, [](const std::string&) {});
    Commands.SetLoads(Options.Loads);
    SetRandSeed(Options.Seed);

    TTimeSamples Samples;
    const int Total = Options.Rounds * 3;
    int Done = 0;
    const auto Step = [&] {
        if (Progress) Progress(++Done, Total);
    };
    try {
        for (int Round = 0; Round < Options.Rounds; ++Round) {
            Commands.ClearCache();
            TReadSample Normal = TimeRead(Cache, [&] { Commands.NormalRead(); });
            Normal.Hits = 0;  // each load read its file
            Normal.Misses = static_cast<std::uint64_t>(Options.Loads);
            Samples.Normal.push_back(Normal);
            Step();
            Samples.Cold.push_back(TimeRead(Cache, [&] { Commands.CacheRead(); }));
            Step();
            Samples.Warm.push_back(TimeRead(Cache, [&] { Commands.CacheRead(); }));
            Step();
        }
    } catch (const EInvalidGraphic& E) {
        // Kept apart: a refused bitmap header is bad input, not a failure of the system.
        throw EInvalidGraphic("in directory " + study::QuotedName(Options.Dir) + ": " + MessageClause(E.Message()));
    } catch (const Exception& E) {
        throw Exception("in directory " + study::QuotedName(Options.Dir) + ": " + MessageClause(E.Message()));
    }
    return Samples;
}

}  // namespace bcd::bench
