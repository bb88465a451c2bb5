// How the cache keys names: the cache's own rule, made for short ASCII names without MakeKey, must
// give exactly what MakeKey gives, a derived class's MakeKey must be used for every name, and a key
// made once (TCacheKey) must act exactly as its name.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestCache.h"
#include "platform/Strings.h"

namespace bcd::test {
namespace {

class CacheKeyTest : public CountedObjectTest {};

// Every length class of the word-wise key (under 4, 4 to 7, whole words, a partial last word, the
// longest made without MakeKey and one past it) and the bytes just outside A to Z.
TEST_F(CacheKeyTest, NamesOfEveryLengthAndTheBytesBesideTheLettersKeyAsAnsiLowerCase) {
    const std::string Edges = "@AZ[`az{";  // '@' and '[' are no capitals; '`' and '{' are no lower-case letters
    std::vector<std::string> Names;
    for (const std::size_t Length : {2U, 3U, 4U, 7U, 8U, 9U, 15U, 16U, 17U, 63U, 64U, 65U, 100U}) {
        std::string Name;
        for (std::size_t I = 0; I < Length; ++I) Name += Edges[I % Edges.size()];
        Names.push_back(Name);
    }
    // The empty name, and "@" and "[", which must meet neither "`" nor "{".
    for (const char* Name : {"", "@", "`", "[", "{"}) Names.emplace_back(Name);
    TTestCache Cache;
    for (const auto& Name : Names) Cache.Sizes[AnsiLowerCase(Name)] = 1;

    std::vector<TObject*> Held;
    for (const auto& Name : Names) {
        SCOPED_TRACE("name of " + std::to_string(Name.size()) + " bytes: " + Name);
        TObject* First = Cache.Acquire(nullptr, 0, Name);
        ASSERT_NE(First, nullptr);
        const std::string Upper = [&Name] {
            std::string U = Name;
            for (char& C : U) {
                if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
            }
            return U;
        }();
        EXPECT_EQ(Cache.Acquire(nullptr, 0, Upper), First) << "the same key in other letter case";
        const int I = Cache.IndexOf(Name);
        ASSERT_GE(I, 0);
        EXPECT_EQ(Cache.Items(I).Key, AnsiLowerCase(Name));
        EXPECT_EQ(Cache.Items(I).Hash, TCache::CalcHash(AnsiLowerCase(Name)));
        Held.push_back(First);
        Held.push_back(First);
    }
    EXPECT_EQ(Cache.Count(), static_cast<int>(Names.size())) << "each name its own entry";
    for (TObject* Object : Held) Cache.Release(Object);
}

// Keys made by MakeKey (AddObject) and keys made without it (Acquire of an ASCII name) meet.
TEST_F(CacheKeyTest, AnEntryAddedByAddObjectIsFoundByAcquireAndTheOtherWayRound) {
    TTestCache Cache;
    Cache.Sizes["late.bmp"] = 1;
    auto Added = std::make_unique<TCountedObject>(5);
    ASSERT_TRUE(Cache.AddObject(Added.get(), "Early.BMP"));
    TCountedObject* Object = Added.release();
    EXPECT_EQ(Cache.Get("EARLY.bmp"), Object);
    EXPECT_TRUE(Cache.Loads.empty());

    TCountedObject* Late = Cache.Get("Late.bmp");
    ASSERT_NE(Late, nullptr);
    TCountedObject Other(1);
    EXPECT_FALSE(Cache.AddObject(&Other, "LATE.BMP")) << "the name is present already";
    EXPECT_EQ(Cache.Count(), 2);
    Cache.Release(Late);
    Cache.Release(Object);
    Cache.Release(Object);
}

// Key rules of derived classes: one that keeps letter case, one that builds on the cache's own
// rule and changes its result, and one that hands it on unchanged.
class TKeepCaseCache : public TTestCache {
public:
    mutable int Calls = 0;
    [[nodiscard]] std::string MakeKey(const std::string& Name) const override {
        ++Calls;
        return Name;
    }
};

class TSuffixCache : public TTestCache {
public:
    [[nodiscard]] std::string MakeKey(const std::string& Name) const override { return TCache::MakeKey(Name) + "#"; }
};

class TPassOnCache : public TTestCache {
public:
    [[nodiscard]] std::string MakeKey(const std::string& Name) const override { return TCache::MakeKey(Name); }
};

TEST_F(CacheKeyTest, ADerivedClassesKeyRuleKeysEveryName) {
    const struct {
        const char* Rule;
        std::unique_ptr<TTestCache> Cache;
        const char* Key;  // of "Pic.BMP"
        bool CaseShares;  // whether "PIC.bmp" finds the same entry
    } Cases[] = {
        {"keeps case", std::make_unique<TKeepCaseCache>(), "Pic.BMP", false},
        {"adds a suffix", std::make_unique<TSuffixCache>(), "pic.bmp#", true},
        {"hands the rule on", std::make_unique<TPassOnCache>(), "pic.bmp", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Rule);
        TTestCache& Cache = *C.Cache;
        Cache.Sizes[Cache.MakeKey("Pic.BMP")] = 1;
        Cache.Sizes[Cache.MakeKey("PIC.bmp")] = 1;
        TObject* First = Cache.Acquire(nullptr, 0, "Pic.BMP");
        ASSERT_NE(First, nullptr);
        TObject* Second = Cache.Acquire(nullptr, 0, "PIC.bmp");
        ASSERT_NE(Second, nullptr);
        EXPECT_EQ(First == Second, C.CaseShares);
        EXPECT_EQ(Cache.Count(), C.CaseShares ? 1 : 2);
        const int I = Cache.IndexOf("Pic.BMP");
        ASSERT_GE(I, 0);
        EXPECT_EQ(Cache.Items(I).Key, C.Key);
        EXPECT_EQ(Cache.Acquire(nullptr, 0, "Pic.BMP"), First) << "a hit under the rule";
        Cache.Release(First);
        Cache.Release(First);
        Cache.Release(Second);
    }
}

// Finding out which rule a derived class has costs it no extra call.
TEST_F(CacheKeyTest, ADerivedKeyRuleIsCalledOncePerLookup) {
    TKeepCaseCache Cache;
    Cache.Sizes["A.bmp"] = 1;
    TObject* Object = Cache.Acquire(nullptr, 0, "A.bmp");
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(Cache.Calls, 2) << "the cache's and the loader's";
    Cache.Calls = 0;
    EXPECT_EQ(Cache.Acquire(nullptr, 0, "A.bmp"), Object);
    EXPECT_EQ(Cache.Calls, 1);
    Cache.Release(Object);
    Cache.Release(Object);
}

// Keys made once (TCacheKey) ---------------------------------------------------------------------

// The same script of acquisitions, releases and compactions on two caches, one acquiring by name
// and one by keys made once, must leave both in the same state after every step: the same objects
// loaded under the same names, the same statistics, the same list. The names cover the ASCII rule
// (letter case, every length class), bytes from 0x80 on and names too long for the ASCII rule;
// the settings keep the cache small, so that the count cap, the limit and expiry all take part.
TEST_F(CacheKeyTest, AnAcquisitionByKeyDoesExactlyWhatOneByItsNameDoes) {
    std::vector<std::string> Names = {"A.bmp",
                                      "a.BMP",
                                      "pic",
                                      "PIC",
                                      "x",
                                      "",
                                      "Caf\xC9.bmp",
                                      "caf\xE9.bmp",
                                      std::string(70, 'Q'),
                                      std::string(70, 'q'),
                                      "Sixteen.Bytes.bm",
                                      "n7.bmp"};
    for (int I = 0; I < 20; ++I) Names.push_back("Item" + std::to_string(I) + ".BMP");
    const TCacheSettings Settings{.Life = 40, .Threshold = 8, .EvictionRounds = 3};
    TTestCache ByName(Settings);
    TTestCache ByKey(Settings);
    std::vector<TCacheKey> Keys;
    for (const auto& Name : Names) {
        const std::string Key = AnsiLowerCase(Name);
        ByName.Sizes[Key] = ByKey.Sizes[Key] = static_cast<std::int32_t>(Key.size() % 5) * 100;
        Keys.push_back(ByKey.MakeCacheKey(Name));
        EXPECT_EQ(Keys.back().Name(), Name);
        EXPECT_EQ(Keys.back().Key(), Key);
    }
    ByName.Sizes.erase("x");  // a name that loads nothing
    ByKey.Sizes.erase("x");
    ByName.SetMaxSize(900);
    ByKey.SetMaxSize(900);

    const auto Same = [&](int Step) {
        SCOPED_TRACE("step " + std::to_string(Step));
        ASSERT_EQ(ByKey.Stats(), ByName.Stats());
        ASSERT_EQ(ByKey.Count(), ByName.Count());
        for (int I = 0; I < ByName.Count(); ++I) {
            const TCacheListObject& A = ByName.Items(I);
            const TCacheListObject& B = ByKey.Items(I);
            ASSERT_EQ(B.Key, A.Key) << "at " << I;
            ASSERT_EQ(B.Life, A.Life) << "at " << I;
            ASSERT_EQ(B.Hits, A.Hits) << "at " << I;
            ASSERT_EQ(B.RefCount, A.RefCount) << "at " << I;
            ASSERT_EQ(B.Hash, A.Hash) << "at " << I;
        }
        ASSERT_EQ(ByKey.Loads.size(), ByName.Loads.size());
        if (!ByName.Loads.empty()) {
            ASSERT_EQ(ByKey.Loads.back().Name, ByName.Loads.back().Name) << "the loader gets the name as given";
            ASSERT_EQ(ByKey.Loads.back().Size, ByName.Loads.back().Size);
        }
    };
    std::vector<std::pair<TObject*, TObject*>> Held;
    std::uint32_t Random = 12345;
    for (int Step = 0; Step < 3000; ++Step) {
        Random = Random * 1103515245U + 12345U;
        const std::uint32_t R = Random >> 8U;
        const std::size_t Which = R % Names.size();
        if (R % 7 == 0 && !Held.empty()) {
            // Give back one of the objects still held.
            const std::size_t H = (R >> 4U) % Held.size();
            ByName.Release(Held[H].first);
            ByKey.Release(Held[H].second);
            Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(H));
        } else if (R % 11 == 0) {
            ByName.Compact(R % 2 == 0);
            ByKey.Compact(R % 2 == 0);
        } else {
            const auto Size = static_cast<std::int32_t>(R % 50);
            TObject* A = ByName.Acquire(nullptr, Size, Names[Which]);
            TObject* B = ByKey.Acquire(nullptr, Size, Keys[Which]);
            ASSERT_EQ(A == nullptr, B == nullptr);
            if (A != nullptr && R % 3 == 0) {
                Held.emplace_back(A, B);  // kept in use for a while
            } else if (A != nullptr) {
                ByName.Release(A);
                ByKey.Release(B);
            }
        }
        Same(Step);
    }
    for (const auto& [A, B] : Held) {
        ByName.Release(A);
        ByKey.Release(B);
    }
    Same(-1);
}

// A key made under the cache's own rule serves every cache that has it; one made under a derived
// class's rule only the cache that made it; any other cache acquires it by its name, under its own
// rule. Calls of the derived rule tell which way an acquisition went.
TEST_F(CacheKeyTest, AKeyServesTheCachesOfItsRuleAndAnyOtherByItsName) {
    TTestCache Own;
    TTestCache OtherOwn;
    TKeepCaseCache KeepCase;
    TKeepCaseCache OtherKeepCase;
    Own.Sizes["pic.bmp"] = 1;
    OtherOwn.Sizes["pic.bmp"] = 1;
    KeepCase.Sizes["Pic.BMP"] = 1;
    OtherKeepCase.Sizes["Pic.BMP"] = 1;

    const TCacheKey OwnKey = Own.MakeCacheKey("Pic.BMP");
    EXPECT_EQ(OwnKey.Key(), "pic.bmp");
    const TCacheKey KeepKey = KeepCase.MakeCacheKey("Pic.BMP");
    EXPECT_EQ(KeepKey.Key(), "Pic.BMP");
    EXPECT_EQ(KeepKey.Name(), "Pic.BMP");

    // The own rule's key on another cache of that rule.
    TObject* Object = OtherOwn.Acquire(nullptr, 0, OwnKey);
    ASSERT_NE(Object, nullptr);
    EXPECT_EQ(OtherOwn.Acquire(nullptr, 0, "PIC.bmp"), Object) << "the entry is the name's";
    EXPECT_EQ(OtherOwn.Items(0).Key, "pic.bmp");
    OtherOwn.Release(Object);
    OtherOwn.Release(Object);

    // The derived rule's key on its maker: no call of the rule at all.
    KeepCase.Calls = 0;
    TObject* Kept = KeepCase.Acquire(nullptr, 0, KeepKey);
    ASSERT_NE(Kept, nullptr);
    EXPECT_EQ(KeepCase.Calls, 1) << "only the loader's";
    KeepCase.Calls = 0;
    EXPECT_EQ(KeepCase.Acquire(nullptr, 0, KeepKey), Kept);
    EXPECT_EQ(KeepCase.Calls, 0) << "a hit by the maker's key";
    KeepCase.Release(Kept);
    KeepCase.Release(Kept);

    // The same key on another cache of that class, and the own rule's key on a derived rule: by name.
    OtherKeepCase.Calls = 0;
    TObject* ByName = OtherKeepCase.Acquire(nullptr, 0, KeepKey);
    ASSERT_NE(ByName, nullptr);
    EXPECT_GE(OtherKeepCase.Calls, 1) << "keyed by the cache's own call of its rule";
    EXPECT_EQ(OtherKeepCase.Acquire(nullptr, 0, OwnKey), ByName) << "keyed \"Pic.BMP\" under the rule that keeps case";
    EXPECT_EQ(OtherKeepCase.Count(), 1);
    EXPECT_EQ(OtherKeepCase.Items(0).Key, "Pic.BMP");
    OtherKeepCase.Release(ByName);
    OtherKeepCase.Release(ByName);

    // A derived rule's key on a cache with the own rule: lower-cased there.
    TObject* Lowered = Own.Acquire(nullptr, 0, KeepKey);
    ASSERT_NE(Lowered, nullptr);
    EXPECT_EQ(Own.Items(0).Key, "pic.bmp");
    EXPECT_EQ(Own.Acquire(nullptr, 0, OwnKey), Lowered);
    Own.Release(Lowered);
    Own.Release(Lowered);
}

}  // namespace
}  // namespace bcd::test
