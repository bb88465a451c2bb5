#pragma once
// TCache: an abstract cache of objects that are costly to produce, keyed by name.
//
// All acquisitions of one name share one object. The cache counts the outstanding acquisitions of
// each entry, keeps an object for a while after its last release and discards idle objects by age
// (counted in compactions), by a byte limit on their total size and by a cap on the number of
// entries. A derived class says how an object is produced for a name (LoadObject) and how many
// bytes it is charged (GetObjectSize).
//
// Use it from one thread only; it takes no locks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/Export.h"
#include "../platform/Object.h"
#include "../platform/Stream.h"

namespace bcd {

// One entry. Its fields are public so that the owner of the cache can report on them.
class BCD_CACHE_API TCacheListObject : public TObject {
public:
    std::string Key;                // MakeKey of the name the entry was added under
    std::int32_t Hash = 0;          // CalcHash(Key)
    std::int32_t Size = 0;          // bytes charged for Data
    std::unique_ptr<TObject> Data;  // the cached object, owned by the entry
    std::int32_t RefCount = 0;      // outstanding acquisitions; never below 0
    std::int32_t Hits = 0;          // acquisitions served, the one that produced Data included
    std::int32_t Life = 0;          // compactions left before the entry, while idle, expires

    // An entry is in use while acquisitions are outstanding, idle otherwise.
    [[nodiscard]] bool InUse() const noexcept { return RefCount > 0; }
};

// What a cache has done since it was made or since its last ResetStats. Every counter only
// grows; nothing in the cache reads them, so they change none of its decisions.
struct TCacheStats {
    std::uint64_t Hits = 0;             // acquisitions served by an entry
    std::uint64_t Misses = 0;           // acquisitions that called the loader (the two below included)
    std::uint64_t NilLoads = 0;         // loads that gave nothing to cache
    std::uint64_t FailedLoads = 0;      // loads that raised
    std::uint64_t Added = 0;            // entries inserted, by a miss or by AddObject
    std::int64_t AddedBytes = 0;        // the Size they were charged at insertion
    std::uint64_t Expired = 0;          // idle entries removed because ageing took their Life to 0
    std::uint64_t Capped = 0;           // idle entries marked for expiry by the count cap
    std::uint64_t CapExpired = 0;       // marked entries removed by the next compaction's expiry
    std::uint64_t Evicted = 0;          // idle entries evicted over the limit (Clear's included)
    std::int64_t EvictedBytes = 0;      // the Size of those
    std::uint64_t Releases = 0;         // releases of objects that an entry held
    std::uint64_t ForeignReleases = 0;  // releases of objects that no entry held (nullptr not counted)

    friend bool operator==(const TCacheStats&, const TCacheStats&) = default;
};

class BCD_CACHE_API TCache : public TObject {
public:
    // The life that an insertion and every hit give an entry.
    static constexpr std::int32_t FreshLife = 4096;
    // From this entry count on a compaction always sorts; above it, it marks entries for expiry.
    static constexpr std::size_t CountThreshold = 512;
    // The most entries that one compaction evicts over the byte limit.
    static constexpr int EvictionRounds = 256;

    TCache();
    // Frees every entry and so every cached object, also those that callers still hold.
    ~TCache() override;

    // The object for Name, shared with every other acquisition of that name, or nullptr when the
    // loader has nothing for it. A hit moves Stream (when given) forward by Size bytes and runs no
    // compaction; a miss calls LoadObject(Stream, Size, Name) and caches what it returns. An
    // exception from the loader passes through and leaves the cache as it was.
    // Hand every object obtained here back to Release exactly once, and do not use it after that.
    TObject* Acquire(TStream* Stream, std::int32_t Size, const std::string& Name);

    // Gives back an acquisition of Object. An object that no entry holds is freed (the cache takes
    // it over for that), with no compaction; nullptr does nothing.
    void Release(TObject* Object);

    // Inserts Object under Name as a new entry in use. On true the cache owns Object. On false
    // (nullptr, a name already present, or an object that an entry already holds) nothing is stored
    // and Object stays the caller's.
    bool AddObject(TObject* Object, const std::string& Name);

    // Index of the entry for Name in the entry list, or -1.
    [[nodiscard]] int IndexOf(const std::string& Name) const;
    // Sum of Key's bytes, each weighted by its 1-based position mod 256, wrapped to 32 bits.
    [[nodiscard]] static std::int32_t CalcHash(std::string_view Key) noexcept;

    // Total Size of the idle entries in bytes, clamped to the largest 32-bit value.
    [[nodiscard]] std::int32_t GetUsedSize() const noexcept;
    [[nodiscard]] std::int32_t GetMaxSize() const noexcept { return FMaxSize; }
    // Stores the limit on the idle entries' bytes and runs a compaction (also for an unchanged value).
    void SetMaxSize(std::int32_t Value);
    [[nodiscard]] std::int32_t MaxSize() const noexcept { return GetMaxSize(); }

    // Evicts idle entries (lowest Life first, at most EvictionRounds of them), then restores the limit.
    void Clear();
    // Frees every entry and its object, in list order, and empties the list.
    void FreeAll() noexcept;
    // Ages idle entries, removes expired ones and, when forced, over the count threshold or over
    // the limit, sorts by Life (highest first), evicts over the limit and marks surplus entries.
    void Compact(bool Force);

    // The entries in list order, for the owner's reports.
    [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
    [[nodiscard]] const TCacheListObject& Items(int Index) const { return *FItems.at(static_cast<std::size_t>(Index)); }

    // What the cache has done since its creation or the last ResetStats.
    [[nodiscard]] const TCacheStats& Stats() const noexcept { return FStats; }
    void ResetStats() noexcept { FStats = {}; }

    // Normalises a name into its key: AnsiLowerCase, so names that differ in letter case share one.
    [[nodiscard]] virtual std::string MakeKey(const std::string& Name) const;

protected:
    // Produces the object for a name that has no entry; nullptr when there is nothing to cache.
    // Stream, Size and Name arrive exactly as given to Acquire.
    [[nodiscard]] virtual std::unique_ptr<TObject> LoadObject(TStream* Stream, std::int32_t Size,
                                                              const std::string& Name) = 0;
    // Bytes charged for an object the loader produced.
    [[nodiscard]] virtual std::int32_t GetObjectSize(const TObject& Object) const = 0;

    // The limit in bytes on the total Size of idle entries.
    std::int32_t FMaxSize = 0;
    // The entries; the cache owns them and each entry owns its object.
    std::vector<std::unique_ptr<TCacheListObject>> FItems;

private:
    TCacheStats FStats;

    [[nodiscard]] int IndexOfKey(const std::string& Key, std::int32_t Hash) const noexcept;
    // The exact total of the idle entries' sizes; 64 bits, so that it cannot overflow.
    [[nodiscard]] std::int64_t UsedSize64() const noexcept;
    void SortByLife() noexcept;

    // Scratch lists of the sort, kept between compactions so that a sort allocates nothing once
    // they have grown to the entry count.
    std::vector<std::unique_ptr<TCacheListObject>> FInOrder;
    std::vector<std::unique_ptr<TCacheListObject>> FOutOfOrder;
};

}  // namespace bcd
