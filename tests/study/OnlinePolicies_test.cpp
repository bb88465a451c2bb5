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
    // Room for 2. c: the hand passes a (visited, cleared) and evicts b; b was the head, so the hand
    // goes back to the tail before c joins. a hits again, where lru drops a for c and misses it.
    {"sieve_hand_keeps_the_visited", TPolicy::Sieve, "a a b c a", 1, {}, 2, 2, 1, 1},
    // Room for 2. c: as above, b goes and the hand returns to the tail. d: the hand starts at a,
    // unvisited now, and evicts it; it does not rest on c, which joined after the eviction.
    {"sieve_hand_returns_to_the_tail", TPolicy::Sieve, "a b a c d a", 1, {}, 2, 1, 3, 1},
    // Objects of 4 bytes, limit 10: room for 2; the small queue's share is 1 byte, the ghost's 9
    // (two names). Room is made before a new name joins. c: a (hit in S) moves to M, b goes to G.
    // d: c goes to G (G: b c). a hits in M. b: d goes to G and pushes b out of it, so b is new and
    // joins S. c: b goes to G, pushing c out; c joins S. b: c goes to G, b is found there and joins
    // M. a hits in M.
    {"s3fifo_small_main_ghost", TPolicy::S3Fifo, "a b a c d a b c b a", 4, {}, 10, 3, 5, 2},
    // Room for 1 (the small share 0). b: room is made before b joins: a, hit in S, moves to M
    // with its frequency cleared, and M, still over, lets it go; b joins S. a misses and b leaves
    // for G. Letting b in first would have sent b itself to G and kept a.
    {"s3fifo_makes_room_before_the_new_name_joins", TPolicy::S3Fifo, "a a b a", 1, {}, 1, 1, 2, 1},
    // Objects of 50 bytes, limit 100: the window (1 byte) holds none, so each new entry passes to
    // probation at once. a is hit into protected; b joins probation, and the two fill the limit.
    // c, new (seen once), is compared with probation's oldest, b (seen once too), and loses. lru
    // would have dropped a for c, and missed a.
    {"wtinylfu_admits_the_more_frequent", TPolicy::WTinyLfu, "a a a b c a", 50, {}, 100, 3, 1, 2},
    // Room for 2. a and b are hit and so in T2. c enters T1, which is empty, so T2's least recent,
    // a, goes to B2. d and e each enter T1 and push out the T1 entry before them (T1 above its
    // target 0), leaving ghosts in B1. a is found in B2 and misses, pushing out e; b survived the
    // scan and hits: 3 hits, where lru loses both a and b to the scan.
    {"arc_keeps_the_frequent_through_a_scan", TPolicy::Arc, "a a b b c d e a b", 1, {}, 2, 3, 4, 2},
    // Room for 1. a is hit into T2. b, new, enters T1 and a (T2) goes: the paper replaces among the
    // entries cached before the request, so a new entry is always let in. c pushes out b and hits.
    {"arc_lets_the_requested_entry_in", TPolicy::Arc, "a a b c c", 1, {}, 1, 2, 2, 2},
    // a 8, b 2, c 3 bytes, limit 10; priorities L + F / size, room made before a new entry comes
    // in. a is hit to 2/8. c: a (1/4) goes before b (1/2), L = 1/4, c at 1/4 + 1/3. a: b (1/2)
    // and then c (7/12) go, L = 7/12, a at 7/12 + 1/8. b comes back at 7/12 + 1/2. c: a (17/24)
    // goes, c at 17/24 + 1/3. a: c (25/24) goes before b (13/12). b hits: 2 hits, lru 1.
    {"gdsf_prefers_small_frequent", TPolicy::Gdsf, "a b a c a b c a b", 0, {{"a", 8}, {"b", 2}, {"c", 3}}, 10, 2, 5, 1},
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
