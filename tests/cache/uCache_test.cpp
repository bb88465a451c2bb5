/*
 * Pins down the cache's behaviour one rule at a time, with sizes and Lives small enough to work
 * out by hand. The fixture gives each test a cache with its limit lifted; a test registers names
 * with sizes, acquires and releases them, and reads the result back through the entry list, the
 * statistics and the counts of live objects. Much of it rests on one fact: an insertion and a
 * release each run a compaction, which takes one Life from every idle entry, while a hit runs
 * none. The exact Lives expected here follow from counting those calls, so adding or reordering a
 * call in a test changes its numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestCache.h"

namespace bcd::test {
namespace {

// Serves as the highest limit and also as the size of a huge object.
constexpr std::int32_t NoLimit = std::numeric_limits<std::int32_t>::max();

class CacheTest : public CountedObjectTest {
protected:
    void SetUp() override {
        CountedObjectTest::SetUp();
        Cache = std::make_unique<TTestCache>();
        // A new cache has limit 0, under which the first release would evict any entry whose size
        // is above zero.
        Cache->SetMaxSize(NoLimit);  // tests that need a limit set their own
    }
    void TearDown() override {
        // The cache goes first, so the objects it owns are destroyed before the base class does
        // its own closing work.
        Cache.reset();
        CountedObjectTest::TearDown();
    }

    // Registers Count names "item<N>.bmp" of the given size.
    std::vector<std::string> Names(int Count, std::int32_t Size, const std::string& Stem = "item") {
        std::vector<std::string> Out;
        for (int I = 0; I < Count; ++I) {
            Out.push_back(Stem + std::to_string(I) + ".bmp");
            // Names are registered in lower case. Calling this again with the same stem starts
            // again from 0, so it gives the same names and overwrites their sizes.
            Cache->Sizes[Out.back()] = Size;
        }
        return Out;
    }
    // Acquires and releases each name in turn: the entries end idle, the first one oldest.
    void LoadIdle(const std::vector<std::string>& List) {
        // Every name costs two compactions, one for its insertion and one for its release. Three
        // names therefore end with Lives 4091, 4093 and 4095: the last has aged once, and each
        // earlier one twice more than the next.
        for (const auto& Name : List) {
            Cache->Release(Cache->Get(Name));
        }
    }
    std::vector<std::int32_t> Lives() const {
        std::vector<std::int32_t> Out;
        Out.reserve(static_cast<std::size_t>(Cache->Count()));
        for (int I = 0; I < Cache->Count(); ++I) Out.push_back(Cache->Items(I).Life);
        return Out;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> Out;
        Out.reserve(static_cast<std::size_t>(Cache->Count()));
        for (int I = 0; I < Cache->Count(); ++I) Out.push_back(Cache->Items(I).Key);
        return Out;
    }
    // Read backwards the Lives must not fall, so read forwards they must not rise. Equal
    // neighbours pass, and so does a list of one or none.
    static bool SortedByLife(const std::vector<std::int32_t>& L) { return std::is_sorted(L.rbegin(), L.rend()); }

    // Held by pointer so that a test can swap in a cache with other settings. The new one starts
    // at limit 0 again and has no names registered.
    std::unique_ptr<TTestCache> Cache;
};

TEST(CalcHash, WeightsEachByteByItsPositionModulo256) {
    const std::string Long256(256, 'a');  // position 256 adds nothing
    std::string Wraps(70000, '\xFF');     // the sum passes 2^32
    std::uint64_t WrapsSum = 0;
    // The 70,000 bytes make 273 full rounds of 256 positions and 112 more, so the weights add up
    // to 273 * 32640 + 6328 = 8,917,048. Times 255 that is 2,273,847,240, which the casts in the
    // table turn into -2,021,120,056 as a signed 32-bit number.
    for (std::uint64_t P = 1; P <= Wraps.size(); ++P) WrapsSum += 255U * (P % 256U);
    const struct {
        const char* Name;
        std::string Key;
        std::int64_t Expected;
    } Cases[] = {
        {"empty", "", 0},
        {"abc", "abc", 97 * 1 + 98 * 2 + 99 * 3},
        {"high bytes are unsigned", "\xE3\x81\x82", 0xE3 * 1 + 0x81 * 2 + 0x82 * 3},
        {"position 256 adds nothing", Long256, 97LL * (255 * 256 / 2)},
        {"257th byte weighs 1", Long256 + "b", 97LL * (255 * 256 / 2) + 98},
        {"wraps in 32 bits", Wraps, static_cast<std::int32_t>(static_cast<std::uint32_t>(WrapsSum))},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TCache::CalcHash(C.Key), C.Expected);
    }
}

TEST_F(CacheTest, NewCacheIsEmptyAndCompactingItChangesNothing) {
    // Made apart from the fixture's cache, whose limit SetUp has already changed.
    TTestCache Fresh;
    EXPECT_EQ(Fresh.Count(), 0);
    EXPECT_EQ(Fresh.GetUsedSize(), 0);
    EXPECT_EQ(Fresh.MaxSize(), 0);
    Fresh.Compact(true);
    EXPECT_EQ(Fresh.Count(), 0);
}

TEST_F(CacheTest, AcquiringANameTwiceSharesOneObject) {
    Names(1, 100);
    TCountedObject* A = Cache->Get("item0.bmp");
    TCountedObject* B = Cache->Get("item0.bmp");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, B);
    EXPECT_EQ(Cache->Loads.size(), 1U);
    ASSERT_EQ(Cache->Count(), 1);
    const TCacheListObject& E = Cache->Items(0);
    EXPECT_EQ(E.Key, "item0.bmp");
    EXPECT_EQ(E.Hash, TCache::CalcHash("item0.bmp"));
    EXPECT_EQ(E.Size, 100);
    EXPECT_EQ(E.RefCount, 2);
    EXPECT_EQ(E.Hits, 2);
    EXPECT_EQ(E.Life, TCache::FreshLife);
    // Both acquisitions are still open here. The bytes appear in the used size only once the last
    // release has brought RefCount to 0.
    EXPECT_EQ(Cache->GetUsedSize(), 0) << "entries in use are not counted";
    Cache->Release(A);
    Cache->Release(B);
    EXPECT_EQ(Cache->GetUsedSize(), 100);
}

TEST_F(CacheTest, NamesDifferingInCaseShareTheLowerCaseEntry) {
    // Sizes are registered under the lower-cased names, while the cases below ask in other
    // spellings. The second pair shows that the folding reaches beyond ASCII.
    Cache->Sizes["sample0.bmp"] = 1;
    Cache->Sizes["äöσ.bmp"] = 1;
    const struct {
        const char* First;
        const char* Second;
        const char* Key;
    } Cases[] = {
        {"Sample0.BMP", "SAMPLE0.bmp", "sample0.bmp"},
        {"ÄÖΣ.BMP", "äöσ.bmp", "äöσ.bmp"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.First);
        // Emptied for each case so that exactly one load, the one for the first spelling, can be
        // expected below.
        Cache->Loads.clear();
        TCountedObject* A = Cache->Get(C.First);
        TCountedObject* B = Cache->Get(C.Second);
        EXPECT_EQ(A, B);
        ASSERT_EQ(Cache->Loads.size(), 1U);
        EXPECT_EQ(Cache->Loads[0].Name, C.First) << "the loader gets the name as the caller gave it";
        const int I = Cache->IndexOf(C.Second);
        ASSERT_GE(I, 0);
        EXPECT_EQ(Cache->Items(I).Key, C.Key);
        Cache->Release(A);
        Cache->Release(B);
    }
    EXPECT_EQ(Cache->Count(), 2);
}

TEST_F(CacheTest, IndexOfFindsOnlyTheExactKey) {
    LoadIdle(Names(3, 1));
    // The index is 1 because the three entries still stand in the order they were inserted: too
    // few for the threshold and within the limit, so nothing has been sorted.
    EXPECT_EQ(Cache->IndexOf("ITEM1.BMP"), 1);
    EXPECT_EQ(Cache->IndexOf("item1.bm"), -1);
    // Two keys with equal hashes: the bytes decide.
    const std::string Twin = "\x02\x01";  // 2*1 + 1*2 = 4, like "\x04"
    ASSERT_EQ(TCache::CalcHash(Twin), TCache::CalcHash("\x04"));
    Cache->Sizes[Twin] = 1;
    Cache->Release(Cache->Get(Twin));
    EXPECT_EQ(Cache->IndexOf("\x04"), -1) << "equal hashes alone do not make a hit";
}

TEST_F(CacheTest, ReleaseMakesTheEntryIdleAndAgesIt) {
    Names(1, 10);
    TCountedObject* A = Cache->Get("item0.bmp");
    Cache->Release(A);
    ASSERT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Items(0).RefCount, 0);
    EXPECT_EQ(Cache->Items(0).Life, TCache::FreshLife - 1);
    // More releases than acquisitions: RefCount stays at 0 but each still compacts.
    Cache->Release(A);
    EXPECT_EQ(Cache->Items(0).RefCount, 0);
    EXPECT_EQ(Cache->Items(0).Life, TCache::FreshLife - 2);
    // A hit revives the idle entry with a full life.
    EXPECT_EQ(Cache->Get("item0.bmp"), A);
    EXPECT_EQ(Cache->Items(0).Life, TCache::FreshLife);
    EXPECT_EQ(Cache->Items(0).Hits, 2);
    Cache->Release(A);
}

TEST_F(CacheTest, IdleEntryExpiresAtThe4096thCompactionAfterItsRelease) {
    Names(1, 10);
    TCountedObject* A = Cache->Get("item0.bmp");
    const int Id = A->Id();
    Cache->Release(A);  // the first of the 4096 compactions
    // The release took the first Life, leaving 4095. This loop runs 4094 times and leaves 1, so
    // the single call after the check is the 4096th compaction and removes the entry.
    for (int I = 1; I < TCache::FreshLife - 1; ++I) Cache->Compact(false);
    ASSERT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Items(0).Life, 1);
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 0);
    EXPECT_FALSE(TCountedObject::IsAlive(Id));
}

TEST_F(CacheTest, EntriesInUseSurviveAnyCompactionWithLimitZero) {
    Names(2, 1000);
    TCountedObject* A = Cache->Get("item0.bmp");
    Cache->SetMaxSize(0);
    // Twice as many compactions as an idle entry could last, forced and unforced in turn. Its 1000
    // bytes are not counted against limit 0 while it is in use, so it neither ages nor gets
    // evicted.
    for (int I = 0; I < 2 * TCache::FreshLife; ++I) Cache->Compact(I % 2 == 0);
    ASSERT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Items(0).Life, TCache::FreshLife);
    EXPECT_TRUE(TCountedObject::IsAlive(A->Id()));
    Cache->Release(A);
    EXPECT_EQ(Cache->Count(), 0) << "idle over the limit: evicted by the release's compaction";
}

TEST_F(CacheTest, LimitZeroEvictsAtMost256IdleEntriesLowestLifeFirst) {
    const auto List = Names(300, 5);
    LoadIdle(List);
    const int Before = TCountedObject::Destroyed();
    // SetMaxSize compacts on its own. The 300 idle entries hold 1500 bytes against a limit of 0,
    // so only the bound of 256 evictions per compaction stops it, with 44 left.
    Cache->SetMaxSize(0);
    EXPECT_EQ(TCountedObject::Destroyed() - Before, 256);
    ASSERT_EQ(Cache->Count(), 44);
    auto Left = Keys();
    // Sorted by name because this check is about which entries are left. Their order by Life is
    // checked separately below.
    std::sort(Left.begin(), Left.end());
    std::vector<std::string> Newest(List.end() - 44, List.end());
    std::sort(Newest.begin(), Newest.end());
    EXPECT_EQ(Left, Newest) << "the 44 released last have the most life left";
    EXPECT_TRUE(SortedByLife(Lives()));
}

TEST_F(CacheTest, CountCapMarksTheSurplusAndTheNextCompactionRemovesIt) {
    const auto Idle = Names(1, 1, "idle");
    LoadIdle(Idle);
    std::vector<TCountedObject*> Held;
    // The last of these insertions brings the list to 513, one over the threshold of 512. The only
    // idle entry is the only one that can be marked, since the rest are in use.
    for (const auto& Name : Names(512, 1)) Held.push_back(Cache->Get(Name));
    ASSERT_EQ(Cache->Count(), 513);
    const int IdleAt = Cache->IndexOf(Idle[0]);
    ASSERT_GE(IdleAt, 0) << "marked, not removed";
    EXPECT_EQ(Cache->Items(IdleAt).Life, 0);
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 512);
    EXPECT_EQ(Cache->IndexOf(Idle[0]), -1);
    for (auto* Obj : Held) Cache->Release(Obj);
}

TEST_F(CacheTest, AHitRevivesAnEntryMarkedByTheCountCap) {
    const auto Idle = Names(1, 1, "idle");
    LoadIdle(Idle);
    std::vector<TCountedObject*> Held;
    for (const auto& Name : Names(512, 1)) Held.push_back(Cache->Get(Name));
    // The hit must come before the next compaction, which would remove the marked entry. It puts
    // Life back to full and RefCount to 1, so one entry too many stays in the list.
    TCountedObject* Revived = Cache->Get(Idle[0]);
    Held.push_back(Revived);
    EXPECT_EQ(Cache->Items(Cache->IndexOf(Idle[0])).Life, TCache::FreshLife);
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 513) << "in use: nothing to expire, nothing idle to mark";
    for (auto* Obj : Held) Cache->Release(Obj);
}

TEST_F(CacheTest, ACompactionSortsFrom512EntriesOnWithoutForce) {
    // After this the first entry has Life 3075 and the last 4095, the reverse of what a sort would
    // leave.
    LoadIdle(Names(511, 1));
    // Insertion order: the oldest (lowest life) first, so the list is in ascending life order.
    EXPECT_FALSE(SortedByLife(Lives())) << "below 512 entries and within the limit: no sort";
    LoadIdle(Names(1, 1, "last"));
    // The sort at 512 entries comes from the last name's own insertion and release, without a
    // forced compaction or an exceeded limit.
    ASSERT_EQ(Cache->Count(), 512);
    const auto After = Lives();
    EXPECT_TRUE(SortedByLife(After));
    EXPECT_EQ(std::count(After.begin(), After.end(), 0), 0) << "512 entries: none marked";
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 512);
}

TEST_F(CacheTest, IdleBytesEqualToTheLimitStayOneByteOverEvicts) {
    const auto List = Names(5, 10);
    LoadIdle(List);
    // Five entries of 10 bytes make exactly 50, and only a sum above the limit evicts. At 49 one
    // eviction brings the sum to 40, so the rest stay.
    Cache->SetMaxSize(50);
    EXPECT_EQ(Cache->Count(), 5);
    EXPECT_FALSE(SortedByLife(Lives())) << "at the limit: no sort";
    Cache->SetMaxSize(49);
    EXPECT_EQ(Cache->Count(), 4);
    EXPECT_EQ(Cache->IndexOf(List[0]), -1) << "the oldest goes";
    EXPECT_TRUE(SortedByLife(Lives()));
    EXPECT_EQ(Cache->GetUsedSize(), 40);
}

TEST_F(CacheTest, ZeroSizeIdleEntriesAreNotEvictedByLimitZero) {
    LoadIdle(Names(10, 0));
    // The sum of idle bytes is 0, which is not above a limit of 0. Such entries can leave by age
    // or by the count cap, and Clear, which works through the limit, does not remove them either.
    Cache->SetMaxSize(0);
    EXPECT_EQ(Cache->Count(), 10);
    Cache->Clear();
    EXPECT_EQ(Cache->Count(), 10);
}

TEST_F(CacheTest, UsedSizeIsSummedIn64BitsAndClamped) {
    const auto List = Names(3, 1'000'000'000);
    // Two idle entries make 2,000,000,000 bytes, just below the limit of 2,147,483,647 set by the
    // fixture.
    LoadIdle({List[0], List[1]});
    EXPECT_EQ(Cache->GetUsedSize(), 2'000'000'000);
    // A third idle gigabyte: 3e9 would wrap negative in 32 bits and evict nothing.
    LoadIdle({List[2]});
    EXPECT_EQ(Cache->Count(), 2);
    EXPECT_EQ(Cache->IndexOf(List[0]), -1);
    EXPECT_EQ(Cache->GetUsedSize(), 2'000'000'000);
}

// Idle bytes stay above the 32-bit range only when a compaction cannot evict enough: with one
// eviction per compaction, each release of a huge entry evicts one small one and keeps the rest.
TEST_F(CacheTest, UsedSizeAboveThe32BitRangeIsClampedNotWrapped) {
    Cache = std::make_unique<TTestCache>(TCacheSettings{.EvictionRounds = 1});
    Cache->SetMaxSize(NoLimit);
    // Loaded first, so the small entries have the lowest Lives and are evicted before the huge
    // ones. The two huge ones alone already exceed any limit a 32-bit number can hold.
    const auto Small = Names(10, 1, "small");
    const auto Huge = Names(2, NoLimit, "huge");
    LoadIdle(Small);
    LoadIdle(Huge);
    // Three compactions over the limit (two releases, one insertion) evicted one small entry each.
    ASSERT_EQ(Cache->Count(), 9);
    EXPECT_EQ(Cache->IndexOf(Small[2]), -1);
    EXPECT_GE(Cache->IndexOf(Small[3]), 0);
    // 2 x (2^31 - 1) + 7 bytes: wrapped to 32 bits, that would be 5, within the limit.
    EXPECT_EQ(Cache->GetUsedSize(), NoLimit) << "clamped, not wrapped";
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 8) << "still over the limit: one more eviction";
    EXPECT_EQ(Cache->Stats().Evicted, 4U);
}

TEST_F(CacheTest, AHitMovesTheStreamBySizeAMissLeavesItToTheLoader) {
    Names(1, 1);
    TMemoryStream Stream;
    Stream.SetPosition(100);
    // On a miss the stream is handed to the loader, which here leaves it alone, so the position is
    // still 100 afterwards.
    TObject* A = Cache->Acquire(&Stream, 40, "item0.bmp");
    EXPECT_EQ(Stream.Position(), 100) << "miss";
    ASSERT_EQ(Cache->Loads.size(), 1U);
    EXPECT_EQ(Cache->Loads[0].Stream, &Stream);
    EXPECT_EQ(Cache->Loads[0].Size, 40);
    const struct {
        std::int32_t Size;
        // The positions build on each other, so the order of the cases matters: 100 + 40 = 140,
        // 140 - 60 = 80, 80 + 0 = 80. The last one adds the lowest 32-bit size and goes far below
        // zero, which shows that the move is done in 64 bits.
        std::int64_t Expected;
    } Hits[] = {{40, 140}, {-60, 80}, {0, 80}, {std::numeric_limits<std::int32_t>::min(), 80LL - 2147483648LL}};
    // Every hit adds a use of the same object, so each needs its own release. The vector keeps one
    // element per acquisition, although the pointers are all equal.
    std::vector<TObject*> Held{A};
    for (const auto& H : Hits) {
        SCOPED_TRACE(H.Size);
        Held.push_back(Cache->Acquire(&Stream, H.Size, "item0.bmp"));
        EXPECT_EQ(Held.back(), A);
        EXPECT_EQ(Stream.Position(), H.Expected);
    }
    // A position near the end of the 64-bit range stops there instead of overflowing.
    Stream.SetPosition(std::numeric_limits<std::int64_t>::max() - 1);
    Held.push_back(Cache->Acquire(&Stream, 10, "item0.bmp"));
    EXPECT_EQ(Stream.Position(), std::numeric_limits<std::int64_t>::max());
    for (auto* Obj : Held) Cache->Release(Obj);
}

TEST_F(CacheTest, ReleaseOfAForeignObjectFreesItWithoutCompacting) {
    LoadIdle(Names(1, 1));
    const std::int32_t Life = Cache->Items(0).Life;
    auto* Foreign = new TCountedObject(5);
    const int Id = Foreign->Id();
    // The cache frees what it does not hold, so the test must not delete the object itself. The id
    // was read beforehand because the pointer is dead after this call.
    Cache->Release(Foreign);
    EXPECT_FALSE(TCountedObject::IsAlive(Id));
    EXPECT_EQ(Cache->Items(0).Life, Life) << "no compaction ran";
    Cache->Release(nullptr);
    EXPECT_EQ(Cache->Items(0).Life, Life);
    TTestCache Empty;
    Empty.Release(new TCountedObject(1));  // also on an empty cache
}

// A release finds its entry whatever the order: the last acquisition's directly, any other by the
// index by object, which the first such release makes and every later insertion and removal keeps.
TEST_F(CacheTest, ReleasesInAnyOrderFindTheirEntriesBeforeAndAfterTheObjectIndexIsMade) {
    const std::vector<std::string> List = Names(40, 10);
    const auto RefCountOf = [this](const std::string& Name) {
        // Looks the entry up by name on every call and not by a remembered position, since
        // compactions may move entries. It gives -1 once the entry is gone.
        const int At = Cache->IndexOf(Name);
        return At < 0 ? -1 : Cache->Items(At).RefCount;
    };
    std::vector<TCountedObject*> Held;
    Held.reserve(List.size());
    for (int I = 0; I < 20; ++I) Held.push_back(Cache->Get(List[static_cast<std::size_t>(I)]));
    // Neither the last acquisition nor in order: 3, 10, 17, 4, ...
    std::vector<std::size_t> Order;
    Order.reserve(20);
    // 7 and 20 share no factor, so the formula visits each of the 20 indices exactly once: 3, 10,
    // 17, 4, 11, 18, 5, 12, 19, 6 and then the other ten.
    for (std::size_t I = 0; I < 20; ++I) Order.push_back((I * 7 + 3) % 20);
    for (std::size_t Step = 0; Step < 10; ++Step) {
        Cache->Release(Held[Order[Step]]);
        // All twenty are checked after each release, because a release that found the wrong entry
        // would show on some other name.
        for (std::size_t I = 0; I < 20; ++I) {
            const bool Released = std::find(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(Step) + 1, I) !=
                                  Order.begin() + static_cast<std::ptrdiff_t>(Step) + 1;
            EXPECT_EQ(RefCountOf(List[I]), Released ? 0 : 1) << List[I] << " after " << Step + 1 << " releases";
        }
    }
    // Removals and insertions after the index is made: the idle ten are evicted, twenty more held.
    Cache->SetMaxSize(0);
    EXPECT_EQ(Cache->Count(), 10);
    Cache->SetMaxSize(NoLimit);
    for (int I = 20; I < 40; ++I) Held.push_back(Cache->Get(List[static_cast<std::size_t>(I)]));
    for (std::size_t Step = 10; Step < 20; ++Step) Cache->Release(Held[Order[Step]]);
    // Newest first, so each release hits the latest acquisition still open. The neighbour checked
    // below must still have its use, which shows that only one entry was touched. The loop ends at
    // 19, so the unsigned index does not wrap.
    for (std::size_t I = 39; I >= 20; --I) {
        Cache->Release(Held[I]);
        EXPECT_EQ(RefCountOf(List[I]), 0) << List[I];
        if (I > 20) {
            EXPECT_EQ(RefCountOf(List[I - 1]), 1) << List[I - 1];
        }
    }
    EXPECT_EQ(Cache->Stats().ForeignReleases, 0U);
    // Ten releases, then ten more, then the twenty new ones. Had one missed its entry, it would be
    // counted as foreign instead.
    EXPECT_EQ(Cache->Stats().Releases, 40U);
    for (int I = 0; I < Cache->Count(); ++I) EXPECT_EQ(Cache->Items(I).RefCount, 0);
}

TEST_F(CacheTest, LoaderGivingNothingRecordsNothing) {
    LoadIdle(Names(1, 1));
    const std::int32_t Life = Cache->Items(0).Life;
    EXPECT_EQ(Cache->Get("missing.bmp"), nullptr);
    EXPECT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Items(0).Life, Life) << "no compaction ran";
    // Three loads in all: the idle entry's own and one for each request for the missing name.
    Cache->Get("missing.bmp");
    EXPECT_EQ(Cache->Loads.size(), 3U) << "nothing remembered: the loader is asked again";
}

TEST_F(CacheTest, LoaderThatThrowsLeavesTheCacheAsItWas) {
    LoadIdle(Names(2, 1));
    Cache->Throwing.insert("bad.bmp");
    const auto KeysBefore = Keys();
    const auto LivesBefore = Lives();
    // Compared at the end to show that the failed load made no object, not even one that was
    // destroyed again at once.
    const int Made = TCountedObject::Constructed();
    EXPECT_THROW(Cache->Get("BAD.bmp"), TLoaderError);
    EXPECT_EQ(Keys(), KeysBefore);
    EXPECT_EQ(Lives(), LivesBefore);
    EXPECT_EQ(TCountedObject::Constructed(), Made);
}

TEST_F(CacheTest, AddObjectRefusesNilADuplicateNameAndAnObjectAlreadyHeld) {
    Names(1, 1);
    TCountedObject* Held = Cache->Get("item0.bmp");
    EXPECT_FALSE(Cache->AddObject(nullptr, "nil.bmp"));
    EXPECT_FALSE(Cache->AddObject(Held, "other.bmp")) << "two entries would free it twice";
    auto Mine = std::make_unique<TCountedObject>(7);
    // Refused by the key and not by the spelling: "ITEM0.BMP" falls on the entry of "item0.bmp",
    // which is in the list.
    EXPECT_FALSE(Cache->AddObject(Mine.get(), "ITEM0.BMP"));
    EXPECT_TRUE(TCountedObject::IsAlive(Mine->Id())) << "a refused object stays the caller's";
    EXPECT_EQ(Cache->Count(), 1);
    EXPECT_TRUE(Cache->AddObject(Mine.get(), "mine.bmp"));
    // Ownership passes only after AddObject has accepted the object. Letting go earlier would leak
    // a refused one, and not letting go at all would have it freed twice.
    TCountedObject* Added = Mine.release();
    const TCacheListObject& E = Cache->Items(Cache->IndexOf("mine.bmp"));
    EXPECT_EQ(E.Size, 7);
    EXPECT_EQ(E.RefCount, 1);
    // Adding counts as the first acquisition, so the entry starts in use and needs a release like
    // any other.
    EXPECT_EQ(E.Hits, 1);
    Cache->Release(Added);
    Cache->Release(Held);
}

TEST_F(CacheTest, ClearEvictsIdleEntriesKeepsThoseInUseAndRestoresTheLimit) {
    Cache->SetMaxSize(1000);
    LoadIdle(Names(3, 10));
    const auto Busy = Names(1, 10, "busy");
    TCountedObject* Held = Cache->Get(Busy[0]);
    // Clear lowers the limit to 0 and then puts it back, and each change compacts. The idle 30
    // bytes go in the first compaction, while the held entry's 10 are not counted.
    Cache->Clear();
    EXPECT_EQ(Cache->MaxSize(), 1000);
    ASSERT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Items(0).Key, Busy[0]);
    EXPECT_EQ(Cache->GetUsedSize(), 0);
    Cache->Release(Held);
}

TEST_F(CacheTest, ClearAgesWhatItKeeps) {
    LoadIdle(Names(2, 0));
    const auto Before = Lives();
    Cache->Clear();
    ASSERT_EQ(Cache->Count(), 2);
    // Two Lives less, one for each of the two compactions inside Clear. Entries of size 0 are used
    // because any others would have been evicted by the first.
    EXPECT_EQ(Lives()[0], Before[0] - 2);
    EXPECT_EQ(Lives()[1], Before[1] - 2);
}

TEST_F(CacheTest, DestroyFreesEveryObjectAlsoThoseStillHeld) {
    Names(3, 1);
    TCountedObject* Held = Cache->Get("item0.bmp");
    Cache->Release(Cache->Get("item1.bmp"));
    // The id is taken while the object still lives. After the reset the pointer may not be read,
    // but IsAlive works from the id alone.
    const int Id = Held->Id();
    Cache.reset();
    EXPECT_FALSE(TCountedObject::IsAlive(Id));
}

TEST_F(CacheTest, FreeAllEmptiesTheList) {
    LoadIdle(Names(3, 1));
    Cache->FreeAll();
    EXPECT_EQ(Cache->Count(), 0);
}

// The statistics: each acquisition counted as a hit or a miss, each miss by how its load ended,
// each release by whether an entry held the object.
TEST_F(CacheTest, StatisticsCountAcquisitionsLoadsAndReleases) {
    Names(2, 100);
    Cache->Sizes["empty.bmp"] = 0;
    Cache->Throwing.insert("bad.bmp");
    // Seven acquisitions follow. Two are hits, the second ones of item0 and item1; the other five
    // miss, of which three are added, one gives nothing and one throws. The five counted releases
    // are four made at once and the one of Held, and the foreign one has a counter of its own.
    Cache->Release(Cache->Get("item0.bmp"));
    Cache->Release(Cache->Get("ITEM0.bmp"));
    TCountedObject* Held = Cache->Get("item1.bmp");
    Cache->Release(Cache->Get("item1.bmp"));
    Cache->Release(Cache->Get("empty.bmp"));
    Cache->Release(Cache->Get("missing.bmp"));  // nullptr: not counted as a release
    EXPECT_THROW(Cache->Get("bad.bmp"), TLoaderError);
    Cache->Release(new TCountedObject(7));
    Cache->Release(Held);

    TCacheStats Expected;
    Expected.Hits = 2;
    Expected.Misses = 5;
    Expected.NilLoads = 1;
    Expected.FailedLoads = 1;
    Expected.Added = 3;
    // item0 and item1 bring 100 bytes each, and "empty.bmp" is added with 0.
    Expected.AddedBytes = 200;
    Expected.Releases = 5;
    Expected.ForeignReleases = 1;
    EXPECT_EQ(Cache->Stats(), Expected);

    Cache->ResetStats();
    EXPECT_EQ(Cache->Stats(), TCacheStats{});
    EXPECT_EQ(Cache->Count(), 3) << "resetting the statistics leaves the entries alone";
}

// Each removal is counted once, under its cause: ageing, the count cap's mark, the limit (Clear
// included). Entries freed with the cache are not removals.
TEST_F(CacheTest, StatisticsCountEachRemovalOnceByItsCause) {
    struct TCase {
        const char* Name;
        // Works on the fixture's cache, which the loop below replaces before each case so that its
        // counters start from zero.
        std::function<void()> Run;
        TCacheStats Expected;  // removal counters only; the rest is checked by the test above
    };
    const auto Removals = [](std::uint64_t Expired, std::uint64_t Capped, std::uint64_t CapExpired,
                             std::uint64_t Evicted, std::int64_t EvictedBytes) {
        TCacheStats S;
        S.Expired = Expired;
        S.Capped = Capped;
        S.CapExpired = CapExpired;
        S.Evicted = Evicted;
        S.EvictedBytes = EvictedBytes;
        return S;
    };
    const TCase Cases[] = {
        {"aged out",
         [this] {
             LoadIdle(Names(2, 10));
             // The younger entry has aged once when the loop starts and the older one three times,
             // so 4096 more compactions outlast both.
             for (int I = 0; I < TCache::FreshLife; ++I) Cache->Compact(false);
         },
         Removals(2, 0, 0, 0, 0)},
        {"over the limit",
         [this] {
             LoadIdle(Names(3, 10));
             // 30 idle bytes against 15: after one eviction 20 are left, still too many, and after
             // the second 10.
             Cache->SetMaxSize(15);
         },
         Removals(0, 0, 0, 2, 20)},
        {"cleared",
         [this] {
             LoadIdle(Names(4, 10));
             Cache->Clear();
         },
         Removals(0, 0, 0, 4, 40)},
        {"marked by the count cap, removed next",
         [this] {
             LoadIdle(Names(3, 1, "idle"));
             std::vector<TCountedObject*> Held;
             // With 510 held the list has 513 entries and the oldest idle one is marked. The 511th
             // insertion removes it, is again one over and marks the next. The Compact below
             // removes that one, which leaves 512 entries and the third idle one untouched.
             for (const auto& Name : Names(511, 1)) Held.push_back(Cache->Get(Name));
             Cache->Compact(false);
             for (auto* Obj : Held) Cache->Release(Obj);
         },
         Removals(0, 2, 2, 0, 0)},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Cache = std::make_unique<TTestCache>();
        Cache->SetMaxSize(NoLimit);
        Case.Run();
        TCacheStats Got = Cache->Stats();
        // Cleared so that whole statistics can be compared: a removal counter that is not part of
        // the case must then be zero, or the comparison fails.
        Got.Hits = Got.Misses = Got.NilLoads = Got.FailedLoads = Got.Added = Got.Releases = Got.ForeignReleases = 0;
        Got.AddedBytes = 0;
        EXPECT_EQ(Got, Case.Expected);
    }
}

TEST(CacheSettings, ASettingBelowOneIsRefusedNamingIt) {
    const struct {
        const char* Name;
        TCacheSettings Settings;
        const char* Message;
    } Cases[] = {
        {"life 0", {.Life = 0}, "cache life must be at least 1, got 0"},
        {"threshold negative", {.Threshold = -5}, "cache threshold must be at least 1, got -5"},
        {"no eviction rounds", {.EvictionRounds = 0}, "cache eviction rounds must be at least 1, got 0"},
        {"lowest life",
         {.Life = std::numeric_limits<std::int32_t>::min()},
         "cache life must be at least 1, got -2147483648"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            TTestCache Cache(C.Settings);
            // Reached only if the constructor did not throw. Without it an accepted setting would
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
}

TEST(CacheSettings, TheDefaultsAreThoseOfTheWindowAndGivenOnesAreKept) {
    const TTestCache Default;
    EXPECT_EQ(Default.Settings().Life, 4096);
    EXPECT_EQ(Default.Settings().Threshold, 512);
    EXPECT_EQ(Default.Settings().EvictionRounds, 256);
    const TTestCache Lowest({.Life = 1, .Threshold = 1, .EvictionRounds = 1});
    EXPECT_EQ(Lowest.Settings().Life, 1);
    EXPECT_EQ(Lowest.Settings().Threshold, 1);
    EXPECT_EQ(Lowest.Settings().EvictionRounds, 1);
}

TEST_F(CacheTest, TheLifeSettingIsWhatInsertionsAndHitsGiveAndWhatAnIdleEntryLasts) {
    Cache = std::make_unique<TTestCache>(TCacheSettings{.Life = 3});
    Cache->SetMaxSize(NoLimit);
    Names(1, 10);
    TCountedObject* A = Cache->Get("item0.bmp");
    EXPECT_EQ(Cache->Items(0).Life, 3);
    Cache->Release(A);  // the first of its three compactions
    EXPECT_EQ(Cache->Items(0).Life, 2);
    EXPECT_EQ(Cache->Get("item0.bmp"), A);
    EXPECT_EQ(Cache->Items(0).Life, 3) << "a hit renews it";
    Cache->Release(A);
    // The release before this took the entry from 3 to 2, and this leaves 1. The next compaction
    // is the third since the release and removes the entry.
    Cache->Compact(false);
    ASSERT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Items(0).Life, 1);
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 0);
    EXPECT_EQ(Cache->Stats().Expired, 1U);

    // A life of 1: the release's own compaction expires the entry.
    Cache = std::make_unique<TTestCache>(TCacheSettings{.Life = 1});
    Names(1, 10);
    Cache->Release(Cache->Get("item0.bmp"));
    EXPECT_EQ(Cache->Count(), 0);
}

TEST_F(CacheTest, TheThresholdSettingIsWhereCompactionsSortAndTheCountCapMarks) {
    Cache = std::make_unique<TTestCache>(TCacheSettings{.Threshold = 4});
    Cache->SetMaxSize(NoLimit);
    // Lives are now 4091, 4093 and 4095 with item0 first. The fourth name costs two more
    // compactions and makes them 4089, 4091 and 4093, with itself at 4095.
    LoadIdle(Names(3, 1));
    EXPECT_FALSE(SortedByLife(Lives())) << "below the threshold: no sort";
    LoadIdle(Names(1, 1, "fourth"));
    EXPECT_TRUE(SortedByLife(Lives())) << "at the threshold: sorted";
    EXPECT_EQ(Cache->Stats().Capped, 0U) << "at the threshold: nothing marked";
    // Each held entry added makes five, one over: the idle entry with the lowest Life is marked,
    // and the next compaction (here the second insertion's) removes it.
    const auto Busy = Names(2, 1, "busy");
    std::vector<TCountedObject*> Held;
    Held.reserve(Busy.size());
    for (const auto& Name : Busy) Held.push_back(Cache->Get(Name));
    EXPECT_EQ(Cache->Stats().Capped, 2U);
    EXPECT_EQ(Cache->Stats().CapExpired, 1U);
    // The first busy insertion takes one Life from each idle entry and marks item0. The second
    // removes item0, takes one more and marks item1. That leaves the two busy entries at 4096,
    // "fourth" at 4093, item2 at 4091 and item1 at 0.
    EXPECT_EQ(Lives(), (std::vector<std::int32_t>{4096, 4096, 4093, 4091, 0}));
    Cache->Compact(false);
    EXPECT_EQ(Cache->Count(), 4);
    EXPECT_EQ(Cache->IndexOf("item0.bmp"), -1) << "the oldest went first";
    EXPECT_EQ(Cache->IndexOf("item1.bmp"), -1);
    for (auto* Obj : Held) Cache->Release(Obj);
}

TEST_F(CacheTest, TheEvictionRoundsSettingBoundsTheEvictionsOfOneCompaction) {
    Cache = std::make_unique<TTestCache>(TCacheSettings{.EvictionRounds = 2});
    Cache->SetMaxSize(NoLimit);
    const auto List = Names(5, 10);
    LoadIdle(List);
    // All 50 idle bytes are over the limit, but one compaction may evict only two entries, so the
    // 30 bytes of the other three stay above it for now.
    Cache->SetMaxSize(0);
    EXPECT_EQ(Cache->Count(), 3);
    EXPECT_EQ(Cache->IndexOf(List[0]), -1);
    EXPECT_EQ(Cache->IndexOf(List[1]), -1);
    Cache->SetMaxSize(NoLimit);
    EXPECT_EQ(Cache->Count(), 3);
    Cache->Clear();  // its compaction at limit 0 evicts two more, the one at NoLimit none
    EXPECT_EQ(Cache->Count(), 1);
    EXPECT_EQ(Cache->Stats().Evicted, 4U);
}

// The list order: appended at the end, changed only by a sort or a removal, the same however
// often and however it is read.
TEST_F(CacheTest, TheListOrderChangesOnlyBySortsAndRemovals) {
    LoadIdle(Names(3, 1));  // item0 (oldest) .. item2
    EXPECT_EQ(Keys(), (std::vector<std::string>{"item0.bmp", "item1.bmp", "item2.bmp"}));
    // Forced, so it sorts although three entries are far below the threshold. Like any compaction
    // it also ages, leaving item2 at 4094, item1 at 4092 and item0 at 4090.
    Cache->Compact(true);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"item2.bmp", "item1.bmp", "item0.bmp"}));
    Cache->Sizes["new.bmp"] = 1;
    TCountedObject* New = Cache->Get("new.bmp");
    TCountedObject* Revived = Cache->Get("item0.bmp");
    EXPECT_EQ(Keys(), (std::vector<std::string>{"item2.bmp", "item1.bmp", "item0.bmp", "new.bmp"}))
        << "a new entry goes to the end, a hit moves nothing";
    // The insertion of "new.bmp" took one Life from the three idle entries. The hit then set item0
    // to 4096 without a compaction, so the list is no longer in order of Life and yet nothing
    // moved.
    EXPECT_EQ(Lives(), (std::vector<std::int32_t>{4093, 4091, 4096, 4096}));
    Cache->Release(Revived);
    Cache->Release(New);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"item2.bmp", "item1.bmp", "item0.bmp", "new.bmp"}));
    // Two releases make two compactions. The first ages item0 as well, which has just become idle,
    // and "new.bmp" only joins at the second: 4096 - 2 = 4094 and 4096 - 1 = 4095.
    EXPECT_EQ(Lives(), (std::vector<std::int32_t>{4091, 4089, 4094, 4095}));
    // The compaction ages first, to 4090, 4088, 4093 and 4094. Four idle bytes against a limit of
    // 3 then cost one entry, item1 with the lowest Life.
    Cache->SetMaxSize(3);  // over the limit: sorts, and evicts the lowest Life
    EXPECT_EQ(Keys(), (std::vector<std::string>{"new.bmp", "item0.bmp", "item2.bmp"}));
    EXPECT_EQ(Lives(), (std::vector<std::int32_t>{4094, 4093, 4090}));
    for (int I = 0; I < Cache->Count(); ++I) {
        SCOPED_TRACE(I);
        // Sorting and evicting have changed the positions, so this checks that the lookup by name
        // still follows the list.
        EXPECT_EQ(Cache->IndexOf(Cache->Items(I).Key), I);
    }
}

TEST_F(CacheTest, ADerivedCacheReadsTheSameListThroughFItems) {
    LoadIdle(Names(4, 1));
    TCountedObject* Held = Cache->Get("item1.bmp");
    Cache->Compact(true);
    const TCacheItems& List = Cache->List();
    ASSERT_EQ(List.size(), 4U);
    EXPECT_FALSE(List.empty());
    std::vector<std::string> Seen;
    for (const TCacheListObject& E : List) Seen.push_back(E.Key);
    EXPECT_EQ(Seen, Keys());
    // The same address and not just an equal entry: both ways of reading lead to one list, without
    // a copy.
    EXPECT_EQ(&List[0], &Cache->Items(0));
    EXPECT_EQ(List.at(3).Key, Keys()[3]);
    EXPECT_THROW((void)List.at(4), std::out_of_range);
    EXPECT_THROW((void)Cache->Items(-1), std::out_of_range);
    EXPECT_THROW((void)Cache->Items(4), std::out_of_range);
    Cache->Release(Held);
    Cache->FreeAll();
    // List is a reference taken before FreeAll and must show the emptied list, not the state in
    // which it was taken.
    EXPECT_TRUE(List.empty());
    EXPECT_EQ(List.begin(), List.end());
}

// A cached object whose destructor reads its cache's list, as an owner's bookkeeping might: one
// compaction that removes several entries must show each destructor the list without the entries
// already gone, and the list read afterwards must be the one the compaction left.
class TListReadingObject : public TCountedObject {
public:
    // Both references must outlive the object, because the destructor uses them. The list being
    // read is the one the object is being removed from.
    TListReadingObject(std::int32_t Size, const TTestCache& Owner, std::vector<std::vector<std::string>>& Seen)
        : TCountedObject(Size), FOwner(Owner), FSeen(Seen) {}
    ~TListReadingObject() override {
        std::vector<std::string> Keys;
        for (const TCacheListObject& E : FOwner.List()) {
            // An entry whose object has already been taken out would show up marked as removed,
            // and so fail the comparison with the plain names instead of passing unnoticed.
            Keys.push_back(E.Data != nullptr ? E.Key : "<removed " + E.Key + ">");
        }
        FSeen.push_back(Keys);
    }
    TListReadingObject(const TListReadingObject&) = delete;
    TListReadingObject& operator=(const TListReadingObject&) = delete;
    TListReadingObject(TListReadingObject&&) = delete;
    TListReadingObject& operator=(TListReadingObject&&) = delete;

private:
    const TTestCache& FOwner;
    std::vector<std::vector<std::string>>& FSeen;
};

class TListReadingCache : public TTestCache {
public:
    using TTestCache::TTestCache;
    // Declared in the derived class, so it is destroyed before the base class frees the entries it
    // still has. The cache must therefore be emptied before it goes out of scope.
    std::vector<std::vector<std::string>> Seen;

protected:
    std::unique_ptr<TObject> LoadObject(TStream* /*Stream*/, std::int32_t Size, const std::string& /*Name*/) override {
        // The object gets the requested size as its own, so the acquisitions of size 1 below make
        // entries of one byte, which limit 0 can evict.
        return std::make_unique<TListReadingObject>(Size, *this, Seen);
    }
};

TEST_F(CacheTest, AnObjectFreedByACompactionSeesTheListWithoutTheEntriesAlreadyRemoved) {
    for (const bool ManySpare : {false, true}) {
        SCOPED_TRACE(ManySpare ? "removed entries past those kept for reuse" : "removed entries kept for reuse");
        // Both amounts are below the default bound of 256 evictions, so a single compaction can
        // remove all the idle entries.
        const int Idle = ManySpare ? 40 : 3;
        TListReadingCache Reader;
        Reader.SetMaxSize(NoLimit);
        TObject* Held = Reader.Acquire(nullptr, 1, "held.bmp");
        std::vector<std::string> Expected{"held.bmp"};
        for (int I = 0; I < Idle; ++I) {
            const std::string Name = "idle" + std::to_string(I) + ".bmp";
            Reader.Release(Reader.Acquire(nullptr, 1, Name));
        }
        Reader.SetMaxSize(0);  // one compaction evicts every idle entry, oldest first
        ASSERT_EQ(Reader.Seen.size(), static_cast<std::size_t>(Idle));
        for (std::size_t I = 0; I < Reader.Seen.size(); ++I) {
            SCOPED_TRACE(I);
            std::vector<std::string> Left{"held.bmp"};
            for (int J = static_cast<int>(I) + 1; J < Idle; ++J) {
                Left.push_back("idle" + std::to_string(J) + ".bmp");
            }
            // The sort put the held entry first and the idle ones by Life, highest (newest) first.
            std::reverse(Left.begin() + 1, Left.end());
            EXPECT_EQ(Reader.Seen[I], Left);
        }
        std::vector<std::string> After;
        for (const TCacheListObject& E : Reader.List()) After.push_back(E.Key);
        EXPECT_EQ(After, Expected);
        EXPECT_EQ(Reader.Count(), 1);
        Reader.Seen.clear();
        Reader.Release(Held);
        // The limit is still 0, so the release above has evicted the last entry and its destructor
        // wrote to Seen. Emptying the cache here makes sure that no destructor does so once Seen
        // is gone.
        Reader.FreeAll();
    }
}

}  // namespace
}  // namespace bcd::test
