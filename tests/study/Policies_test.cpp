// The policies on traces whose answers are known by hand, against each other where theory orders
// them, the bound opt against every policy, and the cache policy against a TCache driven directly.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cache/TestCache.h"
#include "tests/study/PolicyTestSupport.h"
#include "tools/study/Policies.h"
#include "tools/study/StudyErrors.h"
#include "tools/study/Workload.h"

namespace bcd::study {
namespace {

using sample::Trace;

TResultRow ReplayAt(TPolicy Policy, const TWorkload& W, std::int32_t Limit) {
    const auto Next = NextUses(W);
    return Replay(Policy, W, Next, Limit);
}

// Totals every row must satisfy, whatever the policy.
void ExpectConsistent(const TResultRow& Row, const TWorkload& W) {
    EXPECT_EQ(Row.Requests, W.Requests.size());
    EXPECT_EQ(Row.Hits + Row.Misses, Row.Requests);
    EXPECT_DOUBLE_EQ(Row.HitRatio, static_cast<double>(Row.Hits) / static_cast<double>(Row.Requests));
    EXPECT_LE(Row.Hits, Row.Requests - Summarize(W).DistinctNames);
    EXPECT_LE(Row.Evictions + Row.Expired, Row.Misses);
    if (Row.Policy != TPolicy::Cache) {
        EXPECT_EQ(Row.Expired, 0U);
        EXPECT_EQ(Row.Capped, 0U);
    }
}

// The policies that replay (every one but the bound).
std::vector<TPolicy> Replayed() {
    std::vector<TPolicy> R;
    for (const TPolicy P : kAllPolicies) {
        if (P != TPolicy::Opt) R.push_back(P);
    }
    return R;
}

TEST(Policies, NamesParseAsACommaList) {
    EXPECT_EQ(ParsePolicies("cache,lru,opt"), (std::vector<TPolicy>{TPolicy::Cache, TPolicy::Lru, TPolicy::Opt}));
    EXPECT_EQ(ParsePolicies("opt,lru,opt"), (std::vector<TPolicy>{TPolicy::Opt, TPolicy::Lru}));
    EXPECT_EQ(ParsePolicies("all"), (std::vector<TPolicy>(kAllPolicies.begin(), kAllPolicies.end())));
    for (const TPolicy P : kAllPolicies) EXPECT_EQ(ParsePolicies(PolicyName(P)), std::vector<TPolicy>{P});
    EXPECT_THROW((void)ParsePolicies("lru,mru"), TStudyInputError);
    EXPECT_THROW((void)ParsePolicies("lru,"), TStudyInputError);
    try {
        (void)ParsePolicies("cache,LRU");
        ADD_FAILURE() << "accepted";
    } catch (const TStudyInputError& E) {
        EXPECT_NE(std::string(E.what()).find("unknown policy \"LRU\""), std::string::npos) << E.what();
    }
}

TEST(Policies, NextUsesPointToTheNextRequestOfTheSameName) {
    const TWorkload W = Trace("a b a c b a", 1);
    EXPECT_EQ(NextUses(W), (std::vector<std::uint32_t>{2, 4, 5, kNever, kNever, kNever}));
}

// The textbook reference string with room for three equal entries: LRU faults 12 times. The
// optimum, which may also drop the entry just released, faults 8 times: at request 7 it drops
// page 4 (never wanted again) where a policy that must keep it would drop 0 and fault once more.
// The cache evicts the lowest Life first, which here is the least recently released entry.
TEST(Policies, TextbookReferenceString) {
    const TWorkload W = Trace("7 0 1 2 0 3 0 4 2 3 0 3 2 1 2 0 1 7 0 1", 100);
    for (const std::int32_t Limit : {300, 399}) {
        SCOPED_TRACE(Limit);
        const TResultRow Lru = ReplayAt(TPolicy::Lru, W, Limit);
        const TResultRow Opt = ReplayAt(TPolicy::Belady, W, Limit);
        const TResultRow Cache = ReplayAt(TPolicy::Cache, W, Limit);
        EXPECT_EQ(ReplayAt(TPolicy::Opt, W, Limit).Misses, 8U);  // equal sizes: the bound is the optimum
        EXPECT_EQ(Lru.Misses, 12U);
        EXPECT_EQ(Lru.Evictions, 12U - 3U);  // all but the three left at the end
        EXPECT_EQ(Opt.Misses, 8U);
        EXPECT_EQ(Opt.Evictions, 8U - 3U);
        EXPECT_EQ(Cache.Misses, 12U);
        EXPECT_EQ(Cache.Evictions, 9U);
        for (const auto* Row : {&Lru, &Opt, &Cache}) {
            ExpectConsistent(*Row, W);
            EXPECT_EQ(Row->LoadedBytes, static_cast<std::int64_t>(Row->Misses) * 100);
            EXPECT_EQ(Row->Limit, Limit);
        }
    }
}

// Five names in a loop with room for four: LRU always drops the one wanted next and never hits;
// the optimum keeps four and lets the fifth pass through, hitting four times in every round after
// the first.
TEST(Policies, AScanOneLargerThanTheCacheDefeatsLru) {
    std::string Loop;
    for (int Round = 0; Round < 10; ++Round) Loop += "a b c d e ";
    const TWorkload W = Trace(Loop, 10);
    EXPECT_EQ(ReplayAt(TPolicy::Lru, W, 40).Hits, 0U);
    EXPECT_EQ(ReplayAt(TPolicy::Cache, W, 40).Hits, 0U);
    EXPECT_EQ(ReplayAt(TPolicy::Belady, W, 40).Hits, 9U * 4U);
    EXPECT_EQ(ReplayAt(TPolicy::Opt, W, 40).Hits, 9U * 4U);
    // With room for all five, everything after the first round hits.
    for (const TPolicy P : kAllPolicies) EXPECT_EQ(ReplayAt(P, W, 50).Hits, 45U) << PolicyName(P);
}

TEST(Policies, TheLimitCountsIdleBytesAfterEachRelease) {
    // Limit 0 keeps nothing of positive size, not even the entry just released...
    const TWorkload W = Trace("a a b a b b", 5);
    for (const TPolicy P : Replayed()) {
        const TResultRow Row = ReplayAt(P, W, 0);
        EXPECT_EQ(Row.Hits, 0U) << PolicyName(P);
        EXPECT_EQ(Row.Evictions, 6U) << PolicyName(P);
    }
    // ... and an object larger than the limit does not stay either. Before it goes, LRU and the
    // cache (lowest Life first) evict the older idle entries, the one of 0 bytes included, which
    // frees nothing; the optimum drops the big one, whose next request is furthest away.
    const TWorkload Mixed = Trace("z a z big a z big a", 5, {{"z", 0}, {"big", 100}});
    const struct {
        TPolicy Policy;
        std::uint64_t Hits;
        std::uint64_t Evictions;
        std::int64_t LoadedBytes;
    } Expected[] = {
        {TPolicy::Lru, 1, 6, 215},  // z; a, z and big go at both requests of big
        {TPolicy::Cache, 1, 6, 215},
        {TPolicy::Belady, 4, 2, 205},  // z, a, z, a; only big goes
    };
    for (const auto& E : Expected) {
        SCOPED_TRACE(PolicyName(E.Policy));
        const TResultRow Row = ReplayAt(E.Policy, Mixed, 5);
        ExpectConsistent(Row, Mixed);
        EXPECT_EQ(Row.Hits, E.Hits);
        EXPECT_EQ(Row.Evictions, E.Evictions);
        EXPECT_EQ(Row.LoadedBytes, E.LoadedBytes);
    }
}

// With equal sizes the optimum is optimal: no policy hits more at any limit. LRU is a stack
// policy: more room never costs it a hit.
TEST(Policies, WithEqualSizesTheOptimumBeatsEveryPolicyAtEveryLimit) {
    for (const char* Pattern : {"uniform", "zipf:0.8", "zipf:1.2", "scan"}) {
        for (const std::uint32_t Seed : {1U, 2U}) {
            if (Pattern == std::string("scan") && Seed != 1) continue;  // no randomness in it
            SCOPED_TRACE(std::string(Pattern) + " seed " + std::to_string(Seed));
            TGeneratorOptions O;
            O.Pattern = ParsePattern(Pattern);
            O.NameCount = 20;
            O.Requests = 800;
            O.Size = TSizeRange{64, 64};
            O.Seed = Seed;
            const TWorkload W = GenerateWorkload(O);
            const auto Next = NextUses(W);
            std::uint64_t LastLru = 0;
            for (std::int32_t Room = 0; Room <= 21; ++Room) {
                for (const std::int32_t Limit : {Room * 64, Room * 64 + 63}) {
                    SCOPED_TRACE(Limit);
                    const TResultRow Opt = ReplayBelady(W, Next, Limit);
                    const TResultRow Lru = ReplayLru(W, Limit);
                    const TResultRow Cache = ReplayCache(W, Limit);
                    ExpectConsistent(Opt, W);
                    ExpectConsistent(Lru, W);
                    ExpectConsistent(Cache, W);
                    EXPECT_GE(Opt.Hits, Lru.Hits);
                    EXPECT_GE(Opt.Hits, Cache.Hits);
                    EXPECT_EQ(Replay(TPolicy::Opt, W, Next, Limit).Hits, Opt.Hits);
                    EXPECT_GE(Lru.Hits, LastLru);
                    LastLru = Lru.Hits;
                }
            }
            EXPECT_EQ(LastLru, W.Requests.size() - 20);  // room for all: only first requests miss
        }
    }
}

// Drives a TCache of the tests' own (a loader from a table of sizes) through Requests, one
// acquisition and release each, telling After(N, Cache, Hits) after the N-th request, where Hits
// counts the requests whose name had an entry just before.
template <class TAfter>
void DriveDirectly(const TWorkload& W, std::int32_t Limit, TAfter&& After) {
    test::TTestCache Cache;
    for (std::size_t I = 0; I < W.Names.size(); ++I) Cache.Sizes[Cache.MakeKey(W.Names[I])] = W.Sizes[I];
    Cache.SetMaxSize(Limit);
    Cache.ResetStats();
    std::uint64_t Hits = 0;
    for (std::size_t N = 0; N < W.Requests.size(); ++N) {
        const std::string& Name = W.Names[W.Requests[N]];
        if (Cache.IndexOf(Name) >= 0) ++Hits;
        Cache.Release(Cache.Get(Name));
        After(N + 1, Cache, Hits);
    }
}

TWorkload Prefix(const TWorkload& W, std::size_t N) {
    TWorkload P = W;
    P.Requests.resize(N);
    return P;
}

void ExpectSameAsDirect(const TResultRow& Row, const TCache& Cache, std::uint64_t Hits) {
    const TCacheStats& S = Cache.Stats();
    EXPECT_EQ(Row.Hits, Hits);
    EXPECT_EQ(Row.Hits, S.Hits);
    EXPECT_EQ(Row.Misses, S.Misses);
    EXPECT_EQ(Row.LoadedBytes, S.AddedBytes);
    EXPECT_EQ(Row.Evictions, S.Evicted);
    EXPECT_EQ(Row.Expired, S.Expired + S.CapExpired);
    EXPECT_EQ(Row.Capped, S.Capped);
}

TEST(Policies, CacheAgreesWithATCacheDrivenDirectlyAfterEveryRequest) {
    TGeneratorOptions O;
    O.Pattern = ParsePattern("zipf:0.8");
    O.NameCount = 12;
    O.Requests = 150;
    O.Size = TSizeRange{1, 400};
    O.Seed = 3;
    const TWorkload W = GenerateWorkload(O);
    for (const std::int32_t Limit : {0, 500, 1500}) {
        SCOPED_TRACE(Limit);
        DriveDirectly(W, Limit, [&](std::size_t N, const TCache& Cache, std::uint64_t Hits) {
            SCOPED_TRACE(N);
            ExpectSameAsDirect(ReplayCache(Prefix(W, N), Limit), Cache, Hits);
        });
    }
}

// 520 names once (past the count threshold of 512, so the cap marks entries), a long run over a
// few hot ones (the first 520 then idle for more than an entry's life of 4096 compactions, so
// those left age out) and the 520 again.
TEST(Policies, CacheAgreesWithATCacheDrivenDirectlyThroughAgeingAndTheCountCap) {
    constexpr std::uint32_t Many = 520;
    TWorkload W;
    for (std::uint32_t I = 0; I < Many; ++I) {
        W.Names.push_back(GeneratedName(I, Many));
        W.Sizes.push_back(static_cast<std::int32_t>(1 + I % 7));
        W.Requests.push_back(I);
    }
    for (std::uint32_t I = 0; I < 4200; ++I) W.Requests.push_back(I % 20);
    for (std::uint32_t I = 0; I < Many; ++I) W.Requests.push_back(I);
    // Where the cap first marks, where the marked entries go, after the first pass has aged out.
    const std::set<std::size_t> Checkpoints{512, 513, 514, 4700, W.Requests.size()};

    for (const std::int32_t Limit : {kMaxBytes, 1000}) {
        SCOPED_TRACE(Limit);
        TResultRow Final;
        DriveDirectly(W, Limit, [&](std::size_t N, const TCache& Cache, std::uint64_t Hits) {
            if (Checkpoints.count(N) == 0) return;
            SCOPED_TRACE(N);
            Final = ReplayCache(Prefix(W, N), Limit);
            ExpectSameAsDirect(Final, Cache, Hits);
        });
        ASSERT_EQ(Final.Requests, W.Requests.size());
        EXPECT_GT(Final.Expired, 0U);
        if (Limit == kMaxBytes) {
            EXPECT_GT(Final.Capped, 0U);
            EXPECT_EQ(Final.Evictions, 0U);
        } else {
            EXPECT_GT(Final.Evictions, 0U);
        }
        // LRU neither ages nor caps: at the large limit it keeps all 520 and hits them again.
        const TResultRow Lru = ReplayLru(W, Limit);
        ExpectConsistent(Lru, W);
        if (Limit == kMaxBytes) {
            EXPECT_EQ(Lru.Hits, W.Requests.size() - Many);
        }
    }
}

// The cache's settings reach its replays: a threshold above the names' count caps nothing, a short
// life expires more, and an eviction bound of 1 evicts less after a release that needs more.
TEST(Policies, CacheSettingsShapeTheCachesReplay) {
    constexpr std::uint32_t Many = 520;
    TWorkload W;
    for (std::uint32_t I = 0; I < Many; ++I) {
        W.Names.push_back(GeneratedName(I, Many));
        W.Sizes.push_back(static_cast<std::int32_t>(1 + I % 7));
        W.Requests.push_back(I);
    }
    for (std::uint32_t I = 0; I < 4200; ++I) W.Requests.push_back(I % 20);
    for (std::uint32_t I = 0; I < Many; ++I) W.Requests.push_back(I);
    const TResultRow Default = ReplayCache(W, kMaxBytes);
    ASSERT_GT(Default.Capped, 0U);
    TCacheSettings Wide;
    Wide.Threshold = 4096;
    const TResultRow Uncapped = ReplayCache(W, kMaxBytes, {}, Wide);
    EXPECT_EQ(Uncapped.Capped, 0U);
    EXPECT_EQ(Uncapped.Settings.Threshold, 4096);
    TCacheSettings Short;
    Short.Life = 100;
    EXPECT_GT(ReplayCache(W, kMaxBytes, {}, Short).Expired, Default.Expired);

    // Ten names of 1 byte, then one of 10 bytes at a limit of 10: the cache must evict all ten
    // small ones after that release, and with a bound of 1 it evicts one.
    const TWorkload Burst = sample::Trace("a b c d e f g h i j big a b", 1, {{"big", 10}});
    TCacheSettings One;
    One.EvictionRounds = 1;
    EXPECT_LT(ReplayCache(Burst, 10, {}, One).Evictions, ReplayCache(Burst, 10).Evictions);
}

}  // namespace
}  // namespace bcd::study
