// S3-FIFO: Yang, Zhang, Qiu, Yue and Vinayak, "FIFO queues are all you need for cache eviction",
// SOSP 2023. Three FIFO queues: a small one S (a tenth of the limit here), the main one M (the
// rest) and a ghost G that remembers names, not objects, of as many bytes as M holds. A hit only
// raises the entry's frequency, up to 3. New names join S, names found in G join M. Over the limit,
// S gives up its oldest entry when it holds at least its share (or M is empty): an entry hit while
// in S moves to M with its frequency cleared, any other goes and leaves its name in G. Otherwise
// M gives up its oldest entry: one with a frequency above 0 goes round again with one less, one
// with 0 goes.

#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {

TResultRow ReplayS3Fifo(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::S3Fifo;
    Row.Limit = Limit;
    enum : std::uint8_t { None, Small, Main, Ghost };
    const std::size_t Count = Workload.Names.size();
    kit::TStateLists<4> Lists(Count, Workload.Sizes.data());  // oldest: the end entries leave from
    std::vector<std::uint8_t> Freq(Count);
    const std::int64_t SmallShare = Limit / 10;
    const std::int64_t GhostBytes = Limit - SmallShare;
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    const auto Move = [&](std::uint32_t X, std::uint8_t To) { Lists.Move(X, To); };
    kit::Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Lists.Where(X) == Small || Lists.Where(X) == Main) {
            ++Row.Hits;
            if (Freq[X] < 3) ++Freq[X];
            return;
        }
        ++Row.Misses;
        Row.LoadedBytes += Sizes[X];
        Freq[X] = 0;
        Move(X, Lists.Where(X) == Ghost ? Main : Small);
        while (Lists.Bytes(Small) + Lists.Bytes(Main) > Limit) {
            if (!Lists.Empty(Small) && (Lists.Bytes(Small) >= SmallShare || Lists.Empty(Main))) {
                const std::uint32_t T = Lists.Oldest(Small);
                if (Freq[T] > 0) {
                    Freq[T] = 0;
                    Move(T, Main);
                    continue;
                }
                Move(T, Ghost);
                ++Row.Evictions;
                while (Lists.Bytes(Ghost) > GhostBytes) Move(Lists.Oldest(Ghost), None);
            } else {
                const std::uint32_t T = Lists.Oldest(Main);
                if (Freq[T] > 0) {
                    --Freq[T];
                    Move(T, Main);
                    continue;
                }
                Move(T, None);
                ++Row.Evictions;
            }
        }
    });
    return Row;
}

}  // namespace bcd::study
