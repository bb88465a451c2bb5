#include "tools/bench/SweepReport.h"

#include <algorithm>
#include <cmath>

#include "cache/uCache.h"
#include "tools/Printable.h"
#include "tools/bench/JsonText.h"
#include "tools/bench/ReportFormat.h"
#include "tools/bench/TextTable.h"

namespace bcd::bench {
namespace {

using study::TResultRow;

// The window's limit, which the program's users start from.
constexpr std::int64_t kWindowLimit = std::int64_t{32} << 20;

const TResultRow& RowAt(const TSweepRun& Run, std::size_t LimitIndex, std::size_t Column) {
    return Run.Result.Rows.at(LimitIndex * Run.Result.Columns.size() + Column);
}

// The cache's value of the swept setting.
std::int32_t AxisValue(const study::TSweepResult& R, const TCacheSettings& S) {
    switch (R.Axis) {
    case study::TSetting::Life:
        return S.Life;
    case study::TSetting::Threshold:
        return S.Threshold;
    case study::TSetting::Rounds:
        return S.EvictionRounds;
    case study::TSetting::None:
        break;
    }
    return 0;
}

// "lru", or "cache threshold 128" for one line of a swept setting.
std::string ColumnName(const study::TSweepResult& R, std::size_t Column) {
    const study::TSweepColumn& C = R.Columns[Column];
    std::string Name(study::PolicyName(C.Policy));
    if (C.Policy == study::TPolicy::Cache && R.Axis != study::TSetting::None) {
        Name += " " + std::string(study::SettingName(R.Axis)) + " " + std::to_string(AxisValue(R, C.Settings));
    }
    return Name;
}

// The index of the policy's first column, or the column count.
std::size_t ColumnOf(const study::TSweepResult& R, study::TPolicy Policy) {
    std::size_t C = 0;
    while (C < R.Columns.size() && R.Columns[C].Policy != Policy) ++C;
    return C;
}

const char* const kBeyondCacheNote =
    "* cache: the limit lies beyond the 2147483647 bytes that TCache's 32-bit limit holds; replayed at "
    "2147483647 bytes";

// Each policy keeps its colour in every chart, whichever policies it shows.
std::uint32_t PolicyColour(study::TPolicy Policy) {
    switch (Policy) {
    case study::TPolicy::Cache:
        return 0x1F77B4;  // blue
    case study::TPolicy::Lru:
        return 0xE8710A;  // orange
    case study::TPolicy::Opt:
        return 0x2CA02C;  // green
    case study::TPolicy::Belady:
        return 0x98DF8A;  // light green: the band's floor
    case study::TPolicy::Fifo:
        return 0x8C564B;  // brown
    case study::TPolicy::Sieve:
        return 0xBCBD22;  // olive
    case study::TPolicy::S3Fifo:
        return 0x17BECF;  // cyan
    case study::TPolicy::WTinyLfu:
        return 0x9467BD;  // purple
    case study::TPolicy::Arc:
        return 0xD62728;  // red
    case study::TPolicy::Gdsf:
        return 0xE377C2;  // pink
    }
    return 0x7F7F7F;
}

// The legend's name of a policy.
std::string LegendName(study::TPolicy Policy) {
    switch (Policy) {
    case study::TPolicy::Cache:
        return "cache (this project's TCache)";
    case study::TPolicy::Lru:
        return "lru";
    case study::TPolicy::Opt:
        return "opt (upper bound)";
    case study::TPolicy::Belady:
        return "belady";
    default:
        break;
    }
    return std::string(study::PolicyName(Policy));
}

std::string Plural(std::uint64_t N, const char* One, const char* Many) {
    return std::to_string(N) + " " + (N == 1 ? One : Many);
}

}  // namespace

std::string DescribeWorkload(const TSweepRun& Run) {
    const TSweepArgs& A = Run.Args;
    if (A.FromTrace()) {
        // Names as messages show them: a name's bytes may be anything, the report is text.
        return "trace " + study::PrintableName(A.Trace) +
               (A.Dir.empty() ? "" : ", sizes of unsized names from " + study::PrintableName(A.Dir));
    }
    const study::TGeneratorOptions& G = A.Generated;
    std::string Text = A.PatternText + " over ";
    Text += G.Dir.empty() ? Plural(G.NameCount, "generated name", "generated names")
                          : "the bitmaps of " + study::PrintableName(G.Dir);
    Text += ", " + Plural(G.Requests, "request", "requests");
    Text += A.SizeText.empty() ? ", sizes from the headers" : ", sizes " + A.SizeText;
    if (A.Seed) Text += ", seed " + std::to_string(*A.Seed);
    return Text;
}

std::string SweepTable(const TSweepRun& Run) {
    const study::TSweepResult& R = Run.Result;
    std::vector<TTextTable::TColumn> Columns{{"limit"}, {"bytes"}};
    for (std::size_t P = 0; P < R.Columns.size(); ++P) {
        Columns.push_back({"hit ratio"});
        Columns.push_back({"misses"});
        Columns.push_back({"evicted"});
    }
    TTextTable Table(std::move(Columns));
    for (std::size_t P = 0; P < R.Columns.size(); ++P) {
        Table.AddGroup(ColumnName(R, P), 2 + 3 * P, 3);
    }
    bool BeyondCache = false;
    for (std::size_t L = 0; L < R.Limits.size(); ++L) {
        std::vector<std::string> Cells{HumanBytes(R.Limits[L]), std::to_string(R.Limits[L])};
        for (std::size_t P = 0; P < R.Columns.size(); ++P) {
            const TResultRow& Row = RowAt(Run, L, P);
            BeyondCache = BeyondCache || Row.LimitBeyondCache;
            Cells.push_back(Fixed(Row.HitRatio, 4) + (Row.LimitBeyondCache ? " *" : ""));
            Cells.push_back(std::to_string(Row.Misses));
            Cells.push_back(std::to_string(Row.Evictions));
        }
        Table.AddRow(std::move(Cells));
    }
    const study::TWorkloadSummary& S = R.Summary;
    std::string Out = "sweep: " + DescribeWorkload(Run) + "\n";
    Out += Plural(S.Requests, "request", "requests") + ", " +
           Plural(S.DistinctNames, "distinct name", "distinct names") + ", working set " +
           HumanBytes(S.WorkingSetBytes) + " (" + std::to_string(S.WorkingSetBytes) + " bytes); " +
           Plural(R.Replays, "replay", "replays") + " on " +
           Plural(std::min<std::size_t>(Run.Threads, std::max<std::size_t>(R.Replays, 1)), "thread", "threads") +
           " in " + Fixed(Run.WallSeconds, 2) + " s\n\n";
    Out += Table.Render();
    if (BeyondCache) Out += std::string(kBeyondCacheNote) + "\n";
    if (ColumnOf(R, study::TPolicy::Opt) < R.Columns.size()) {
        Out +=
            "opt is an upper bound on the hits of any policy (the lower of the flow bound PFOO-L and belady over "
            "the smallest size), not a replay: no policy hits more, and the optimum lies between the best "
            "policy and opt\n";
    }
    Out += "\ncompulsory bound " + Fixed(S.CompulsoryBound, 4) + " (1 - " + std::to_string(S.DistinctNames) +
           " distinct / " + std::to_string(S.Requests) +
           " requests): the first request of each name misses under any policy\n";
    return Out;
}

std::string SweepCsv(const TSweepRun& Run) {
    std::string Out =
        "policy,limit,requests,hits,misses,hit_ratio,loaded_bytes,evictions,expired,capped,life,threshold,rounds,"
        "limit_beyond_cache,seconds\n";
    for (const TResultRow& Row : Run.Result.Rows) {
        const bool Cache = Row.Policy == study::TPolicy::Cache;
        Out += std::string(study::PolicyName(Row.Policy)) + "," + std::to_string(Row.Limit) + "," +
               std::to_string(Row.Requests) + "," + std::to_string(Row.Hits) + "," + std::to_string(Row.Misses) + "," +
               Fixed(Row.HitRatio, 6) + "," + std::to_string(Row.LoadedBytes) + "," + std::to_string(Row.Evictions) +
               "," + std::to_string(Row.Expired) + "," + std::to_string(Row.Capped) + "," +
               (Cache ? std::to_string(Row.Settings.Life) : "") + "," +
               (Cache ? std::to_string(Row.Settings.Threshold) : "") + "," +
               (Cache ? std::to_string(Row.Settings.EvictionRounds) : "") + "," + (Row.LimitBeyondCache ? "1" : "0") +
               "," + Fixed(Row.Seconds, 6) + "\n";
    }
    return Out;
}

std::string SweepJson(const TSweepRun& Run) {
    const study::TSweepResult& R = Run.Result;
    const TSweepArgs& A = Run.Args;
    TJson Workload = TJson::object();
    Workload["description"] = DescribeWorkload(Run);
    if (A.FromTrace()) {
        Workload["trace"] = study::PrintableName(A.Trace);
    } else {
        Workload["pattern"] = A.PatternText;
        if (A.Generated.Dir.empty()) {
            Workload["names"] = static_cast<std::int64_t>(A.Generated.NameCount);
        }
        if (!A.SizeText.empty()) Workload["size"] = A.SizeText;
        if (A.Seed) Workload["seed"] = static_cast<std::int64_t>(*A.Seed);
    }
    if (!A.Dir.empty()) Workload["dir"] = study::PrintableName(A.Dir);
    Workload["requests"] = static_cast<std::int64_t>(R.Summary.Requests);
    Workload["distinct_names"] = static_cast<std::int64_t>(R.Summary.DistinctNames);
    Workload["working_set_bytes"] = R.Summary.WorkingSetBytes;
    Workload["compulsory_bound"] = Rounded(R.Summary.CompulsoryBound, 6);

    TJson Limits = TJson::array();
    for (const std::int64_t L : R.Limits) Limits.push_back(L);
    TJson Policies = TJson::array();
    for (const study::TPolicy P : R.Policies) Policies.push_back(std::string(study::PolicyName(P)));
    TJson Rows = TJson::array();
    for (const TResultRow& Row : R.Rows) {
        TJson O = TJson::object();
        O["policy"] = std::string(study::PolicyName(Row.Policy));
        O["limit"] = Row.Limit;
        O["requests"] = static_cast<std::int64_t>(Row.Requests);
        O["hits"] = static_cast<std::int64_t>(Row.Hits);
        O["misses"] = static_cast<std::int64_t>(Row.Misses);
        O["hit_ratio"] = Rounded(Row.HitRatio, 6);
        O["loaded_bytes"] = Row.LoadedBytes;
        O["evictions"] = static_cast<std::int64_t>(Row.Evictions);
        O["expired"] = static_cast<std::int64_t>(Row.Expired);
        O["capped"] = static_cast<std::int64_t>(Row.Capped);
        O["seconds"] = Rounded(Row.Seconds, 6);
        if (Row.Policy == study::TPolicy::Cache) {
            O["life"] = Row.Settings.Life;
            O["threshold"] = Row.Settings.Threshold;
            O["rounds"] = Row.Settings.EvictionRounds;
        }
        O["limit_beyond_cache"] = Row.LimitBeyondCache;
        Rows.push_back(O);
    }
    TJson Root = TJson::object();
    Root["workload"] = Workload;
    Root["limits"] = Limits;
    Root["policies"] = Policies;
    Root["threads"] = static_cast<std::int64_t>(Run.Threads);
    Root["seconds"] = Rounded(Run.WallSeconds, 3);
    Root["rows"] = Rows;
    return JsonText(Root);
}

TLineChart SweepChart(const TSweepRun& Run) {
    const study::TSweepResult& R = Run.Result;
    const TSweepArgs& A = Run.Args;
    const study::TWorkloadSummary& S = R.Summary;
    const std::int64_t Largest = R.Limits.empty() ? 0 : R.Limits.back();
    double Unit = 1;
    const char* UnitName = "bytes";
    if (Largest >= std::int64_t{4} << 30) {
        Unit = 1 << 30;
        UnitName = "GiB";
    } else if (Largest >= 4 << 20) {
        Unit = 1 << 20;
        UnitName = "MiB";
    } else if (Largest >= 4 << 10) {
        Unit = 1 << 10;
        UnitName = "KiB";
    }
    const bool Miss = A.ChartY != TChartY::Hit;
    const auto Value = [&](const TResultRow& Row) { return Miss ? 1.0 - Row.HitRatio : Row.HitRatio; };
    const double Bound = Miss ? 1.0 - S.CompulsoryBound : S.CompulsoryBound;

    TLineChart Chart;
    Chart.Title = Miss ? "Miss ratio against the cache limit" : "Hit ratio against the cache limit";
    Chart.Subtitle = DescribeWorkload(Run);
    Chart.XTitle = std::string("limit on the idle bytes (") + UnitName + (A.ChartLogX ? ", log scale)" : ")");
    Chart.YTitle = Miss ? (A.ChartY == TChartY::LogMiss ? "miss ratio (log scale)" : "miss ratio") : "hit ratio";
    Chart.XLog = A.ChartLogX;
    Chart.YLog = A.ChartY == TChartY::LogMiss;
    Chart.XLogBase = 2;  // limits are sizes: ticks at 1, 2, 4, ... of the unit

    // The x axis ends at the data; a log axis starts at the lowest limit above 0, which it can show.
    const auto Shown = [&](std::int64_t Limit) { return !Chart.XLog || Limit > 0; };
    double Lowest = 0;
    for (const std::int64_t L : R.Limits) {
        if (L > 0) {
            Lowest = static_cast<double>(L) / Unit;
            break;
        }
    }
    const double Highest = std::max(static_cast<double>(Largest) / Unit, Lowest);
    if (Chart.XLog) {
        Chart.XMin = Lowest > 0 ? Lowest : 1;
        Chart.XMax = Highest > Chart.XMin ? Highest : Chart.XMin * 10;
    } else {
        const TNiceAxis X = NiceAxis(Highest, 10);
        Chart.XMin = 0;
        Chart.XMax = Highest > 0 ? Highest : X.Max;
        Chart.XStep = X.Step;
    }

    double SmallestValue = Bound;
    // The cache's lines of a swept setting take these in turn.
    constexpr std::uint32_t kSettingColours[] = {0x1F77B4, 0x0B3C5D, 0x6BAED6, 0x3F007D, 0x807DBA, 0x08519C};
    std::size_t CacheLines = 0;
    const std::size_t Belady = ColumnOf(R, study::TPolicy::Belady);
    for (std::size_t P = 0; P < R.Columns.size(); ++P) {
        const study::TPolicy Policy = R.Columns[P].Policy;
        TChartSeries Series;
        Series.Name =
            R.Axis != study::TSetting::None && Policy == study::TPolicy::Cache ? ColumnName(R, P) : LegendName(Policy);
        if (Policy == study::TPolicy::Opt && Miss) Series.Name = "opt (lower bound on misses)";
        Series.Colour = Policy == study::TPolicy::Cache && R.Axis != study::TSetting::None
                            ? kSettingColours[CacheLines++ % std::size(kSettingColours)]
                            : PolicyColour(Policy);
        for (std::size_t L = 0; L < R.Limits.size(); ++L) {
            if (!Shown(R.Limits[L])) continue;
            const double At = static_cast<double>(R.Limits[L]) / Unit;
            const double Y = Value(RowAt(Run, L, P));
            if (Y > 0) SmallestValue = std::min(SmallestValue, Y);
            Series.Points.emplace_back(At, Y);
            // The optimum lies between a policy that reaches it and the bound: opt is that band's
            // edge (its top for hits, its bottom for misses), belady the other.
            if (Policy == study::TPolicy::Opt && Belady < R.Columns.size()) {
                Series.Floor.emplace_back(At, Value(RowAt(Run, L, Belady)));
            }
        }
        Chart.Series.push_back(std::move(Series));
    }
    if (Chart.YLog) {
        // From the power of ten below the smallest ratio to 1; the compulsory misses bound it below.
        Chart.YMin = std::pow(10.0, std::floor(std::log10(std::max(SmallestValue, 1e-9))));
        Chart.YMax = 1;
        for (TChartSeries& Series : Chart.Series) {
            for (auto& Point : Series.Points) Point.second = std::max(Point.second, Chart.YMin);
            for (auto& Point : Series.Floor) Point.second = std::max(Point.second, Chart.YMin);
        }
    } else {
        Chart.YFormat = "%.1f";
    }

    // The bound in red, so that it stands out from the grid even where it lies close to a line of it,
    // and with its value in the legend.
    TChartSeries BoundLine;
    BoundLine.Name = (Miss ? "compulsory misses " : "compulsory bound ") + Fixed(Bound, 4);
    BoundLine.Dashed = true;
    BoundLine.Colour = 0xD62728;
    BoundLine.Points = {{Chart.XMin, Bound}, {Chart.XMax, Bound}};
    Chart.Series.push_back(std::move(BoundLine));

    // Limits of note, where they fall on the axis.
    const auto Mark = [&](std::int64_t Limit, std::string Name, std::uint32_t Colour) {
        const double X = static_cast<double>(Limit) / Unit;
        if (X >= Chart.XMin && X <= Chart.XMax) Chart.Markers.push_back({X, std::move(Name), Colour});
    };
    Mark(S.WorkingSetBytes, "working set " + HumanBytes(S.WorkingSetBytes), 0x555555);
    Mark(kWindowLimit, "32M (the program's limit)", 0x9467BD);
    // Where the cache stops gaining: from the first limit at which its count cap marked entries,
    // if it then ends below lru, it holds no more entries however many bytes it may keep.
    const std::size_t P = ColumnOf(R, study::TPolicy::Cache);  // the first cache line when a setting is swept
    if (P < R.Columns.size() && !R.Limits.empty()) {
        for (std::size_t L = 0; L < R.Limits.size(); ++L) {
            if (RowAt(Run, L, P).Capped == 0) continue;
            const double AtTop = RowAt(Run, R.Limits.size() - 1, P).HitRatio;
            const double AtCap = RowAt(Run, L, P).HitRatio;
            if (AtTop - AtCap < 0.01) {
                Mark(R.Limits[L], "cache's " + std::to_string(R.Columns[P].Settings.Threshold) + "-entry cap",
                     PolicyColour(study::TPolicy::Cache));
            }
            break;
        }
    }
    return Chart;
}

}  // namespace bcd::bench
