#include "tools/bench/BenchMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Utf8Path.h"
#include "platform/system/AvailableMemory.h"
#include "platform/system/InputFile.h"
#include "tools/AtomicFile.h"
#include "tools/BmpEncoder.h"
#include "tools/CommandLine.h"
#include "tools/Printable.h"
#include "tools/bench/CommandLine.h"
#include "tools/bench/LineChart.h"
#include "tools/bench/Progress.h"
#include "tools/bench/SweepMemory.h"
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
    const std::filesystem::path Path = Utf8Path(File);
    const std::filesystem::path Parent = Path.has_parent_path() ? Path.parent_path() : std::filesystem::path(".");
    std::error_code Error;
    if (!std::filesystem::is_directory(Parent, Error)) {
        throw Exception(std::string("--") + Option + ": cannot write " + study::QuotedName(File) + ": no directory " +
                        study::QuotedName(Utf8Name(Parent)));
    }
    if (std::filesystem::is_directory(Path, Error)) {
        throw Exception(std::string("--") + Option + ": cannot write " + study::QuotedName(File) +
                        ": it is a directory");
    }
}

// Whether two names reach the same file: the system says so when both exist (which also
// sees through links and "./", and holds for a pipe or FIFO under two names), else the same absolute path once the existing part of each is
// resolved.
bool SameFile(const std::string& A, const std::string& B) {
    namespace fs = std::filesystem;
    const fs::path PA = Utf8Path(A);
    const fs::path PB = Utf8Path(B);
    std::error_code ErrorA;
    std::error_code ErrorB;
    const bool HasA = fs::exists(PA, ErrorA) && !ErrorA;
    const bool HasB = fs::exists(PB, ErrorB) && !ErrorB;
    std::error_code Error;
    // The system's own test: std::filesystem::equivalent refuses two devices, FIFOs or pipes.
    if (HasA && HasB) return sys::IsSameFile(A, B);
    if (HasA != HasB) return false;
    const fs::path CA = fs::weakly_canonical(fs::absolute(PA), Error);
    if (Error) return false;
    const fs::path CB = fs::weakly_canonical(fs::absolute(PB), Error);
    return !Error && CA == CB;
}

// The files a sweep writes. Each is opened, as a temporary file beside it, before the replays, so
// that one that cannot be written fails before any work is done; at the end all are written
// before any is put in place, and an error on the way leaves every target as it was.
class TSweepOutputs {
public:
    void Add(const char* Option, const std::string& Name) {
        CheckWritable(Option, Name);
        for (const TOutput& Other : FOutputs) {
            if (SameFile(Other.Name, Name)) {
                throw TUsageError(std::string("--") + Other.Option + " and --" + Option + " name the same file " +
                                  study::QuotedName(Name));
            }
        }
        FOutputs.push_back({Option, Name, std::make_unique<AtomicFile>(Name)});
    }
    // The bytes of the output of Option, in Add's order.
    void Commit(const std::vector<std::span<const std::uint8_t>>& Contents) {
        for (std::size_t I = 0; I < FOutputs.size(); ++I) FOutputs[I].File->Write(Contents.at(I));
        for (TOutput& Output : FOutputs) Output.File->Commit();
    }

private:
    struct TOutput {
        const char* Option;
        std::string Name;
        std::unique_ptr<AtomicFile> File;
    };
    std::vector<TOutput> FOutputs;
};

std::string MiB(std::uint64_t Bytes) { return std::to_string((Bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB"; }

// Refuses a sweep that would need more memory than the system has free, before its replays.
void CheckMemory(const study::TWorkload& Workload, const study::TSweepOptions& Options) {
    const std::size_t Limits = Options.Limits.empty() ? 17 : Options.Limits.size();
    const auto Concurrent =
        static_cast<unsigned>(std::min<std::size_t>(Options.Threads, Limits * Options.Policies.size()));
    const std::uint64_t Need = SweepMemoryBytes(Workload, Options.Policies, Concurrent);
    const std::optional<std::uint64_t> Free = sys::AvailableMemoryBytes();
    if (Free && Need > *Free) {
        throw Exception("the sweep would need about " + MiB(Need) + " of memory (" +
                        std::to_string(Workload.Requests.size()) + " requests over " +
                        std::to_string(Workload.Names.size()) + " names on " + std::to_string(Concurrent) +
                        " threads), but only " + MiB(*Free) + " are available; use fewer --threads or fewer requests");
    }
    // Enough in all is not enough where the largest arrays find no runs of address space to hold them.
    const std::vector<std::uint64_t> Arrays = SweepArrayBytes(Workload, Options.Policies);
    if (!sys::FitInAddressSpace(Arrays)) {
        const std::uint64_t Largest = Arrays.empty() ? 0 : *std::max_element(Arrays.begin(), Arrays.end());
        throw Exception("the sweep's arrays (" + std::to_string(Arrays.size()) + ", the largest " + MiB(Largest) +
                        ", for " + std::to_string(Workload.Requests.size()) + " requests over " +
                        std::to_string(Workload.Names.size()) +
                        " names) do not fit in this process's free address space at once; use fewer requests");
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
    const bool CsvToStdout = Args.Csv == "-";  // in place of the table, as "-" is for every tool
    const std::string NoCsv;
    const std::string& CsvFile = CsvToStdout ? NoCsv : Args.Csv;
    const std::string& PlotFile = Args.Plot;
    if (Args.FromTrace()) {
        // Before any output is opened: opening a FIFO to write waits for its reader, here the
        // trace that would be read only afterwards.
        for (const std::string* Output : {&CsvFile, &PlotFile}) {
            if (!Output->empty() && SameFile(*Output, Args.Trace)) {
                throw TUsageError("the output " + study::QuotedName(*Output) + " is the trace " +
                                  study::QuotedName(Args.Trace) + " itself");
            }
        }
    }
    TSweepOutputs Outputs;
    if (!CsvFile.empty()) Outputs.Add("csv", CsvFile);
    if (!PlotFile.empty()) Outputs.Add("plot", PlotFile);
    if (!Args.FromTrace()) {
        Args.Seed = Args.Seed ? *Args.Seed : ClockSeed();
        Args.Generated.Seed = *Args.Seed;
    }
    study::TSweepOptions Options;
    Options.Policies = Args.Policies;
    Options.Limits = Args.Limits;
    Options.Settings = Args.Settings;
    Options.Axis = Args.Axis;
    Options.AxisValues = Args.AxisValues;
    Options.Threads = Args.Threads != 0 ? Args.Threads : study::UsableCores();

    study::TWorkload Workload;
    if (Args.FromTrace()) {
        study::TTraceOptions Trace;
        Trace.Format = Args.TraceFormat;
        Trace.Columns = Args.Columns;
        Trace.Dir = Args.Dir;
        Trace.Threads = Options.Threads;
        Workload = study::ReadTrace(Args.Trace, Trace);
    } else {
        Workload = study::GenerateWorkload(Args.Generated);
    }
    CheckMemory(Workload, Options);

    const std::int64_t Start = MonotonicMicroseconds();
    study::TSweepResult Result;
    {
        TProgressBar Bar("sweep", TProgressBar::StandardErrorIsTerminal(), stderr);
        Options.TimeProgress = [&Bar](double Share) { Bar.Update(Share); };
        Result = study::RunSweep(Workload, Options);
    }
    const TSweepRun Run{Args, Result, Options.Threads, static_cast<double>(MonotonicMicroseconds() - Start) / 1e6};

    // Everything is made before anything is written; the files appear whole, all of them or none.
    const std::string Csv = Args.Csv.empty() ? std::string() : SweepCsv(Run);
    const std::string Report = CsvToStdout ? Csv : Args.Json ? SweepJson(Run) : SweepTable(Run);
    const std::vector<std::uint8_t> Png =
        Args.Plot.empty() ? std::vector<std::uint8_t>{} : RenderChartPng(SweepChart(Run));
    std::vector<std::span<const std::uint8_t>> Contents;
    if (!Args.Csv.empty() && !CsvToStdout) {
        Contents.emplace_back(reinterpret_cast<const std::uint8_t*>(Csv.data()), Csv.size());
    }
    if (!Args.Plot.empty()) Contents.emplace_back(Png);
    Outputs.Commit(Contents);
    WriteStdout(CsvToStdout ? Csv : Report);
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
    } catch (const EInvalidGraphic& E) {
        // A bitmap header the reader refuses is bad input, in time as in sweep.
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
