// The hash index beside the cache's entries, driven directly with hashes chosen to crowd its
// buckets: a search must find every item present and nothing else, whatever the order of
// insertions and erasures, also where many items share one home bucket and its count of items
// placed past it saturates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cache/EntryIndex.h"

namespace bcd::test {
namespace {

struct TItem {
    std::uint64_t Hash = 0;
    int Id = 0;
    TEntryIndex<TItem>::TPosition At = 0;  // where the index put it
};

// Items whose hashes come from Homes distinct home buckets (at most; 1 puts every item in one
// home), so that equal tags with unequal items occur too.
struct TIndexCase {
    const char* Name;
    std::size_t Items;
    std::uint64_t Homes;  // 0: hashes drawn from all 64 bits
};

class EntryIndexTest : public ::testing::TestWithParam<TIndexCase> {
protected:
    void SetUp() override {
        std::mt19937_64 Random(12345);
        for (std::size_t I = 0; I < GetParam().Items; ++I) {
            auto Item = std::make_unique<TItem>();
            const std::uint64_t Bits = Random();
            // The low bits pick the home bucket; the top byte is the tag. Few homes: the low bits
            // from a small set, spaced so that each home's run of full buckets stays apart from
            // the next and its counts stay below 255 (exact); the tag from few values, so that
            // tags collide as well.
            Item->Hash = GetParam().Homes == 0 ? Bits : ((Bits % GetParam().Homes) * 37U) | ((Bits % 3) << 56U);
            Item->Id = static_cast<int>(I);
            Items.push_back(std::move(Item));
        }
    }

    TItem* Find(const TItem& Item) const {
        return Index.Find(Item.Hash, [&Item](const TItem& Other) { return Other.Id == Item.Id; });
    }
    void Insert(TItem& Item) {
        Index.Reserve(
            Index.Size() + 1, [](const TItem& Held) { return Held.Hash; },
            [](TItem& Held, TEntryIndex<TItem>::TPosition At) { Held.At = At; });
        Item.At = Index.Insert(Item.Hash, &Item);
    }
    void Erase(const TItem& Item) { Index.Erase(Item.Hash, Item.At); }
    // Every item is found exactly when it is in the index.
    void ExpectFindsPresent(const std::vector<bool>& Present) const {
        std::size_t Count = 0;
        for (std::size_t I = 0; I < Items.size(); ++I) {
            SCOPED_TRACE("item " + std::to_string(I));
            EXPECT_EQ(Find(*Items[I]), Present[I] ? Items[I].get() : nullptr);
            if (Present[I]) ++Count;
        }
        EXPECT_EQ(Index.Size(), Count);
    }

    std::vector<std::unique_ptr<TItem>> Items;
    TEntryIndex<TItem> Index;
};

TEST_P(EntryIndexTest, FindsWhatIsPresentAfterInsertionsErasuresAndGrowth) {
    std::vector<bool> Present(Items.size(), false);
    ExpectFindsPresent(Present);  // empty, before any bucket exists

    // All in (the index grows several times on the way), then every other one out, then the
    // rest out in a shuffled order, checking after each phase; then all in again, shuffled.
    for (std::size_t I = 0; I < Items.size(); ++I) {
        Insert(*Items[I]);
        Present[I] = true;
    }
    ExpectFindsPresent(Present);
    EXPECT_GE(Index.Capacity(), Items.size());

    for (std::size_t I = 0; I < Items.size(); I += 2) {
        Erase(*Items[I]);
        Present[I] = false;
    }
    ExpectFindsPresent(Present);

    std::vector<std::size_t> Order(Items.size());
    for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    std::mt19937 Random(7);
    std::shuffle(Order.begin(), Order.end(), Random);
    for (const std::size_t I : Order) {
        if (Present[I]) {
            Erase(*Items[I]);
            Present[I] = false;
        }
    }
    ExpectFindsPresent(Present);

    std::shuffle(Order.begin(), Order.end(), Random);
    for (const std::size_t I : Order) {
        Insert(*Items[I]);
        Present[I] = true;
    }
    ExpectFindsPresent(Present);
}

// A steady turnover, as a cache at its count cap makes: one item in, the oldest out, many times
// over. Counts of items placed past a bucket must be taken back exactly, or searches would run
// ever longer or stop short.
TEST_P(EntryIndexTest, TurnoverKeepsEverySearchExact) {
    const std::size_t Held = Items.size() / 2;
    std::vector<bool> Present(Items.size(), false);
    for (std::size_t I = 0; I < Held; ++I) {
        Insert(*Items[I]);
        Present[I] = true;
    }
    const std::size_t Capacity = Index.Capacity();
    for (std::size_t Step = 0; Step < 3 * Items.size(); ++Step) {
        const std::size_t In = (Held + Step) % Items.size();
        const std::size_t Out = Step % Items.size();
        Insert(*Items[In]);
        Present[In] = true;
        Erase(*Items[Out]);
        Present[Out] = false;
    }
    ExpectFindsPresent(Present);
    EXPECT_LE(Index.Capacity(), 2 * Capacity);  // a held count that never grows needs little more room
}

INSTANTIATE_TEST_SUITE_P(Hashes, EntryIndexTest,
                         ::testing::Values(TIndexCase{"Spread", 3000, 0}, TIndexCase{"FewHomes", 600, 5},
                                           // 600 items in one home: its count of items placed past it passes 255
                                           TIndexCase{"OneHome", 600, 1}, TIndexCase{"Small", 5, 0}),
                         [](const ::testing::TestParamInfo<TIndexCase>& Info) { return std::string(Info.param.Name); });

// Keys of one length that differ in a single byte, wherever it sits (in a whole word or in the
// bytes past the last whole one, which are read as a shifted word): never the same key, and their
// index hashes differ too.
TEST(KeyWords, KeysDifferingInOneByteAnywhereAreDifferent) {
    for (std::size_t Length = 1; Length <= 40; ++Length) {
        const std::string Key = std::string("abcdefghijklmnopqrstuvwxyz0123456789abcd").substr(0, Length);
        for (std::size_t At = 0; At < Length; ++At) {
            SCOPED_TRACE("length " + std::to_string(Length) + ", byte " + std::to_string(At));
            std::string Other = Key;
            Other[At] = '_';
            EXPECT_FALSE(SameKey(Key, Other));
            EXPECT_TRUE(SameKey(Key, std::string(Key)));
            const TAsciiKey Ascii(Key);
            ASSERT_TRUE(Ascii.Valid);
            EXPECT_TRUE(Ascii.Matches(Key));
            EXPECT_EQ(Ascii.Hash, KeyIndexHash(Key));
            EXPECT_FALSE(Ascii.Matches(Other));
            EXPECT_NE(KeyIndexHash(Key), KeyIndexHash(Other));
        }
    }
}

}  // namespace
}  // namespace bcd::test
