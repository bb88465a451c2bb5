#include "cache/uCache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/PlatformCast.h"
#include "platform/Strings.h"

namespace bcd {
namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

// The small steps of a request, which run millions of times a second in a replay: inlined into
// their callers, whatever the compiler's estimate of their size, since a call costs about what
// they do.
#define BCD_CACHE_STEP [[gnu::always_inline]] inline

// Counters saturate instead of overflowing; two thousand million acquisitions are out of reach in
// practice, but a wrapped RefCount would make an entry in use look idle.
void Increment(std::int32_t& Counter) noexcept {
    if (Counter < Int32Max) {
        ++Counter;
    }
}

// Grows a vector geometrically ahead of one more element, so that the push_back that follows
// cannot throw; reserve(size() + 1) would grow it by one element at a time.
template <class T>
void ReserveOneMore(std::vector<T>& Vector) {
    if (Vector.size() == Vector.capacity()) {
        Vector.reserve(std::max<std::size_t>(16, Vector.capacity() * 2));
    }
}

void CheckAtLeastOne(const char* What, std::int32_t Value) {
    if (Value < 1) {
        throw std::invalid_argument(std::string("cache ") + What + " must be at least 1, got " + std::to_string(Value));
    }
}

// Source into Key, which keeps its memory where it has room. A reused entry's old key mostly has
// the length of the new one (the names of one program are alike): then eight bytes at a time, the
// last word overlapping the one before, where assign would call memcpy.
BCD_CACHE_STEP void CopyKeyInto(std::string& Key, const std::string& Source) {
    const std::size_t N = Source.size();
    if (N != Key.size() || N < 8) {
        Key.assign(Source);
        return;
    }
    char* const P = Key.data();
    const char* const Q = Source.data();
    const auto Copy = [P, Q](std::size_t At) { std::memcpy(P + At, Q + At, 8); };
    Copy(0);
    for (std::size_t I = 8; I + 8 < N; I += 8) {
        Copy(I);
    }
    Copy(N - 8);
}

// Name under the ASCII rule into Key, which keeps its memory where it has room. Name is pure
// ASCII: eight bytes at a time, as TAsciiKey lowers them, the last word overlapping the one before.
void LowerAsciiInto(std::string& Key, const std::string& Name) {
    CopyKeyInto(Key, Name);
    char* P = Key.data();
    const std::size_t N = Key.size();
    const auto Lower = [P](std::size_t At) {
        std::uint64_t W = 0;
        std::memcpy(&W, P + At, sizeof W);
        W = LowerAsciiWord(W);
        std::memcpy(P + At, &W, sizeof W);
    };
    if (N >= 8) {
        for (std::size_t I = 0; I + 8 <= N; I += 8) {
            Lower(I);
        }
        if (N % 8 != 0) {
            Lower(N - 8);
        }
        return;
    }
    for (std::size_t I = 0; I < N; ++I) {
        if (P[I] >= 'A' && P[I] <= 'Z') {
            P[I] = static_cast<char>(P[I] - 'A' + 'a');
        }
    }
}

}  // namespace

// The view ------------------------------------------------------------------------------------

std::size_t TCacheItems::size() const noexcept { return FOwner.FLive; }

const TCacheListObject& TCacheItems::operator[](std::size_t Index) const { return *FOwner.List()[Index]; }

const TCacheListObject& TCacheItems::at(std::size_t Index) const { return *FOwner.List().at(Index); }

TCacheItems::const_iterator TCacheItems::begin() const { return const_iterator(FOwner.List().data()); }

TCacheItems::const_iterator TCacheItems::end() const {
    const auto& List = FOwner.List();
    return const_iterator(List.data() + List.size());
}

// The chains ----------------------------------------------------------------------------------

BCD_CACHE_STEP void TCache::TChain::PushBack(TCacheListObject& Entry) noexcept {
    Entry.FNext = nullptr;
    Entry.FPrev = Tail;
    if (Tail != nullptr) {
        Tail->FNext = &Entry;
    } else {
        Head = &Entry;
    }
    Tail = &Entry;
}

BCD_CACHE_STEP void TCache::TChain::PopFront() noexcept {
    TCacheListObject& Entry = *Head;
    Head = Entry.FNext;
    (Head != nullptr ? Head->FPrev : Tail) = nullptr;
    Entry.FNext = nullptr;  // its FPrev, as the front's, is null already
}

BCD_CACHE_STEP void TCache::TChain::Unlink(TCacheListObject& Entry) noexcept {
    (Entry.FPrev != nullptr ? Entry.FPrev->FNext : Head) = Entry.FNext;
    (Entry.FNext != nullptr ? Entry.FNext->FPrev : Tail) = Entry.FPrev;
    Entry.FPrev = nullptr;
    Entry.FNext = nullptr;
}

// The cache ------------------------------------------------------------------------------------

TCacheSettings TCache::Checked(const TCacheSettings& Settings) {
    CheckAtLeastOne("life", Settings.Life);
    CheckAtLeastOne("threshold", Settings.Threshold);
    CheckAtLeastOne("eviction rounds", Settings.EvictionRounds);
    return Settings;
}

namespace {
std::atomic<std::uint64_t> CachesMade{0};
}  // namespace

// Everything an acquisition by key reads sits in the key's one cache line.
static_assert(sizeof(TCacheKey) == 64, "a key no longer fits one cache line");

TCacheKey::TCacheKey(std::string Name, std::string Key, std::uint64_t Hash, std::uint64_t Rule, bool KeyIsName)
    : FHash(Hash), FRule(Rule), FName(std::move(Name)) {
    if (!KeyIsName && Key != FName) {
        FKey = std::make_unique<std::string>(std::move(Key));
    }
}

TCache::TCache(const TCacheSettings& Settings)
    : FSettings(Checked(Settings)),
      FSerial(CachesMade.fetch_add(1, std::memory_order_relaxed) + 1),
      FKeysRule(FSerial) {
    FreeAll();
}

TCache::~TCache() { FreeAll(); }

std::string TCache::MakeKey(const std::string& Name) const {
    if (FKeyProbe != nullptr) {
        (&Name == FKeyProbe ? FKeyProbeReached : FKeyProbeElsewhere) = true;
    }
    return AnsiLowerCase(Name);
}

bool TCache::OwnKeyRule(const std::string& Name, std::string& Key, bool& Made) const {
    if (FKeyRule == TKeyRule::Unknown) {
        FKeyProbe = &Name;
        FKeyProbeReached = false;
        FKeyProbeElsewhere = false;
        try {
            Key = MakeKey(Name);
        } catch (...) {
            FKeyProbe = nullptr;
            throw;
        }
        FKeyProbe = nullptr;
        Made = true;
        // Reached with the name itself and nothing else, and with the rule's result: the override,
        // if any, hands the name to TCache::MakeKey and its result back. One that hands it a
        // string of its own making (a part of the name, say) has a rule of its own.
        FKeyRule =
            FKeyProbeReached && !FKeyProbeElsewhere && Key == AnsiLowerCase(Name) ? TKeyRule::Own : TKeyRule::Other;
        FKeysRule = FKeyRule == TKeyRule::Own ? 0 : FSerial;
    }
    return FKeyRule == TKeyRule::Own;
}

std::int32_t TCache::CalcHash(std::string_view Key) noexcept {
    std::uint32_t Sum = 0;  // unsigned, so that the sum wraps modulo 2^32 by definition
    for (std::size_t I = 0; I < Key.size(); ++I) {
        const auto Weight = PlatformCast<std::uint32_t>((I + 1) % 256U);  // the 1-based position mod 256
        Sum += std::uint32_t{static_cast<unsigned char>(Key[I])} * Weight;
    }
    return static_cast<std::int32_t>(Sum);  // modular conversion, well defined since C++20
}

BCD_CACHE_STEP TCacheListObject* TCache::FindKey(const std::string& Key, std::uint64_t KeyHash) const noexcept {
    return FByKey.Find(KeyHash, [&Key](const TCacheListObject& Entry) { return SameKey(Entry.Key, Key); });
}

TCacheListObject* TCache::FindKey(const TAsciiKey& Key) const noexcept {
    return FByKey.Find(Key.Hash, [&Key](const TCacheListObject& Entry) { return Key.Matches(Entry.Key); });
}

TCacheListObject* TCache::FindObject(const TObject* Object) noexcept {
    if (!FObjectsIndexed && !IndexObjects()) {
        // Without the memory for the index, a search of the live entries finds it all the same.
        for (const auto& Entry : FEntries) {
            if (Entry->Data != nullptr && Entry->Data.get() == Object) {
                return Entry.get();
            }
        }
        return nullptr;
    }
    return FByObject.Find(AddressIndexHash(Object),
                          [Object](const TCacheListObject& Entry) { return Entry.Data.get() == Object; });
}

bool TCache::IndexObjects() noexcept {
    try {
        FByObject.Reserve(
            FLive, [](const TCacheListObject& Held) { return AddressIndexHash(Held.Data.get()); },
            [](TCacheListObject& Held, TEntryIndex<TCacheListObject>::TPosition At) { Held.FObjectAt = At; });
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    for (const auto& Held : FEntries) {
        if (Held->Data != nullptr) {  // not a spare entry
            Held->FObjectAt = FByObject.Insert(AddressIndexHash(Held->Data.get()), Held.get());
        }
    }
    FObjectsIndexed = true;
    return true;
}

int TCache::IndexOf(const std::string& Name) const {
    const std::string Key = MakeKey(Name);
    const TCacheListObject* Entry = FindKey(Key, KeyIndexHash(Key));
    if (Entry == nullptr) {
        return -1;
    }
    (void)List();
    return Entry->FListIndex;
}

// The Life an entry has now: fixed while it is in use or marked, otherwise derived from the count
// of compactions.
std::int32_t TCache::CurrentLife(const TCacheListObject& Entry) const noexcept {
    if (Entry.InUse()) {
        return Entry.Life;
    }
    if (Entry.FMarked) {
        return 0;
    }
    return static_cast<std::int32_t>(Entry.FExpiresAt - FCompactions);
}

BCD_CACHE_STEP void TCache::KeepSortLife(TCacheListObject& Entry) const noexcept {
    // Only entries that the last sort placed need it, and only the first change since that sort
    // finds the state the sort saw.
    if (Entry.FSeq >= FSortedBefore || Entry.FSortedIn == FSorts) {
        return;
    }
    Entry.FSortedIn = FSorts;
    if (Entry.InUse()) {
        Entry.FSortLife = Entry.Life;
    } else if (Entry.FMarked) {
        Entry.FSortLife = 0;
    } else {
        Entry.FSortLife = static_cast<std::int32_t>(Entry.FExpiresAt - FSortedAt);
    }
}

BCD_CACHE_STEP void TCache::BecomeIdle(TCacheListObject& Entry) noexcept {
    KeepSortLife(Entry);
    Entry.RefCount = 0;
    // Every entry becomes idle with the same Life and the count only grows, so appending keeps
    // FIdle in order of expiry.
    Entry.FExpiresAt = FCompactions + FSettings.Life;
    FIdle.PushBack(Entry);
    FIdleBytes += Entry.Size;
}

BCD_CACHE_STEP void TCache::Revive(TCacheListObject& Entry) noexcept {
    KeepSortLife(Entry);
    FIdle.Unlink(Entry);
    if (Entry.FMarked) {
        Entry.FMarked = false;
        --FMarkedCount;
    }
    FIdleBytes -= Entry.Size;
}

BCD_CACHE_STEP void TCache::Mark(TCacheListObject& Entry) noexcept {
    KeepSortLife(Entry);
    Entry.FMarked = true;
    ++FMarkedCount;
    // The next compaction removes it unless a hit comes first: what the removal reads (the object,
    // which its destructor reads, and the two index slots) is fetched meanwhile, and so is the
    // entry after it, which that compaction finds at the front. (A prefetch never faults, not
    // even of a null pointer.)
    __builtin_prefetch(Entry.FNext);
    __builtin_prefetch(Entry.Data.get());
    FByKey.Prefetch(Entry.FKeyAt);
    if (FObjectsIndexed) {
        FByObject.Prefetch(Entry.FObjectAt);
    }
    Entry.Life = 0;
    ++FStats.Capped;
}

template <bool Front>
BCD_CACHE_STEP void TCache::Remove(TCacheListObject& Entry, TRemoval Why) noexcept {
    switch (Why) {
    case TRemoval::Expired:
        ++FStats.Expired;
        break;
    case TRemoval::CapExpired:
        ++FStats.CapExpired;
        break;
    case TRemoval::Evicted:
        ++FStats.Evicted;
        FStats.EvictedBytes += Entry.Size;
        break;
    }
    __builtin_prefetch(Entry.FNext);  // the next front of the idle list, which the caller reads next
    if constexpr (Front) {
        FIdle.PopFront();
    } else {
        FIdle.Unlink(Entry);
    }
    if (Entry.FMarked) {
        --FMarkedCount;
    }
    FIdleBytes -= Entry.Size;
    if (FLastAcquired == &Entry) {
        FLastAcquired = nullptr;
    }
    FByKey.Erase(Entry.FKeyHash, Entry.FKeyAt);
    if (FObjectsIndexed) {
        UnindexObject(Entry);
    }
    // Its object goes last, once the cache no longer refers to the entry: its destructor finds the
    // cache without it. A destructor that reads the list builds it in the midst of a compaction,
    // whose count then stays the same through the removals after this one: the list as built then
    // must not outlast them.
    FListBuiltAt = ~std::uint64_t{0};
    const std::unique_ptr<TObject> Doomed = std::move(Entry.Data);
    --FLive;
    if (FSpareCount < SpareEntries) [[likely]] {
        // Kept for a later insertion where it is, which spares moving it or another entry.
        // A key buffer that a long name needed would go on into every entry made from this one.
        if (Entry.Key.capacity() > SpareKeyBytes) [[unlikely]] {
            std::string().swap(Entry.Key);  // an assignment could keep the buffer
        }
        Entry.FNext = FSpare;
        FSpare = &Entry;
        ++FSpareCount;
    } else {
        // Freed, the last of the entries taking its place.
        const std::uint32_t Slot = Entry.FSlot;
        FEntries.back()->FSlot = Slot;
        std::swap(FEntries[Slot], FEntries.back());
        FEntries.pop_back();
    }
}

void TCache::UnindexObject(const TCacheListObject& Entry) noexcept {
    FByObject.Erase(AddressIndexHash(Entry.Data.get()), Entry.FObjectAt);
}

void TCache::RemoveMarked() noexcept {
    TCacheListObject* Marked = FIdle.Head;
    for (std::size_t I = 1; I < FMarkedCount; ++I) {
        Marked = Marked->FNext;
    }
    while (FMarkedCount > 0) {
        TCacheListObject* const Before = Marked->FPrev;
        Remove<false>(*Marked, TRemoval::CapExpired);
        Marked = Before;
    }
}

TObject* TCache::Acquire(TStream* Stream, std::int32_t Size, const std::string& Name) {
    // The key of a short ASCII name under the cache's own rule needs no string, and a hit then
    // never builds one; any other name goes through MakeKey.
    const TAsciiKey Ascii(Name);
    std::string Key;
    bool Made = false;
    if (Ascii.Valid && OwnKeyRule(Name, Key, Made)) {
        if (TCacheListObject* Entry = FindKey(Ascii)) {
            return Hit(*Entry, Stream, Size);
        }
        return Miss(Stream, Size, Name, nullptr, &Name, TKeySource::LoweredName, Ascii.Hash);
    }
    if (!Made) {
        Key = MakeKey(Name);
    }
    const std::uint64_t KeyHash = KeyIndexHash(Key);
    if (TCacheListObject* Entry = FindKey(Key, KeyHash)) {
        return Hit(*Entry, Stream, Size);
    }
    return Miss(Stream, Size, Name, &Key, nullptr, TKeySource::Moved, KeyHash);
}

TObject* TCache::Acquire(TStream* Stream, std::int32_t Size, const TCacheKey& Key) {
    // A key made under another rule than this cache's goes the long way, by its name.
    if (Key.FRule != FKeysRule) {
        return Acquire(Stream, Size, Key.FName);
    }
    const TEntryIndex<TCacheListObject>::TProbe Probe = FByKey.Probe(Key.FHash);
    if (TEntryIndex<TCacheListObject>::MayHold(Probe)) {
        return AcquireIndexed(Stream, Size, Key, Probe);
    }
    return MissByKey(Stream, Size, Key);
}

TObject* TCache::AcquireIndexed(TStream* Stream, std::int32_t Size, const TCacheKey& Key,
                                TEntryIndex<TCacheListObject>::TProbe Probe) {
    const std::string& K = Key.Key();
    if (TCacheListObject* Entry =
            FByKey.Find(Probe, Key.FHash, [&K](const TCacheListObject& Held) { return SameKey(Held.Key, K); })) {
        return Hit(*Entry, Stream, Size);
    }
    return MissByKey(Stream, Size, Key);
}

TCacheKey TCache::MakeCacheKey(const std::string& Name) const {
    std::string Key;
    bool Made = false;
    if (OwnKeyRule(Name, Key, Made)) {
        // What this class's MakeKey gives, without the call.
        const TAsciiKey Ascii(Name);
        if (Ascii.Valid) {
            // A name without capitals is its own key: no second string to make and compare.
            if (std::none_of(Name.begin(), Name.end(), [](char C) { return C >= 'A' && C <= 'Z'; })) {
                return {Name, std::string(), Ascii.Hash, 0, true};
            }
            LowerAsciiInto(Key, Name);
            return {Name, std::move(Key), Ascii.Hash, 0, false};
        }
        if (!Made) {
            Key = AnsiLowerCase(Name);
        }
        const std::uint64_t Hash = KeyIndexHash(Key);
        return {Name, std::move(Key), Hash, 0, false};
    }
    if (!Made) {
        Key = MakeKey(Name);
    }
    const std::uint64_t Hash = KeyIndexHash(Key);
    return {Name, std::move(Key), Hash, FSerial, false};
}

BCD_CACHE_STEP TObject* TCache::Hit(TCacheListObject& Entry, TStream* Stream, std::int32_t Size) noexcept {
    if (!Entry.InUse()) {
        Revive(Entry);
    }
    Increment(Entry.RefCount);
    Increment(Entry.Hits);
    Entry.Life = FSettings.Life;
    ++FStats.Hits;
    FLastAcquired = &Entry;
    if (Stream != nullptr) {
        Stream->Seek(Size, TSeekOrigin::soCurrent);
    }
    return Entry.Data.get();
}

BCD_CACHE_STEP TObject* TCache::MissWith(TStream* Stream, std::int32_t Size, const std::string& Name, std::string* Key,
                                         const std::string* Source, TKeySource How, std::uint64_t KeyHash) {
    ++FStats.Misses;
    const std::uint64_t ChangesBefore = ChangeStamp();
    std::unique_ptr<TObject> Obj;
    try {
        Obj = LoadObject(Stream, Size, Name);
    } catch (...) {
        ++FStats.FailedLoads;
        throw;
    }
    if (Obj == nullptr) {
        ++FStats.NilLoads;
        return nullptr;
    }
    // Should AddEntry throw, Obj still owns the object and frees it. Once it returns, the object
    // belongs to the new entry or, when it was refused, to the caller, who hands it to Release.
    AddEntry(Obj.get(), Key, Source, How, KeyHash, ChangeStamp() == ChangesBefore, true);
    return Obj.release();
}

TObject* TCache::Miss(TStream* Stream, std::int32_t Size, const std::string& Name, std::string* Key,
                      const std::string* Source, TKeySource How, std::uint64_t KeyHash) {
    return MissWith(Stream, Size, Name, Key, Source, How, KeyHash);
}

TObject* TCache::MissByKey(TStream* Stream, std::int32_t Size, const TCacheKey& Key) {
    return MissWith(Stream, Size, Key.FName, nullptr, &Key.Key(), TKeySource::Copied, Key.FHash);
}

void TCache::Release(TObject* Object) {
    if (Object == nullptr) {
        return;
    }
    // Most releases give back what the last acquisition returned: then its entry is at hand, and
    // the search for it stays out of line.
    TCacheListObject* const Last = FLastAcquired;
    if (Last == nullptr || Last->Data.get() != Object) [[unlikely]] {
        ReleaseSearched(Object);
        return;
    }
    ReleaseEntry(*Last);
}

void TCache::ReleaseSearched(TObject* Object) {
    TCacheListObject* const Entry = FindObject(Object);
    if (Entry == nullptr) {
        ++FStats.ForeignReleases;
        delete Object;  // never cached: Release disposes of it
        return;
    }
    ReleaseEntry(*Entry);
}

BCD_CACHE_STEP void TCache::ReleaseEntry(TCacheListObject& Entry) {
    ++FStats.Releases;
    if (Entry.RefCount == 1) {
        BecomeIdle(Entry);
    } else if (Entry.RefCount > 1) {
        --Entry.RefCount;
    }
    CompactAfterChange();
}

bool TCache::AddObject(TObject* Object, const std::string& Name) {
    if (Object == nullptr) {
        return false;
    }
    std::string Key = MakeKey(Name);
    const std::uint64_t KeyHash = KeyIndexHash(Key);
    return AddEntry(Object, &Key, nullptr, TKeySource::Moved, KeyHash, false, false);
}

BCD_CACHE_STEP bool TCache::AddEntry(TObject* Object, std::string* Key, const std::string* Source, TKeySource How,
                                     std::uint64_t KeyHash, bool KnownAbsent, bool FromLoader) {
    if (!KnownAbsent) {
        const bool Present = How == TKeySource::LoweredName
                                 ? FindKey(TAsciiKey(*Source)) != nullptr
                                 : FindKey(How == TKeySource::Copied ? *Source : *Key, KeyHash) != nullptr;
        if (Present) {
            return false;
        }
    }
    // The loader hands a new object over by unique_ptr: none that an entry owns can come from
    // it without the loader having broken that ownership already. A caller's raw pointer can.
    if (!FromLoader && FindObject(Object) != nullptr) {
        return false;  // a second entry would free the object a second time
    }

    // Everything that can throw comes first, before anything refers to the new entry. A spare entry
    // made here and then not used stays a spare one.
    const std::int32_t Size = GetObjectSize(*Object);
    if (FSpare == nullptr) {
        ReserveOneMore(FEntries);
        auto Made = std::make_unique<TCacheListObject>();
        Made->FSlot = PlatformCast<std::uint32_t>(FEntries.size());
        FSpare = Made.get();
        FSpareCount = 1;
        FEntries.push_back(std::move(Made));
    }
    FByKey.Reserve(
        FLive + 1, [](const TCacheListObject& Held) { return Held.FKeyHash; },
        [](TCacheListObject& Held, TEntryIndex<TCacheListObject>::TPosition At) { Held.FKeyAt = At; });
    if (FObjectsIndexed) {
        FByObject.Reserve(
            FLive + 1, [](const TCacheListObject& Held) { return AddressIndexHash(Held.Data.get()); },
            [](TCacheListObject& Held, TEntryIndex<TCacheListObject>::TPosition At) { Held.FObjectAt = At; });
    }
    // A spare entry came out of the idle list unlinked (FPrev null, FNext its link among the
    // spares), and what else it kept is never read before it is set again: FExpiresAt and
    // FSortLife only while idle or once a sort has counted it (FSortedIn, which holds an earlier
    // sort than any that could), FListIndex only after the list is built. Only the mark would
    // outlive it. It stays a spare one until nothing more can throw.
    TCacheListObject* const Entry = FSpare;
    Entry->FMarked = false;
    Entry->FHashed = false;  // Hash is filled in when the list is read: only a reader needs it

    // Making the key may allocate: before anything refers to the entry.
    switch (How) {
    case TKeySource::Moved:
        Entry->Key = std::move(*Key);
        break;
    case TKeySource::LoweredName:
        LowerAsciiInto(Entry->Key, *Source);
        break;
    case TKeySource::Copied:
        CopyKeyInto(Entry->Key, *Source);
        break;
    }
    Entry->Size = Size;
    Entry->FKeyHash = KeyHash;
    Entry->RefCount = 1;
    Entry->Hits = 1;
    Entry->Life = FSettings.Life;
    Entry->FSeq = FAdded++;
    // Only now, with nothing left that can throw, does the entry take the object over.
    FSpare = Entry->FNext;
    --FSpareCount;
    Entry->FNext = nullptr;
    Entry->Data.reset(Object);
    Entry->FKeyAt = FByKey.Insert(KeyHash, Entry);
    if (FObjectsIndexed) {
        Entry->FObjectAt = FByObject.Insert(AddressIndexHash(Object), Entry);
    }
    ++FStats.Added;
    FStats.AddedBytes += Entry->Size;
    FLastAcquired = Entry;
    ++FLive;

    CompactAfterChange();
    return true;
}

std::int32_t TCache::GetUsedSize() const noexcept {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(FIdleBytes, std::numeric_limits<std::int32_t>::min(), Int32Max));
}

void TCache::SetMaxSize(std::int32_t Value) {
    FMaxSize = Value;
    Compact(false);
}

void TCache::Clear() {
    const std::int32_t Saved = FMaxSize;
    SetMaxSize(0);
    SetMaxSize(Saved);
}

void TCache::FreeAll() noexcept {
    // The entries go in list order; without the memory to work that out, in any order.
    std::vector<TCacheListObject*> Order;
    try {
        Order = List();
    } catch (const std::bad_alloc&) {
        Order.clear();
    }
    // The cache lets go of everything first, so that the objects' destructors find it empty.
    std::vector<std::unique_ptr<TCacheListObject>> Doomed = std::move(FEntries);
    FEntries.clear();
    FLive = 0;
    FSpare = nullptr;
    FSpareCount = 0;
    FByKey.Clear();
    FByObject.Clear();
    FObjectsIndexed = false;
    FIdle = {};
    FMarkedCount = 0;
    FIdleBytes = 0;
    FLastAcquired = nullptr;
    FList.clear();
    FListKeys.clear();
    ++FResets;
    for (TCacheListObject* Entry : Order) {
        Doomed[Entry->FSlot].reset();
    }
    Doomed.clear();
}

void TCache::Compact(bool Force) {
    if (FLive == 0) {
        return;
    }
    // Ageing: one more compaction takes every idle entry's Life down by one.
    ++FCompactions;
    ExpireDue();
    if (!Force && FLive < static_cast<std::size_t>(FSettings.Threshold) && FIdleBytes <= FMaxSize) {
        return;
    }
    SortAndTrim();
}

// Compact(false) after an insertion or a release, millions of times a second in a replay: the
// ageing and the tests of whether anything is due are inlined, the work they find out of line,
// and reached by a jump from the end of a release, which then keeps nothing for after a call.
// Both callers have just inserted or released an entry, so the list is not empty.
BCD_CACHE_STEP void TCache::CompactAfterChange() {
    ++FCompactions;
    if (FMarkedCount != 0 || (FIdle.Head != nullptr && FIdle.Head->FExpiresAt <= FCompactions)) {
        ExpireThenTrim();
        return;
    }
    if (FLive < static_cast<std::size_t>(FSettings.Threshold) && FIdleBytes <= FMaxSize) {
        return;
    }
    SortAndTrimOutOfLine();
}

void TCache::SortAndTrimOutOfLine() noexcept { SortAndTrim(); }

void TCache::ExpireThenTrim() noexcept {
    ExpireDue();
    if (FLive < static_cast<std::size_t>(FSettings.Threshold) && FIdleBytes <= FMaxSize) {
        return;
    }
    SortAndTrim();
}

BCD_CACHE_STEP void TCache::ExpireDue() noexcept {
    // Expiry: the entries marked by the count cap at the last compaction, then those that this
    // compaction aged to 0 (at most one, since no two entries become idle in one compaction). The
    // marked ones go in list order, which is the reverse of the order they were marked in (the
    // cap marks from the end of the list): the last marked first.
    if (FMarkedCount == 1) {
        Remove<true>(*FIdle.Head, TRemoval::CapExpired);  // the usual case: one miss past the cap marks one
    } else if (FMarkedCount > 1) {
        RemoveMarked();
    }
    while (FIdle.Head != nullptr && FIdle.Head->FExpiresAt <= FCompactions) {
        Remove<true>(*FIdle.Head, TRemoval::Expired);
    }
}

BCD_CACHE_STEP void TCache::SortAndTrim() noexcept {
    // The sort by Life: recorded; the list order follows from it when read.
    ++FSorts;
    FSortedAt = FCompactions;
    FSortedBefore = FAdded;
    if (FIdleBytes > FMaxSize) {
        EvictOverLimit();
    }
    // Count cap: mark the surplus idle entries nearest the end of the list, lowest Life first; the
    // next compaction's expiry removes them unless a hit revives them first.
    const auto Threshold = static_cast<std::size_t>(FSettings.Threshold);
    if (FLive > Threshold) {
        MarkSurplus(FLive - Threshold);
    }
}

BCD_CACHE_STEP void TCache::EvictOverLimit() noexcept {
    // Eviction over the limit: after the sort, the idle entries form the tail of the list, lowest
    // Life last, so each round takes the front of FIdle. Once none is left, the remaining rounds
    // would find none either.
    // (The bound and the limit in locals: a removal changes neither, but writes through pointers
    // that the compiler cannot tell from them.)
    const std::int32_t Rounds = FSettings.EvictionRounds;
    const std::int64_t Limit = FMaxSize;
    for (std::int32_t Left = Rounds; Left > 0 && FIdleBytes > Limit; --Left) {
        if (FIdle.Head == nullptr) {
            break;
        }
        Remove<true>(*FIdle.Head, TRemoval::Evicted);
    }
}

BCD_CACHE_STEP void TCache::MarkSurplus(std::size_t Excess) noexcept {
    // The expiry before left no entry marked, so the marked ones start at the front.
    TCacheListObject* Next = FIdle.Head;
    for (; Excess > 0 && Next != nullptr; --Excess) {
        Mark(*Next);
        Next = Next->FNext;
    }
}

const std::vector<TCacheListObject*>& TCache::List() const {
    if (FListBuiltAt == ChangeStamp()) {
        return FList;
    }
    // The entries that the last sort placed come first, by the Life they had then, highest first
    // (equal Lives by order of addition, one of the orders the sort may leave); then the entries
    // added since, in order of addition.
    FListKeys.clear();
    FListKeys.reserve(FLive);
    FList.reserve(FLive);
    for (const auto& Held : FEntries) {
        if (Held->Data == nullptr) {
            continue;  // a spare entry
        }
        TCacheListObject& Entry = *Held;
        std::int64_t Rank = std::numeric_limits<std::int64_t>::max();
        if (Entry.FSeq < FSortedBefore) {
            if (Entry.FSortedIn == FSorts) {
                Rank = -std::int64_t{Entry.FSortLife};
            } else if (Entry.InUse()) {
                Rank = -std::int64_t{Entry.Life};
            } else {
                // Unchanged since before the last sort, so idle then as now, and not yet marked
                // (the count cap marks after the sort, and keeps the Life it found).
                Rank = -(Entry.FExpiresAt - FSortedAt);
            }
        }
        FListKeys.push_back({Rank, Entry.FSeq, &Entry});
    }
    std::sort(FListKeys.begin(), FListKeys.end(),
              [](const TListKey& A, const TListKey& B) { return A.Rank != B.Rank ? A.Rank < B.Rank : A.Seq < B.Seq; });
    FList.clear();
    for (const TListKey& Key : FListKeys) {
        if (!Key.Entry->FHashed) {
            Key.Entry->Hash = CalcHash(Key.Entry->Key);
            Key.Entry->FHashed = true;
        }
        Key.Entry->Life = CurrentLife(*Key.Entry);
        Key.Entry->FListIndex = static_cast<std::int32_t>(FList.size());
        FList.push_back(Key.Entry);
    }
    FListBuiltAt = ChangeStamp();
    return FList;
}

}  // namespace bcd
