// lru, fifo and sieve against plain replays of their rules written with std::list, on generated
// workloads with mixed and equal sizes, few names and many, and limits from nothing to
// everything: the replays keep their queues in less obvious shapes (lru's in the requests
// themselves, read through each request's previous and next request of its name, or below 256
// names as each request's stack distance; fifo's in a ring of loads; sieve's in an array with
// holes, or for a few names as a table of every state the rules can reach), and the counts must
// be those of the rules whatever the shape.

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "tools/study/Lru.h"
#include "tools/study/Policies.h"
#include "tools/study/PolicyReplays.h"
#include "tools/study/Workload.h"

namespace bcd::study {
namespace {

struct TCounts {
    std::uint64_t Hits = 0;
    std::uint64_t Evictions = 0;
    std::int64_t LoadedBytes = 0;
};

// lru (Front: true) and fifo (false): every release of a resident entry makes it the newest
// (lru) or changes nothing (fifo); a missed one is loaded and joins as the newest; then the
// oldest go while the bytes are over the limit, the new one last.
TCounts ListReplay(const TWorkload& W, std::int64_t Limit, bool MoveOnHit) {
    TCounts C;
    std::list<std::uint32_t> Queue;  // oldest first
    std::vector<std::list<std::uint32_t>::iterator> At(W.Names.size(), Queue.end());
    std::int64_t Used = 0;
    for (const std::uint32_t X : W.Requests) {
        if (At[X] != Queue.end()) {
            ++C.Hits;
            if (MoveOnHit) Queue.splice(Queue.end(), Queue, At[X]);
            continue;
        }
        C.LoadedBytes += W.Sizes[X];
        At[X] = Queue.insert(Queue.end(), X);
        Used += W.Sizes[X];
        while (Used > Limit) {
            const std::uint32_t Victim = Queue.front();
            Queue.pop_front();
            At[Victim] = Queue.end();
            Used -= W.Sizes[Victim];
            ++C.Evictions;
        }
    }
    return C;
}

// sieve: a hit sets the visited bit. A miss first makes room: from where it rests (the tail when
// it rests at the head) the hand clears visited bits towards the head, wrapping to the tail, and
// evicts the first unvisited entry, then rests on the entry after it. The new entry joins at the
// head unvisited, or counts as evicted when it does not fit in an empty queue.
TCounts SieveReplay(const TWorkload& W, std::int64_t Limit) {
    TCounts C;
    std::list<std::uint32_t> Queue;  // tail (oldest) first
    std::vector<std::list<std::uint32_t>::iterator> At(W.Names.size(), Queue.end());
    std::vector<bool> Visited(W.Names.size());
    auto Hand = Queue.end();  // at the head
    std::int64_t Used = 0;
    for (const std::uint32_t X : W.Requests) {
        if (At[X] != Queue.end()) {
            ++C.Hits;
            Visited[X] = true;
            continue;
        }
        C.LoadedBytes += W.Sizes[X];
        while (!Queue.empty() && Used + W.Sizes[X] > Limit) {
            auto P = Hand == Queue.end() ? Queue.begin() : Hand;
            while (Visited[*P]) {
                Visited[*P] = false;
                if (++P == Queue.end()) P = Queue.begin();
            }
            Used -= W.Sizes[*P];
            At[*P] = Queue.end();
            Hand = Queue.erase(P);
            ++C.Evictions;
        }
        if (Used + W.Sizes[X] > Limit) {
            ++C.Evictions;
            continue;
        }
        Visited[X] = false;
        At[X] = Queue.insert(Queue.end(), X);
        Used += W.Sizes[X];
    }
    return C;
}

TEST(SimplePolicies, CountAsTheirRulesWrittenPlainly) {
    struct TShape {
        const char* Pattern;
        std::uint64_t Names;
        TSizeRange Size;
    };
    const TShape Shapes[] = {
        {"uniform", 2, {1, 1000}},      {"uniform", 40, {1, 1000}}, {"zipf:0.9", 300, {1, 1000}},
        {"zipf:1.2", 40, {500, 500}},   {"scan", 30, {1, 1000}},    {"scan", 30, {64, 64}},
        {"uniform", 300, {1000, 1000}}, {"zipf:0.6", 8, {0, 3}},    {"uniform", 1000, {1, 1000}},
        {"scan", 400, {1, 1000}},       {"zipf:0.9", 2000, {7, 7}}, {"uniform", 255, {0, 1000}},
        {"uniform", 256, {0, 1000}},    {"uniform", 4, {1, 1000}},  {"zipf:0.9", 6, {0, 1000}},
        {"uniform", 9, {1, 1000}},
    };
    for (const TShape& Shape : Shapes) {
        TGeneratorOptions O;
        O.Pattern = ParsePattern(Shape.Pattern);
        O.NameCount = Shape.Names;
        O.Requests = 6000;
        O.Size = Shape.Size;
        O.Seed = 5;
        const TWorkload W = GenerateWorkload(O);
        const std::int64_t All = Summarize(W).WorkingSetBytes;
        // As a sweep replays lru: its arrays made once, with the next uses it shares, for every limit.
        const std::vector<std::uint32_t> Next = NextUses(W);
        const TLruReplay Lru(W, Next);
        for (const std::int64_t Limit : {std::int64_t{0}, std::int64_t{1}, std::int64_t{Shape.Size.Max - 1},
                                         std::int64_t{Shape.Size.Max}, All / 16, All / 4, All / 2, All - 1, All}) {
            SCOPED_TRACE(std::string(Shape.Pattern) + " over " + std::to_string(Shape.Names) + " names, limit " +
                         std::to_string(Limit));
            const TCounts Expected[] = {ListReplay(W, Limit, true), ListReplay(W, Limit, false), SieveReplay(W, Limit),
                                        ListReplay(W, Limit, true)};
            const TResultRow Rows[] = {ReplayLru(W, Limit), ReplayFifo(W, Limit), ReplaySieve(W, Limit),
                                       Lru.Replay(Limit)};
            for (std::size_t P = 0; P < std::size(Rows); ++P) {
                SCOPED_TRACE(std::string(PolicyName(Rows[P].Policy)) +
                             (P == 3 ? ", arrays shared over the limits" : ""));
                EXPECT_EQ(Rows[P].Hits, Expected[P].Hits);
                EXPECT_EQ(Rows[P].Misses, W.Requests.size() - Expected[P].Hits);
                EXPECT_EQ(Rows[P].Evictions, Expected[P].Evictions);
                EXPECT_EQ(Rows[P].LoadedBytes, Expected[P].LoadedBytes);
                EXPECT_DOUBLE_EQ(Rows[P].HitRatio,
                                 static_cast<double>(Expected[P].Hits) / static_cast<double>(W.Requests.size()));
            }
        }
    }
}

// sieve's queue is an array with holes that is compacted when the hand wraps, and also when it
// fills up between two wraps: on replays this long over a few hundred names that happens under
// requests that hit, whose entries then move while they are marked visited.
TEST(SimplePolicies, SieveCountsAsItsRulesAcrossCompactions) {
    for (const char* Pattern : {"uniform", "zipf:0.9"}) {
        TGeneratorOptions O;
        O.Pattern = ParsePattern(Pattern);
        O.NameCount = 300;
        O.Requests = 60000;
        O.Size = {1, 1000};
        O.Seed = 11;
        const TWorkload W = GenerateWorkload(O);
        const std::int64_t All = Summarize(W).WorkingSetBytes;
        for (const std::int64_t Limit : {All / 8, All / 4, All / 2}) {
            SCOPED_TRACE(std::string(Pattern) + ", limit " + std::to_string(Limit));
            const TCounts Expected = SieveReplay(W, Limit);
            const TResultRow Row = ReplaySieve(W, Limit);
            EXPECT_EQ(Row.Hits, Expected.Hits);
            EXPECT_EQ(Row.Evictions, Expected.Evictions);
            EXPECT_EQ(Row.LoadedBytes, Expected.LoadedBytes);
        }
    }
}

// fifo with mixed sizes weighs its oldest entries a few at a time: a miss that needs as many
// evictions as one batch holds, one more, none after a run of entries of size 0, or the whole
// queue, each against the plain replay. Eight entries of one byte join first, the last request
// needs Need bytes more than are free.
TEST(SimplePolicies, FifoEvictsAcrossItsBatches) {
    struct TCase {
        const char* Name;
        std::vector<std::int32_t> Sizes;  // the last is the name requested last
        std::int64_t Limit;
    };
    const TCase Cases[] = {
        {"fits without evicting", {1, 1, 1, 1, 1, 1, 1, 1, 2}, 10},
        {"one eviction", {1, 1, 1, 1, 1, 1, 1, 1, 3}, 10},
        {"a batch's worth", {1, 1, 1, 1, 1, 1, 1, 1, 6}, 10},
        {"one past a batch", {1, 1, 1, 1, 1, 1, 1, 1, 7}, 10},
        {"two batches and more", {1, 1, 1, 1, 1, 1, 1, 1, 9}, 9},
        {"every entry, then itself", {1, 1, 1, 1, 1, 1, 1, 1, 20}, 9},
        {"entries of size 0 before those that free bytes", {0, 0, 0, 0, 0, 1, 1, 1, 3}, 4},
        {"limit 0", {1, 0, 2, 0, 3, 0, 1, 1, 2}, 0},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TWorkload W;
        W.Sizes = Case.Sizes;
        for (std::uint32_t X = 0; X < W.Sizes.size(); ++X) {
            W.Names.push_back("n" + std::to_string(X));
            W.Requests.push_back(X);
        }
        // and again, so that hits and evictions follow the batches too
        for (std::uint32_t X = 0; X < W.Sizes.size(); ++X) W.Requests.push_back(X);
        const TCounts Expected = ListReplay(W, Case.Limit, false);
        const TResultRow Row = ReplayFifo(W, Case.Limit);
        EXPECT_EQ(Row.Hits, Expected.Hits);
        EXPECT_EQ(Row.Evictions, Expected.Evictions);
        EXPECT_EQ(Row.LoadedBytes, Expected.LoadedBytes);
    }
}

// lru passes the places at its cursor a few at a time, live or not: a release that needs no
// place, as many as one batch, one more or many more, batches that hold places whose names were
// requested again since, entries of size 0, limit 0 and entries larger than the limit, with mixed
// and with equal sizes, each against the plain replay, through the shared arrays as a sweep
// replays them. The replay takes its arrays from 256 names on; names past those requested make
// up the count, with the first name's size.
TEST(SimplePolicies, LruPassesPlacesAcrossItsBatches) {
    struct TCase {
        std::string Name;
        std::vector<std::int32_t> Sizes;
        std::vector<std::uint32_t> Requests;
        std::int64_t Limit;
    };
    std::vector<TCase> Cases = {
        {"requested again inside the batch", {1, 1, 1, 1, 5}, {0, 1, 2, 3, 0, 1, 2, 4, 3, 0, 4}, 6},
        {"every place at the cursor requested again", {1, 1, 1, 1, 3}, {0, 1, 2, 3, 0, 1, 2, 3, 4, 0}, 4},
        {"entries of size 0 before those that free bytes", {0, 0, 0, 0, 0, 1, 1, 1, 3}, {}, 4},
        {"entries of size 0 after those that free bytes", {1, 1, 0, 0, 0, 0, 1, 3}, {}, 4},
        {"limit 0", {1, 0, 2, 0, 3, 0, 1, 1, 2}, {}, 0},
        {"larger than the limit, first and last", {20, 1, 1, 1, 1, 1, 20}, {}, 9},
        {"larger than the limit, alone", {20}, {0, 0, 0}, 9},
        {"the whole queue, then itself", {1, 1, 1, 1, 1, 1, 1, 1, 20}, {}, 9},
        {"equal sizes, requested again inside the batch", {1, 1, 1, 1, 1}, {0, 1, 2, 3, 0, 1, 2, 4, 3, 0, 4}, 3},
        {"equal sizes, every place at the cursor requested again", {2, 2, 2, 2, 2}, {0, 1, 2, 3, 0, 1, 2, 3, 4, 0}, 8},
        {"equal sizes of 0", {0, 0, 0}, {}, 0},
        {"equal sizes, limit 0", {3, 3, 3}, {}, 0},
    };
    // Eight entries of one byte within a limit of 10, then one that needs Need of them to go: none,
    // one, a batch's worth and more.
    for (std::int32_t Need = 0; Need <= 8; ++Need) {
        Cases.push_back(
            {"a release that needs " + std::to_string(Need) + " to go", {1, 1, 1, 1, 1, 1, 1, 1, 2 + Need}, {}, 10});
    }
    for (TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TWorkload W;
        W.Sizes = Case.Sizes;
        W.Sizes.resize(TLruReplay::kFewNames, Case.Sizes.front());
        for (std::uint32_t X = 0; X < W.Sizes.size(); ++X) W.Names.push_back("n" + std::to_string(X));
        if (Case.Requests.empty()) {
            // each name in turn, twice, so that hits and evictions follow the batches too
            for (int Round = 0; Round < 2; ++Round) {
                for (std::uint32_t X = 0; X < Case.Sizes.size(); ++X) Case.Requests.push_back(X);
            }
        }
        W.Requests = Case.Requests;
        const std::vector<std::uint32_t> Next = NextUses(W);
        const TLruReplay Lru(W, Next);
        const TCounts Expected = ListReplay(W, Case.Limit, true);
        const TResultRow Row = Lru.Replay(Case.Limit);
        EXPECT_EQ(Row.Hits, Expected.Hits);
        EXPECT_EQ(Row.Evictions, Expected.Evictions);
        EXPECT_EQ(Row.LoadedBytes, Expected.LoadedBytes);
    }
}

// With progress asked for, the replays run in blocks (1, 2, 4, ... requests, each a range with its
// state carried over from the one before); the counts must be those of one range of everything.
TEST(SimplePolicies, CountTheSameInBlocksAsInOneRange) {
    struct TShape {
        const char* Name;
        std::uint64_t Names;
        TSizeRange Size;
    };
    // (sieve replays 4 names as steps of a table of its states)
    for (const TShape& Shape : {TShape{"mixed sizes", 1000, {1, 1000}}, TShape{"equal sizes", 1000, {64, 64}},
                                TShape{"4 names", 4, {1, 1000}}}) {
        SCOPED_TRACE(Shape.Name);
        const TSizeRange Size = Shape.Size;
        TGeneratorOptions O;
        O.Pattern = ParsePattern("zipf:0.9");
        O.NameCount = Shape.Names;
        O.Requests = 20000;
        O.Size = Size;
        O.Seed = 3;
        const TWorkload W = GenerateWorkload(O);
        const std::int64_t Limit = Summarize(W).WorkingSetBytes / 4;
        std::uint64_t Told = 0;
        const TReplayProgress Progress = [&](std::uint64_t Done) { Told += Done; };
        const TResultRow Whole[] = {ReplayLru(W, Limit), ReplayFifo(W, Limit), ReplaySieve(W, Limit)};
        const TResultRow Blocks[] = {ReplayLru(W, Limit, Progress), ReplayFifo(W, Limit, Progress),
                                     ReplaySieve(W, Limit, Progress)};
        EXPECT_EQ(Told, 3 * W.Requests.size());
        for (std::size_t P = 0; P < std::size(Whole); ++P) {
            SCOPED_TRACE(PolicyName(Whole[P].Policy));
            EXPECT_GT(Whole[P].Hits, 0U);
            EXPECT_GT(Whole[P].Evictions, 0U);
            EXPECT_EQ(Blocks[P].Hits, Whole[P].Hits);
            EXPECT_EQ(Blocks[P].Evictions, Whole[P].Evictions);
            EXPECT_EQ(Blocks[P].LoadedBytes, Whole[P].LoadedBytes);
        }
    }
}

}  // namespace
}  // namespace bcd::study
