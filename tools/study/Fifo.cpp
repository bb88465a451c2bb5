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
    kit::ReplayOldestFirst<false>(Workload, Limit, Progress, Row);
    return Row;
}

}  // namespace bcd::study
