// GDSF: Cherkasova, "Improving WWW Proxies Performance with Greedy-Dual-Size-Frequency Caching
// Policy", HP Labs report HPL-98-69, 1998. Each entry has the priority L + F / Size, F being its
// requests since it was loaded and L the inflation, the priority of the last entry evicted (0 at
// first), so that entries which stopped being requested age against new ones. The lowest
// priority goes first (ties: the lower name index). The cost of a miss is 1 here, which makes it
// the hit ratio's variant. An entry of 0 bytes has an infinite priority: evicting it frees
// nothing.

#include <algorithm>
#include <limits>

#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {

TResultRow ReplayGdsf(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Gdsf;
    Row.Limit = Limit;
    const std::size_t Count = Workload.Names.size();
    // A min-heap with lazy deletion, as in TFurthestFirst: an item is live while its name is
    // resident and its version is the name's current one.
    struct TItem {
        double Priority;
        std::uint32_t Name;
        std::uint32_t Version;
    };
    const auto After = [](const TItem& A, const TItem& B) {  // true when B goes first
        return A.Priority != B.Priority ? A.Priority > B.Priority : A.Name > B.Name;
    };
    constexpr std::size_t Slack = 1024;
    std::vector<TItem> Heap;
    Heap.reserve(2 * Count + Slack + 1);
    std::vector<bool> Resident(Count);
    std::vector<std::uint32_t> Version(Count);
    std::vector<std::uint32_t> Freq(Count);
    std::size_t ResidentCount = 0;
    double Inflation = 0;
    std::int64_t Used = 0;
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    const auto Live = [&](const TItem& Item) { return Resident[Item.Name] && Version[Item.Name] == Item.Version; };
    kit::Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        if (Resident[X]) {
            ++Row.Hits;
            ++Freq[X];
        } else {
            ++Row.Misses;
            Row.LoadedBytes += Sizes[X];
            Resident[X] = true;
            ++ResidentCount;
            Freq[X] = 1;
            Used += Sizes[X];
        }
        ++Version[X];
        if (Heap.size() > 2 * ResidentCount + Slack) {
            std::erase_if(Heap, [&](const TItem& Item) { return !Live(Item); });
            std::make_heap(Heap.begin(), Heap.end(), After);
        }
        const double Priority = Sizes[X] == 0 ? std::numeric_limits<double>::infinity()
                                              : Inflation + static_cast<double>(Freq[X]) / Sizes[X];
        Heap.push_back({Priority, X, Version[X]});
        std::push_heap(Heap.begin(), Heap.end(), After);
        while (Used > Limit) {
            std::pop_heap(Heap.begin(), Heap.end(), After);
            const TItem Top = Heap.back();
            Heap.pop_back();
            if (!Live(Top)) continue;
            Inflation = Top.Priority;
            Resident[Top.Name] = false;
            --ResidentCount;
            Used -= Sizes[Top.Name];
            ++Row.Evictions;
        }
    });
    return Row;
}

}  // namespace bcd::study
