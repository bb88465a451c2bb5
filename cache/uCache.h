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
//
// What it costs. The rules say what a compaction does to a list sorted by Life; carried out
// literally, every lookup, release and compaction would walk all entries. Instead the cache keeps,
// beside its entries, just what each rule needs, so that no operation's cost grows with the
// entry count:
// - Lookup by name and release by object go through two hash indexes (EntryIndex.h): expected
//   O(1). The rules describe lookup as a scan of the list that compares the 32-bit Hash before
//   the key; that is the cost model of a small list, not something a caller can observe, since
//   keys are unique and the first entry in the list with the key is the only one. The index
//   keeps its own, well-mixed hash of each key and compares it before the key likewise, so a
//   probe touches a string only when it is almost certainly the one. Hash still holds CalcHash
//   of the key, filled in when the list is read (nothing else needs it). A release of what the
//   last acquisition returned, the usual case, finds its entry without either; the index by
//   object is made only when a release or AddObject first needs it, and kept from then on.
// - Ageing is a count of compactions: an idle entry records the count at which its Life reaches
//   0, and its Life is that count minus the current one. Nothing is touched per entry.
// - Idle entries sit in one list in the order they became idle, which, since every entry becomes
//   idle with the same Life, is ascending Life: expiry, eviction and the count cap take from its
//   front. Entries marked by the count cap stay at its front until the next compaction.
// - The bytes of the idle entries are a running 64-bit sum.
// - The sort by Life is recorded, not carried out: its time, and which entries it covered. The
//   list order (FItems, Items, IndexOf) follows from that: the entries present at the last sort
//   in their order by the Life they had then (an entry remembers that Life when it first changes
//   after the sort; equal Lives, which only entries in use share, in order of addition), then
//   those added since, in order of addition. It is built when first read after a change, in
//   O(n log n).
// - A caller that knows its names ahead makes their keys once (TCacheKey) and acquires by them:
//   the lookup then starts from the key's stored index hash, and a miss copies the key into the
//   entry.
// So a hit is O(1) and allocates nothing; a release and a compaction cost O(1) plus O(1) for each
// entry they remove or mark (the release that makes the index by object once O(n), and it
// allocates that index); a miss adds an insertion of O(1) (amortised) to the loader's work.
//
// Memory per entry: the entry itself (sizeof(TCacheListObject), 144 bytes with a 64-bit
// libstdc++, plus the allocator's header), the key's characters when they are more than the
// string's inline buffer holds (15 there), 8 bytes for the owning pointer, and in each of the two
// indexes a third to two thirds of a bucket of 64 bytes (1.5 to 3 entries a bucket): about 210 to
// 250 bytes in all (20 to 40 less while there is no index by object), beside the objects themselves. Reading the list order once adds 32 bytes per entry, kept for the next
// reading, and up to 32 removed entries are kept for reuse, each with room for a key of up to 256
// bytes (so an entry made from one may keep that much for a shorter key).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../platform/Export.h"
#include "../platform/Object.h"
#include "../platform/Stream.h"
#include "EntryIndex.h"

namespace bcd {

// The values that shape a cache's decisions, given when it is made. Each must be at least 1.
struct TCacheSettings {
    // Compactions that an idle entry lasts: the Life that an insertion and every hit give an
    // entry, which each compaction while it is idle takes down by one, freeing it at 0.
    std::int32_t Life = 4096;
    // The entry count from which every compaction sorts the list (also when not forced and within
    // the limit) and above which it marks the surplus idle entries for expiry.
    std::int32_t Threshold = 512;
    // The most idle entries that one compaction evicts over the byte limit.
    std::int32_t EvictionRounds = 256;
};

class TCache;

// A name together with its key and the key's index hash, made once by TCache::MakeCacheKey, for a
// caller that acquires the same names again and again (a replay of requests, a fixed set of
// pictures): Acquire by a TCacheKey neither normalises nor hashes the name, which is most of the
// work of a hit. It behaves exactly as Acquire by its Name.
//
// A key made by a cache whose MakeKey is the cache's own rule serves every such cache, so one set
// of keys may serve many caches (also on several threads, as they only read it); a key made under
// a derived class's rule serves only the cache that made it. Given to any other cache, it is
// acquired by its Name, as correct as ever and only slower. Its size: one cache line (64 bytes,
// to which it is aligned), and the name's characters where the string's inline buffer cannot hold
// them; a key that differs from its name keeps it in a string of its own besides, and a key that is
// the name itself (most names) keeps no second copy.
class BCD_CACHE_API TCacheKey {
public:
    // The name as given to MakeCacheKey: what the loader receives on a miss.
    [[nodiscard]] const std::string& Name() const noexcept { return FName; }
    // MakeKey(Name()).
    [[nodiscard]] const std::string& Key() const noexcept { return FKey == nullptr ? FName : *FKey; }

    TCacheKey(const TCacheKey& Other)
        : FHash(Other.FHash),
          FRule(Other.FRule),
          FName(Other.FName),
          FKey(Other.FKey == nullptr ? nullptr : std::make_unique<std::string>(*Other.FKey)) {}
    TCacheKey& operator=(const TCacheKey& Other) {
        if (this != &Other) {
            TCacheKey Copy(Other);
            *this = std::move(Copy);
        }
        return *this;
    }
    // A key moved from is left the key of the empty name (Name() and Key() empty), which every
    // cache acquires by that name: its old hash must not come with the name it no longer holds.
    TCacheKey(TCacheKey&& Other) noexcept
        : FHash(Other.FHash), FRule(Other.FRule), FName(std::move(Other.FName)), FKey(std::move(Other.FKey)) {
        Other.Forget();
    }
    TCacheKey& operator=(TCacheKey&& Other) noexcept {
        if (this != &Other) {
            FHash = Other.FHash;
            FRule = Other.FRule;
            FName = std::move(Other.FName);
            FKey = std::move(Other.FKey);
            Other.Forget();
        }
        return *this;
    }
    ~TCacheKey() = default;

private:
    friend class TCache;
    // The rule of no cache: a key of it is always acquired by its name.
    static constexpr std::uint64_t NoRule = ~std::uint64_t{0};
    void Forget() noexcept {
        FName.clear();
        FKey.reset();
        FHash = 0;
        FRule = NoRule;
    }
    // KeyIsName: the key is the name, and Key is ignored; otherwise the two are compared.
    TCacheKey(std::string Name, std::string Key, std::uint64_t Hash, std::uint64_t Rule, bool KeyIsName);

    // What an acquisition reads first, in the order it reads it, all in the key's one line (the
    // alignment of the first member is the key's).
    alignas(64) std::uint64_t FHash = 0;  // KeyIndexHash(Key())
    std::uint64_t FRule = 0;              // 0: made under the cache's own rule; otherwise the maker's FSerial
    std::string FName;
    std::unique_ptr<std::string> FKey;  // null when the key is the name itself, which spares a copy
};

// One entry. Its fields are public so that the owner of the cache can report on them; read them
// through the cache's list (Items, FItems), which brings an idle entry's Life up to date and
// fills in Hash (which nothing but a reader needs, so an insertion leaves it to the list).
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

private:
    friend class TCache;

    // The cache's bookkeeping, which stands in for walking the list.
    TCacheListObject* FPrev = nullptr;  // neighbours in the idle list
    TCacheListObject* FNext = nullptr;
    std::int64_t FExpiresAt = 0;   // idle and not marked: the compaction count at which Life is 0
    std::uint64_t FKeyHash = 0;    // KeyIndexHash(Key)
    std::uint64_t FSeq = 0;        // when the entry was added: the list order of additions
    std::uint64_t FSortedIn = 0;   // the sort whose Life FSortLife holds
    std::int32_t FSortLife = 0;    // the Life the entry had at that sort
    std::int32_t FListIndex = -1;  // position in the list as last built
    std::uint32_t FSlot = 0;       // position in the cache's store of entries
    std::uint32_t FKeyAt = 0;      // position in the index by key
    std::uint32_t FObjectAt = 0;   // position in the index by object, while the cache keeps one
    bool FMarked = false;          // marked by the count cap: leaves at the next compaction
    bool FHashed = false;          // Hash holds CalcHash(Key)
};

// The entries in list order: a read-only view that a cache builds when it is first read after a
// change. An element stays valid until the cache removes that entry; the view's order and the
// idle entries' Life until the next operation that compacts, inserts or removes.
class BCD_CACHE_API TCacheItems {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TCacheListObject;
        using difference_type = std::ptrdiff_t;
        using pointer = const TCacheListObject*;
        using reference = const TCacheListObject&;

        const_iterator() = default;
        reference operator*() const noexcept { return **FAt; }
        pointer operator->() const noexcept { return *FAt; }
        const_iterator& operator++() noexcept {
            ++FAt;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator Old = *this;
            ++FAt;
            return Old;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class TCacheItems;
        explicit const_iterator(TCacheListObject* const* At) noexcept : FAt(At) {}
        TCacheListObject* const* FAt = nullptr;
    };

    TCacheItems(const TCacheItems&) = delete;
    TCacheItems& operator=(const TCacheItems&) = delete;
    TCacheItems(TCacheItems&&) = delete;
    TCacheItems& operator=(TCacheItems&&) = delete;
    ~TCacheItems() = default;

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    // The entry at Index; Index must be below size().
    [[nodiscard]] const TCacheListObject& operator[](std::size_t Index) const;
    // The same, with std::out_of_range for an Index at or past the end.
    [[nodiscard]] const TCacheListObject& at(std::size_t Index) const;
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;

private:
    friend class TCache;
    explicit TCacheItems(const TCache& Owner) noexcept : FOwner(Owner) {}
    const TCache& FOwner;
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
    // The default settings, which the window and the bitmap cache use.
    static constexpr std::int32_t FreshLife = TCacheSettings{}.Life;
    static constexpr std::int32_t CountThreshold = TCacheSettings{}.Threshold;
    static constexpr std::int32_t EvictionRounds = TCacheSettings{}.EvictionRounds;

    // std::invalid_argument, naming the setting, when a setting is below 1.
    explicit TCache(const TCacheSettings& Settings = {});
    // Frees every entry and so every cached object, also those that callers still hold.
    ~TCache() override;
    TCache(const TCache&) = delete;
    TCache& operator=(const TCache&) = delete;
    TCache(TCache&&) = delete;
    TCache& operator=(TCache&&) = delete;

    [[nodiscard]] const TCacheSettings& Settings() const noexcept { return FSettings; }

    // The object for Name, shared with every other acquisition of that name, or nullptr when the
    // loader has nothing for it. A hit moves Stream (when given) forward by Size bytes and runs no
    // compaction; a miss calls LoadObject(Stream, Size, Name) and caches what it returns. An
    // exception from the loader passes through and leaves the cache as it was.
    // Hand every object obtained here back to Release exactly once, and do not use it after that.
    TObject* Acquire(TStream* Stream, std::int32_t Size, const std::string& Name);
    // The same for the name of Key, without normalising or hashing it again (see TCacheKey).
    TObject* Acquire(TStream* Stream, std::int32_t Size, const TCacheKey& Key);
    // Name with its key made once, for Acquire. Calls MakeKey(Name) unless the cache's own rule
    // is in force (then it lowers the name itself, as for an acquisition); may throw what MakeKey
    // throws.
    [[nodiscard]] TCacheKey MakeCacheKey(const std::string& Name) const;

    // Gives back an acquisition of Object. An object that no entry holds is freed (the cache takes
    // it over for that), with no compaction; nullptr does nothing.
    void Release(TObject* Object);

    // Inserts Object under Name as a new entry in use. On true the cache owns Object. On false
    // (nullptr, a name already present, or an object that an entry already holds) nothing is stored
    // and Object stays the caller's.
    bool AddObject(TObject* Object, const std::string& Name);

    // Index of the entry for Name in the entry list, or -1. Builds the list order when a change
    // has made it stale.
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
    // Ages idle entries, removes expired ones and, when forced, from the count threshold on or over
    // the limit, sorts by Life (highest first), evicts over the limit and marks surplus entries.
    void Compact(bool Force);

    // The entries in list order, for the owner's reports.
    [[nodiscard]] int Count() const noexcept { return static_cast<int>(FLive); }
    [[nodiscard]] const TCacheListObject& Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }

    // What the cache has done since its creation or the last ResetStats.
    [[nodiscard]] const TCacheStats& Stats() const noexcept { return FStats; }
    void ResetStats() noexcept { FStats = {}; }

    // Normalises a name into its key: AnsiLowerCase, so names that differ in letter case share one.
    // An override replaces the rule for every key the cache makes. (Without one, the cache makes
    // the keys of short ASCII names itself, to the same effect; it tells by whether this function
    // is reached, with the very name given, when it calls MakeKey for the first time, so an
    // override that calls it must hand it the name it got and return its result unchanged, for
    // every name or for none.)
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
    // The entries in list order.
    TCacheItems FItems{*this};

private:
    friend class TCacheItems;

    // A list of entries threaded through their FPrev and FNext.
    struct TChain {
        TCacheListObject* Head = nullptr;
        TCacheListObject* Tail = nullptr;
        void PushBack(TCacheListObject& Entry) noexcept;
        // Unlinks Head, which must be there.
        void PopFront() noexcept;
        void Unlink(TCacheListObject& Entry) noexcept;
    };
    enum class TRemoval : std::uint8_t { Expired, CapExpired, Evicted };

    [[nodiscard]] static TCacheSettings Checked(const TCacheSettings& Settings);
    [[nodiscard]] TCacheListObject* FindKey(const std::string& Key, std::uint64_t KeyHash) const noexcept;
    [[nodiscard]] TCacheListObject* FindKey(const TAsciiKey& Key) const noexcept;
    // The entry that holds Object, or nullptr. The first call makes the index by object.
    [[nodiscard]] TCacheListObject* FindObject(const TObject* Object) noexcept;
    // Makes the index by object of the live entries; false, with nothing changed, without the
    // memory for it.
    bool IndexObjects() noexcept;
    // Whether keys may be made by TAsciiKey instead of MakeKey: MakeKey is this class's own. Finding
    // that out calls MakeKey(Name) once: its result then goes to Key, and Made to true.
    [[nodiscard]] bool OwnKeyRule(const std::string& Name, std::string& Key, bool& Made) const;
    // Where a new entry's key comes from: *Key (moved; Key is not used otherwise and may be null),
    // or Source, which is the name (lowered under the ASCII rule) or the key (copied).
    enum class TKeySource : std::uint8_t { Moved, LoweredName, Copied };
    // Inserts the new object under its key; false when refused. KnownAbsent: nothing has changed
    // since the key was looked up and not found. FromLoader: the object is one the loader just
    // made, which no entry can hold.
    bool AddEntry(TObject* Object, std::string* Key, const std::string* Source, TKeySource How, std::uint64_t KeyHash,
                  bool KnownAbsent, bool FromLoader);
    // An acquisition that found Entry.
    TObject* Hit(TCacheListObject& Entry, TStream* Stream, std::int32_t Size) noexcept;
    // An acquisition that found nothing: the loader, then the insertion (AddEntry's key arguments).
    TObject* Miss(TStream* Stream, std::int32_t Size, const std::string& Name, std::string* Key,
                  const std::string* Source, TKeySource How, std::uint64_t KeyHash);
    // The same for a key made ahead: with arguments few enough for registers, the acquisition
    // jumps to it instead of building a call frame. Both are MissWith, inlined.
    TObject* MissByKey(TStream* Stream, std::int32_t Size, const TCacheKey& Key);
    // Acquire by a key made under this cache's rule, once the index may hold it: the search from
    // its first step (Probe), then the hit or the miss. Out of line, so that an acquisition that
    // the index rules out at once (most misses) saves no registers and jumps straight to MissByKey.
    [[gnu::noinline]] TObject* AcquireIndexed(TStream* Stream, std::int32_t Size, const TCacheKey& Key,
                                              TEntryIndex<TCacheListObject>::TProbe Probe);
    TObject* MissWith(TStream* Stream, std::int32_t Size, const std::string& Name, std::string* Key,
                      const std::string* Source, TKeySource How, std::uint64_t KeyHash);
    // Before an entry's Life stops following from its state: keeps the Life it had at the last sort.
    void KeepSortLife(TCacheListObject& Entry) const noexcept;
    // The release of the last acquisition: RefCount 1 to 0.
    void BecomeIdle(TCacheListObject& Entry) noexcept;
    void Revive(TCacheListObject& Entry) noexcept;
    // A release that found its entry; one of another object than the last acquisition's, which
    // searches for it.
    void ReleaseEntry(TCacheListObject& Entry);
    [[gnu::noinline]] void ReleaseSearched(TObject* Object);
    void Mark(TCacheListObject& Entry) noexcept;
    // Front: Entry is FIdle's Head.
    template <bool Front>
    void Remove(TCacheListObject& Entry, TRemoval Why) noexcept;
    // Out of the index by object: out of line, as a cache that keeps one is no replay's.
    [[gnu::noinline]] void UnindexObject(const TCacheListObject& Entry) noexcept;
    // The expiry of the entries that the count cap marked, in list order.
    void RemoveMarked() noexcept;
    // The steps of a compaction after its ageing: the expiry of marked and aged-out entries; past
    // the early return, the sort, the eviction over the limit and the count cap's marking of the
    // Excess idle entries past the threshold.
    void ExpireDue() noexcept;
    void SortAndTrim() noexcept;
    [[gnu::noinline]] void SortAndTrimOutOfLine() noexcept;
    void EvictOverLimit() noexcept;
    void MarkSurplus(std::size_t Excess) noexcept;
    // Compact(false), as an insertion and a release run it, and its part from the expiry on, for
    // when that finds entries due.
    void CompactAfterChange();
    [[gnu::noinline]] void ExpireThenTrim() noexcept;
    [[nodiscard]] std::int32_t CurrentLife(const TCacheListObject& Entry) const noexcept;
    // The entries in list order, built when stale.
    [[nodiscard]] const std::vector<TCacheListObject*>& List() const;

    TCacheSettings FSettings;
    TCacheStats FStats;
    // This cache among all made in the process, from 1: what a TCacheKey made under a derived
    // class's rule remembers of its maker.
    std::uint64_t FSerial;

    // Which MakeKey a derived class gives the cache, found out on first use: TCache::MakeKey notes
    // a call while FKeyProbe is set. With its own rule the cache lowers pure-ASCII names itself,
    // as AnsiLowerCase does, without building a string for the key.
    enum class TKeyRule : std::uint8_t { Unknown, Own, Other };
    mutable TKeyRule FKeyRule = TKeyRule::Unknown;
    // The FRule of the keys that this cache acquires by their key: 0 once its own rule is known to
    // be in force, its FSerial otherwise. Kept beside FKeyRule so that an acquisition compares once.
    mutable std::uint64_t FKeysRule;
    mutable const std::string* FKeyProbe = nullptr;  // the name of the first call, while it runs
    mutable bool FKeyProbeReached = false;           // TCache::MakeKey got that very name
    mutable bool FKeyProbeElsewhere = false;         // or another string

    TEntryIndex<TCacheListObject> FByKey;
    // Made only when first needed: by a release of another object than the last acquisition's
    // (most releases give that one back, and then its entry is at hand) or by AddObject. A cache
    // that never needs it, like a replay's, keeps none and spares its upkeep at every insertion
    // and removal.
    TEntryIndex<TCacheListObject> FByObject;
    bool FObjectsIndexed = false;
    // The entries, owned, in no particular order, each knowing its place (FSlot): the FLive live
    // ones and up to SpareEntries removed ones, without their objects (which tells them apart),
    // kept for the next insertions, so that a cache that turns its entries over (every miss past
    // the count cap or the limit) allocates no entry. The spare ones are listed through their
    // FNext from FSpare.
    static constexpr std::size_t SpareEntries = 32;
    // The most key bytes a spare entry keeps room for: those of any usual path, not of every name.
    static constexpr std::size_t SpareKeyBytes = 256;
    std::vector<std::unique_ptr<TCacheListObject>> FEntries;
    std::size_t FLive = 0;
    TCacheListObject* FSpare = nullptr;
    // Always FEntries.size() - FLive; kept as a count so that a removal, on every eviction, tests
    // one field against SpareEntries.
    std::size_t FSpareCount = 0;
    // The idle entries: first the FMarkedCount that the count cap marked, then the others, lowest
    // Life (the earliest to expire) first. The cap marks from the front, after the compaction's
    // expiry has removed the entries it marked before, so the marked ones always lead.
    TChain FIdle;
    std::size_t FMarkedCount = 0;
    std::int64_t FIdleBytes = 0;                // the exact total Size of the idle entries, marked ones included
    TCacheListObject* FLastAcquired = nullptr;  // the entry of the last hit or insertion, while it exists

    std::int64_t FCompactions = 0;    // compactions of a non-empty list: the clock of ageing
    std::uint64_t FAdded = 0;         // entries added so far: the next entry's FSeq
    std::uint64_t FSorts = 0;         // sorts so far; an entry's FSortedIn names one of them
    std::int64_t FSortedAt = 0;       // FCompactions at the last sort
    std::uint64_t FSortedBefore = 0;  // entries whose FSeq is below this were there at the last sort

    // The list order as last built, and the change it reflects. Every operation that moves
    // entries or ages them runs a compaction of a non-empty list (an insertion and a removal
    // included), which FCompactions counts, but for FreeAll, which FResets counts: their sum
    // changes with each such operation (a removal also marks the list stale itself, for an object's
    // destructor that reads it within a compaction).
    std::uint64_t FResets = 0;
    [[nodiscard]] std::uint64_t ChangeStamp() const noexcept {
        return static_cast<std::uint64_t>(FCompactions) + FResets;
    }
    mutable std::uint64_t FListBuiltAt = ~std::uint64_t{0};
    mutable std::vector<TCacheListObject*> FList;
    struct TListKey {
        std::int64_t Rank;  // entries at the last sort: minus their Life then; later ones: the largest value
        std::uint64_t Seq;
        TCacheListObject* Entry;
    };
    mutable std::vector<TListKey> FListKeys;  // scratch of the building, kept to spare allocations
};

}  // namespace bcd
