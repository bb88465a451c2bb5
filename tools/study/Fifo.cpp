// FIFO: the entry loaded longest ago goes first, however often it was hit since. The oldest policy
// of all and the baseline of every paper below; see e.g. Belady, "A study of replacement
// algorithms for a virtual-storage computer", IBM Systems Journal 1966.

#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {

TResultRow ReplayFifo(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Fifo;
    Row.Limit = Limit;
    const std::size_t Count = Workload.Names.size();
    kit::TNameLists Queue(Count, 1);
    std::vector<std::uint8_t> Resident(Count);  // bytes, not bits: no masking on the hot path
    std::int64_t Used = 0;                      // bytes of the resident entries, all idle after a release
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    kit::Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Resident[X]) {
            ++Row.Hits;
            return;  // nothing moves, so nothing can be over the limit that was not before
        }
        ++Row.Misses;
        Row.LoadedBytes += Sizes[X];
        Resident[X] = 1;
        Queue.PushNewest(0, X);
        Used += Sizes[X];
        kit::EvictOldestWhileOver(Queue, 0, Resident, Sizes, Used, Limit, Row);
    });
    return Row;
}

}  // namespace bcd::study
