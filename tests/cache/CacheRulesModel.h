#pragma once
// The cache's rules as written, over a plain vector that every lookup and release scans and every
// compaction walks, sorts and cuts: nothing here is faster than it has to be. Tests run it beside
// real caches from long scripts and compare them after every step.
//
// The rules leave the order of equal Lives after a sort free; the model takes the cache's
// documented choice (order of addition), so every list must match exactly.
//
// A test gives the key rule (what MakeKey makes of a name) and, on each Acquire, the loader: it
// returns the size of the object it makes, or nullopt for none, or throws for a failed load. The
// model's objects are ids, numbered from 0 in the order of loading, as the tests' loaders number
// theirs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache/uCache.h"
#include "platform/PlatformCast.h"

namespace bcd::test {

class TCacheRulesModel {
public:
    struct TEntry {
        std::string Key;
        std::int32_t Hash = 0;
        std::int32_t Size = 0;
        int Id = 0;
        std::int32_t RefCount = 0;
        std::int32_t Hits = 0;
        std::int32_t Life = 0;
        std::uint64_t Seq = 0;  // order of addition, for the order of equal Lives after a sort
        bool Marked = false;
    };
    using TKeyRule = std::function<std::string(const std::string&)>;

    TCacheRulesModel(const TCacheSettings& Settings, TKeyRule KeyOf) : FSet(Settings), FKeyOf(std::move(KeyOf)) {}

    std::vector<TEntry> L;
    std::int32_t Max = 0;
    TCacheStats Stats;
    std::vector<int> Freed;  // the objects freed, in order, until a test clears it
    std::int64_t Moved = 0;  // the stream moves that hits asked for

    static std::int32_t Hash(const std::string& Key) {
        std::uint32_t Sum = 0;
        for (std::size_t P = 1; P <= Key.size(); ++P) {
            Sum += std::uint32_t{static_cast<unsigned char>(Key[P - 1])} * PlatformCast<std::uint32_t>(P % 256);
        }
        return static_cast<std::int32_t>(Sum);
    }
    [[nodiscard]] int IndexOf(const std::string& Name) const {
        const std::string Key = FKeyOf(Name);
        const std::int32_t H = Hash(Key);
        for (std::size_t I = 0; I < L.size(); ++I) {
            if (L[I].Hash == H && L[I].Key == Key) return static_cast<int>(I);
        }
        return -1;
    }
    [[nodiscard]] std::int64_t Used() const {
        std::int64_t U = 0;
        for (const TEntry& E : L) {
            if (E.RefCount == 0) U += E.Size;
        }
        return U;
    }
    [[nodiscard]] std::int32_t UsedSize() const {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(Used(), std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    }

    // The object's id, or nullopt for nothing; a load that throws is counted and its exception
    // passed on.
    template <class TLoader>
    std::optional<int> Acquire(bool WithStream, std::int32_t Size, const std::string& Name, TLoader&& Load) {
        constexpr std::int32_t Top = std::numeric_limits<std::int32_t>::max();
        if (const int I = IndexOf(Name); I >= 0) {
            TEntry& E = L[static_cast<std::size_t>(I)];
            if (E.RefCount < Top) ++E.RefCount;
            if (E.Hits < Top) ++E.Hits;
            E.Life = FSet.Life;
            E.Marked = false;
            ++Stats.Hits;
            if (WithStream) Moved += Size;
            return E.Id;
        }
        ++Stats.Misses;
        std::optional<std::int32_t> Loaded;
        try {
            Loaded = Load(WithStream, Size, Name);
        } catch (...) {
            ++Stats.FailedLoads;
            throw;
        }
        if (!Loaded) {
            ++Stats.NilLoads;
            return std::nullopt;
        }
        const int Id = FNextId++;
        EXPECT_TRUE(AddObject(Id, *Loaded, Name));
        return Id;
    }
    bool AddObject(int Id, std::int32_t Size, const std::string& Name) {
        if (IndexOf(Name) >= 0) return false;
        if (std::any_of(L.begin(), L.end(), [Id](const TEntry& E) { return E.Id == Id; })) return false;
        TEntry E;
        E.Key = FKeyOf(Name);
        E.Hash = Hash(E.Key);
        E.Size = Size;
        E.Id = Id;
        E.RefCount = 1;
        E.Hits = 1;
        E.Life = FSet.Life;
        E.Seq = FNextSeq++;
        L.push_back(std::move(E));
        ++Stats.Added;
        Stats.AddedBytes += Size;
        Compact(false);
        return true;
    }
    // A cached object's id, or a foreign object's (which is freed), or nullopt for nil.
    void Release(std::optional<int> Id) {
        if (!Id) return;
        for (TEntry& E : L) {
            if (E.Id == *Id) {
                ++Stats.Releases;
                E.RefCount = std::max(0, E.RefCount - 1);
                Compact(false);
                return;
            }
        }
        ++Stats.ForeignReleases;
        Freed.push_back(*Id);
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
    void Compact(bool Force) {
        if (L.empty()) return;
        for (TEntry& E : L) {
            if (E.RefCount == 0 && E.Life > 0) --E.Life;
        }
        for (std::size_t I = 0; I < L.size();) {
            if (L[I].RefCount == 0 && L[I].Life == 0) {
                ++(L[I].Marked ? Stats.CapExpired : Stats.Expired);
                Freed.push_back(L[I].Id);
                L.erase(L.begin() + static_cast<std::ptrdiff_t>(I));
            } else {
                ++I;
            }
        }
        std::int64_t U = Used();
        const auto Threshold = static_cast<std::size_t>(FSet.Threshold);
        if (!Force && L.size() < Threshold && U <= Max) return;
        std::sort(L.begin(), L.end(),
                  [](const TEntry& A, const TEntry& B) { return A.Life != B.Life ? A.Life > B.Life : A.Seq < B.Seq; });
        for (std::int32_t Round = 0; Round < FSet.EvictionRounds; ++Round) {
            if (!(U > Max)) break;
            std::size_t I = L.size();
            while (I > 0 && L[I - 1].RefCount != 0) --I;
            if (I == 0) break;  // nothing idle: every later round finds nothing either
            TEntry& E = L[I - 1];
            U -= E.Size;
            ++Stats.Evicted;
            Stats.EvictedBytes += E.Size;
            Freed.push_back(E.Id);
            L.erase(L.begin() + static_cast<std::ptrdiff_t>(I - 1));
        }
        if (L.size() >= Threshold) {
            std::size_t Excess = L.size() - Threshold;
            for (std::size_t I = L.size(); I > 0 && Excess > 0; --I) {
                TEntry& E = L[I - 1];
                if (E.RefCount == 0) {
                    E.Life = 0;
                    E.Marked = true;
                    ++Stats.Capped;
                    --Excess;
                }
            }
        }
    }

private:
    TCacheSettings FSet;
    TKeyRule FKeyOf;
    int FNextId = 0;
    std::uint64_t FNextSeq = 0;
};

}  // namespace bcd::test
