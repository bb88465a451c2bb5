#include "tools/bench/BenchMain.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "tools/BmpEncoder.h"
#include "tools/CommandLine.h"
#include "tools/bench/CommandLine.h"
#include "tools/bench/LineChart.h"
#include "tools/bench/Progress.h"
#include "tools/bench/SweepReport.h"
#include "tools/bench/TimeReport.h"
#include "tools/bench/TimeRun.h"
#include "tools/study/StudyErrors.h"
#include "tools/study/Sweep.h"
#include "tools/study/Trace.h"

namespace bcd::bench {
namespace {

// A seed for a run that names none: the time of day to the nanosecond, folded into 32 bits.
std::uint32_t ClockSeed() {
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    const auto Ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Now).count());
    return static_cast<std::uint32_t>((Ns ^ (Ns >> 32)) & 0xFFFF'FFFFU);
}

void WriteStdout(const std::string& Text) {
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0) {
        throw Exception("cannot write to standard output");
    }
}

// Refuses, before any work is done, an output file whose directory is missing or that names a
// directory, so that a long sweep does not end in an error with nothing to show.
void CheckWritable(const char* Option, const std::string& File) {
    const std::filesystem::path Path(File);
    const std::filesystem::path Parent = Path.has_parent_path() ? Path.parent_path() : std::filesystem::path(".");
    std::error_code Error;
    if (!std::filesystem::is_directory(Parent, Error)) {
        throw Exception(std::string("--") + Option + ": cannot write \"" + File + "\": no directory \"" +
                        Parent.string() + "\"");
    }
    if (std::filesystem::is_directory(Path, Error)) {
        throw Exception(std::string("--") + Option + ": cannot write \"" + File + "\": it is a directory");
    }
}

int RunTime(TTimeArgs Args) {
    Args.Options.Seed = Args.Seed ? *Args.Seed : ClockSeed();
    TTimeSamples Samples;
    {
        TProgressBar Bar("time", TProgressBar::StandardErrorIsTerminal(), stderr);
        Samples = RunTimeRounds(Args.Options, [&Bar](int Done, int Total) {
            Bar.Update(static_cast<std::uint64_t>(Done), static_cast<std::uint64_t>(Total));
        });
    }
    const TTimeSummary Summary = SummarizeTimes(Samples, Args.Options.Loads);
    WriteStdout(Args.Json ? TimeJson(Args.Options, Samples, Summary) : TimeTable(Args.Options, Summary));
    return 0;
}

int RunSweep(TSweepArgs Args) {
    if (!Args.Csv.empty()) CheckWritable("csv", Args.Csv);
    if (!Args.Plot.empty()) CheckWritable("plot", Args.Plot);
    if (!Args.FromTrace()) {
        Args.Seed = Args.Seed ? *Args.Seed : ClockSeed();
        Args.Generated.Seed = *Args.Seed;
    }
    const study::TWorkload Workload =
        Args.FromTrace() ? study::ReadTrace(Args.Trace, Args.Dir) : study::GenerateWorkload(Args.Generated);

    study::TSweepOptions Options;
    Options.Policies = Args.Policies;
    Options.Limits = Args.Limits;
    Options.Threads = Args.Threads != 0 ? Args.Threads : study::UsableCores();
    const std::int64_t Start = MonotonicMicroseconds();
    study::TSweepResult Result;
    {
        TProgressBar Bar("sweep", TProgressBar::StandardErrorIsTerminal(), stderr);
        Options.Progress = [&Bar](std::uint64_t Done, std::uint64_t Total) { Bar.Update(Done, Total); };
        Result = study::RunSweep(Workload, Options);
    }
    const TSweepRun Run{Args, Result, Options.Threads, static_cast<double>(MonotonicMicroseconds() - Start) / 1e6};

    // Everything is made before anything is written; each file appears whole or not at all.
    const std::string Report = Args.Json ? SweepJson(Run) : SweepTable(Run);
    const std::string Csv = Args.Csv.empty() ? std::string() : SweepCsv(Run);
    const std::vector<std::uint8_t> Png =
        Args.Plot.empty() ? std::vector<std::uint8_t>{} : RenderChartPng(SweepChart(Run));
    if (!Args.Plot.empty()) WriteFileAtomically(Args.Plot, Png);
    if (!Args.Csv.empty()) {
        WriteFileAtomically(Args.Csv, std::span(reinterpret_cast<const std::uint8_t*>(Csv.data()), Csv.size()));
    }
    WriteStdout(Report);
    return 0;
}

int Fail(const std::string& Prefix, const char* Message, int Status) {
    std::fprintf(stderr, "%s: %s\n", Prefix.c_str(), MessageClause(Message).c_str());
    return Status;
}

}  // namespace

int RunBitmapCacheBench(const std::vector<std::string>& Args) {
    std::string Prefix = kProgramName;
    if (!Args.empty() && (Args.front() == "time" || Args.front() == "sweep")) Prefix += " " + Args.front();
    try {
        const TCommandLine Line = ParseCommandLine(Args);
        switch (Line.Kind) {
        case TCommandLine::TKind::Help:
        case TCommandLine::TKind::Version:
            WriteStdout(Line.Text);
            return 0;
        case TCommandLine::TKind::Time:
            return RunTime(Line.Time);
        case TCommandLine::TKind::Sweep:
            return RunSweep(Line.Sweep);
        }
        return 0;
    } catch (const TUsageError& E) {
        return Fail(Prefix, E.what(), 2);
    } catch (const study::TStudyInputError& E) {
        return Fail(Prefix, E.what(), 2);
    } catch (const study::TStudyIoError& E) {
        return Fail(Prefix, E.what(), 1);
    } catch (const std::bad_alloc&) {
        return Fail(Prefix, "out of memory", 1);
    } catch (const std::exception& E) {
        return Fail(Prefix, E.what(), 1);
    }
}

}  // namespace bcd::bench
