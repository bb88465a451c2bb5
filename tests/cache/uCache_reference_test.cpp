// Differential runs against a second, independent reading of the cache's rules: a plain list of
// entries, every compaction walking and sorting all of it. Unlike the model test, this reference
// never follows the real cache where the rules allow a choice: entries of equal Life that one
// sort placed form a group whose inner order is learnt once, the first time the list is read, and
// must then hold until the next sort; everything else in the list order is fixed by the rules.
// It also compares Hash, IndexOf, the stream, the loader's arguments and the order in which
// objects are freed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache/uCache.h"

namespace bcd::test {
namespace {

constexpr std::int32_t I32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32Min = std::numeric_limits<std::int32_t>::min();

// Objects record their own end, in order.
struct TFreedLog {
    static std::vector<int>& Order() {
        static std::vector<int> V;
        return V;
    }
    static std::set<int>& Alive() {
        static std::set<int> S;
        return S;
    }
};

class TPayload : public TObject {
public:
    TPayload(int Id, std::int32_t Size) : FId(Id), FSize(Size) { TFreedLog::Alive().insert(Id); }
    ~TPayload() override {
        EXPECT_EQ(TFreedLog::Alive().erase(FId), 1U) << "object " << FId << " freed twice";
        TFreedLog::Order().push_back(FId);
    }
    TPayload(const TPayload&) = delete;
    TPayload& operator=(const TPayload&) = delete;
    TPayload(TPayload&&) = delete;
    TPayload& operator=(TPayload&&) = delete;
    [[nodiscard]] int Id() const { return FId; }
    [[nodiscard]] std::int32_t Size() const { return FSize; }

private:
    int FId;
    std::int32_t FSize;
};

// Records every move it is asked for, and nothing else.
class TSeekLog final : public TStream {
public:
    std::vector<std::int64_t> Offsets;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override {
        EXPECT_EQ(Origin, TSeekOrigin::soCurrent);
        Offsets.push_back(Offset);
        return 0;
    }
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Size() override { return 0; }
};

struct TLoaderFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TRefTestCache : public TCache {
public:
    explicit TRefTestCache(const TCacheSettings& S) : TCache(S) {}
    std::map<std::string, std::int32_t> Sizes;  // by key; absent: the loader gives nothing
    std::set<std::string> Throwing;             // by key
    int NextId = 1;
    struct TCall {
        TStream* Stream;
        std::int32_t Size;
        std::string Name;
    };
    std::vector<TCall> Calls;
    const TCacheItems& List() const { return FItems; }

protected:
    std::unique_ptr<TObject> LoadObject(TStream* Stream, std::int32_t Size, const std::string& Name) override {
        Calls.push_back({Stream, Size, Name});
        std::string Key = Name;
        for (char& C : Key) {
            if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
        }
        if (Throwing.count(Key) != 0) throw TLoaderFailure("no " + Name);
        const auto It = Sizes.find(Key);
        if (It == Sizes.end()) return nullptr;
        return std::make_unique<TPayload>(NextId++, It->second);
    }
    std::int32_t GetObjectSize(const TObject& Object) const override {
        return static_cast<const TPayload&>(Object).Size();
    }
};

// The rules, read literally.
class TReference {
public:
    struct TEntry {
        std::string Key;
        std::int32_t Hash;
        std::int32_t Size;
        int Id;
        std::int32_t RefCount;
        std::int32_t Hits;
        std::int32_t Life;
        bool Marked;  // Life 0 given by the count cap (for telling the two expiries apart)
        int Group;    // -1, or the sort whose equal Lives it shares and whose order is not known yet
    };

    explicit TReference(const TCacheSettings& S) : Set(S) {}

    TCacheSettings Set;
    std::vector<TEntry> L;
    std::int32_t Max = 0;
    TCacheStats Stats;
    std::vector<int> Freed;  // the objects freed, in order
    int NextGroup = 0;
    int IdleTies = 0;  // sorts that left idle entries of equal Life: the rules would leave a choice
    // How often each rule fired, so that a run can show it reached them.
    std::map<std::string, long> Fired;

    static std::string Lower(const std::string& S) {
        std::string K = S;
        for (char& C : K) {
            if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
        }
        return K;
    }
    static std::int32_t Hash(const std::string& K) {
        // Unsigned, so that the sum wraps as the key hash does; the position is 1-based.
        std::uint32_t Sum = 0;
        std::uint32_t Position = 0;
        for (const char C : K) {
            ++Position;
            Sum += static_cast<std::uint32_t>(static_cast<unsigned char>(C)) * (Position % 256U);
        }
        return static_cast<std::int32_t>(Sum);
    }
    int IndexOf(const std::string& Name) const {
        const std::string K = Lower(Name);
        const std::int32_t H = Hash(K);
        for (std::size_t I = 0; I < L.size(); ++I) {
            if (L[I].Hash == H && L[I].Key == K) return static_cast<int>(I);
        }
        return -1;
    }
    // A hit's object, or -1.
    int Hit(const std::string& Name) {
        const int I = IndexOf(Name);
        if (I < 0) return -1;
        TEntry& E = L[static_cast<std::size_t>(I)];
        if (E.RefCount < I32Max) ++E.RefCount;
        if (E.Hits < I32Max) ++E.Hits;
        if (E.RefCount == 1) ++Fired[E.Marked ? "hit on a marked entry" : "hit on an idle entry"];
        E.Life = Set.Life;
        E.Marked = false;
        ++Stats.Hits;
        return E.Id;
    }
    bool HoldsId(int Id) const {
        return std::any_of(L.begin(), L.end(), [Id](const TEntry& E) { return E.Id == Id; });
    }
    bool AddObject(int Id, std::int32_t Size, const std::string& Name) {
        if (IndexOf(Name) >= 0 || HoldsId(Id)) return false;
        const std::string K = Lower(Name);
        L.push_back({K, Hash(K), Size, Id, 1, 1, Set.Life, false, -1});
        ++Stats.Added;
        Stats.AddedBytes += Size;
        Compact(false);
        return true;
    }
    // false: a foreign object (the caller frees it).
    bool Release(int Id) {
        for (TEntry& E : L) {
            if (E.Id == Id) {
                ++Stats.Releases;
                E.RefCount = E.RefCount - 1 < 0 ? 0 : E.RefCount - 1;
                Compact(false);
                return true;
            }
        }
        ++Stats.ForeignReleases;
        return false;
    }
    void SetMaxSize(std::int32_t V) {
        Max = V;
        Compact(false);
    }
    void Clear() {
        const std::int32_t Saved = Max;
        SetMaxSize(0);
        SetMaxSize(Saved);
    }
    void FreeAll() {
        for (const TEntry& E : L) Freed.push_back(E.Id);
        L.clear();
    }
    std::int64_t Used() const {
        std::int64_t U = 0;
        for (const TEntry& E : L) {
            if (E.RefCount == 0) U += E.Size;
        }
        return U;
    }
    void Compact(bool Force) {
        if (L.empty()) return;
        for (TEntry& E : L) {
            if (E.RefCount == 0 && E.Life > 0) --E.Life;
        }
        for (std::size_t I = 0; I < L.size();) {
            if (L[I].RefCount == 0 && L[I].Life == 0) {
                ++(L[I].Marked ? Stats.CapExpired : Stats.Expired);
                ++Fired[L[I].Marked ? "cap expiry" : "expiry"];
                Freed.push_back(L[I].Id);
                L.erase(L.begin() + static_cast<std::ptrdiff_t>(I));
            } else {
                ++I;
            }
        }
        std::int64_t U = Used();
        if (U > I32Max || U < I32Min) ++Fired["idle bytes beyond 32 bits"];
        if (!Force && L.size() < static_cast<std::size_t>(Set.Threshold) && U <= Max) return;
        ++Fired["sort"];
        if (L.size() >= static_cast<std::size_t>(Set.Threshold)) ++Fired["sort from the count"];
        std::stable_sort(L.begin(), L.end(), [](const TEntry& A, const TEntry& B) { return A.Life > B.Life; });
        for (std::size_t I = 0; I < L.size();) {
            std::size_t J = I + 1;
            while (J < L.size() && L[J].Life == L[I].Life) ++J;
            int Idle = 0;
            for (std::size_t K = I; K < J; ++K) {
                L[K].Group = J - I > 1 ? NextGroup : -1;
                Idle += L[K].RefCount == 0 ? 1 : 0;
            }
            if (Idle > 1) ++IdleTies;
            ++NextGroup;
            I = J;
        }
        for (int Round = 0; Round < Set.EvictionRounds; ++Round) {
            if (!(U > Max)) break;
            bool Found = false;
            for (std::size_t I = L.size(); I-- > 0;) {
                if (L[I].RefCount == 0) {
                    U -= L[I].Size;
                    ++Stats.Evicted;
                    Stats.EvictedBytes += L[I].Size;
                    ++Fired["eviction"];
                    Freed.push_back(L[I].Id);
                    L.erase(L.begin() + static_cast<std::ptrdiff_t>(I));
                    Found = true;
                    break;
                }
            }
            // A round that finds nothing changes nothing, so every later round finds nothing either
            // (with up to 2^31 - 1 rounds, running them all would take minutes).
            if (!Found) {
                ++Fired["rounds that found nothing"];
                break;
            }
            if (Round + 1 == Set.EvictionRounds && U > Max) ++Fired["all rounds used, still over"];
        }
        if (L.size() >= static_cast<std::size_t>(Set.Threshold)) {
            std::size_t Excess = L.size() - static_cast<std::size_t>(Set.Threshold);
            for (std::size_t I = L.size(); I-- > 0 && Excess > 0;) {
                if (L[I].RefCount == 0) {
                    L[I].Life = 0;
                    L[I].Marked = true;
                    ++Stats.Capped;
                    ++Fired["mark"];
                    --Excess;
                }
            }
        }
    }
};

struct TRun {
    const char* Name;
    TCacheSettings Settings;
    int Names;
    int Steps;
    int Seeds;
    int HoldPercent;       // share of acquisitions kept for a long while
    int PeakAbove;         // the run must at some point hold more entries than this
    bool NoLimit = false;  // the limit stays at its largest: only ageing and the count cap remove
};

int EnvInt(const char* Name, int Default) {
    const char* V = std::getenv(Name);
    return V != nullptr ? std::atoi(V) : Default;
}

class CacheReferenceTest : public ::testing::TestWithParam<TRun> {};

TEST_P(CacheReferenceTest, AgreesWithTheRulesReadLiterally) {
    const TRun Run = GetParam();
    const int Seeds = EnvInt("REF_SEEDS", Run.Seeds);
    const int StepsScale = EnvInt("REF_STEPS_SCALE", 1);
    for (int Seed = 1; Seed <= Seeds; ++Seed) {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        std::mt19937_64 Rng(static_cast<std::uint64_t>(Seed) * 7919U + 17U);
        auto Pick = [&](std::uint64_t N) { return static_cast<int>(Rng() % N); };
        TFreedLog::Order().clear();
        const std::set<int> AliveBefore = TFreedLog::Alive();
        int Peak = 0;
        {
            auto CachePtr = std::make_unique<TRefTestCache>(Run.Settings);
            TRefTestCache& Cache = *CachePtr;
            TReference Ref(Run.Settings);
            std::vector<std::string> Pool;
            const std::int32_t SizeKinds[] = {0, -1, -1'000'000'000, I32Min, I32Max, 1'000'000'000, 1, 1000, 100000};
            for (int I = 0; I < Run.Names; ++I) {
                Pool.push_back("Pic" + std::to_string(I) + "@[x].BMP");
                const std::string Key = TReference::Lower(Pool.back());
                const int Kind = Pick(25);
                if (Kind == 0) continue;
                if (Kind == 1) {
                    Cache.Throwing.insert(Key);
                    continue;
                }
                Cache.Sizes[Key] =
                    Pick(4) == 0 ? SizeKinds[Pick(std::size(SizeKinds))] : static_cast<std::int32_t>(Rng() % 200000);
            }
            auto NameFor = [&](int I) {
                std::string S = Pool[static_cast<std::size_t>(I)];
                for (char& C : S) {
                    if (Pick(2) == 0) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
                }
                return S;
            };
            // Outstanding acquisitions: object and its id.
            std::vector<std::pair<TObject*, int>> Held;
            TSeekLog Stream;
            bool PendingRelease = false;  // the last acquisition goes back at the next step
            if (Run.NoLimit) {
                Cache.SetMaxSize(I32Max);
                Ref.SetMaxSize(I32Max);
            }
            const int Steps = Run.Steps * StepsScale;
            for (int Step = 0; Step < Steps; ++Step) {
                std::string What;
                const std::size_t FreedBefore = TFreedLog::Order().size();
                Ref.Freed.clear();
                const int Op = PendingRelease ? -1 : Pick(1000);
                if (Op >= 0 && (Op < 450 || Held.empty())) {
                    // Names drawn unevenly, so that some entries live long and others expire.
                    const int I = Pick(3) == 0 || Run.Names > 1000
                                      ? Pick(static_cast<std::uint64_t>(Run.Names))
                                      : std::min(Pick(static_cast<std::uint64_t>(Run.Names)),
                                                 Pick(static_cast<std::uint64_t>(Run.Names)));
                    const std::string Name = NameFor(I);
                    const bool WithStream = Pick(4) == 0;
                    const std::int32_t Size = Pick(3) == 0 ? static_cast<std::int32_t>(Rng()) : Pick(100);
                    What = "acquire " + Name;
                    Stream.Offsets.clear();
                    Cache.Calls.clear();
                    TObject* Obj = nullptr;
                    bool Threw = false;
                    try {
                        Obj = Cache.Acquire(WithStream ? &Stream : nullptr, Size, Name);
                    } catch (const TLoaderFailure&) {
                        Threw = true;
                    }
                    const int HitId = Ref.Hit(Name);
                    if (HitId >= 0) {
                        ASSERT_FALSE(Threw) << What;
                        ASSERT_NE(Obj, nullptr) << What;
                        ASSERT_EQ(static_cast<TPayload*>(Obj)->Id(), HitId) << What;
                        ASSERT_TRUE(Cache.Calls.empty()) << What << ": a hit called the loader";
                        if (WithStream) {
                            ASSERT_EQ(Stream.Offsets, std::vector<std::int64_t>{Size}) << What;
                        }
                    } else {
                        ++Ref.Stats.Misses;
                        ASSERT_EQ(Cache.Calls.size(), 1U) << What;
                        ASSERT_EQ(Cache.Calls[0].Stream, WithStream ? &Stream : nullptr);
                        ASSERT_EQ(Cache.Calls[0].Size, Size);
                        ASSERT_EQ(Cache.Calls[0].Name, Name);
                        ASSERT_TRUE(Stream.Offsets.empty()) << What << ": a miss moved the stream";
                        if (Threw) {
                            ++Ref.Stats.FailedLoads;
                        } else if (Obj == nullptr) {
                            ++Ref.Stats.NilLoads;
                        } else {
                            const auto* P = static_cast<TPayload*>(Obj);
                            ASSERT_TRUE(Ref.AddObject(P->Id(), P->Size(), Name)) << What;
                        }
                    }
                    if (Obj != nullptr) {
                        Held.emplace_back(Obj, static_cast<TPayload*>(Obj)->Id());
                        PendingRelease = Pick(100) >= Run.HoldPercent;
                    }
                } else if (Op < 570) {
                    // The acquisition just made, or one held a while: recent ones mostly, so that a
                    // few stay for thousands of compactions.
                    const std::size_t I =
                        Op < 0 ? Held.size() - 1
                        : Pick(4) != 0
                            ? Held.size() - 1 - static_cast<std::size_t>(Pick(std::min<std::uint64_t>(Held.size(), 8)))
                            : static_cast<std::size_t>(Pick(Held.size()));
                    PendingRelease = false;
                    const auto [Obj, Id] = Held[I];
                    Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(I));
                    What = "release " + std::to_string(Id);
                    Cache.Release(Obj);
                    ASSERT_TRUE(Ref.Release(Id)) << What << ": an outstanding object without its entry";
                } else if (Op < 900 || (Run.NoLimit && Op < 940)) {
                    if (Pick(40) == 0) {
                        const int Times = 1 + Pick(3000);
                        What = std::to_string(Times) + " compactions";
                        for (int K = 0; K < Times; ++K) {
                            Cache.Compact(false);
                            Ref.Compact(false);
                        }
                    } else {
                        const bool Force = Pick(2) == 0;
                        What = Force ? "compact(true)" : "compact(false)";
                        Cache.Compact(Force);
                        Ref.Compact(Force);
                    }
                } else if (Op < 930) {
                    const std::int32_t Limits[] = {0, 1, -1, I32Min, I32Max, 100000, 1000000, 50'000'000, I32Max - 1};
                    const std::int32_t V = Pick(2) == 0 ? I32Max : Limits[Pick(std::size(Limits))];
                    What = "SetMaxSize " + std::to_string(V);
                    Cache.SetMaxSize(V);
                    Ref.SetMaxSize(V);
                } else if (Op < 940) {
                    What = "clear";
                    Cache.Clear();
                    Ref.Clear();
                } else if (Op < 960) {
                    // An extra release of a cached object, or a release of a foreign one or nullptr.
                    const int Kind = Pick(3);
                    std::vector<std::size_t> Idle;
                    for (std::size_t K = 0; K < Ref.L.size(); ++K) {
                        if (Ref.L[K].RefCount == 0) Idle.push_back(K);
                    }
                    if (Kind == 0 && !Idle.empty()) {
                        // Only idle ones: a held object whose entry went would be left dangling.
                        const auto& E = Ref.L[Idle[static_cast<std::size_t>(Pick(Idle.size()))]];
                        const int Id = E.Id;
                        What = "extra release " + std::to_string(Id);
                        const int I = Cache.IndexOf(E.Key);
                        ASSERT_GE(I, 0) << What;
                        Cache.Release(Cache.Items(I).Data.get());
                        Ref.Release(Id);
                    } else if (Kind == 1) {
                        const int Id = Cache.NextId++;
                        What = "foreign release";
                        Cache.Release(new TPayload(Id, 5));
                        ASSERT_FALSE(Ref.Release(-1));  // no entry holds id -1: a foreign object
                        Ref.Freed.push_back(Id);
                    } else {
                        What = "release nullptr";
                        Cache.Release(nullptr);
                    }
                } else if (Op < 990) {
                    // AddObject: a new object, under a name present or not, or a cached object again.
                    const std::string Name = NameFor(Pick(static_cast<std::uint64_t>(Run.Names)));
                    if (Pick(4) == 0 && !Ref.L.empty()) {
                        const auto& E = Ref.L[static_cast<std::size_t>(Pick(Ref.L.size()))];
                        const int I = Cache.IndexOf(E.Key);
                        ASSERT_GE(I, 0);
                        What = "AddObject of a cached object as " + Name;
                        ASSERT_FALSE(Cache.AddObject(Cache.Items(I).Data.get(), Name)) << What;
                        ASSERT_FALSE(Ref.AddObject(E.Id, E.Size, Name)) << What;
                    } else if (Pick(10) == 0) {
                        What = "AddObject nullptr";
                        ASSERT_FALSE(Cache.AddObject(nullptr, Name));
                    } else {
                        const std::int32_t Size = Pick(3) == 0 ? SizeKinds[Pick(std::size(SizeKinds))] : Pick(100000);
                        auto Obj = std::make_unique<TPayload>(Cache.NextId++, Size);
                        What = "AddObject " + Name;
                        const bool Added = Cache.AddObject(Obj.get(), Name);
                        ASSERT_EQ(Added, Ref.AddObject(Obj->Id(), Size, Name)) << What;
                        if (Added) {
                            Held.emplace_back(Obj.get(), Obj->Id());
                            (void)Obj.release();
                        } else {
                            Ref.Freed.push_back(Obj->Id());
                            Obj.reset();
                        }
                    }
                } else if (Op < 995) {
                    What = "IndexOf";
                } else {
                    if (Pick(20) == 0 && Run.PeakAbove < 512) {
                        What = "FreeAll";
                        Cache.FreeAll();
                        Ref.FreeAll();
                        Held.clear();
                        PendingRelease = false;
                    } else {
                        What = "Compact on whatever";
                        Cache.Compact(false);
                        Ref.Compact(false);
                    }
                }

                const std::string At = "step " + std::to_string(Step) + ": " + What;
                // The list, position by position; groups of equal Life from the last sort are
                // matched as sets once, then fixed.
                ASSERT_EQ(Cache.Count(), static_cast<int>(Ref.L.size())) << At;
                const TCacheItems& Items = Cache.List();
                ASSERT_EQ(Items.size(), Ref.L.size()) << At;
                for (std::size_t I = 0; I < Ref.L.size();) {
                    std::size_t J = I + 1;
                    if (Ref.L[I].Group >= 0) {
                        while (J < Ref.L.size() && Ref.L[J].Group == Ref.L[I].Group) ++J;
                    }
                    if (J - I > 1) {
                        std::map<int, std::size_t> Where;
                        for (std::size_t K = I; K < J; ++K) Where[Ref.L[K].Id] = K;
                        std::vector<TReference::TEntry> Ordered;
                        for (std::size_t K = I; K < J; ++K) {
                            const int Id = static_cast<const TPayload*>(Items[K].Data.get())->Id();
                            const auto It = Where.find(Id);
                            ASSERT_NE(It, Where.end()) << At << ": entry " << Items[K].Key << " at " << K
                                                       << " is not among the equal Lives the sort placed there";
                            Ordered.push_back(Ref.L[It->second]);
                            Where.erase(It);
                        }
                        std::copy(Ordered.begin(), Ordered.end(), Ref.L.begin() + static_cast<std::ptrdiff_t>(I));
                    }
                    for (std::size_t K = I; K < J; ++K) Ref.L[K].Group = -1;
                    I = J;
                }
                bool Same = true;
                for (std::size_t I = 0; I < Ref.L.size() && Same; ++I) {
                    const TReference::TEntry& E = Ref.L[I];
                    const TCacheListObject& R = Items[I];
                    Same = R.Key == E.Key && R.Hash == E.Hash && R.Size == E.Size &&
                           static_cast<const TPayload*>(R.Data.get())->Id() == E.Id && R.RefCount == E.RefCount &&
                           R.Hits == E.Hits && R.Life == E.Life;
                }
                for (std::size_t I = 0; I < Ref.L.size() && !Same; ++I) {
                    const TReference::TEntry& E = Ref.L[I];
                    const TCacheListObject& R = Items[I];
                    const std::string Here = At + ", index " + std::to_string(I) + " (" + E.Key + ")";
                    ASSERT_EQ(R.Key, E.Key) << Here;
                    ASSERT_EQ(R.Hash, E.Hash) << Here;
                    ASSERT_EQ(R.Size, E.Size) << Here;
                    ASSERT_EQ(static_cast<const TPayload*>(R.Data.get())->Id(), E.Id) << Here;
                    ASSERT_EQ(R.RefCount, E.RefCount) << Here;
                    ASSERT_EQ(R.Hits, E.Hits) << Here;
                    ASSERT_EQ(R.Life, E.Life) << Here;
                }
                if (!Ref.L.empty()) {
                    const int I = Pick(Ref.L.size());
                    ASSERT_EQ(&Cache.Items(I), &Items[static_cast<std::size_t>(I)]) << At;
                }
                // IndexOf of a few names, present or not, in any case.
                for (int K = 0; K < 4; ++K) {
                    const std::string Name = NameFor(Pick(static_cast<std::uint64_t>(Run.Names)));
                    ASSERT_EQ(Cache.IndexOf(Name), Ref.IndexOf(Name)) << At << ", IndexOf " << Name;
                }
                const std::int64_t U = Ref.Used();
                ASSERT_EQ(Cache.GetUsedSize(), static_cast<std::int32_t>(std::clamp<std::int64_t>(U, I32Min, I32Max)))
                    << At;
                ASSERT_EQ(Cache.GetMaxSize(), Ref.Max) << At;
                ASSERT_TRUE(Cache.Stats() == Ref.Stats) << At;
                const std::vector<int> FreedNow(TFreedLog::Order().begin() + static_cast<std::ptrdiff_t>(FreedBefore),
                                                TFreedLog::Order().end());
                ASSERT_EQ(FreedNow, Ref.Freed) << At << ": objects freed";
                Peak = std::max(Peak, Cache.Count());
            }
            EXPECT_GT(Ref.Fired["sort"], 0) << "no compaction sorted";
            EXPECT_GT(Ref.Fired["eviction"] + Ref.Fired["expiry"] + Ref.Fired["cap expiry"], 0) << "nothing removed";
            ASSERT_EQ(Ref.IdleTies, 0) << "idle entries of equal Life: the reference cannot tell the order";
            // The destructor frees the rest in list order.
            std::vector<int> Expected;
            for (const auto& E : Ref.L) Expected.push_back(E.Id);
            TFreedLog::Order().clear();
            CachePtr.reset();
            EXPECT_EQ(TFreedLog::Order(), Expected) << "the destructor's order";
        }
        EXPECT_EQ(TFreedLog::Alive(), AliveBefore) << "objects leaked";
        EXPECT_GT(Peak, Run.PeakAbove) << "the run never held that many entries";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CacheReferenceTest,
    ::testing::Values(
        TRun{"Defaults", {}, 2000, 12000, 1, 70, 512}, TRun{"DefaultsFewNames", {}, 40, 12000, 3, 10, 30},
        TRun{"EverySettingOne", {.Life = 1, .Threshold = 1, .EvictionRounds = 1}, 30, 6000, 4, 30, 1},
        TRun{"LifeOne", {.Life = 1, .Threshold = 512, .EvictionRounds = 256}, 50, 5000, 3, 30, 3},
        TRun{"ThresholdOne", {.Life = 50, .Threshold = 1, .EvictionRounds = 2}, 60, 6000, 3, 20, 2},
        TRun{"RoundsOne", {.Life = 200, .Threshold = 30, .EvictionRounds = 1}, 120, 8000, 3, 20, 30},
        TRun{"ShortLife", {.Life = 20, .Threshold = 40, .EvictionRounds = 5}, 100, 8000, 3, 20, 20},
        TRun{"LongLifeFewRounds", {.Life = 100000, .Threshold = 60, .EvictionRounds = 2}, 200, 8000, 3, 20, 60},
        TRun{"Huge", {.Life = I32Max, .Threshold = I32Max, .EvictionRounds = I32Max}, 400, 6000, 2, 20, 100},
        TRun{"Past4096Idle",
             {.Life = 100000, .Threshold = 6000, .EvictionRounds = 256},
             9000,
             30000,
             1,
             10,
             4096,
             true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace bcd::test
