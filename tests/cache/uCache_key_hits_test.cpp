// Hits by keys made once: no allocation, whatever the name, and one set of keys serving caches on
// several threads at once, as TCacheKey promises.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/AllocationCounter.h"
#include "cache/uCache.h"

namespace bcd::test {
namespace {

class TSized : public TObject {
public:
    explicit TSized(std::int32_t Size) : FSize(Size) {}
    [[nodiscard]] std::int32_t Size() const { return FSize; }

private:
    std::int32_t FSize;
};

// Loads an object of the name's length for every name; touches nothing shared.
class TLengthCache final : public TCache {
protected:
    std::unique_ptr<TObject> LoadObject(TStream* /*Stream*/, std::int32_t /*Size*/, const std::string& Name) override {
        return std::make_unique<TSized>(static_cast<std::int32_t>(Name.size()));
    }
    std::int32_t GetObjectSize(const TObject& Object) const override {
        return static_cast<const TSized&>(Object).Size();
    }
};

// Names of every kind the key is made differently for: short ASCII with and without capitals,
// past the inline string, past the ASCII rule's length, bytes from 0x80 on, huge.
std::vector<std::string> KindsOfNames() {
    return {"a",
            "plain.bmp",
            "Pic.BMP",
            "a/longer/path/Pic0001.bmp",
            std::string(64, 'Z'),
            std::string(65, 'Z'),
            "Caf\xC3\x89.bmp",
            "raw\xC9\xFF",
            "",
            std::string(100000, 'N') + "x"};
}

// The indexes' buckets are over-aligned: the count must see that form of operator new too, or a
// hit that grew an index would pass for one that allocates nothing.
TEST(CacheKeyHits, TheCountSeesOverAlignedAllocations) {
    struct alignas(64) TLine {
        unsigned char Bytes[64];
    };
    const std::uint64_t Before = bench::Allocations();
    const auto One = std::make_unique<TLine>();
    const auto Some = std::make_unique<TLine[]>(3);
    EXPECT_EQ(bench::Allocations() - Before, 2U);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(One.get()) % alignof(TLine), 0U);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Some.get()) % alignof(TLine), 0U);
}

TEST(CacheKeyHits, AHitAndReleaseByKeyAllocateNothing) {
    const std::vector<std::string> Names = KindsOfNames();
    TLengthCache Cache;
    Cache.SetMaxSize(1 << 30);
    std::vector<TCacheKey> Keys;
    for (const std::string& Name : Names) {
        Keys.push_back(Cache.MakeCacheKey(Name));
        Cache.Release(Cache.Acquire(nullptr, 0, Keys.back()));  // the entry made, then idle
    }
    ASSERT_EQ(Cache.Count(), static_cast<int>(Names.size()));
    for (std::size_t I = 0; I < Names.size(); ++I) {
        SCOPED_TRACE("name of " + std::to_string(Names[I].size()) + " bytes");
        const std::uint64_t Before = bench::Allocations();
        for (int Round = 0; Round < 3; ++Round) {
            TObject* Object = Cache.Acquire(nullptr, 0, Keys[I]);
            TObject* Again = Cache.Acquire(nullptr, 0, Keys[I]);
            Cache.Release(Again);
            Cache.Release(Object);
        }
        EXPECT_EQ(bench::Allocations() - Before, 0U);
    }
    EXPECT_EQ(Cache.Stats().Misses, Names.size());
}

// Each thread has its own cache; all of them acquire by the same keys, made by yet another cache,
// and must find by them exactly what they find by the names.
TEST(CacheKeyHits, OneSetOfKeysServesCachesOnSeveralThreads) {
    std::vector<std::string> Names = KindsOfNames();
    Names.reserve(Names.size() + 200);
    for (int I = 0; I < 200; ++I) Names.push_back("Shared" + std::to_string(I) + ".BMP");
    TLengthCache Maker;
    std::vector<TCacheKey> Keys;
    Keys.reserve(Names.size());
    for (const std::string& Name : Names) Keys.push_back(Maker.MakeCacheKey(Name));

    constexpr int Threads = 4;
    std::vector<int> Mismatches(Threads, 0);
    std::vector<std::thread> Workers;
    Workers.reserve(Threads);
    for (int T = 0; T < Threads; ++T) {
        Workers.emplace_back([&Keys, &Names, &Mismatches, T] {
            TLengthCache Cache;
            for (int Round = 0; Round < 20; ++Round) {
                for (std::size_t I = 0; I < Keys.size(); ++I) {
                    const std::size_t K = (I * 7 + static_cast<std::size_t>(T + Round)) % Keys.size();
                    TObject* ByKey = Cache.Acquire(nullptr, 0, Keys[K]);
                    TObject* ByName = Cache.Acquire(nullptr, 0, Names[K]);
                    if (ByKey == nullptr || ByKey != ByName) ++Mismatches[static_cast<std::size_t>(T)];
                    Cache.Release(ByName);
                    Cache.Release(ByKey);
                }
            }
            if (Cache.Count() > static_cast<int>(Keys.size())) ++Mismatches[static_cast<std::size_t>(T)];
        });
    }
    for (std::thread& W : Workers) W.join();
    EXPECT_EQ(Mismatches, std::vector<int>(Threads, 0));
    for (std::size_t I = 0; I < Keys.size(); ++I) EXPECT_EQ(Keys[I].Name(), Names[I]) << "the keys are only read";
}

}  // namespace
}  // namespace bcd::test
