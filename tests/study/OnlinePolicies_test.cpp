// fifo, sieve, s3fifo, wtinylfu, arc and gdsf on traces worked out by hand, each against lru on
// the same trace where that shows what the policy is for.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/study/PolicyTestSupport.h"
#include "tools/study/Policies.h"

namespace bcd::study {
namespace {

using sample::Trace;

struct THandWorked {
    const char* What;
    TPolicy Policy;
    const char* Requests;
    std::int32_t Size;  // of every name not in Sizes
    std::map<std::string, std::int32_t> Sizes;
    std::int64_t Limit;
    std::uint64_t Hits;
    std::uint64_t Evictions;
    std::uint64_t LruHits;  // lru on the same trace
};

class OnlinePolicies : public ::testing::TestWithParam<THandWorked> {};

TEST_P(OnlinePolicies, HitsAndEvictionsAsWorkedOutByHand) {
    const THandWorked& C = GetParam();
    const TWorkload W = Trace(C.Requests, C.Size, C.Sizes);
    const TResultRow Row = Replay(C.Policy, W, NextUses(W), C.Limit);
    EXPECT_EQ(Row.Policy, C.Policy);
    EXPECT_EQ(Row.Limit, C.Limit);
    EXPECT_EQ(Row.Requests, W.Requests.size());
    EXPECT_EQ(Row.Hits, C.Hits);
    EXPECT_EQ(Row.Misses, W.Requests.size() - C.Hits);
    EXPECT_EQ(Row.Evictions, C.Evictions);
    EXPECT_EQ(Row.Expired + Row.Capped, 0U);
    EXPECT_EQ(ReplayLru(W, C.Limit).Hits, C.LruHits);
}

const THandWorked kCases[] = {
    // Room for 2: a's hit does not save it; c pushes out a, the oldest load, and a misses again.
    // lru keeps a for its hit and drops b.
    {"fifo_ignores_hits", TPolicy::Fifo, "a b a c a", 1, {}, 2, 1, 2, 2},
    // Room for 2. c: the hand passes a (visited, cleared) and evicts b, then rests on c. d: c is
    // unvisited and goes, and a hits again: 2 hits, where lru drops a for d and misses it.
    {"sieve_hand_keeps_the_visited", TPolicy::Sieve, "a b a c d a", 1, {}, 2, 2, 2, 1},
    // Objects of 4 bytes, limit 10: the small queue's share is 1 byte, the ghost's 9 (two names).
    // c: a (hit in S) moves to M, b goes to G. d: c goes to G (G: b c). a hits in M. b is found in
    // G and joins M; d leaves S for G. c is found in G and joins M; over, M passes a round (its
    // frequency 1 to 0) and drops b. b is new again: into S and out to G at once. a hits in M.
    {"s3fifo_small_main_ghost", TPolicy::S3Fifo, "a b a c d a b c b a", 4, {}, 10, 3, 5, 2},
    // Objects of 50 bytes, limit 100: the window (1 byte) holds none, so each new entry passes to
    // probation at once. a is hit into protected; b joins probation, and the two fill the limit.
    // c, new (seen once), is compared with probation's oldest, b (seen once too), and loses. lru
    // would have dropped a for c, and missed a.
    {"wtinylfu_admits_the_more_frequent", TPolicy::WTinyLfu, "a a a b c a", 50, {}, 100, 3, 1, 2},
    // Room for 2. a and b are hit and so in T2; c, d and e each enter T1 and are the first to go
    // (T1 above its target 0), leaving ghosts in B1. a and b survive the scan and hit.
    {"arc_keeps_the_frequent_through_a_scan", TPolicy::Arc, "a a b b c d e a b", 1, {}, 2, 4, 3, 2},
    // a 8, b 2, c 3 bytes, limit 10; priorities L + F / size. c: a (2/8) goes before c (1/3) and
    // b (1/2), L = 1/4. a: back at 3/8 and over: c (1/3) goes, L = 1/3. b: hit, 1/3 + 2/2. c:
    // 1/3 + 1/3 over a (3/8): a goes, L = 3/8. a: 3/8 + 1/8 is lowest, it goes itself. b hits.
    {"gdsf_prefers_small_frequent", TPolicy::Gdsf, "a b a c a b c a b", 0, {{"a", 8}, {"b", 2}, {"c", 3}}, 10, 3, 4, 1},
};

INSTANTIATE_TEST_SUITE_P(HandWorked, OnlinePolicies, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<THandWorked>& Info) { return Info.param.What; });

// Every online policy keeps the idle bytes within the limit: at limit 0 nothing of positive size
// stays, and with room for everything only first requests miss.
TEST(OnlinePolicies, NothingStaysAtZeroAndEverythingStaysWithRoomForAll) {
    TGeneratorOptions O;
    O.Pattern = ParsePattern("zipf:1.0");
    O.NameCount = 50;
    O.Requests = 3000;
    O.Size = TSizeRange{1, 5000};
    O.Seed = 11;
    const TWorkload W = GenerateWorkload(O);
    const TWorkloadSummary S = Summarize(W);
    for (const TPolicy P :
         {TPolicy::Fifo, TPolicy::Sieve, TPolicy::S3Fifo, TPolicy::WTinyLfu, TPolicy::Arc, TPolicy::Gdsf}) {
        SCOPED_TRACE(PolicyName(P));
        const TResultRow None = Replay(P, W, {}, 0);
        EXPECT_EQ(None.Hits, 0U);
        EXPECT_EQ(None.Evictions, W.Requests.size());
        EXPECT_EQ(None.LoadedBytes, [&] {
            std::int64_t All = 0;
            for (const std::uint32_t R : W.Requests) All += W.Sizes[R];
            return All;
        }());
        const TResultRow All = Replay(P, W, {}, S.WorkingSetBytes);
        EXPECT_EQ(All.Misses, S.DistinctNames);
        EXPECT_EQ(All.Evictions, 0U);
        EXPECT_EQ(All.LoadedBytes, S.WorkingSetBytes);
        const TResultRow Some = Replay(P, W, {}, S.WorkingSetBytes / 4);
        EXPECT_GT(Some.Hits, 0U);
        EXPECT_LE(Some.Evictions, Some.Misses);
    }
}

}  // namespace
}  // namespace bcd::study
