#include "tools/bench/SweepReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cmath>

#include "cache/uCache.h"
#include "tools/bench/ReportFormat.h"
#include "tools/bench/TextTable.h"
#include "tools/study/Printable.h"

namespace bcd::bench {
namespace {

using study::TResultRow;

// The window's limit, which the program's users start from.
constexpr std::int64_t kWindowLimit = std::int64_t{32} << 20;

QString Q(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

const TResultRow& RowAt(const TSweepRun& Run, std::size_t LimitIndex, std::size_t PolicyIndex) {
    return Run.Result.Rows.at(LimitIndex * Run.Result.Policies.size() + PolicyIndex);
}

// Each policy keeps its colour in every chart, whichever policies it shows.
std::uint32_t PolicyColour(study::TPolicy Policy) {
    switch (Policy) {
    case study::TPolicy::Cache:
        return 0x1F77B4;  // blue
    case study::TPolicy::Lru:
        return 0xE8710A;  // orange
    case study::TPolicy::Opt:
        return 0x2CA02C;  // green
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
        return "opt (Belady's optimum)";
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
    for (std::size_t P = 0; P < R.Policies.size(); ++P) {
        Columns.push_back({"hit ratio"});
        Columns.push_back({"misses"});
        Columns.push_back({"evicted"});
    }
    TTextTable Table(std::move(Columns));
    for (std::size_t P = 0; P < R.Policies.size(); ++P) {
        Table.AddGroup(std::string(study::PolicyName(R.Policies[P])), 2 + 3 * P, 3);
    }
    for (std::size_t L = 0; L < R.Limits.size(); ++L) {
        std::vector<std::string> Cells{HumanBytes(R.Limits[L]), std::to_string(R.Limits[L])};
        for (std::size_t P = 0; P < R.Policies.size(); ++P) {
            const TResultRow& Row = RowAt(Run, L, P);
            Cells.push_back(Fixed(Row.HitRatio, 4));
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
    Out += "\ncompulsory bound " + Fixed(S.CompulsoryBound, 4) + " (1 - " + std::to_string(S.DistinctNames) +
           " distinct / " + std::to_string(S.Requests) +
           " requests): the first request of each name misses under any policy\n";
    return Out;
}

std::string SweepCsv(const TSweepRun& Run) {
    std::string Out = "policy,limit,requests,hits,misses,hit_ratio,loaded_bytes,evictions,expired,capped,seconds\n";
    for (const TResultRow& Row : Run.Result.Rows) {
        Out += std::string(study::PolicyName(Row.Policy)) + "," + std::to_string(Row.Limit) + "," +
               std::to_string(Row.Requests) + "," + std::to_string(Row.Hits) + "," + std::to_string(Row.Misses) + "," +
               Fixed(Row.HitRatio, 6) + "," + std::to_string(Row.LoadedBytes) + "," + std::to_string(Row.Evictions) +
               "," + std::to_string(Row.Expired) + "," + std::to_string(Row.Capped) + "," + Fixed(Row.Seconds, 6) +
               "\n";
    }
    return Out;
}

std::string SweepJson(const TSweepRun& Run) {
    const study::TSweepResult& R = Run.Result;
    const TSweepArgs& A = Run.Args;
    QJsonObject Workload;
    Workload["description"] = Q(DescribeWorkload(Run));
    if (A.FromTrace()) {
        Workload["trace"] = Q(study::PrintableName(A.Trace));
    } else {
        Workload["pattern"] = Q(A.PatternText);
        if (A.Generated.Dir.empty()) {
            Workload["names"] = static_cast<qint64>(A.Generated.NameCount);
        }
        if (!A.SizeText.empty()) Workload["size"] = Q(A.SizeText);
        if (A.Seed) Workload["seed"] = static_cast<qint64>(*A.Seed);
    }
    if (!A.Dir.empty()) Workload["dir"] = Q(study::PrintableName(A.Dir));
    Workload["requests"] = static_cast<qint64>(R.Summary.Requests);
    Workload["distinct_names"] = static_cast<qint64>(R.Summary.DistinctNames);
    Workload["working_set_bytes"] = static_cast<qint64>(R.Summary.WorkingSetBytes);
    Workload["compulsory_bound"] = Rounded(R.Summary.CompulsoryBound, 6);

    QJsonArray Limits;
    for (const std::int32_t L : R.Limits) Limits.append(L);
    QJsonArray Policies;
    for (const study::TPolicy P : R.Policies) Policies.append(Q(study::PolicyName(P)));
    QJsonArray Rows;
    for (const TResultRow& Row : R.Rows) {
        QJsonObject O;
        O["policy"] = Q(study::PolicyName(Row.Policy));
        O["limit"] = Row.Limit;
        O["requests"] = static_cast<qint64>(Row.Requests);
        O["hits"] = static_cast<qint64>(Row.Hits);
        O["misses"] = static_cast<qint64>(Row.Misses);
        O["hit_ratio"] = Rounded(Row.HitRatio, 6);
        O["loaded_bytes"] = static_cast<qint64>(Row.LoadedBytes);
        O["evictions"] = static_cast<qint64>(Row.Evictions);
        O["expired"] = static_cast<qint64>(Row.Expired);
        O["capped"] = static_cast<qint64>(Row.Capped);
        O["seconds"] = Rounded(Row.Seconds, 6);
        Rows.append(O);
    }
    QJsonObject Root;
    Root["workload"] = Workload;
    Root["limits"] = Limits;
    Root["policies"] = Policies;
    Root["threads"] = static_cast<qint64>(Run.Threads);
    Root["seconds"] = Rounded(Run.WallSeconds, 3);
    Root["rows"] = Rows;
    return QJsonDocument(Root).toJson(QJsonDocument::Indented).toStdString();
}

TLineChart SweepChart(const TSweepRun& Run) {
    const study::TSweepResult& R = Run.Result;
    const TSweepArgs& A = Run.Args;
    const study::TWorkloadSummary& S = R.Summary;
    const std::int64_t Largest = R.Limits.empty() ? 0 : R.Limits.back();
    double Unit = 1;
    const char* UnitName = "bytes";
    if (Largest >= 4 << 20) {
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
    for (const std::int32_t L : R.Limits) {
        if (L > 0) {
            Lowest = L / Unit;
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
    for (std::size_t P = 0; P < R.Policies.size(); ++P) {
        TChartSeries Series;
        Series.Name = LegendName(R.Policies[P]);
        Series.Colour = PolicyColour(R.Policies[P]);
        for (std::size_t L = 0; L < R.Limits.size(); ++L) {
            if (!Shown(R.Limits[L])) continue;
            const double Y = Value(RowAt(Run, L, P));
            if (Y > 0) SmallestValue = std::min(SmallestValue, Y);
            Series.Points.emplace_back(R.Limits[L] / Unit, Y);
        }
        Chart.Series.push_back(std::move(Series));
    }
    if (Chart.YLog) {
        // From the power of ten below the smallest ratio to 1; the compulsory misses bound it below.
        Chart.YMin = std::pow(10.0, std::floor(std::log10(std::max(SmallestValue, 1e-9))));
        Chart.YMax = 1;
        for (TChartSeries& Series : Chart.Series) {
            for (auto& Point : Series.Points) Point.second = std::max(Point.second, Chart.YMin);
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
    const auto CachePolicy = std::find(R.Policies.begin(), R.Policies.end(), study::TPolicy::Cache);
    if (CachePolicy != R.Policies.end() && !R.Limits.empty()) {
        const auto P = static_cast<std::size_t>(CachePolicy - R.Policies.begin());
        for (std::size_t L = 0; L < R.Limits.size(); ++L) {
            if (RowAt(Run, L, P).Capped == 0) continue;
            const double AtTop = RowAt(Run, R.Limits.size() - 1, P).HitRatio;
            const double AtCap = RowAt(Run, L, P).HitRatio;
            if (AtTop - AtCap < 0.01) {
                Mark(R.Limits[L], "cache's " + std::to_string(TCache::CountThreshold) + "-entry cap",
                     PolicyColour(study::TPolicy::Cache));
            }
            break;
        }
    }
    return Chart;
}

}  // namespace bcd::bench
