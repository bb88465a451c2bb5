// FIFO: the entry loaded longest ago goes first, however often it was hit since. The oldest policy
// of all and the baseline of every paper below; see e.g. Belady, "A study of replacement
// algorithms for a virtual-storage computer", IBM Systems Journal 1966.

#include <type_traits>

#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {

TResultRow ReplayFifo(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Fifo;
    Row.Limit = Limit;
    kit::TJoinQueue Queue(Workload);  // joined: loaded
    std::int64_t Used = 0;            // bytes of the resident entries, all idle after a release
    std::uint64_t Hits = 0;
    std::int64_t Loaded = 0;
    std::uint64_t Evictions = 0;
    const std::uint32_t* const Requests = Workload.Requests.data();
    const auto Replay = [&]<bool BranchOnHit>(std::bool_constant<BranchOnHit>) {
        kit::Run(Workload, Progress, Row, [&](std::size_t I) {
            Queue.FetchAhead(I);
            const std::uint32_t X = Requests[I];
            // A hit changes nothing, so nothing can be over the limit that was not before; a miss
            // queues X.
            const bool Hit = Queue.Resident(X);
            if constexpr (BranchOnHit) {
                if (Hit) {
                    ++Hits;
                    return;
                }
            }
            const std::int64_t Added = Queue.Size(X) & (static_cast<std::int64_t>(Hit) - 1);
            Queue.JoinIf(!Hit, X, I);
            Hits += static_cast<std::uint64_t>(Hit);
            Loaded += Added;
            Used += Added;
            Queue.EvictWhileOver(I, Used, Limit, Evictions);
        });
    };
    if (kit::EqualSizes(Workload)) {
        Replay(std::true_type{});
    } else {
        Replay(std::false_type{});
    }
    Row.Hits = Hits;
    Row.Misses = Row.Requests - Hits;
    Row.LoadedBytes = Loaded;
    Row.Evictions = Evictions;
    kit::SetHitRatio(Row);
    return Row;
}

}  // namespace bcd::study
