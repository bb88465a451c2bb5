#include "tools/study/OptBound.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/PlatformCast.h"
#include "tools/study/PolicyKit.h"

namespace bcd::study {

TOptBound::TOptBound(const TWorkload& Workload, std::span<const std::uint32_t> NextUse)
    : FWorkload(Workload), FNextUse(NextUse) {
    const std::size_t Count = Workload.Requests.size();
    FDemand.assign(Count + 1, 0);
    // At most one interval a request: reserved whole, since growing by steps would hold the old
    // array and the new one at once, half as much again as the sweep's memory check counts.
    FIntervals.reserve(Count);
    std::vector<bool> Seen(Workload.Names.size());
    for (std::size_t I = 0; I < Count; ++I) {
        const std::uint32_t X = Workload.Requests[I];
        const std::int32_t Size = Workload.Sizes[X];
        if (!Seen[X]) {
            Seen[X] = true;
            FFirstLoads += Size;
        }
        if (Size > 0 && (FSmallest == 0 || Size < FSmallest)) FSmallest = Size;
        const std::uint32_t Next = NextUse[I];
        if (Next == kNever) continue;
        if (Size == 0) {
            ++FFree;
            continue;
        }
        const auto Length = PlatformCast<std::uint32_t>(Next - I);
        FIntervals.push_back({static_cast<std::uint64_t>(Size) * Length, Size, Length});
        FDemand[I] += Size;  // from release I up to release Next - 1
        FDemand[Next] -= Size;
    }
    for (std::size_t I = 1; I <= Count; ++I) FDemand[I] += FDemand[I - 1];
    FDemand.pop_back();
    std::sort(FIntervals.begin(), FIntervals.end(),
              [](const TInterval& A, const TInterval& B) { return A.Cost < B.Cost; });
}

double TOptBound::FlowBound(std::int64_t Limit) const {
    const std::int64_t C = std::max<std::int64_t>(Limit, 0);
    long double Budget = 0;  // the byte-releases that the limit allows the kept intervals in all
    for (const std::int64_t D : FDemand) Budget += static_cast<long double>(std::min(C, D));
    std::uint64_t Whole = 0;  // intervals kept with all their bytes
    long double Part = 0;     // the hits of those kept in part
    for (const TInterval& I : FIntervals) {
        if (Budget <= 0) break;
        const bool Fits = I.Size <= C;
        const long double Takes =
            Fits ? static_cast<long double>(I.Cost) : static_cast<long double>(C) * static_cast<long double>(I.Length);
        if (Takes <= Budget) {
            Budget -= Takes;
            if (Fits) {
                ++Whole;
            } else {
                Part += static_cast<long double>(C) / I.Size;
            }
        } else {
            Part += Budget / static_cast<long double>(I.Cost);
            break;
        }
    }
    return static_cast<double>(static_cast<long double>(Whole + FFree) + Part);
}

std::uint64_t TOptBound::ShrunkBound(std::int64_t Limit, const TReplayProgress& Progress) const {
    const std::size_t Names = FWorkload.Names.size();
    // Slots for the names of positive size, each now FSmallest bytes.
    std::size_t Slots = Names;
    if (FSmallest > 0) {
        Slots = static_cast<std::size_t>(
            std::min(std::max<std::int64_t>(Limit, 0) / FSmallest, static_cast<std::int64_t>(Names)));
    }
    const std::int32_t* const Sizes = FWorkload.Sizes.data();
    const std::uint32_t* const Requests = FWorkload.Requests.data();
    kit::TFurthestFirst Kept(Names, [](std::uint32_t A, std::uint32_t B) { return A < B; });
    std::vector<bool> Free(Names);  // names of size 0 requested before
    TResultRow Row;
    kit::Run(FWorkload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Sizes[X] == 0) {
            if (Free[X]) ++Row.Hits;
            Free[X] = true;
            return;
        }
        if (Kept.Resident(X)) ++Row.Hits;
        Kept.Release(X, FNextUse[I]);
        if (Kept.Count() > Slots) (void)Kept.EvictFurthest();
    });
    return Row.Hits;
}

TResultRow TOptBound::Replay(std::int64_t Limit, const TReplayProgress& Progress) const {
    TResultRow Row;
    const auto Start = std::chrono::steady_clock::now();
    const std::uint64_t Shrunk = ShrunkBound(Limit, Progress);
    const double Flow = FlowBound(Limit);
    const auto FlowHits = static_cast<std::uint64_t>(std::floor(Flow + 1e-9 * std::max(1.0, Flow)));
    Row.Policy = TPolicy::Opt;
    Row.Limit = Limit;
    Row.Requests = FWorkload.Requests.size();
    Row.Hits = std::min(Shrunk, FlowHits);
    Row.Misses = Row.Requests - Row.Hits;
    Row.LoadedBytes = FFirstLoads;
    kit::SetHitRatio(Row);
    Row.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    return Row;
}

}  // namespace bcd::study
