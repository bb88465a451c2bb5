// opt as a bound: above every policy on mixed sizes, never lower at a larger limit, belady itself
// when the sizes are equal, and its two parts on traces worked out by hand.

#include <gtest/gtest.h>

#include <string>

#include "tests/study/PolicyTestSupport.h"
#include "tools/study/OptBound.h"
#include "tools/study/Policies.h"

namespace bcd::study {
namespace {

using sample::Trace;

// d (5 bytes), b (2) and e (1): keeping b and e (3 bytes) over their reuses gives 2 hits, and at
// limit 4 belady finds that. At limit 5 it keeps d, wanted again soonest, and then must evict the
// others for it: 1 hit. The optimum is 2 at both limits, and opt says 2 at both:
//   intervals (cost = size x releases spanned): e 1 x 2 = 2, b 2 x 4 = 8, d 5 x 3 = 15;
//   bytes spanning each release 0..5: 5, 7, 8, 3, 2, 0.
//   limit 4: budget 4+4+4+3+2 = 17 = e + b + 7/15 of d: 2.47 hits; limit 5: 5+5+5+3+2 = 20,
//   e + b + 10/15 of d: 2.67. The shrunk bound (every size 1, 4 or 5 slots) gives 3.
TEST(OptBound, BeladyLosesHitsAtALargerLimitAndOptDoesNot) {
    const TWorkload W = Trace("d b e d e b", 0, {{"d", 5}, {"b", 2}, {"e", 1}});
    const auto Next = NextUses(W);
    EXPECT_EQ(ReplayBelady(W, Next, 4).Hits, 2U);
    EXPECT_EQ(ReplayBelady(W, Next, 5).Hits, 1U);
    const TOptBound Bound(W, Next);
    EXPECT_NEAR(Bound.FlowBound(4), 2.0 + 7.0 / 15.0, 1e-9);
    EXPECT_NEAR(Bound.FlowBound(5), 2.0 + 10.0 / 15.0, 1e-9);
    EXPECT_EQ(Bound.ShrunkBound(4), 3U);
    EXPECT_EQ(Bound.ShrunkBound(5), 3U);
    std::uint64_t Last = 0;
    for (std::int64_t Limit = 0; Limit <= 10; ++Limit) {
        SCOPED_TRACE(Limit);
        const TResultRow Opt = Bound.Replay(Limit);
        EXPECT_EQ(Opt.Policy, TPolicy::Opt);
        EXPECT_EQ(Opt.Hits + Opt.Misses, 6U);
        EXPECT_EQ(Opt.LoadedBytes, 8);  // the first loads
        EXPECT_GE(Opt.Hits, Last);
        EXPECT_GE(Opt.Hits, ReplayBelady(W, Next, Limit).Hits);
        Last = Opt.Hits;
    }
    EXPECT_EQ(Bound.Replay(4).Hits, 2U);
    EXPECT_EQ(Bound.Replay(5).Hits, 2U);
    EXPECT_EQ(Bound.Replay(8).Hits, 3U);  // room for all
}

// A name larger than the limit keeps at most the limit's share of its bytes, and names of 0 bytes
// hit every time after the first under the bound as under any policy worth having.
TEST(OptBound, ObjectsLargerThanTheLimitAndEmptyObjects) {
    const TWorkload W = Trace("big z big z big", 0, {{"big", 100}});
    const auto Next = NextUses(W);
    const TOptBound Bound(W, Next);
    // big's two reuses each span 2 releases: the budget at limit 10 is 10 x 4 = 40 of their
    // 2 x 200, capped at 10 x 2 each: 0.1 + 0.1 hits; z: 1 hit.
    EXPECT_NEAR(Bound.FlowBound(10), 1.2, 1e-9);
    EXPECT_EQ(Bound.Replay(10).Hits, 1U);
    EXPECT_EQ(Bound.Replay(0).Hits, 1U);
    EXPECT_EQ(Bound.Replay(100).Hits, 3U);
}

struct TMixed {
    const char* Pattern;
    std::int32_t Min;
    std::int32_t Max;
    std::uint32_t Seed;
};

// No policy beats the bound at any limit, and the bound never falls as the limit grows.
TEST(OptBound, NoPolicyHitsMoreOnMixedSizesAndTheBoundGrowsWithTheLimit) {
    const TMixed Cases[] = {
        {"zipf:0.8", 1, 1000, 1}, {"zipf:1.2", 100, 5000, 2}, {"uniform", 1, 64, 3},
        {"scan", 10, 30, 4},      {"zipf:0.6", 0, 3, 5},      {"uniform", 1000, 1000000, 6},
    };
    for (const TMixed& C : Cases) {
        SCOPED_TRACE(std::string(C.Pattern) + " seed " + std::to_string(C.Seed));
        TGeneratorOptions O;
        O.Pattern = ParsePattern(C.Pattern);
        O.NameCount = 30;
        O.Requests = 1500;
        O.Size = TSizeRange{C.Min, C.Max};
        O.Seed = C.Seed;
        const TWorkload W = GenerateWorkload(O);
        const auto Next = NextUses(W);
        const TOptBound Bound(W, Next);
        const std::int64_t WorkingSet = Summarize(W).WorkingSetBytes;
        std::uint64_t Last = 0;
        for (int Step = 0; Step <= 24; ++Step) {
            const std::int64_t Limit = WorkingSet * Step / 20;
            SCOPED_TRACE(Limit);
            const TResultRow Opt = Bound.Replay(Limit);
            EXPECT_GE(Opt.Hits, Last);
            Last = Opt.Hits;
            for (const TPolicy P : kAllPolicies) {
                if (P == TPolicy::Opt) continue;
                EXPECT_LE(Replay(P, W, Next, Limit).Hits, Opt.Hits) << PolicyName(P);
            }
        }
        EXPECT_EQ(Last, W.Requests.size() - Summarize(W).DistinctNames);  // room for all
    }
}

// With one size for all, opt is belady's count exactly, whatever the limit.
TEST(OptBound, WithEqualSizesOptIsBelady) {
    for (const char* Pattern : {"zipf:0.9", "uniform", "scan"}) {
        SCOPED_TRACE(Pattern);
        TGeneratorOptions O;
        O.Pattern = ParsePattern(Pattern);
        O.NameCount = 25;
        O.Requests = 2000;
        O.Size = TSizeRange{300, 300};
        O.Seed = 9;
        const TWorkload W = GenerateWorkload(O);
        const auto Next = NextUses(W);
        const TOptBound Bound(W, Next);
        for (std::int64_t Limit = 0; Limit <= std::int64_t{26} * 300; Limit += 150) {
            SCOPED_TRACE(Limit);
            EXPECT_EQ(Bound.Replay(Limit).Hits, ReplayBelady(W, Next, Limit).Hits);
        }
    }
}

}  // namespace
}  // namespace bcd::study
