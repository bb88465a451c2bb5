// Long seeded sequences of cache operations, checked after every step against a deliberately
// naive model of the same rules: a plain vector, erased one element at a time, sorted by a stable
// insertion sort, with no hashes and no shortcuts.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TestCache.h"

namespace bcd::test {
namespace {

enum class TChoice { Evict, Mark };

struct TModelEntry {
    std::string Key;
    std::int32_t Size;
    int Id;  // the object's identity (TCountedObject::Id)
    std::int32_t RefCount;
    std::int32_t Hits;
    std::int32_t Life;
};

// The naive cache, with the settings of the real one. It does not create objects: the real cache's loader does, and the model is told
// which object a miss produced. Where the rules leave a choice (equal Life), the model follows
// the real cache, so that any allowed choice passes.
class TModel {
public:
    TCacheSettings Settings;
    std::vector<TModelEntry> Items;
    std::int32_t MaxSize = 0;
    // What the real cache's statistics must say; the test counts the loads and foreign releases.
    TCacheStats Stats;

    static std::string Lower(const std::string& S) {
        std::string Out = S;
        for (char& C : Out) {
            if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
        }
        return Out;
    }

    int Find(const std::string& Name) const {
        const std::string Key = Lower(Name);
        for (std::size_t I = 0; I < Items.size(); ++I) {
            if (Items[I].Key == Key) return static_cast<int>(I);
        }
        return -1;
    }

    // Returns the Id of the hit, or -1 for a miss (which the caller completes with Insert).
    int Hit(const std::string& Name) {
        const int I = Find(Name);
        if (I < 0) {
            ++Stats.Misses;
            return -1;
        }
        ++Stats.Hits;
        auto& E = Items[static_cast<std::size_t>(I)];
        ++E.RefCount;
        ++E.Hits;
        E.Life = Settings.Life;
        return E.Id;
    }

    template <class Prefer>
    void Insert(const std::string& Name, std::int32_t Size, int Id, Prefer&& P) {
        Items.push_back({Lower(Name), Size, Id, 1, 1, Settings.Life});
        ++Stats.Added;
        Stats.AddedBytes += Size;
        Compact(false, P);
    }

    template <class Prefer>
    bool Release(int Id, Prefer&& P) {
        for (auto& E : Items) {
            if (E.Id == Id) {
                ++Stats.Releases;
                E.RefCount = E.RefCount > 0 ? E.RefCount - 1 : 0;
                Compact(false, P);
                return true;
            }
        }
        return false;
    }

    template <class Prefer>
    void SetMaxSize(std::int32_t V, Prefer&& P) {
        MaxSize = V;
        Compact(false, P);
    }

    template <class Prefer>
    void Clear(Prefer&& P) {
        const auto Saved = MaxSize;
        SetMaxSize(0, P);
        SetMaxSize(Saved, P);
    }

    std::int64_t Used() const {
        std::int64_t U = 0;
        for (const auto& E : Items) {
            if (E.RefCount == 0) U += E.Size;
        }
        return U;
    }

    // Prefer(Id, Why) tells whether the real cache took the entry Id where a tie left a choice.
    template <class Prefer>
    void Compact(bool Force, Prefer&& P) {
        if (Items.empty()) return;
        for (auto& E : Items) {
            if (E.RefCount != 0) continue;
            if (E.Life == 0) {
                ++Stats.CapExpired;  // only the count cap leaves an idle entry at 0
            } else if (--E.Life == 0) {
                ++Stats.Expired;
            }
        }
        for (std::size_t I = 0; I < Items.size();) {
            if (Items[I].RefCount == 0 && Items[I].Life == 0) {
                Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(I));
            } else {
                ++I;
            }
        }
        std::int64_t U = Used();
        const auto Threshold = static_cast<std::size_t>(Settings.Threshold);
        if (!Force && Items.size() < Threshold && U <= MaxSize) return;
        for (std::size_t I = 1; I < Items.size(); ++I) {  // stable insertion sort, highest Life first
            for (std::size_t J = I; J > 0 && Items[J - 1].Life < Items[J].Life; --J) std::swap(Items[J - 1], Items[J]);
        }
        std::vector<int> Order = IdleLowestFirst(P, TChoice::Evict);
        std::vector<int> Gone;
        for (int Round = 0; Round < Settings.EvictionRounds; ++Round) {
            if (U <= MaxSize) break;
            if (static_cast<std::size_t>(Round) >= Order.size()) continue;  // a round that finds nothing still counts
            const int Victim = Order[static_cast<std::size_t>(Round)];
            U -= Items[static_cast<std::size_t>(Victim)].Size;
            ++Stats.Evicted;
            Stats.EvictedBytes += Items[static_cast<std::size_t>(Victim)].Size;
            Gone.push_back(Items[static_cast<std::size_t>(Victim)].Id);
        }
        for (int Id : Gone) {
            Items.erase(std::find_if(Items.begin(), Items.end(), [Id](const TModelEntry& E) { return E.Id == Id; }));
        }
        if (Items.size() >= Threshold) {
            const std::size_t Excess = Items.size() - Threshold;
            Order = IdleLowestFirst(P, TChoice::Mark);
            for (std::size_t I = 0; I < Excess && I < Order.size(); ++I) {
                Items[static_cast<std::size_t>(Order[I])].Life = 0;
                ++Stats.Capped;
            }
        }
    }

private:
    // The idle entries in the order in which a scan from the end of the sorted list meets them:
    // lowest Life first. Among equal Lives any order is allowed, so those that Prefer says the real
    // cache took come first.
    template <class Prefer>
    std::vector<int> IdleLowestFirst(Prefer& P, TChoice Why) const {
        std::vector<int> Order;
        for (std::size_t I = 0; I < Items.size(); ++I) {
            if (Items[I].RefCount == 0) Order.push_back(static_cast<int>(I));
        }
        std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) {
            const auto& X = Items[static_cast<std::size_t>(A)];
            const auto& Y = Items[static_cast<std::size_t>(B)];
            if (X.Life != Y.Life) return X.Life < Y.Life;
            return P(X.Id, Why) && !P(Y.Id, Why);
        });
        return Order;
    }
};

struct TRealEntry {
    std::string Key;
    std::int32_t Size;
    int Id;
    std::int32_t RefCount;
    std::int32_t Hits;
    std::int32_t Life;
    auto Tie() const { return std::tie(Key, Size, Id, RefCount, Hits, Life); }
};

std::vector<TRealEntry> Snapshot(const TTestCache& Cache) {
    std::vector<TRealEntry> Out;
    for (int I = 0; I < Cache.Count(); ++I) {
        const auto& E = Cache.Items(I);
        Out.push_back(
            {E.Key, E.Size, static_cast<const TCountedObject*>(E.Data.get())->Id(), E.RefCount, E.Hits, E.Life});
    }
    return Out;
}

struct TScenario {
    const char* Name;
    int Names;  // distinct base names in the pool
    int Steps;
    std::uint32_t Seeds;
    int ReleasePercent;  // chance that a step releases an outstanding acquisition
    std::int32_t SizeMax;
    bool ReachesCountCap;  // the sequence is meant to pass the threshold
    bool Ageing;           // no limit changes, and names drawn so unevenly that rare ones expire
    TCacheSettings Settings{};
    int PeakAbove = 0;  // the sequence is meant to hold more entries than this at some point

    friend void PrintTo(const TScenario& S, std::ostream* Os) { *Os << S.Name; }
};

class CacheModelTest : public CountedObjectTest, public ::testing::WithParamInterface<TScenario> {};

TEST_P(CacheModelTest, AgreesWithANaiveModelAfterEveryStep) {
    const TScenario Sc = GetParam();
    for (std::uint32_t Seed = 1; Seed <= Sc.Seeds; ++Seed) {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        std::mt19937 Rng(Seed);
        auto Pick = [&](int N) { return static_cast<int>(Rng() % static_cast<std::uint32_t>(N)); };

        const std::set<int> Before = TCountedObject::Alive();
        TTestCache Cache(Sc.Settings);
        TModel Model;
        Model.Settings = Sc.Settings;
        if (Sc.Ageing) {
            Cache.SetMaxSize(std::numeric_limits<std::int32_t>::max());
            Model.SetMaxSize(std::numeric_limits<std::int32_t>::max(), [](int, TChoice) { return false; });
        }
        std::int32_t LowestLife = Sc.Settings.Life;  // lowest Life above 0 seen: how near expiry ageing came
        // The pool: base names with sizes; some load nothing, some throw.
        std::vector<std::string> Pool;
        for (int I = 0; I < Sc.Names; ++I) {
            const std::string Name = "img" + std::to_string(I) + ".bmp";
            Pool.push_back(Name);
            const int Kind = Pick(20);
            if (Kind == 0) continue;  // missing
            if (Kind == 1) {
                Cache.Throwing.insert(Name);
                continue;
            }
            const int SizeKind = Pick(10);
            Cache.Sizes[Name] = SizeKind == 0 ? 0
                                : (SizeKind == 1 && !Sc.Ageing)
                                    ? 1'000'000'000
                                    : static_cast<std::int32_t>(Rng() % static_cast<std::uint32_t>(Sc.SizeMax));
        }
        auto MixCase = [&](std::string S) {
            for (char& C : S) {
                if (C >= 'a' && C <= 'z' && Pick(3) == 0) C = static_cast<char>(C - 32);
            }
            return S;
        };

        int MostEntries = 0;
        std::vector<std::pair<TObject*, int>> Held;  // outstanding acquisitions: object and its Id
        std::vector<TRealEntry> After;
        // Where the rules allow a choice, the model follows the real cache: did it evict (or mark)
        // the entry with this Id?
        auto Prefer = [&](int Id, TChoice Why) {
            const auto It = std::find_if(After.begin(), After.end(), [Id](const TRealEntry& E) { return E.Id == Id; });
            return Why == TChoice::Evict ? It == After.end() : (It != After.end() && It->Life == 0);
        };

        for (int Step = 0; Step < Sc.Steps; ++Step) {
            const int Op = Pick(100);
            std::string What;
            // Each branch runs the real operation, snapshots it, then replays it on the model.
            if (Op < 100 - Sc.ReleasePercent - 6 || Held.empty()) {
                const int Index = Sc.Ageing ? std::min(Pick(Sc.Names), Pick(Sc.Names)) : Pick(Sc.Names);
                const std::string Name = MixCase(Pool[static_cast<std::size_t>(Index)]);
                What = "acquire " + Name;
                TCountedObject* Obj = nullptr;
                bool Threw = false;
                try {
                    Obj = Cache.Get(Name);
                } catch (const TLoaderError&) {
                    Threw = true;
                }
                After = Snapshot(Cache);
                const int HitId = Model.Hit(Name);
                if (HitId >= 0) {
                    ASSERT_NE(Obj, nullptr) << What;
                    EXPECT_EQ(Obj->Id(), HitId) << What;
                } else if (!Threw && Obj != nullptr) {
                    Model.Insert(Name, Obj->Size(), Obj->Id(), Prefer);
                } else {
                    EXPECT_TRUE(Threw || Cache.Sizes.count(TModel::Lower(Name)) == 0) << What;
                    ++(Threw ? Model.Stats.FailedLoads : Model.Stats.NilLoads);
                }
                if (Obj != nullptr) Held.emplace_back(Obj, Obj->Id());
            } else if (Op < 100 - 6) {
                const auto I = static_cast<std::size_t>(Pick(static_cast<int>(Held.size())));
                const auto [Obj, Id] = Held[I];
                Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(I));
                What = "release " + std::to_string(Id);
                Cache.Release(Obj);
                After = Snapshot(Cache);
                ASSERT_TRUE(Model.Release(Id, Prefer)) << "an outstanding object lost its entry";
            } else if (Op == 94 || Op == 95 || (Sc.Ageing && Op < 99)) {
                const bool Force = Op % 2 == 1;
                What = Force ? "compact(true)" : "compact(false)";
                Cache.Compact(Force);
                After = Snapshot(Cache);
                Model.Compact(Force, Prefer);
            } else if (Op == 96 || Op == 97) {
                const std::int32_t Limits[] = {0, 1, Sc.SizeMax, Sc.SizeMax * 8,
                                               std::numeric_limits<std::int32_t>::max()};
                const std::int32_t V = Limits[Pick(5)];
                What = "SetMaxSize " + std::to_string(V);
                Cache.SetMaxSize(V);
                After = Snapshot(Cache);
                Model.SetMaxSize(V, Prefer);
            } else if (Op == 98) {
                What = "clear";
                Cache.Clear();
                After = Snapshot(Cache);
                Model.Clear(Prefer);
            } else {
                // An extra release of an idle cached object, or a foreign object.
                const auto Idle = std::find_if(Model.Items.begin(), Model.Items.end(),
                                               [](const TModelEntry& E) { return E.RefCount == 0; });
                if (Idle != Model.Items.end() && Pick(2) == 0) {
                    const int Id = Idle->Id;
                    What = "extra release " + std::to_string(Id);
                    const int I = Cache.IndexOf(Idle->Key);
                    ASSERT_GE(I, 0) << What;
                    Cache.Release(Cache.Items(I).Data.get());
                    After = Snapshot(Cache);
                    Model.Release(Id, Prefer);
                } else {
                    auto* Foreign = new TCountedObject(1);
                    const int Id = Foreign->Id();
                    What = "foreign release";
                    Cache.Release(Foreign);
                    ++Model.Stats.ForeignReleases;
                    After = Snapshot(Cache);
                    EXPECT_FALSE(TCountedObject::IsAlive(Id)) << What;
                }
            }

            // Same entries with the same fields, and the same Life sequence in list order (the
            // order of equal Lives is free).
            auto Real = After;
            std::vector<TRealEntry> Expected;
            for (const auto& E : Model.Items) Expected.push_back({E.Key, E.Size, E.Id, E.RefCount, E.Hits, E.Life});
            std::vector<std::int32_t> RealLives, ModelLives;
            for (const auto& E : Real) RealLives.push_back(E.Life);
            for (const auto& E : Expected) ModelLives.push_back(E.Life);
            ASSERT_EQ(RealLives, ModelLives) << "step " << Step << ": " << What;
            // Equal Lives may stand in any order; from here on the model follows the real one.
            for (std::size_t I = 0; I < Real.size(); ++I) {
                const int Id = Real[I].Id;
                const auto It = std::find_if(Model.Items.begin() + static_cast<std::ptrdiff_t>(I), Model.Items.end(),
                                             [Id](const TModelEntry& E) { return E.Id == Id; });
                ASSERT_NE(It, Model.Items.end()) << "step " << Step << ": " << What << ": entry " << Real[I].Key;
                std::iter_swap(Model.Items.begin() + static_cast<std::ptrdiff_t>(I), It);
            }
            auto ById = [](const TRealEntry* A, const TRealEntry* B) { return A->Id < B->Id; };
            std::vector<const TRealEntry*> R, M;
            for (const auto& E : Real) R.push_back(&E);
            for (const auto& E : Expected) M.push_back(&E);
            std::sort(R.begin(), R.end(), ById);
            std::sort(M.begin(), M.end(), ById);
            ASSERT_EQ(R.size(), M.size());
            for (std::size_t I = 0; I < R.size(); ++I) {
                ASSERT_TRUE(R[I]->Tie() == M[I]->Tie()) << "step " << Step << ": " << What << " entry " << R[I]->Key;
            }
            // Exactly the objects that entries hold are alive: everything else was freed.
            // Both in ascending Id order (M is sorted by Id), as vectors: the long runs compare
            // thousands of them at every step.
            std::vector<int> Ids;
            Ids.reserve(M.size());
            for (const TRealEntry* E : M) Ids.push_back(E->Id);
            std::vector<int> AliveHere;
            for (const int Id : TCountedObject::Alive()) {
                if (Before.count(Id) == 0) AliveHere.push_back(Id);
            }
            ASSERT_EQ(AliveHere, Ids) << "step " << Step << ": " << What;
            MostEntries = std::max(MostEntries, Cache.Count());
            for (const auto& E : After) {
                if (E.Life > 0) LowestLife = std::min(LowestLife, E.Life);
            }
            ASSERT_EQ(Cache.GetUsedSize(), static_cast<std::int32_t>(std::min<std::int64_t>(
                                               Model.Used(), std::numeric_limits<std::int32_t>::max())));
            ASSERT_EQ(Cache.Stats(), Model.Stats) << "step " << Step << ": " << What;
            // Every entry ever added is still here or was removed for exactly one counted cause.
            const TCacheStats& St = Cache.Stats();
            ASSERT_EQ(St.Added, St.Expired + St.CapExpired + St.Evicted + static_cast<std::uint64_t>(Cache.Count()))
                << "step " << Step << ": " << What;
        }
        for (const auto& [Obj, Id] : Held) Cache.Release(Obj);
        if (Sc.Ageing) {
            EXPECT_EQ(LowestLife, 1) << "no entry aged to the brink of expiry";
        }
        if (Sc.ReachesCountCap) {
            EXPECT_GT(MostEntries, Sc.Settings.Threshold) << "the sequence never reached the count cap";
        }
        EXPECT_GT(MostEntries, Sc.PeakAbove) << "the sequence never held that many entries";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CacheModelTest,
    ::testing::Values(
        TScenario{"FewNamesSmallLimit", 12, 4000, 8, 45, 5000, false, false},
        TScenario{"ManyNamesCountCap", 1000, 2500, 3, 15, 3000, true, false},
        TScenario{"ManyNamesMostlyIdle", 700, 6000, 6, 48, 100000, false, false},
        TScenario{"RareNamesExpire", 300, 9000, 2, 49, 100000, false, true},
        // Long runs: past the threshold for thousands of steps,
        // and past 4096 entries, most of them held.
        TScenario{"LongRunPast512", 1500, 12000, 1, 30, 100000, true, false, {}, 600},
        TScenario{"LongRunPast4096", 8000, 10000, 1, 5, 100000, true, false, {}, 4096},
        // Other settings: short lives, a low threshold and few
        // eviction rounds, so that every rule fires often.
        TScenario{"ShortLifeLowThreshold",
                  80,
                  6000,
                  3,
                  40,
                  5000,
                  true,
                  true,
                  {.Life = 60, .Threshold = 40, .EvictionRounds = 3}},
        TScenario{"TightLimitFewRounds",
                  200,
                  5000,
                  3,
                  45,
                  5000,
                  true,
                  false,
                  {.Life = 300, .Threshold = 40, .EvictionRounds = 1}},
        TScenario{
            "EverySettingOne", 40, 3000, 3, 45, 5000, true, false, {.Life = 1, .Threshold = 1, .EvictionRounds = 1}},
        TScenario{"LongLifeHighThreshold",
                  1500,
                  6000,
                  1,
                  30,
                  100000,
                  false,
                  false,
                  {.Life = std::numeric_limits<std::int32_t>::max(), .Threshold = 5000, .EvictionRounds = 1000},
                  512}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace bcd::test
