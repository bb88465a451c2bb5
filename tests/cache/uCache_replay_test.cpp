// The cache's rules replayed literally: a plain vector of entries that every lookup and release
// scans and every compaction walks, sorts and cuts, run beside two real caches, one acquiring by
// name and one by keys made once (TCacheKey), from the same long random scripts. After every step
// the three must agree on the statistics, the entry list (key, hash, size, counts, Life, object),
// the used size, every call of the loader and the objects freed, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cache/uCache.h"
#include "platform/PlatformCast.h"
#include "platform/Strings.h"
#include "tests/cache/CacheRulesModel.h"

namespace bcd::test {
namespace {

// The two ends of the 32-bit range serve both as object sizes and as limits, where a sum or
// comparison done in 32 bits would go wrong first.
constexpr std::int32_t I32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32Min = std::numeric_limits<std::int32_t>::min();

// Which cache freed which object, in order: cache 0 is the replay (never an object), 1 the cache
// by name, 2 the cache by key.
std::vector<std::pair<int, int>>& FreeLog() {
    // Built on first use and shared by the tests in this file. Caches destroyed at the end of one
    // test still log here after its last check, which is why each test clears the log before it
    // starts.
    static std::vector<std::pair<int, int>> Log;
    return Log;
}

class TProbe : public TObject {
public:
    TProbe(int Owner, int Id, std::int32_t Size) : FOwner(Owner), FId(Id), FSize(Size) {}
    // An object freed too early, too late or out of order shows as a difference between this log
    // and the Freed list of the replay.
    ~TProbe() override { FreeLog().emplace_back(FOwner, FId); }
    // A copy would log its own destruction under the same id and look like a second free.
    TProbe(const TProbe&) = delete;
    TProbe& operator=(const TProbe&) = delete;
    TProbe(TProbe&&) = delete;
    TProbe& operator=(TProbe&&) = delete;
    [[nodiscard]] int Id() const { return FId; }
    [[nodiscard]] std::int32_t Size() const { return FSize; }

private:
    int FOwner;
    int FId;
    std::int32_t FSize;
};

// A type of its own lets ASSERT_THROW tell the failure the script planned from any other
// runtime_error.
struct TLoaderFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the loader makes of a name, by its lower-cased form: a size, nothing, or an error.
struct TWorld {
    // The real loader and the one in TRules both look in Failing first and then in Sizes. A name
    // found in neither loads nothing.
    std::map<std::string, std::int32_t> Sizes;
    std::set<std::string> Failing;
};

struct TLoad {
    // Only the presence of a stream is kept, not its address, because each cache has its own
    // stream and the replay has none. The defaulted comparison then lets whole call records be
    // compared at once.
    bool WithStream;
    std::int32_t Size;
    std::string Name;
    friend bool operator==(const TLoad&, const TLoad&) = default;
};

// A stream that only sums the moves asked of it.
class TMoveCounter final : public TStream {
public:
    std::int64_t Moved = 0;
    // Only relative moves are expected. Each one is a requested size between -1000 and 999, so the
    // sum over a whole run stays far inside 64 bits and needs no clamping.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        EXPECT_EQ(Origin, TSeekOrigin::soCurrent);
        Moved += Offset;
        return Moved;
    }
    std::size_t Read(void* /*Buffer*/, std::size_t /*Count*/) override { return 0; }
    std::size_t Write(const void* /*Buffer*/, std::size_t /*Count*/) override { return 0; }
    [[nodiscard]] std::int64_t Size() override { return 0; }
};

enum class TRule { Lower, KeepCase };

// This must give the same key as TReplayCache::MakeKey for the same rule. The replay files its
// entries under it, and Check compares the keys byte for byte.
std::string RuleKey(TRule Rule, const std::string& Name) { return Rule == TRule::Lower ? AnsiLowerCase(Name) : Name; }

class TReplayCache : public TCache {
public:
    // The world is kept by reference and must outlive the cache. Owner is stamped on each object
    // the loader makes, so that its destruction can be credited to this cache.
    TReplayCache(const TCacheSettings& Settings, const TWorld& World, int Owner, TRule Rule)
        : TCache(Settings), FWorld(World), FOwner(Owner), FRule(Rule) {}

    std::vector<TLoad> Loads;
    TMoveCounter Stream;

    // Under KeepCase "A" and "a" are two entries, yet the loader still lowers both names and so
    // gives them the same size or the same failure.
    [[nodiscard]] std::string MakeKey(const std::string& Name) const override {
        return FRule == TRule::Lower ? TCache::MakeKey(Name) : Name;
    }

protected:
    std::unique_ptr<TObject> LoadObject(TStream* S, std::int32_t Size, const std::string& Name) override {
        // EXPECT rather than ASSERT, since an ASSERT macro returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(S == nullptr || S == &Stream);
        // Recorded before the outcome is known, so calls that throw or give nothing are compared
        // as well.
        Loads.push_back({S != nullptr, Size, Name});
        const std::string Lowered = AnsiLowerCase(Name);
        if (FWorld.Failing.count(Lowered) != 0) {
            throw TLoaderFailure(Name);
        }
        const auto It = FWorld.Sizes.find(Lowered);
        if (It == FWorld.Sizes.end()) {
            return nullptr;
        }
        // Ids count only the loads that made an object, starting at 0. Two caches that run the
        // same script therefore give equal ids to matching objects, and an id can stand for the
        // object across caches.
        return std::make_unique<TProbe>(FOwner, NextId++, It->second);
    }
    std::int32_t GetObjectSize(const TObject& Object) const override {
        // The cast holds because the loader and the script put nothing but TProbe objects into
        // these caches.
        return static_cast<const TProbe&>(Object).Size();
    }

private:
    const TWorld& FWorld;
    int FOwner;
    TRule FRule;
    int NextId = 0;
};

// The rules, with this test's loader and a record of its calls.
class TRules : public TCacheRulesModel {
public:
    TRules(const TCacheSettings& Settings, const TWorld& World, TRule Rule)
        : TCacheRulesModel(Settings, [Rule](const std::string& Name) { return RuleKey(Rule, Name); }), FWorld(World) {}

    std::vector<TLoad> Loads;

    // The object's id; -1 for nothing; throws TLoaderFailure as the loader does.
    int Acquire(bool WithStream, std::int32_t Size, const std::string& Name) {
        const auto Load = [this](bool S, std::int32_t Asked, const std::string& N) -> std::optional<std::int32_t> {
            // Mirrors LoadObject step for step: record the call, then fail, give nothing or give a
            // size. A change to the order in one must be made in the other, or the records drift
            // apart.
            Loads.push_back({S, Asked, N});
            const std::string Lowered = AnsiLowerCase(N);
            if (FWorld.Failing.count(Lowered) != 0) throw TLoaderFailure(N);
            const auto It = FWorld.Sizes.find(Lowered);
            if (It == FWorld.Sizes.end()) return std::nullopt;
            return It->second;
        };
        // Ids are never negative, so -1 cannot be mistaken for an object.
        return TCacheRulesModel::Acquire(WithStream, Size, Name, Load).value_or(-1);
    }

private:
    const TWorld& FWorld;
};

struct TRun {
    // PrintRun hands this to GoogleTest as the suffix of the test's name, so it must be unique
    // among the runs and made of letters, digits and underscores only.
    const char* Name;
    TCacheSettings Settings;
    TRule Rule;
    int Names;  // size of the pool of names (several spellings of each)
    int Steps;
    int HoldPercent;  // acquisitions kept in use for a while
    std::uint32_t Seed;
};

std::string PrintRun(const ::testing::TestParamInfo<TRun>& Info) { return Info.param.Name; }

class CacheRulesReplayTest : public ::testing::TestWithParam<TRun> {};

// One acquisition held by the script: the same object in each cache and in the replay.
struct THeld {
    // Both pointers are borrowed from the caches. They stay good while the acquisition is held and
    // are dead after FreeAll, so the script must drop its records there.
    TObject* ByName;
    TObject* ByKey;
    int Id;
};

TObject* FindById(const TCache& Cache, const TCacheItems& Items, int Id) {
    (void)Cache;
    // A plain scan that goes through the list itself, so finding an object does not depend on the
    // cache's own lookups. The pointer returned still belongs to the cache.
    for (const TCacheListObject& E : Items) {
        if (static_cast<const TProbe*>(E.Data.get())->Id() == Id) return E.Data.get();
    }
    return nullptr;
}

class TExposed : public TReplayCache {
public:
    using TReplayCache::TReplayCache;
    // FItems is out of reach from outside the class. Handing out the list lets Check read the
    // entries in their real order.
    const TCacheItems& List() const { return FItems; }
};

TEST_P(CacheRulesReplayTest, EveryStepAsTheRulesSay) {
    const TRun& Run = GetParam();
    FreeLog().clear();  // what earlier caches freed on their way out
    // The sequence of mt19937 is fixed by the C++ standard, so a failing seed fails the same way
    // everywhere. Taking the remainder keeps that property, which the standard distributions do
    // not promise. Pick must not be given 0, as that would divide by zero.
    std::mt19937 Rng(Run.Seed);
    const auto Pick = [&Rng](std::uint32_t N) { return PlatformCast<std::uint32_t>(Rng() % N); };

    // Names: capitals, bytes from 0x80 on (well-formed UTF-8 and not), long ones, the empty one,
    // each base under several spellings that one rule may or may not fold together.
    std::vector<std::string> Bases;
    for (int I = 0; I < Run.Names; ++I) {
        switch (I % 7) {
        case 0:
            Bases.push_back("pic" + std::to_string(I) + ".bmp");
            break;
        case 1:
            Bases.push_back("caf\xC3\xA9" + std::to_string(I));
            break;  // é, lowered from É
        case 2:
            Bases.push_back("raw\xC9\xFF" + std::to_string(I));
            break;  // not UTF-8
        case 3:
            Bases.push_back(std::string(static_cast<std::size_t>(60 + I % 20), 'l') + std::to_string(I));
            break;
        case 4:
            Bases.push_back(std::string(300, 'h') + std::to_string(I));
            break;
        case 5:
            Bases.push_back(std::to_string(I));
            break;
        default:
            Bases.push_back("d/" + std::to_string(I) + "/x.bmp");
            break;
        }
    }
    // The empty name is one more base, so a run has 3 * (Names + 1) spellings: 123 for 40 names.
    Bases.emplace_back("");
    std::vector<std::string> Names;
    for (const std::string& B : Bases) {
        Names.push_back(B);
        std::string Upper = B;
        for (char& C : Upper) {
            if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
        }
        std::string Mixed = B;
        // Capitals at even positions only: "pic0.bmp" becomes "PiC0.bMp". Bases without letters,
        // such as "5" or the empty one, give three equal spellings, which simply makes them come
        // up more often.
        for (std::size_t I = 0; I < Mixed.size(); I += 2) {
            if (Mixed[I] >= 'a' && Mixed[I] <= 'z') Mixed[I] = static_cast<char>(Mixed[I] - 'a' + 'A');
        }
        // The loop above changes ASCII letters only, so the two bytes after "caf" are replaced by
        // hand. The test looks at the untouched base, because Upper already begins with "CAF".
        if (B.rfind("caf", 0) == 0) Upper.replace(3, 2, "\xC3\x89");  // É
        Names.push_back(Upper);
        Names.push_back(Mixed);
    }
    TWorld World;
    // Sizes that strain the sum of idle bytes: zero, negative and very large ones. Three entries
    // of I32Max / 3 still fit in 32 bits, with 2,147,483,646 bytes, and a fourth does not. The
    // draw below is Pick(7), so it must change with the length of this list.
    const std::int32_t OddSizes[] = {0, 1, -7, 1000, I32Max, I32Min, I32Max / 3};
    for (const std::string& N : Names) {
        const std::string L = AnsiLowerCase(N);
        // A lower-cased form that already has a size or an error keeps it, so the spellings folded
        // onto it cannot overwrite each other's outcome.
        if (World.Sizes.count(L) != 0 || World.Failing.count(L) != 0) continue;
        const std::uint32_t R = Pick(100);
        if (R < 4) continue;  // loads nothing
        if (R < 6) {
            World.Failing.insert(L);
            continue;
        }
        // Draws 6 to 11 take an odd size, and those from 12 on an ordinary one from 0 to 4999.
        World.Sizes[L] = R < 12 ? OddSizes[Pick(7)] : static_cast<std::int32_t>(Pick(5000));
    }

    // All three get the same settings, world and rule. From here on each operation must be applied
    // to all of them with equal arguments, or the next Check fails.
    TRules Rules(Run.Settings, World, Run.Rule);
    TExposed ByName(Run.Settings, World, 1, Run.Rule);
    TExposed ByKey(Run.Settings, World, 2, Run.Rule);
    std::vector<TCacheKey> Keys;
    for (const std::string& N : Names) {
        // Keys runs parallel to Names, so one index picks the same name for both caches. The keys
        // are made by the cache that will be asked with them.
        Keys.push_back(ByKey.MakeCacheKey(N));
        ASSERT_EQ(Keys.back().Name(), N);
        ASSERT_EQ(Keys.back().Key(), RuleKey(Run.Rule, N));
    }
    std::vector<THeld> Held;
    // Objects made by the script need ids no loader will reach. Loader ids count up from 0 by at
    // most one per step, and the longest run has 30,000 steps.
    int NextOwnId = 1'000'000;
    // Limits for SetMaxSize, negative ones included. The draw is Pick(8), matching the eight
    // values.
    const std::int32_t Limits[] = {0, 1, 100, 5000, 100000, I32Max, -1, I32Min};

    const auto Check = [&](int Step, const char* What) {
        SCOPED_TRACE(std::string("step ") + std::to_string(Step) + ", " + What);
        std::vector<int> FreedByName;
        std::vector<int> FreedByKey;
        // The log mixes the frees of both caches, since they act one after the other. Splitting it
        // by owner keeps the order within each cache, which is the order that must match.
        for (const auto& [Owner, Id] : FreeLog()) (Owner == 1 ? FreedByName : FreedByKey).push_back(Id);
        FreeLog().clear();
        ASSERT_EQ(FreedByName, Rules.Freed) << "objects freed by the cache by name";
        ASSERT_EQ(FreedByKey, Rules.Freed) << "objects freed by the cache by key";
        Rules.Freed.clear();
        for (const TExposed* C : {&ByName, &ByKey}) {
            const char* Which = C == &ByName ? "by name" : "by key";
            ASSERT_EQ(C->Stats(), Rules.Stats) << Which;
            ASSERT_EQ(C->GetUsedSize(), Rules.UsedSize()) << Which;
            // Loads is not emptied between steps, so this compares the whole record since the
            // start of the run.
            ASSERT_EQ(C->Loads, Rules.Loads) << Which;
            ASSERT_EQ(C->Stream.Moved, Rules.Moved) << Which;
            // Checked before the loop because the loop indexes the replay's list by position. A
            // failed ASSERT leaves the lambda, so a longer list cannot run past the end.
            ASSERT_EQ(C->Count(), static_cast<int>(Rules.L.size())) << Which;
            std::size_t I = 0;
            for (const TCacheListObject& E : C->List()) {
                const TRules::TEntry& R = Rules.L[I];
                ASSERT_EQ(E.Key, R.Key) << Which << " at " << I;
                ASSERT_EQ(static_cast<const TProbe*>(E.Data.get())->Id(), R.Id) << Which << " at " << I;
                ASSERT_EQ(E.Hash, R.Hash) << Which << " at " << I;
                ASSERT_EQ(E.Size, R.Size) << Which << " at " << I;
                ASSERT_EQ(E.RefCount, R.RefCount) << Which << " at " << I;
                ASSERT_EQ(E.Hits, R.Hits) << Which << " at " << I;
                ASSERT_EQ(E.Life, R.Life) << Which << " at " << I;
                ++I;
            }
        }
    };

    for (int Step = 0; Step < Run.Steps; ++Step) {
        // Out of 1000 draws, 600 acquire, 250 release something held, and the remaining 150 are
        // shared by the rarer operations below.
        const std::uint32_t Op = Pick(1000);
        const char* What = "acquire";
        // With nothing held, any draw becomes an acquisition. That also keeps Pick from being
        // called with 0 in the release branch, and means the rarer operations run only while some
        // entry is in use.
        if (Op < 600 || Held.empty()) {
            const std::uint32_t N = Pick(PlatformCast<std::uint32_t>(Names.size()));
            const bool WithStream = Pick(4) == 0;
            const auto Size = static_cast<std::int32_t>(Pick(2000)) - 1000;
            int Id = -1;
            bool Failed = false;
            // The replay goes first: its outcome says whether the real caches must throw, give
            // nothing or give an object.
            try {
                Id = Rules.Acquire(WithStream, Size, Names[N]);
            } catch (const TLoaderFailure&) {
                Failed = true;
            }
            TObject* A = nullptr;
            TObject* B = nullptr;
            if (Failed) {
                // Each cache moves its own stream, so the two sums of moves can be compared with
                // the replay separately.
                ASSERT_THROW(ByName.Acquire(WithStream ? &ByName.Stream : nullptr, Size, Names[N]), TLoaderFailure);
                ASSERT_THROW(ByKey.Acquire(WithStream ? &ByKey.Stream : nullptr, Size, Keys[N]), TLoaderFailure);
            } else {
                A = ByName.Acquire(WithStream ? &ByName.Stream : nullptr, Size, Names[N]);
                B = ByKey.Acquire(WithStream ? &ByKey.Stream : nullptr, Size, Keys[N]);
                ASSERT_EQ(A == nullptr, Id < 0);
                ASSERT_EQ(B == nullptr, Id < 0);
            }
            if (A != nullptr) {
                ASSERT_EQ(static_cast<TProbe*>(A)->Id(), Id);
                ASSERT_EQ(static_cast<TProbe*>(B)->Id(), Id);
                if (static_cast<int>(Pick(100)) < Run.HoldPercent) {
                    Held.push_back({A, B, Id});
                } else {
                    // Not held, so the acquisition is given back at once. The release may free the
                    // object, and neither pointer is used afterwards.
                    Rules.Release(Id);
                    ByName.Release(A);
                    ByKey.Release(B);
                }
            }
        } else if (Op < 850) {
            What = "release in any order";
            const std::uint32_t H = Pick(PlatformCast<std::uint32_t>(Held.size()));
            Rules.Release(Held[H].Id);
            ByName.Release(Held[H].ByName);
            ByKey.Release(Held[H].ByKey);
            Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(H));
        } else if (Op < 880) {
            What = "release of an idle entry's object";
            std::vector<int> Idle;
            for (const TRules::TEntry& E : Rules.L) {
                if (E.RefCount == 0) Idle.push_back(E.Id);
            }
            if (!Idle.empty()) {
                const int Id = Idle[Pick(PlatformCast<std::uint32_t>(Idle.size()))];
                // The script keeps no pointer to an idle object, so both are looked up afresh, and
                // before the releases, which may free them.
                TObject* A = FindById(ByName, ByName.List(), Id);
                TObject* B = FindById(ByKey, ByKey.List(), Id);
                ASSERT_NE(A, nullptr);
                ASSERT_NE(B, nullptr);
                Rules.Release(Id);
                ByName.Release(A);
                ByKey.Release(B);
            }
        } else if (Op < 900) {
            What = "foreign and nil releases";
            const int Id = NextOwnId++;
            Rules.Release(Id);
            // The cache takes over an object it does not know and frees it, so the bare new does
            // not leak. The replay is told of the same id and must report it as freed too.
            ByName.Release(new TProbe(1, Id, 5));
            ByKey.Release(new TProbe(2, Id, 5));
            Rules.Release(std::nullopt);
            ByName.Release(nullptr);
            ByKey.Release(nullptr);
        } else if (Op < 920) {
            What = "AddObject";
            const std::uint32_t N = Pick(PlatformCast<std::uint32_t>(Names.size()));
            const int Id = NextOwnId++;
            const auto Size = static_cast<std::int32_t>(Pick(3000));
            // The script owns both objects until AddObject accepts them. Only then does release()
            // hand them over, since a refused object destroyed by its unique_ptr must not be in a
            // cache as well.
            auto A = std::make_unique<TProbe>(1, Id, Size);
            auto B = std::make_unique<TProbe>(2, Id, Size);
            const bool Added = Rules.AddObject(Id, Size, Names[N]);
            ASSERT_EQ(ByName.AddObject(A.get(), Names[N]), Added);
            ASSERT_EQ(ByKey.AddObject(B.get(), Names[N]), Added);
            if (Added) {
                Held.push_back({A.release(), B.release(), Id});
            } else {
                Rules.Freed.push_back(Id);  // the caller's to free, which it does now
            }
        } else if (Op < 930) {
            What = "AddObject of a cached object under another name";
            if (!Rules.L.empty()) {
                const TRules::TEntry& E = Rules.L[Pick(PlatformCast<std::uint32_t>(Rules.L.size()))];
                // The name is new on every draw, so the refusal can only come from the object
                // being in the list already.
                const std::string Other = "other" + std::to_string(NextOwnId++);
                ASSERT_FALSE(Rules.AddObject(E.Id, E.Size, Other));
                ASSERT_FALSE(ByName.AddObject(FindById(ByName, ByName.List(), E.Id), Other));
                ASSERT_FALSE(ByKey.AddObject(FindById(ByKey, ByKey.List(), E.Id), Other));
            }
        } else if (Op < 960) {
            What = "Compact";
            const bool Force = Pick(2) == 0;
            Rules.Compact(Force);
            ByName.Compact(Force);
            ByKey.Compact(Force);
        } else if (Op < 985) {
            What = "SetMaxSize";
            const std::int32_t V = Limits[Pick(8)];
            Rules.SetMaxSize(V);
            ByName.SetMaxSize(V);
            ByKey.SetMaxSize(V);
        } else if (Op < 997) {
            What = "Clear";
            Rules.Clear();
            ByName.Clear();
            // Drawn only for the last 3 in 1000, and then once in four: about 15 times in 20,000
            // steps. Emptying the caches more often would keep the lists short.
            ByKey.Clear();
        } else if (Pick(4) == 0) {
            What = "FreeAll";
            Rules.FreeAll();
            ByName.FreeAll();
            ByKey.FreeAll();
            Held.clear();  // the objects are gone
        } else {
            What = "IndexOf";
            const std::uint32_t N = Pick(PlatformCast<std::uint32_t>(Names.size()));
            ASSERT_EQ(ByName.IndexOf(Names[N]), Rules.IndexOf(Names[N]));
            ASSERT_EQ(ByKey.IndexOf(Names[N]), Rules.IndexOf(Names[N]));
        }
        // A failed ASSERT inside the lambda ends only the lambda. This wrapper ends the test as
        // well, so the first differing step is reported and not the thousands that follow from it.
        ASSERT_NO_FATAL_FAILURE(Check(Step, What));
    }
    for (const THeld& H : Held) {
        Rules.Release(H.Id);
        ByName.Release(H.ByName);
        ByKey.Release(H.ByKey);
    }
    ASSERT_NO_FATAL_FAILURE(Check(-1, "the last releases"));
    FreeLog().clear();
}

// Several entries marked by one compaction (a hit revived one, so the next insertion found two
// surplus): the next compaction's expiry frees them in list order, the first index first.
TEST(CacheRulesReplay, MarkedEntriesAreFreedInListOrder) {
    // Each insertion and each release compacts, taking one Life from every idle entry. After a, b
    // and c their Lives are 35, 37 and 39, and the insertion of d brings them to 34, 36 and 38
    // before it marks "a". The hit lifts "a" back to 40 without compacting, so the insertion of e
    // has to mark two others.
    FreeLog().clear();
    TWorld World;
    for (const char* N : {"a", "b", "c", "d", "e"}) World.Sizes[N] = 1;
    TExposed Cache({.Life = 40, .Threshold = 3, .EvictionRounds = 3}, World, 1, TRule::Lower);
    Cache.SetMaxSize(I32Max);
    for (const char* N : {"a", "b", "c"}) Cache.Release(Cache.Acquire(nullptr, 0, N));
    TObject* D = Cache.Acquire(nullptr, 0, "d");  // 4 entries: "a", the oldest idle one, marked
    ASSERT_EQ(Cache.Stats().Capped, 1U);
    TObject* A = Cache.Acquire(nullptr, 0, "a");  // revived
    TObject* E = Cache.Acquire(nullptr, 0, "e");  // 5 entries, 2 surplus: "b" and "c" marked
    ASSERT_EQ(Cache.Stats().Capped, 3U);
    // Ids follow the order of loading, so "b" is 1 and "c" is 2. The sort puts the higher Life
    // first, c at 37 before b at 35, and marking leaves the positions alone.
    std::vector<int> Marked;
    for (const TCacheListObject& Entry : Cache.List()) {
        if (Entry.Life == 0) Marked.push_back(static_cast<const TProbe*>(Entry.Data.get())->Id());
    }
    ASSERT_EQ(Marked, (std::vector<int>{2, 1})) << "the entry of c stands before that of b";
    FreeLog().clear();
    Cache.Compact(false);
    EXPECT_EQ(FreeLog(), (std::vector<std::pair<int, int>>{{1, 2}, {1, 1}})) << "freed in list order";
    for (TObject* O : {D, A, E}) Cache.Release(O);
    FreeLog().clear();
}

// Settings: life, threshold, eviction rounds.
INSTANTIATE_TEST_SUITE_P(Runs, CacheRulesReplayTest,
                         ::testing::Values(TRun{"Small", {40, 8, 3}, TRule::Lower, 40, 20000, 30, 1},
                                           TRun{"SmallKeepCase", {40, 8, 3}, TRule::KeepCase, 40, 20000, 30, 2},
                                           TRun{"LifeOneThresholdOne", {1, 1, 1}, TRule::Lower, 30, 10000, 40, 3},
                                           TRun{"LifeTwoManyRounds", {2, 5, I32Max}, TRule::Lower, 30, 10000, 40, 4},
                                           TRun{"ShortLifeFewRounds", {7, 20, 1}, TRule::Lower, 60, 20000, 20, 5},
                                           TRun{
                                               "LongLifeTinyThreshold", {I32Max, 3, 2}, TRule::Lower, 40, 15000, 25, 6},
                                           TRun{"DefaultsPast512", {}, TRule::Lower, 300, 30000, 35, 7},
                                           TRun{"DefaultsPast512KeepCase", {}, TRule::KeepCase, 300, 20000, 35, 8},
                                           TRun{"DefaultsPast4096", {}, TRule::Lower, 5000, 20000, 90, 9}),
                         PrintRun);

}  // namespace
}  // namespace bcd::test
