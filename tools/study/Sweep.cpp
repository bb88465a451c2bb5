#include "tools/study/Sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/system/Processors.h"
#include "tools/study/Lru.h"
#include "tools/study/OptBound.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {

std::vector<std::int64_t> DefaultLimits(std::int64_t WorkingSetBytes) {
    constexpr int Steps = 16;
    std::vector<std::int64_t> Limits;
    for (int I = 0; I <= Steps; ++I) {
        // ws <= 2^24 names x 2^31 bytes < 2^55, so 2 x I x ws stays far below 2^63.
        const std::int64_t Limit = std::int64_t{2} * I * WorkingSetBytes / Steps;
        if (Limits.empty() || Limits.back() != Limit) Limits.push_back(Limit);
    }
    return Limits;
}

std::string_view SettingName(TSetting Setting) noexcept {
    switch (Setting) {
    case TSetting::None:
        return "";
    case TSetting::Life:
        return "life";
    case TSetting::Threshold:
        return "threshold";
    case TSetting::Rounds:
        return "rounds";
    }
    return "";
}

TCacheSettings WithSetting(TCacheSettings Settings, TSetting Setting, std::int32_t Value) noexcept {
    switch (Setting) {
    case TSetting::None:
        break;
    case TSetting::Life:
        Settings.Life = Value;
        break;
    case TSetting::Threshold:
        Settings.Threshold = Value;
        break;
    case TSetting::Rounds:
        Settings.EvictionRounds = Value;
        break;
    }
    return Settings;
}

unsigned UsableCores() { return sys::UsableProcessorCount(); }

TSweepResult RunSweep(const TWorkload& Workload, const TSweepOptions& Options) {
    if (Options.Policies.empty()) {
        throw TStudyInputError("no policies to replay");
    }
    if (Options.Axis != TSetting::None && Options.AxisValues.empty()) {
        throw TStudyInputError("no values of the cache's " + std::string(SettingName(Options.Axis)) + " to replay");
    }
    TSweepResult Result;
    Result.Summary = Summarize(Workload);
    Result.Policies = Options.Policies;
    Result.Axis = Options.Axis;
    for (const TPolicy P : Options.Policies) {
        if (P != TPolicy::Cache || Options.Axis == TSetting::None) {
            Result.Columns.push_back({P, Options.Settings});
            continue;
        }
        std::vector<std::int32_t> Seen;
        for (const std::int32_t V : Options.AxisValues) {
            if (std::find(Seen.begin(), Seen.end(), V) != Seen.end()) continue;
            Seen.push_back(V);
            Result.Columns.push_back({P, WithSetting(Options.Settings, Options.Axis, V)});
        }
    }
    Result.Limits = Options.Limits.empty() ? DefaultLimits(Result.Summary.WorkingSetBytes) : Options.Limits;
    std::sort(Result.Limits.begin(), Result.Limits.end());
    Result.Limits.erase(std::unique(Result.Limits.begin(), Result.Limits.end()), Result.Limits.end());

    const auto Has = [&](TPolicy P) {
        return std::find(Result.Policies.begin(), Result.Policies.end(), P) != Result.Policies.end();
    };
    const bool NeedsNextUse =
        Has(TPolicy::Lru) || std::any_of(Result.Policies.begin(), Result.Policies.end(), IsClairvoyant);
    const std::vector<std::uint32_t> NextUse = NeedsNextUse ? NextUses(Workload) : std::vector<std::uint32_t>{};
    // lru's previous requests are worked out once for all its limits.
    std::optional<TLruReplay> Lru;
    if (Has(TPolicy::Lru)) Lru.emplace(Workload, NextUse);
    // opt's intervals are sorted once for all its limits.
    std::optional<TOptBound> Bound;
    if (Has(TPolicy::Opt)) Bound.emplace(Workload, NextUse);

    // Which limits get a replay of their own. The idle entries are distinct requested names, so
    // their bytes never exceed the working set: at any limit from the working set up, no policy
    // ever finds itself over the limit, and every such limit behaves exactly as the lowest of them.
    const std::size_t LimitCount = Result.Limits.size();
    std::vector<std::size_t> Source(LimitCount);  // the limit whose replay gives this limit's rows
    for (std::size_t L = 0; L < LimitCount; ++L) {
        const bool Shares =
            !Options.ReplayEveryLimit && L > 0 && Result.Limits[L - 1] >= Result.Summary.WorkingSetBytes;
        Source[L] = Shares ? Source[L - 1] : L;
    }
    std::vector<std::size_t> Replayed;  // the limits that are replayed, highest first
    for (std::size_t L = LimitCount; L-- > 0;) {
        if (Source[L] == L) Replayed.push_back(L);
    }

    const std::size_t PolicyCount = Result.Columns.size();
    const std::size_t Jobs = Replayed.size() * PolicyCount;
    Result.ReplayedAt = Source;
    Result.Replays = Jobs;
    Result.Rows.resize(LimitCount * PolicyCount);

    const std::uint64_t Total = static_cast<std::uint64_t>(Jobs) * Workload.Requests.size();
    std::mutex ProgressLock;
    std::uint64_t Done = 0;  // guarded by ProgressLock
    // Per policy, guarded by ProgressLock: requests replayed and the seconds they took.
    std::vector<std::uint64_t> PolicyDone(PolicyCount);
    std::vector<double> PolicySeconds(PolicyCount);
    const std::uint64_t PolicyTotal = Replayed.size() * Workload.Requests.size();
    const auto Paced = [&] {
        // A policy that has not started yet is taken to be as fast as the mean of the others.
        double KnownRate = 0;
        std::size_t Known = 0;
        for (std::size_t P = 0; P < PolicyCount; ++P) {
            if (PolicyDone[P] == 0) continue;
            KnownRate += PolicySeconds[P] / static_cast<double>(PolicyDone[P]);
            ++Known;
        }
        const double Fallback = Known > 0 ? KnownRate / static_cast<double>(Known) : 1.0;
        double DoneTime = 0;
        double TotalTime = 0;
        for (std::size_t P = 0; P < PolicyCount; ++P) {
            const double Rate = PolicyDone[P] > 0 ? PolicySeconds[P] / static_cast<double>(PolicyDone[P]) : Fallback;
            DoneTime += Rate * static_cast<double>(PolicyDone[P]);
            TotalTime += Rate * static_cast<double>(PolicyTotal);
        }
        return Done == Total ? 1.0 : (TotalTime > 0 ? DoneTime / TotalTime : 0.0);
    };
    const auto MakeTick = [&](std::size_t PolicyIndex) -> TReplayProgress {
        if (!Options.Progress && !Options.TimeProgress) return {};
        auto Last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        return [&, PolicyIndex, Last](std::uint64_t Count) {
            const auto Now = std::chrono::steady_clock::now();
            const std::lock_guard Lock(ProgressLock);
            Done += Count;
            PolicyDone[PolicyIndex] += Count;
            PolicySeconds[PolicyIndex] += std::chrono::duration<double>(Now - *Last).count();
            *Last = Now;
            if (Options.Progress) Options.Progress(Done, Total);
            if (Options.TimeProgress) Options.TimeProgress(Paced());
        };
    };

    // Workers take the highest limits first: their replays hold the most entries and take longest
    // (TCache's scans grow with its entries), so the short ones fill the gaps at the end.
    std::atomic<std::size_t> NextJob{0};
    std::atomic<bool> Stop{false};
    std::exception_ptr Failure;  // the first failure, guarded by FailureLock
    std::mutex FailureLock;
    const auto Work = [&] {
        for (;;) {
            const std::size_t Job = NextJob.fetch_add(1);
            if (Job >= Jobs || Stop.load()) return;
            const std::size_t LimitIndex = Replayed[Job / PolicyCount];
            const std::size_t PolicyIndex = Job % PolicyCount;
            try {
                const TSweepColumn& Column = Result.Columns[PolicyIndex];
                const std::int64_t Limit = Result.Limits[LimitIndex];
                TResultRow& Row = Result.Rows[LimitIndex * PolicyCount + PolicyIndex];
                if (Column.Policy == TPolicy::Opt) {
                    Row = Bound->Replay(Limit, MakeTick(PolicyIndex));
                } else if (Column.Policy == TPolicy::Lru) {
                    Row = Lru->Replay(Limit, MakeTick(PolicyIndex));
                } else {
                    Row = Replay(Column.Policy, Workload, NextUse, Limit, MakeTick(PolicyIndex), Column.Settings);
                }
            } catch (...) {
                const std::lock_guard Lock(FailureLock);
                if (!Failure) Failure = std::current_exception();
                Stop = true;
                return;
            }
        }
    };

    const unsigned Threads =
        static_cast<unsigned>(std::min<std::size_t>(Options.Threads != 0 ? Options.Threads : UsableCores(), Jobs));
    {
        std::vector<std::jthread> Workers;
        Workers.reserve(Threads > 0 ? Threads - 1 : 0);
        for (unsigned T = 1; T < Threads; ++T) Workers.emplace_back(Work);
        Work();  // the calling thread is a worker too
    }            // joins
    if (Failure) std::rethrow_exception(Failure);

    for (std::size_t L = 0; L < LimitCount; ++L) {
        if (Source[L] == L) continue;
        for (std::size_t P = 0; P < PolicyCount; ++P) {
            TResultRow& Row = Result.Rows[L * PolicyCount + P];
            Row = Result.Rows[Source[L] * PolicyCount + P];
            Row.Limit = Result.Limits[L];
            if (Row.Policy == TPolicy::Cache) Row.LimitBeyondCache = Row.Limit > kMaxBytes;
            Row.Seconds = 0;  // the time is the replay's, counted on its own row
        }
    }
    return Result;
}

}  // namespace bcd::study
