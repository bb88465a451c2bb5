#pragma once
// Test doubles for the object cache: an object that knows whether it is alive, and a cache whose
// loader is scripted by name.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache/uCache.h"

namespace bcd {

// Lets a failed comparison of statistics show every counter.
inline void PrintTo(const TCacheStats& S, std::ostream* Os) {
    *Os << "{hits " << S.Hits << ", misses " << S.Misses << " (nil " << S.NilLoads << ", failed " << S.FailedLoads
        << "), added " << S.Added << " (" << S.AddedBytes << " B), expired " << S.Expired << ", capped " << S.Capped
        << ", cap-expired " << S.CapExpired << ", evicted " << S.Evicted << " (" << S.EvictedBytes << " B), releases "
        << S.Releases << ", foreign " << S.ForeignReleases << "}";
}

}  // namespace bcd

namespace bcd::test {

// Every instance registers itself while alive, so a test can tell which objects were freed and
// catch a double free even in a build without sanitizers.
class TCountedObject : public TObject {
public:
    explicit TCountedObject(std::int32_t Size) : FId(++NextId), FSize(Size) {
        Alive().insert(FId);
        ++Constructed();
    }
    ~TCountedObject() override {
        EXPECT_EQ(Alive().erase(FId), 1U) << "object " << FId << " freed twice";
        ++Destroyed();
    }
    [[nodiscard]] int Id() const { return FId; }
    [[nodiscard]] std::int32_t Size() const { return FSize; }

    static std::set<int>& Alive() {
        static std::set<int> Ids;
        return Ids;
    }
    static int& Constructed() {
        static int N = 0;
        return N;
    }
    static int& Destroyed() {
        static int N = 0;
        return N;
    }
    static bool IsAlive(int Id) { return Alive().count(Id) != 0; }

private:
    static inline int NextId = 0;
    int FId;
    std::int32_t FSize;
};

struct TLoaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A cache whose loader looks the lower-cased name up in a table of sizes. Names not in the table
// load nothing; names listed in Throwing raise TLoaderError.
class TTestCache : public TCache {
public:
    struct TLoadCall {
        TStream* Stream;
        std::int32_t Size;
        std::string Name;
    };

    std::map<std::string, std::int32_t> Sizes;
    std::set<std::string> Throwing;
    std::vector<TLoadCall> Loads;

    explicit TTestCache(const TCacheSettings& Settings = {}) : TCache(Settings) {}

    // The entry list as a derived class sees it.
    const TCacheItems& List() const { return FItems; }

    TCountedObject* Get(const std::string& Name) { return static_cast<TCountedObject*>(Acquire(nullptr, 0, Name)); }

protected:
    std::unique_ptr<TObject> LoadObject(TStream* Stream, std::int32_t Size, const std::string& Name) override {
        Loads.push_back({Stream, Size, Name});
        const std::string Key = MakeKey(Name);
        if (Throwing.count(Key) != 0) {
            throw TLoaderError("cannot load " + Name);
        }
        const auto It = Sizes.find(Key);
        if (It == Sizes.end()) {
            return nullptr;
        }
        return std::make_unique<TCountedObject>(It->second);
    }
    std::int32_t GetObjectSize(const TObject& Object) const override {
        return static_cast<const TCountedObject&>(Object).Size();
    }
};

// Checks after every test that each object made was freed exactly once.
class CountedObjectTest : public ::testing::Test {
protected:
    void SetUp() override { FBaseline = TCountedObject::Alive().size(); }
    void TearDown() override { EXPECT_EQ(TCountedObject::Alive().size(), FBaseline) << "objects leaked"; }

private:
    std::size_t FBaseline = 0;
};

}  // namespace bcd::test
