// ARC: Megiddo and Modha, "ARC: A Self-Tuning, Low Overhead Replacement Cache", FAST 2003. T1
// holds entries requested once since they were loaded, T2 those requested again, each in LRU
// order; the ghost lists B1 and B2 remember the names last evicted from each. The target P for T1
// adapts: a request found in B1 says T1 was too small and raises P, one found in B2 lowers it.
// Over the limit, T1's least recent entry goes to B1 when T1 holds more than P (or exactly P on a
// request found in B2, or T2 is empty), else T2's least recent goes to B2. Then T1 and B1 together
// keep to the limit, and all four to twice the limit, dropping the oldest ghosts.
//
// Counted in bytes: P and the lists' shares are bytes, and a ghost hit on a name of S bytes moves
// P by S times the paper's ratio of the ghost lists (bytes here), at least S.

#include <algorithm>

#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {

TResultRow ReplayArc(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Arc;
    Row.Limit = Limit;
    enum : std::uint8_t { None, T1, T2, B1, B2 };
    const std::size_t Count = Workload.Names.size();
    kit::TStateLists<5> Lists(Count, Workload.Sizes.data());  // oldest: the end entries leave from
    std::int64_t P = 0;
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    const auto Move = [&](std::uint32_t X, std::uint8_t To) { Lists.Move(X, To); };
    // S x max(1, Num / Den), in bytes, without overflow for any workload (S < 2^31, Num < 2^56).
    const auto Step = [](std::int64_t S, std::int64_t Num, std::int64_t Den) {
        if (Den <= 0 || Num <= Den) return S;
        return static_cast<std::int64_t>(static_cast<long double>(S) * static_cast<long double>(Num) /
                                         static_cast<long double>(Den));
    };
    kit::Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        const std::uint8_t Was = Lists.Where(X);
        if (Was == T1 || Was == T2) {
            ++Row.Hits;
            Move(X, T2);
            return;  // no bytes change
        }
        ++Row.Misses;
        Row.LoadedBytes += Sizes[X];
        if (Was == B1) {
            P = std::min(Limit, P + Step(Sizes[X], Lists.Bytes(B2), Lists.Bytes(B1)));
            Move(X, T2);
        } else if (Was == B2) {
            P = std::max<std::int64_t>(0, P - Step(Sizes[X], Lists.Bytes(B1), Lists.Bytes(B2)));
            Move(X, T2);
        } else {
            Move(X, T1);
        }
        while (Lists.Bytes(T1) + Lists.Bytes(T2) > Limit) {
            const bool FromT1 =
                !Lists.Empty(T1) && (Lists.Bytes(T1) > P || (Was == B2 && Lists.Bytes(T1) == P) || Lists.Empty(T2));
            if (FromT1) {
                Move(Lists.Oldest(T1), B1);
            } else {
                Move(Lists.Oldest(T2), B2);
            }
            ++Row.Evictions;
        }
        while (Lists.Bytes(T1) + Lists.Bytes(B1) > Limit && !Lists.Empty(B1)) Move(Lists.Oldest(B1), None);
        while (Lists.Bytes(T1) + Lists.Bytes(T2) + Lists.Bytes(B1) + Lists.Bytes(B2) > 2 * Limit && !Lists.Empty(B2)) {
            Move(Lists.Oldest(B2), None);
        }
    });
    return Row;
}

}  // namespace bcd::study
