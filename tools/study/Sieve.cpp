// SIEVE: Zhang, Yang, Yue, Vigfusson and Rashmi, "SIEVE is Simpler than LRU: an Efficient
// Turn-Key Eviction Algorithm for Web Caches", NSDI 2024. New entries join the head of one FIFO
// queue unvisited; a hit only sets the entry's visited bit. The hand walks from the tail towards
// the head, clearing visited bits, and evicts the first unvisited entry; it then rests on the entry
// after it and wraps to the tail when it passes the head. Survivors keep their place, so new
// entries are evicted sooner than old popular ones.

#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {

TResultRow ReplaySieve(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Sieve;
    Row.Limit = Limit;
    const std::size_t Count = Workload.Names.size();
    kit::TNameLists Queue(Count, 1);            // oldest: the tail
    std::vector<std::uint8_t> Resident(Count);  // bytes, not bits: no masking on the hot path
    std::vector<std::uint8_t> Visited(Count);
    std::uint32_t Hand = Queue.Head(0);  // the head: start at the tail
    std::int64_t Used = 0;
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    kit::Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Resident[X]) {
            ++Row.Hits;
            Visited[X] = 1;
            return;
        }
        ++Row.Misses;
        Row.LoadedBytes += Sizes[X];
        Resident[X] = 1;
        Visited[X] = 0;
        Queue.PushNewest(0, X);
        Used += Sizes[X];
        while (Used > Limit) {
            std::uint32_t P = Queue.IsHead(Hand) ? Queue.Oldest(0) : Hand;
            while (Visited[P]) {
                Visited[P] = 0;
                P = Queue.Newer(P);
                if (Queue.IsHead(P)) P = Queue.Oldest(0);
            }
            Hand = Queue.Newer(P);
            Queue.Unlink(P);
            Resident[P] = 0;
            Used -= Sizes[P];
            ++Row.Evictions;
        }
    });
    return Row;
}

}  // namespace bcd::study
