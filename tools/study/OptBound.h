#pragma once
// opt: an upper bound on the hits of any policy, at any limit, whatever the sizes.
//
// With mixed sizes the offline optimum is NP-hard, and the furthest-next-use rule (belady) is not
// it: it may hit less at a larger limit. So opt is a bound rather than a replay. A policy that
// hits at request j kept the name's entry, with all its bytes, from the release of the name's
// previous request i up to j: the interval (i, j) occupies Size bytes at each of the releases
// i, i + 1, ..., j - 1, after each of which the idle bytes are at most the limit C. Two
// relaxations of that problem give two bounds, and opt is the lower of them:
//
// 1. The flow-based offline optimum's practical lower bound on misses (PFOO-L: Berger, Beckmann
//    and Harchol-Balter, "Practical Bounds on Optimal Caching with Variable Object Sizes",
//    SIGMETRICS 2018). Keep the limit only on the sum over all releases, and let intervals be
//    kept in part: interval k costs Size x Length of that sum and is worth one hit. Kept greedily
//    from the cheapest, this fractional knapsack is solved exactly, so no policy hits more. Two
//    refinements, valid for every policy and both tighter: at release t the bytes kept are at most
//    min(C, D(t)), D(t) being the bytes of all the intervals that span t, and no interval keeps
//    more than C of its bytes.
// 2. Every size shrunk to the smallest positive size m: any policy's choices still fit, and with
//    equal sizes the furthest-next-use rule is the optimum, so belady over floor(C / m) slots of
//    the shrunk workload (names of size 0 always kept) hits at least as often as any policy.
//
// Both grow with C, so opt never hits less at a larger limit. With all sizes equal the second is
// belady itself, the exact optimum, and the first is not below it: opt is then belady exactly.
// The hits are rounded down (the first bound is fractional) after a margin of 1e-9 against
// rounding, so they stay a bound on whole hits.

#include <cstdint>
#include <span>
#include <vector>

#include "tools/study/Policies.h"

namespace bcd::study {

class TOptBound {
public:
    // Sorts the intervals of reuse and works out the demand profile once; then each limit is two
    // linear passes (bound 1) and a replay over the shrunk sizes (bound 2). NextUse: NextUses(Workload). Holds a
    // reference to Workload and NextUse, which must outlive it.
    TOptBound(const TWorkload& Workload, std::span<const std::uint32_t> NextUse);

    // The bound at Limit as a row: Hits the bound, Misses the rest, LoadedBytes the bytes of the
    // first requests (loaded under any policy), Evictions 0.
    [[nodiscard]] TResultRow Replay(std::int64_t Limit, const TReplayProgress& Progress = {}) const;

    // The two bounds alone, for tests: the flow bound's hits (fractional) and the shrunk replay's.
    [[nodiscard]] double FlowBound(std::int64_t Limit) const;
    [[nodiscard]] std::uint64_t ShrunkBound(std::int64_t Limit, const TReplayProgress& Progress = {}) const;

private:
    struct TInterval {
        std::uint64_t Cost;    // Size x Length
        std::int32_t Size;     // above 0
        std::uint32_t Length;  // releases spanned
    };
    const TWorkload& FWorkload;
    std::span<const std::uint32_t> FNextUse;
    std::vector<TInterval> FIntervals;  // by Cost, cheapest first
    std::uint64_t FFree = 0;            // reuses of names of size 0: hits under any policy worth having
    std::vector<std::int64_t> FDemand;  // D(t) of every release t
    std::int32_t FSmallest = 0;         // the smallest positive size requested; 0: none
    std::int64_t FFirstLoads = 0;
};

}  // namespace bcd::study
