// How the cache keys names: the cache's own rule, made for short ASCII names without MakeKey, must
// give exactly what MakeKey gives, and a derived class's MakeKey must be used for every name.

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

}  // namespace
}  // namespace bcd::test
