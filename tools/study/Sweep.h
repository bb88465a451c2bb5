#pragma once
// A sweep: every chosen policy at every limit over one workload, and the cache also at every value
// of one of its settings, the replays spread over the cores the process may run on. The workload
// is shared read-only; each replay has its own cache.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "tools/study/Policies.h"
#include "tools/study/Workload.h"

namespace bcd::study {

// Told Done of Total requests have been replayed over all replays of the sweep. Calls come from
// the worker threads but one at a time, with Done growing from call to call; the last call has
// Done == Total.
using TSweepProgress = std::function<void(std::uint64_t Done, std::uint64_t Total)>;

// One of the cache's settings swept as a further axis: the cache is replayed once per value, the
// other settings as TSweepOptions::Settings has them.
enum class TSetting : std::uint8_t { None, Life, Threshold, Rounds };

// "life", "threshold", "rounds"; "" for None.
[[nodiscard]] std::string_view SettingName(TSetting Setting) noexcept;

// Settings with the one named set to Value.
[[nodiscard]] TCacheSettings WithSetting(TCacheSettings Settings, TSetting Setting, std::int32_t Value) noexcept;

// A column of the sweep's rows: a policy, and for cache the settings it is replayed with.
struct TSweepColumn {
    TPolicy Policy = TPolicy::Cache;
    TCacheSettings Settings;
};

struct TSweepOptions {
    std::vector<TPolicy> Policies{kDefaultPolicies.begin(), kDefaultPolicies.end()};
    // Empty: DefaultLimits of the workload's working set.
    std::vector<std::int64_t> Limits;
    // The cache's settings, and optionally one of them swept over Values (each from 1 up, at most
    // kMaxLimits of them; duplicates are dropped, the order is kept).
    TCacheSettings Settings;
    TSetting Axis = TSetting::None;
    std::vector<std::int32_t> AxisValues;
    // Worker threads; 0: one per core the process may run on.
    unsigned Threads = 0;
    // The idle bytes never exceed the working set, so no limit at or above it ever binds and all
    // such limits give the same counts. By default only the lowest of them is replayed and the
    // others copy its counts (with Seconds 0); true replays every limit.
    bool ReplayEveryLimit = false;
    TSweepProgress Progress;
    // Told the estimated share (0 to 1) of the sweep's time that has passed: each policy's
    // remaining requests at the speed its replays have shown so far, so that a fast policy's
    // requests do not run ahead of a slow one's. Called like Progress; the last call gives 1.
    std::function<void(double Share)> TimeProgress;
};

struct TSweepResult {
    TWorkloadSummary Summary;
    std::vector<std::int64_t> Limits;  // ascending, no duplicates
    std::vector<TPolicy> Policies;     // as given
    TSetting Axis = TSetting::None;    // as given
    // The policies in their order, cache once per value of the axis (or once).
    std::vector<TSweepColumn> Columns;
    // One row per limit and column, ordered by limit, then by the order of Columns.
    std::vector<TResultRow> Rows;
    // Per limit, the index of the limit whose replays gave its rows: its own, or the lowest limit
    // at or above the working set for those above it (see ReplayEveryLimit). A row that copies
    // another's counts has Seconds 0, so that the rows' seconds add up to the replays' time.
    std::vector<std::size_t> ReplayedAt;
    // The replays that ran: Policies.size() for each limit replayed.
    std::size_t Replays = 0;
};

// 17 limits from 0 to twice the working set in 16 equal steps (0, ws/8, ws/4, ..., 2 ws), rounded
// down to whole bytes; duplicates dropped (a working set of 0 gives {0}).
[[nodiscard]] std::vector<std::int64_t> DefaultLimits(std::int64_t WorkingSetBytes);

// The cores this process may run on (its CPU affinity, so taskset is honoured); at least 1.
[[nodiscard]] unsigned UsableCores();

// Runs the sweep. The limits are sorted and deduplicated; Policies must not be empty, nor the axis
// values when an axis is given. An exception
// from a replay or from Progress stops the remaining replays and is rethrown here.
[[nodiscard]] TSweepResult RunSweep(const TWorkload& Workload, const TSweepOptions& Options);

}  // namespace bcd::study
