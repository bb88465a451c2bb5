// Sweeps: the default limits, the order of the rows, that threads change no result, the progress
// reports and failures from the workers.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/study/StudyErrors.h"
#include "tools/study/Sweep.h"

namespace bcd::study {
namespace {

using TLimits = std::vector<std::int64_t>;

TWorkload ZipfWorkload() {
    TGeneratorOptions O;
    O.Pattern = ParsePattern("zipf:1.2");
    O.NameCount = 40;
    O.Requests = 5000;
    O.Size = TSizeRange{100, 900};
    O.Seed = 5;
    return GenerateWorkload(O);
}

// Everything but the time a replay took.
void ExpectSameCounts(const TResultRow& A, const TResultRow& B) {
    EXPECT_EQ(A.Policy, B.Policy);
    EXPECT_EQ(A.Limit, B.Limit);
    EXPECT_EQ(A.Requests, B.Requests);
    EXPECT_EQ(A.Hits, B.Hits);
    EXPECT_EQ(A.Misses, B.Misses);
    EXPECT_EQ(A.HitRatio, B.HitRatio);
    EXPECT_EQ(A.LoadedBytes, B.LoadedBytes);
    EXPECT_EQ(A.Evictions, B.Evictions);
    EXPECT_EQ(A.Expired, B.Expired);
    EXPECT_EQ(A.Capped, B.Capped);
    EXPECT_EQ(A.Settings.Life, B.Settings.Life);
    EXPECT_EQ(A.Settings.Threshold, B.Settings.Threshold);
    EXPECT_EQ(A.Settings.EvictionRounds, B.Settings.EvictionRounds);
}

TEST(Sweep, DefaultLimitsRunFromZeroToTwiceTheWorkingSetInSixteenSteps) {
    EXPECT_EQ(DefaultLimits(800),
              (TLimits{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600}));
    EXPECT_EQ(DefaultLimits(12), (TLimits{0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16, 18, 19, 21, 22, 24}));
    EXPECT_EQ(DefaultLimits(3), (TLimits{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(DefaultLimits(0), (TLimits{0}));
    // Past the cache's largest limit the points go on: 17 of them for 7.5 GiB.
    const TLimits Large = DefaultLimits(std::int64_t{15} << 29);
    ASSERT_EQ(Large.size(), 17U);
    EXPECT_EQ(Large[5], (std::int64_t{15} << 29) * 10 / 16);
    EXPECT_EQ(Large.back(), std::int64_t{15} << 30);
}

// Limits from the working set up never bind, so the sweep replays only the lowest of them; the
// rows of the others must still be what their own replays give.
TEST(Sweep, RowsComeByLimitThenPolicyAndMatchSingleReplaysOnAnyNumberOfThreads) {
    const TWorkload W = ZipfWorkload();
    const auto Next = NextUses(W);
    const std::int64_t WorkingSet = Summarize(W).WorkingSetBytes;
    TSweepOptions Options;
    Options.Policies = {TPolicy::Opt, TPolicy::Cache, TPolicy::Lru};
    Options.Limits = {4000, 0, kMaxBytes, 1000, WorkingSet + 7, 4000, WorkingSet - 1, WorkingSet, kMaxLimit};
    std::uint64_t Total = 0;
    Options.Progress = [&](std::uint64_t, std::uint64_t All) { Total = All; };
    for (const unsigned Threads : {1U, 3U, 16U}) {
        SCOPED_TRACE(Threads);
        Options.Threads = Threads;
        const TSweepResult R = RunSweep(W, Options);
        EXPECT_EQ(R.Limits, (TLimits{0, 1000, 4000, WorkingSet - 1, WorkingSet, WorkingSet + 7, kMaxBytes, kMaxLimit}));
        EXPECT_EQ(R.Policies, Options.Policies);
        ASSERT_EQ(R.Rows.size(), 8U * 3U);
        for (std::size_t L = 0; L < R.Limits.size(); ++L) {
            for (std::size_t P = 0; P < R.Policies.size(); ++P) {
                SCOPED_TRACE(std::to_string(R.Limits[L]) + " " + std::string(PolicyName(R.Policies[P])));
                ExpectSameCounts(R.Rows[L * 3 + P], Replay(R.Policies[P], W, Next, R.Limits[L]));
                // Only the cache's row says that its limit lies beyond what the cache holds.
                EXPECT_EQ(R.Rows[L * 3 + P].LimitBeyondCache,
                          R.Policies[P] == TPolicy::Cache && R.Limits[L] == kMaxLimit);
            }
        }
        EXPECT_EQ(Total,
                  std::size_t{15} * W.Requests.size());  // the four limits above the working set share one replay
        const TWorkloadSummary S = Summarize(W);
        EXPECT_EQ(R.Summary.Requests, S.Requests);
        EXPECT_EQ(R.Summary.DistinctNames, S.DistinctNames);
        EXPECT_EQ(R.Summary.WorkingSetBytes, S.WorkingSetBytes);
    }
    Options.ReplayEveryLimit = true;
    (void)RunSweep(W, Options);
    EXPECT_EQ(Total, std::size_t{24} * W.Requests.size());
}

TEST(Sweep, WithoutLimitsItSweepsTheDefaultsForTheWorkingSet) {
    const TWorkload W = ZipfWorkload();
    TSweepOptions Options;
    Options.Policies = {TPolicy::Lru};
    const TSweepResult R = RunSweep(W, Options);
    EXPECT_EQ(R.Limits, DefaultLimits(Summarize(W).WorkingSetBytes));
    ASSERT_EQ(R.Rows.size(), 17U);
    // From twice the working set on nothing is ever evicted: only first requests miss.
    EXPECT_EQ(R.Rows.back().Misses, R.Summary.DistinctNames);
    EXPECT_EQ(R.Rows.front().Hits, 0U);
}

TEST(Sweep, ProgressCountsEveryRequestOfEveryReplayOnceInOrder) {
    TGeneratorOptions O;
    O.Pattern = ParsePattern("uniform");
    O.NameCount = 10;
    O.Requests = 3 * kProgressStep + 5;  // not a multiple of the step
    O.Size = TSizeRange{1, 1};
    const TWorkload W = GenerateWorkload(O);
    TSweepOptions Options;
    Options.Policies = {TPolicy::Lru, TPolicy::Opt};
    Options.Limits = {0, 5, 10};
    Options.Threads = 4;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Calls;  // the callback runs one call at a time
    Options.Progress = [&](std::uint64_t Done, std::uint64_t Total) { Calls.emplace_back(Done, Total); };
    (void)RunSweep(W, Options);
    const std::uint64_t Total = 6 * W.Requests.size();
    ASSERT_EQ(Calls.size(), 6U * 4U);
    for (std::size_t I = 0; I < Calls.size(); ++I) {
        EXPECT_EQ(Calls[I].second, Total);
        if (I > 0) {
            EXPECT_GT(Calls[I].first, Calls[I - 1].first);
        }
    }
    EXPECT_EQ(Calls.back().first, Total);
}

TEST(Sweep, AFailureInAWorkerStopsTheSweepAndReachesTheCaller) {
    const TWorkload W = ZipfWorkload();
    TSweepOptions Options;
    Options.Limits = {0, 100, 1000, 10000};
    Options.Threads = 4;
    Options.Progress = [](std::uint64_t, std::uint64_t) { throw std::runtime_error("cancelled"); };
    EXPECT_THROW((void)RunSweep(W, Options), std::runtime_error);

    Options.Progress = {};
    Options.Policies.clear();
    EXPECT_THROW((void)RunSweep(W, Options), TStudyInputError);
}

// A swept setting makes one cache column per value, in the order given, each replayed with its
// settings; the other policies keep one column.
TEST(Sweep, ASweptSettingGivesTheCacheOneColumnPerValue) {
    const TWorkload W = ZipfWorkload();
    TSweepOptions Options;
    Options.Policies = {TPolicy::Lru, TPolicy::Cache};
    Options.Limits = {0, 2000, 8000};
    Options.Settings.Life = 100;
    Options.Axis = TSetting::Threshold;
    Options.AxisValues = {2048, 16, 2048, 128};
    Options.Threads = 3;
    const TSweepResult R = RunSweep(W, Options);
    ASSERT_EQ(R.Columns.size(), 4U);
    EXPECT_EQ(R.Columns[0].Policy, TPolicy::Lru);
    const std::int32_t Thresholds[] = {2048, 16, 128};
    for (std::size_t C = 1; C < 4; ++C) {
        EXPECT_EQ(R.Columns[C].Policy, TPolicy::Cache);
        EXPECT_EQ(R.Columns[C].Settings.Threshold, Thresholds[C - 1]);
        EXPECT_EQ(R.Columns[C].Settings.Life, 100);
    }
    ASSERT_EQ(R.Rows.size(), 3U * 4U);
    for (std::size_t L = 0; L < 3; ++L) {
        for (std::size_t C = 0; C < 4; ++C) {
            SCOPED_TRACE(std::to_string(L) + " " + std::to_string(C));
            const TResultRow& Row = R.Rows[L * 4 + C];
            ExpectSameCounts(Row, Replay(R.Columns[C].Policy, W, {}, R.Limits[L], {}, R.Columns[C].Settings));
        }
    }
    EXPECT_EQ(SettingName(TSetting::Rounds), "rounds");
    EXPECT_EQ(WithSetting({}, TSetting::Life, 7).Life, 7);
    EXPECT_EQ(WithSetting({}, TSetting::Rounds, 7).EvictionRounds, 7);

    Options.AxisValues.clear();
    EXPECT_THROW((void)RunSweep(W, Options), TStudyInputError);
}

TEST(Sweep, UsableCoresIsAtLeastOne) { EXPECT_GE(UsableCores(), 1U); }

}  // namespace
}  // namespace bcd::study
