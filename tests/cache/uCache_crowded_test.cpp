// The cache with its two indexes crowded on purpose, beside a literal reading of the rules: names
// whose index hashes are all one value (so every entry shares one home bucket and one tag, and
// each search compares keys), names that only share a home bucket, objects placed at addresses
// that share one home in the index by object, and names of the lengths at which a reused entry's
// key is copied word by word. After every step the cache and the rules must agree on the
// statistics, the list (key, hash, size, counts, Life, object), the used size, the loader's calls
// and the objects freed, in order; now and then every name is looked up, so that no entry is
// lost or found twice, however the buckets' counts of entries placed past them saturated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "cache/EntryIndex.h"
#include "cache/uCache.h"
#include "platform/PlatformCast.h"
#include "platform/Strings.h"
#include "tests/cache/CacheRulesModel.h"

namespace bcd::test {
namespace {

constexpr std::int32_t I32Max = std::numeric_limits<std::int32_t>::max();

// Names ---------------------------------------------------------------------------------------

// A lower-case printable byte: what the solved word of a colliding name may hold.
bool PlainByte(std::uint64_t B) { return B >= 0x20 && B < 0x7F && !(B >= 'A' && B <= 'Z'); }

// Count names, of lengths that are multiples of 8 from 16 to 80 (so some take the short ASCII
// path and some the general one), all with one index hash: their words before the last are
// printable and distinct, and the last one is solved so that the hasher's state before its
// final step is the same for all.
std::vector<std::string> CollidingNames(std::size_t Count) {
    constexpr std::uint64_t C1 = 0xBF58476D1CE4E5B9ULL;
    constexpr std::uint64_t C2 = 0x94D049BB133111EBULL;
    constexpr std::uint64_t Target = 0x0123456789ABCDEFULL;
    const std::size_t Lengths[] = {16, 24, 32, 64, 72, 80};
    std::vector<std::string> Names;
    std::uint64_t Counter = 0;
    while (Names.size() < Count) {
        const std::size_t N = Lengths[Names.size() % std::size(Lengths)];
        // The first word: a counter in eight base-64 digits, printable and lower-case; the rest
        // but the last word 'p'.
        static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz!#$%&()*+,-.;<=>?@[]^_{|}~'`";
        static_assert(sizeof Digits == 65);
        std::string Name(N, 'p');
        std::uint64_t C = Counter++;
        for (std::size_t I = 0; I < 8; ++I, C /= 64) Name[I] = Digits[C % 64];
        std::uint64_t H = 0x9E3779B97F4A7C15ULL * (N + 1);
        for (std::size_t I = 0; I + 8 < N; I += 8) {
            std::uint64_t W = 0;
            for (std::size_t B = 0; B < 8; ++B) W |= std::uint64_t{static_cast<unsigned char>(Name[I + B])} << (8 * B);
            H = (H ^ W) * C1 + C2;
        }
        const std::uint64_t Last = H ^ Target;
        bool Plain = true;
        for (std::size_t B = 0; B < 8; ++B) Plain = Plain && PlainByte((Last >> (8 * B)) & 0xFF);
        if (!Plain) continue;
        for (std::size_t B = 0; B < 8; ++B) Name[N - 8 + B] = static_cast<char>((Last >> (8 * B)) & 0xFF);
        Names.push_back(Name);
    }
    return Names;
}

// Count distinct names whose index hashes agree in their low Bits bits: one home bucket for
// every index of up to 2^Bits buckets, tags spread.
std::vector<std::string> SharedHomeNames(std::size_t Count, unsigned Bits) {
    const std::uint64_t Mask = (std::uint64_t{1} << Bits) - 1;
    std::vector<std::string> Names;
    for (std::uint64_t I = 0; Names.size() < Count; ++I) {
        std::string Name = "home/" + std::to_string(I) + ".bmp";
        if ((KeyIndexHash(Name) & Mask) == 0) Names.push_back(std::move(Name));
    }
    return Names;
}

// Several names of each length around the word boundaries of the key's copy and past the
// ASCII path's limit and the spare entries' key room.
std::vector<std::string> BoundaryLengthNames() {
    std::vector<std::string> Names{""};
    for (const std::size_t N :
         {1U, 3U, 4U, 7U, 8U, 9U, 15U, 16U, 17U, 23U, 24U, 25U, 63U, 64U, 65U, 255U, 256U, 257U, 300U}) {
        for (int V = 0; V < 4; ++V) {
            std::string Name(N, static_cast<char>('a' + V));
            // Differences at the front, the middle and the last byte, which the overlapping last
            // word of a copy writes.
            if (V == 1 && N > 0) Name[N - 1] = 'z';
            if (V == 2 && N > 0) Name[N / 2] = 'z';
            if (V == 3 && N > 0) Name[0] = 'z';
            Names.push_back(Name);
        }
    }
    return Names;
}

// Objects at chosen addresses --------------------------------------------------------------------

// Objects live in slots of one arena, taken and given back last in, first out (so a freed
// object's address comes straight back for the next one). Crowded: only the slots whose address
// hashes agree in their low 8 bits, one home in an index by object of up to 256 buckets.
class TArena {
public:
    static constexpr std::size_t Stride = 32;
    static constexpr std::size_t Slots = 1U << 19U;

    static TArena& Get() {
        static TArena Arena;
        return Arena;
    }
    void Reset(bool Crowded) {
        FFree.clear();
        for (std::size_t I = Slots; I-- > 0;) {
            std::byte* const P = FMemory.get() + I * Stride;
            if (!Crowded || (AddressIndexHash(P) & 0xFF) == 0) FFree.push_back(P);
        }
    }
    void* Take(std::size_t Size) {
        if (Size > Stride || FFree.empty()) throw std::bad_alloc();
        void* const P = FFree.back();
        FFree.pop_back();
        return P;
    }
    void Give(void* P) { FFree.push_back(static_cast<std::byte*>(P)); }

private:
    TArena() : FMemory(new std::byte[Slots * Stride]) {}
    std::unique_ptr<std::byte[]> FMemory;
    std::vector<std::byte*> FFree;
};

std::vector<int>& FreeLog() {
    static std::vector<int> Log;
    return Log;
}

class TPlaced final : public TObject {
public:
    TPlaced(int Id, std::int32_t Size) : FId(Id), FSize(Size) {}
    ~TPlaced() override { FreeLog().push_back(FId); }
    TPlaced(const TPlaced&) = delete;
    TPlaced& operator=(const TPlaced&) = delete;
    TPlaced(TPlaced&&) = delete;
    TPlaced& operator=(TPlaced&&) = delete;
    static void* operator new(std::size_t Size) { return TArena::Get().Take(Size); }
    static void operator delete(void* P) noexcept { TArena::Get().Give(P); }
    [[nodiscard]] int Id() const { return FId; }
    [[nodiscard]] std::int32_t Size() const { return FSize; }

private:
    int FId;
    std::int32_t FSize;
};

// The cache and the rules ------------------------------------------------------------------------

struct TLoadCall {
    std::int32_t Size;
    std::string Name;
    friend bool operator==(const TLoadCall&, const TLoadCall&) = default;
};

struct TLoadFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a name loads, by its key: a size from the key's bytes; nothing for a key ending in '7',
// an error for one ending in '9'.
std::optional<std::int32_t> LoadedSize(const std::string& Key) {
    if (!Key.empty() && Key.back() == '9') throw TLoadFailed(Key);
    if (!Key.empty() && Key.back() == '7') return std::nullopt;
    std::uint32_t Sum = 0;
    for (const char C : Key) Sum = Sum * 31U + static_cast<unsigned char>(C);
    return static_cast<std::int32_t>(Sum % 1000U);
}

class TCrowdedCache final : public TCache {
public:
    using TCache::TCache;
    std::vector<TLoadCall> Loads;
    int NextId = 0;
    const TCacheItems& List() const { return FItems; }

protected:
    std::unique_ptr<TObject> LoadObject(TStream* /*Stream*/, std::int32_t Size, const std::string& Name) override {
        Loads.push_back({Size, Name});
        const std::optional<std::int32_t> Loaded = LoadedSize(AnsiLowerCase(Name));
        if (!Loaded) return nullptr;
        return std::make_unique<TPlaced>(NextId++, *Loaded);  // in the arena, by its operator new
    }
    std::int32_t GetObjectSize(const TObject& Object) const override {
        return static_cast<const TPlaced&>(Object).Size();
    }
};

// The rules, with the loader of LoadedSize and a record of its calls.
class TRules : public TCacheRulesModel {
public:
    explicit TRules(const TCacheSettings& Settings) : TCacheRulesModel(Settings, AnsiLowerCase) {}

    std::vector<TLoadCall> Loads;

    // The object's id, or nullopt for nothing; throws TLoadFailed as the loader does.
    std::optional<int> Acquire(std::int32_t Size, const std::string& Name) {
        return TCacheRulesModel::Acquire(false, Size, Name, [this](bool, std::int32_t Asked, const std::string& N) {
            Loads.push_back({Asked, N});
            return LoadedSize(AnsiLowerCase(N));
        });
    }
};

// The runs ------------------------------------------------------------------------------------------

enum class TPool { Colliding, SharedHome, BoundaryLengths, Mixed };
enum class TOrder { FirstInFirstOut, LastInFirstOut, Shuffled };

struct TCrowdRun {
    const char* Name;
    TPool Pool;
    std::size_t Names;  // for the colliding and shared-home pools
    bool CrowdedObjects;
    TCacheSettings Settings;
    std::int32_t DrainLimit;  // the limit while the first holds are given back
    TOrder Drain;
    int Steps;
    int HoldPercent;
    std::uint32_t Seed;
};

// A failed row shows its name, not its bytes.
void PrintTo(const TCrowdRun& Run, std::ostream* Os) { *Os << Run.Name; }

std::vector<std::string> PoolOf(const TCrowdRun& Run) {
    switch (Run.Pool) {
    case TPool::Colliding:
        return CollidingNames(Run.Names);
    case TPool::SharedHome:
        return SharedHomeNames(Run.Names, 8);
    case TPool::BoundaryLengths:
        return BoundaryLengthNames();
    case TPool::Mixed:
        break;
    }
    std::vector<std::string> Names = CollidingNames(Run.Names / 2);
    for (std::string& N : SharedHomeNames(Run.Names / 2, 8)) Names.push_back(std::move(N));
    for (std::string& N : BoundaryLengthNames()) Names.push_back(std::move(N));
    return Names;
}

std::string Capitalised(std::string Name, std::size_t Every) {
    for (std::size_t I = 0; I < Name.size(); I += Every) {
        if (Name[I] >= 'a' && Name[I] <= 'z') Name[I] = static_cast<char>(Name[I] - 'a' + 'A');
    }
    return Name;
}

class CrowdedCacheTest : public ::testing::TestWithParam<TCrowdRun> {};

// One acquisition the script holds: the cache's object and the rules' id of it.
struct THold {
    TObject* Object;
    int Id;
};

TEST_P(CrowdedCacheTest, EveryStepAsTheRulesSay) {
    const TCrowdRun& Run = GetParam();
    TArena::Get().Reset(Run.CrowdedObjects);
    FreeLog().clear();
    const std::vector<std::string> Pool = PoolOf(Run);
    if (Run.Pool == TPool::Colliding) {
        for (const std::string& N : Pool) ASSERT_EQ(KeyIndexHash(N), KeyIndexHash(Pool[0])) << N;
        ASSERT_EQ(std::set<std::string>(Pool.begin(), Pool.end()).size(), Pool.size());
    }
    // Each name as it is, in capitals and with every third letter a capital: one key.
    std::vector<std::string> Spellings;
    for (const std::string& N : Pool) {
        Spellings.push_back(N);
        Spellings.push_back(Capitalised(N, 1));
        Spellings.push_back(Capitalised(N, 3));
    }

    std::mt19937 Rng(Run.Seed);
    const auto Pick = [&Rng](std::size_t N) { return PlatformCast<std::size_t>(Rng() % N); };
    TRules Rules(Run.Settings);
    TCrowdedCache Cache(Run.Settings);
    std::vector<TCacheKey> Keys;
    Keys.reserve(Spellings.size());
    for (const std::string& S : Spellings) Keys.push_back(Cache.MakeCacheKey(S));
    std::vector<THold> Held;
    int NextOwnId = 1'000'000;
    const std::int32_t Limits[] = {0, 1, 500, 20000, I32Max, -1};

    const auto Check = [&](int Step, const char* What, bool EveryName) {
        SCOPED_TRACE(std::string("step ") + std::to_string(Step) + ", " + What);
        ASSERT_EQ(FreeLog(), Rules.Freed) << "objects freed, in order";
        FreeLog().clear();
        Rules.Freed.clear();
        ASSERT_EQ(Cache.Stats(), Rules.Stats);
        ASSERT_EQ(Cache.GetUsedSize(), Rules.UsedSize());
        ASSERT_EQ(Cache.Loads, Rules.Loads);
        ASSERT_EQ(Cache.Count(), static_cast<int>(Rules.L.size()));
        std::size_t I = 0;
        for (const TCacheListObject& E : Cache.List()) {
            const TRules::TEntry& R = Rules.L[I];
            ASSERT_EQ(E.Key, R.Key) << "at " << I;
            ASSERT_EQ(static_cast<const TPlaced*>(E.Data.get())->Id(), R.Id) << "at " << I;
            ASSERT_EQ(E.Hash, R.Hash) << "at " << I;
            ASSERT_EQ(E.Size, R.Size) << "at " << I;
            ASSERT_EQ(E.RefCount, R.RefCount) << "at " << I;
            ASSERT_EQ(E.Hits, R.Hits) << "at " << I;
            ASSERT_EQ(E.Life, R.Life) << "at " << I;
            ++I;
        }
        if (EveryName) {
            for (const std::string& N : Pool) ASSERT_EQ(Cache.IndexOf(N), Rules.IndexOf(N)) << N;
        }
    };
    const auto ObjectOf = [&Cache](int Id) -> TObject* {
        for (const TCacheListObject& E : Cache.List()) {
            if (static_cast<const TPlaced*>(E.Data.get())->Id() == Id) return E.Data.get();
        }
        return nullptr;
    };
    // One acquisition of spelling S, by its name or by its key; held or given straight back.
    const auto Acquire = [&](std::size_t S, bool ByKey, bool Hold) {
        const auto Size = static_cast<std::int32_t>(Pick(100));
        std::optional<int> Id;
        bool Failed = false;
        try {
            Id = Rules.Acquire(Size, Spellings[S]);
        } catch (const TLoadFailed&) {
            Failed = true;
        }
        if (Failed) {
            if (ByKey) {
                ASSERT_THROW((void)Cache.Acquire(nullptr, Size, Keys[S]), TLoadFailed);
            } else {
                ASSERT_THROW((void)Cache.Acquire(nullptr, Size, Spellings[S]), TLoadFailed);
            }
            return;
        }
        TObject* const Object =
            ByKey ? Cache.Acquire(nullptr, Size, Keys[S]) : Cache.Acquire(nullptr, Size, Spellings[S]);
        ASSERT_EQ(Object == nullptr, !Id.has_value());
        if (Object == nullptr) return;
        ASSERT_EQ(static_cast<TPlaced*>(Object)->Id(), *Id);
        if (Hold) {
            Held.push_back({Object, *Id});
        } else {
            Rules.Release(*Id);
            Cache.Release(Object);
        }
    };

    // Every name acquired and held: the crowded buckets fill and their counts saturate. Then every
    // hold given back in the run's order, each release removing what the rules say.
    for (std::size_t S = 0; S < Spellings.size(); S += 3) {
        ASSERT_NO_FATAL_FAILURE(Acquire(S, S % 2 == 0, true));
        ASSERT_NO_FATAL_FAILURE(Check(static_cast<int>(S), "filling", false));
    }
    ASSERT_NO_FATAL_FAILURE(Check(-1, "filled", true));
    Rules.SetMaxSize(Run.DrainLimit);
    Cache.SetMaxSize(Run.DrainLimit);
    if (Run.Drain == TOrder::LastInFirstOut) std::reverse(Held.begin(), Held.end());
    if (Run.Drain == TOrder::Shuffled) std::shuffle(Held.begin(), Held.end(), Rng);
    for (std::size_t H = 0; H < Held.size(); ++H) {
        Rules.Release(Held[H].Id);
        Cache.Release(Held[H].Object);
        ASSERT_NO_FATAL_FAILURE(Check(static_cast<int>(H), "draining", H % 64 == 0));
    }
    Held.clear();
    ASSERT_NO_FATAL_FAILURE(Check(-1, "drained", true));

    for (int Step = 0; Step < Run.Steps; ++Step) {
        const std::size_t Op = Pick(1000);
        const char* What = "acquire";
        if (Op < 550 || Held.empty()) {
            ASSERT_NO_FATAL_FAILURE(
                Acquire(Pick(Spellings.size()), Pick(2) == 0, static_cast<int>(Pick(100)) < Run.HoldPercent));
        } else if (Op < 800) {
            What = "release in any order";
            const std::size_t H = Pick(Held.size());
            Rules.Release(Held[H].Id);
            Cache.Release(Held[H].Object);
            Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(H));
        } else if (Op < 830) {
            What = "release of an idle entry's object";
            std::vector<int> Idle;
            for (const TRules::TEntry& E : Rules.L) {
                if (E.RefCount == 0) Idle.push_back(E.Id);
            }
            if (!Idle.empty()) {
                const int Id = Idle[Pick(Idle.size())];
                TObject* const Object = ObjectOf(Id);
                ASSERT_NE(Object, nullptr);
                Rules.Release(Id);
                Cache.Release(Object);
            }
        } else if (Op < 850) {
            What = "foreign and nil releases";
            const int Id = NextOwnId++;
            Rules.Release(Id);
            Cache.Release(new TPlaced(Id, 5));
            Rules.Release(std::nullopt);
            Cache.Release(nullptr);
        } else if (Op < 870) {
            What = "AddObject";
            const std::size_t S = Pick(Spellings.size());
            const int Id = NextOwnId++;
            const auto Size = static_cast<std::int32_t>(Pick(300));
            auto Object = std::make_unique<TPlaced>(Id, Size);
            const bool Added = Rules.AddObject(Id, Size, Spellings[S]);
            ASSERT_EQ(Cache.AddObject(Object.get(), Spellings[S]), Added);
            if (Added) {
                Held.push_back({Object.release(), Id});
            } else {
                Rules.Freed.push_back(Id);  // the caller's, freed now
            }
        } else if (Op < 880) {
            What = "AddObject of a cached object under another name";
            if (!Rules.L.empty()) {
                const TRules::TEntry& E = Rules.L[Pick(Rules.L.size())];
                const std::string Other = "other" + std::to_string(NextOwnId++);
                ASSERT_FALSE(Rules.AddObject(E.Id, E.Size, Other));
                ASSERT_FALSE(Cache.AddObject(ObjectOf(E.Id), Other));
            }
        } else if (Op < 920) {
            What = "Compact";
            const bool Force = Pick(2) == 0;
            Rules.Compact(Force);
            Cache.Compact(Force);
        } else if (Op < 950) {
            What = "SetMaxSize";
            const std::int32_t V = Limits[Pick(std::size(Limits))];
            Rules.SetMaxSize(V);
            Cache.SetMaxSize(V);
        } else if (Op < 970) {
            What = "Clear";
            Rules.Clear();
            Cache.Clear();
        } else if (Op < 972) {
            What = "FreeAll";
            Rules.FreeAll();
            Cache.FreeAll();
            Held.clear();
        } else {
            What = "IndexOf";
            const std::size_t S = Pick(Spellings.size());
            ASSERT_EQ(Cache.IndexOf(Spellings[S]), Rules.IndexOf(Spellings[S]));
        }
        ASSERT_NO_FATAL_FAILURE(Check(Step, What, Step % 500 == 0));
    }
    for (const THold& H : Held) {
        Rules.Release(H.Id);
        Cache.Release(H.Object);
    }
    ASSERT_NO_FATAL_FAILURE(Check(-1, "the last releases", true));
    Rules.FreeAll();
    Cache.FreeAll();
    ASSERT_NO_FATAL_FAILURE(Check(-1, "FreeAll", true));
}

// Settings: life, threshold, eviction rounds.
INSTANTIATE_TEST_SUITE_P(
    Runs, CrowdedCacheTest,
    ::testing::Values(
        // 600 names on one hash: the home bucket's count saturates; drained one eviction per release.
        TCrowdRun{
            "CollidingFifo", TPool::Colliding, 600, false, {60, 2000, 256}, 0, TOrder::FirstInFirstOut, 6000, 40, 1},
        TCrowdRun{
            "CollidingLifo", TPool::Colliding, 600, false, {60, 2000, 256}, 0, TOrder::LastInFirstOut, 3000, 40, 2},
        TCrowdRun{"CollidingShuffled", TPool::Colliding, 600, true, {60, 2000, 256}, 0, TOrder::Shuffled, 3000, 40, 3},
        // The count cap marks and removes dozens at a time among the colliding entries.
        TCrowdRun{
            "CollidingAtTheCap", TPool::Colliding, 600, true, {30, 100, 5}, I32Max, TOrder::Shuffled, 6000, 30, 4},
        // The drain leaves all idle; expiry and the cap then remove them in bulk.
        TCrowdRun{
            "CollidingKeptIdle", TPool::Colliding, 400, false, {20, 300, 3}, I32Max, TOrder::Shuffled, 4000, 60, 5},
        TCrowdRun{"SharedHome", TPool::SharedHome, 1500, true, {100, 4000, 256}, 0, TOrder::Shuffled, 3000, 70, 6},
        TCrowdRun{"SharedHomeAtTheCap",
                  TPool::SharedHome,
                  900,
                  true,
                  {40, 64, 8},
                  I32Max,
                  TOrder::FirstInFirstOut,
                  5000,
                  20,
                  7},
        // Entries turn over fast, so spare entries get keys of equal and other lengths.
        TCrowdRun{
            "BoundaryLengths", TPool::BoundaryLengths, 0, false, {3, 4, 2}, 0, TOrder::LastInFirstOut, 20000, 10, 8},
        TCrowdRun{
            "BoundaryLengthsLonger", TPool::BoundaryLengths, 0, true, {9, 30, 1}, 200, TOrder::Shuffled, 20000, 30, 9},
        TCrowdRun{"Mixed", TPool::Mixed, 800, true, {50, 512, 256}, 1000, TOrder::Shuffled, 10000, 50, 10}),
    [](const ::testing::TestParamInfo<TCrowdRun>& Info) { return std::string(Info.param.Name); });

// A hit searches past full buckets and compares keys that share one hash, and its release, in an
// index whose counts saturated, still allocates nothing.
TEST(CrowdedCache, HitsAndReleasesAmongCollidingKeysAllocateNothing) {
    TArena::Get().Reset(true);
    std::vector<std::string> Names;
    for (const std::string& N : CollidingNames(600)) {
        if (N.back() != '7' && N.back() != '9') Names.push_back(N);  // those that load something
    }
    {
        TCrowdedCache Cache;
        std::vector<TCacheKey> Keys;
        std::vector<TObject*> Held;
        for (const std::string& N : Names) {
            Keys.push_back(Cache.MakeCacheKey(Capitalised(N, 2)));
            Held.push_back(Cache.Acquire(nullptr, 0, Keys.back()));
        }
        ASSERT_EQ(Cache.Count(), static_cast<int>(Names.size()));
        const std::uint64_t Before = bench::Allocations();
        for (std::size_t I = 0; I < Names.size(); ++I) {
            Cache.Release(Cache.Acquire(nullptr, 0, Keys[I]));
            if (Names[I].size() <= 64) Cache.Release(Cache.Acquire(nullptr, 0, Names[I]));  // the ASCII path: no string
        }
        EXPECT_EQ(bench::Allocations() - Before, 0U);
        EXPECT_EQ(Cache.Stats().Misses, Names.size());
        for (TObject* O : Held) Cache.Release(O);
    }
    FreeLog().clear();
}

}  // namespace
}  // namespace bcd::test
