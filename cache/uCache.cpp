#include "cache/uCache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/PlatformCast.h"
#include "platform/Strings.h"

namespace bcd {
namespace {

constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();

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

}  // namespace

// The view ------------------------------------------------------------------------------------

std::size_t TCacheItems::size() const noexcept { return FOwner.FEntries.size(); }

const TCacheListObject& TCacheItems::operator[](std::size_t Index) const { return *FOwner.List()[Index]; }

const TCacheListObject& TCacheItems::at(std::size_t Index) const { return *FOwner.List().at(Index); }

TCacheItems::const_iterator TCacheItems::begin() const { return const_iterator(FOwner.List().data()); }

TCacheItems::const_iterator TCacheItems::end() const {
    const auto& List = FOwner.List();
    return const_iterator(List.data() + List.size());
}

// The chains ----------------------------------------------------------------------------------

void TCache::TChain::PushBack(TCacheListObject& Entry) noexcept {
    Entry.FNext = nullptr;
    Entry.FPrev = Tail;
    if (Tail != nullptr) {
        Tail->FNext = &Entry;
    } else {
        Head = &Entry;
    }
    Tail = &Entry;
}

void TCache::TChain::Unlink(TCacheListObject& Entry) noexcept {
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

TCache::TCache(const TCacheSettings& Settings) : FSettings(Checked(Settings)) { FreeAll(); }

TCache::~TCache() { FreeAll(); }

std::string TCache::MakeKey(const std::string& Name) const {
    if (FKeyProbe) {
        FKeyProbeReached = true;
    }
    return AnsiLowerCase(Name);
}

bool TCache::OwnKeyRule(const std::string& Name, std::string& Key, bool& Made) const {
    if (FKeyRule == TKeyRule::Unknown) {
        FKeyProbe = true;
        FKeyProbeReached = false;
        try {
            Key = MakeKey(Name);
        } catch (...) {
            FKeyProbe = false;
            throw;
        }
        FKeyProbe = false;
        Made = true;
        // Reached, and with the rule's result: the override, if any, hands TCache::MakeKey's on.
        FKeyRule = FKeyProbeReached && Key == AnsiLowerCase(Name) ? TKeyRule::Own : TKeyRule::Other;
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

TCacheListObject* TCache::FindKey(const std::string& Key, std::uint64_t KeyHash) const noexcept {
    return FByKey.Find(KeyHash, [&Key](const TCacheListObject& Entry) { return Entry.Key == Key; });
}

TCacheListObject* TCache::FindKey(const TAsciiKey& Key) const noexcept {
    return FByKey.Find(Key.Hash, [&Key](const TCacheListObject& Entry) { return Key.Matches(Entry.Key); });
}

TCacheListObject* TCache::FindObject(const TObject* Object) const noexcept {
    return FByObject.Find(AddressIndexHash(Object),
                          [Object](const TCacheListObject& Entry) { return Entry.Data.get() == Object; });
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

void TCache::KeepSortLife(TCacheListObject& Entry) const noexcept {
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

void TCache::BecomeIdle(TCacheListObject& Entry) noexcept {
    KeepSortLife(Entry);
    Entry.RefCount = 0;
    // Every entry becomes idle with the same Life and the count only grows, so appending keeps
    // FIdle in order of expiry.
    Entry.FExpiresAt = FCompactions + FSettings.Life;
    FIdle.PushBack(Entry);
    FIdleBytes += Entry.Size;
}

void TCache::Revive(TCacheListObject& Entry) noexcept {
    KeepSortLife(Entry);
    (Entry.FMarked ? FMarked : FIdle).Unlink(Entry);
    Entry.FMarked = false;
    FIdleBytes -= Entry.Size;
}

void TCache::Mark(TCacheListObject& Entry) noexcept {
    KeepSortLife(Entry);
    FIdle.Unlink(Entry);
    FMarked.PushBack(Entry);
    Entry.FMarked = true;
    Entry.Life = 0;
    ++FStats.Capped;
}

void TCache::Remove(TCacheListObject& Entry, TRemoval Why) noexcept {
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
    (Entry.FMarked ? FMarked : FIdle).Unlink(Entry);
    FIdleBytes -= Entry.Size;
    if (FLastAcquired == &Entry) {
        FLastAcquired = nullptr;
    }
    FByKey.Erase(Entry.FKeyHash, &Entry);
    FByObject.Erase(AddressIndexHash(Entry.Data.get()), &Entry);
    // Out of the store by moving the last entry into its place; freeing the entry frees its object,
    // once the cache no longer refers to it.
    const std::uint32_t Slot = Entry.FSlot;
    std::unique_ptr<TCacheListObject> Doomed = std::move(FEntries[Slot]);
    if (Slot + 1U != FEntries.size()) {
        FEntries[Slot] = std::move(FEntries.back());
        FEntries[Slot]->FSlot = Slot;
    }
    FEntries.pop_back();
    ++FChanges;
    Doomed->Data.reset();
    // The entry itself is kept for a later insertion while there is room (reserved beforehand).
    if (FSpare.size() < FSpare.capacity()) {
        FSpare.push_back(std::move(Doomed));
    }
}

TObject* TCache::Acquire(TStream* Stream, std::int32_t Size, const std::string& Name) {
    // The key of a short ASCII name under the cache's own rule needs no string, and a hit then
    // never builds one; any other name goes through MakeKey.
    const TAsciiKey Ascii(Name);
    std::string Key;
    bool Made = false;
    const bool Fast = Ascii.Valid && OwnKeyRule(Name, Key, Made);
    std::uint64_t KeyHash = Ascii.Hash;
    TCacheListObject* Entry = nullptr;
    if (Fast) {
        Entry = FindKey(Ascii);
    } else {
        if (!Made) {
            Key = MakeKey(Name);
        }
        KeyHash = KeyIndexHash(Key);
        Entry = FindKey(Key, KeyHash);
    }
    if (Entry != nullptr) {
        if (!Entry->InUse()) {
            Revive(*Entry);
        }
        Increment(Entry->RefCount);
        Increment(Entry->Hits);
        Entry->Life = FSettings.Life;
        ++FStats.Hits;
        FLastAcquired = Entry;
        if (Stream != nullptr) {
            Stream->Seek(Size, TSeekOrigin::soCurrent);
        }
        return Entry->Data.get();
    }

    ++FStats.Misses;
    const std::uint64_t ChangesBefore = FChanges;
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
    AddEntry(Obj.get(), std::move(Key), Fast ? &Name : nullptr, KeyHash, FChanges == ChangesBefore);
    return Obj.release();
}

void TCache::Release(TObject* Object) {
    if (Object == nullptr) {
        return;
    }
    // Most releases give back what the last acquisition returned: then its entry is at hand.
    TCacheListObject* Entry =
        FLastAcquired != nullptr && FLastAcquired->Data.get() == Object ? FLastAcquired : FindObject(Object);
    if (Entry == nullptr) {
        ++FStats.ForeignReleases;
        delete Object;  // never cached: Release disposes of it
        return;
    }
    ++FStats.Releases;
    if (Entry->RefCount == 1) {
        BecomeIdle(*Entry);
    } else if (Entry->RefCount > 1) {
        --Entry->RefCount;
    }
    Compact(false);
}

bool TCache::AddObject(TObject* Object, const std::string& Name) {
    if (Object == nullptr) {
        return false;
    }
    std::string Key = MakeKey(Name);
    const std::uint64_t KeyHash = KeyIndexHash(Key);
    return AddEntry(Object, std::move(Key), nullptr, KeyHash, false);
}

namespace {

// Name under the ASCII rule into Key, which keeps its memory where it has room. Name is pure
// ASCII: eight bytes at a time, as TAsciiKey lowers them, the last word overlapping the one before.
void LowerAsciiInto(std::string& Key, const std::string& Name) {
    Key.assign(Name);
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

bool TCache::AddEntry(TObject* Object, std::string&& Key, const std::string* Name, std::uint64_t KeyHash,
                      bool KnownAbsent) {
    if (!KnownAbsent) {
        const bool Present = Name != nullptr ? FindKey(TAsciiKey(*Name)) != nullptr : FindKey(Key, KeyHash) != nullptr;
        if (Present) {
            return false;
        }
    }
    if (FindObject(Object) != nullptr) {
        return false;  // a second entry would free the object a second time
    }

    // Everything that can throw comes first, before anything refers to the new entry.
    const std::int32_t Size = GetObjectSize(*Object);
    ReserveOneMore(FEntries);
    FByKey.Reserve(FEntries.size() + 1);
    FByObject.Reserve(FEntries.size() + 1);
    if (FSpare.capacity() == 0) {
        FSpare.reserve(SpareEntries);
    }
    std::unique_ptr<TCacheListObject> Entry;
    if (FSpare.empty()) {
        Entry = std::make_unique<TCacheListObject>();
    } else {
        Entry = std::move(FSpare.back());
        FSpare.pop_back();
        Entry->FPrev = nullptr;
        Entry->FNext = nullptr;
        Entry->FExpiresAt = 0;
        Entry->FSortedIn = 0;
        Entry->FSortLife = 0;
        Entry->FListIndex = -1;
        Entry->FMarked = false;
    }

    if (Name != nullptr) {
        LowerAsciiInto(Entry->Key, *Name);  // may allocate: before anything refers to the entry
    } else {
        Entry->Key = std::move(Key);
    }
    Entry->FHashed = false;  // Hash is filled in when the list is read: only a reader needs it
    Entry->Size = Size;
    Entry->FKeyHash = KeyHash;
    Entry->RefCount = 1;
    Entry->Hits = 1;
    Entry->Life = FSettings.Life;
    Entry->FSeq = FAdded++;
    Entry->FSlot = PlatformCast<std::uint32_t>(FEntries.size());
    // Only now, with nothing left that can throw, does the entry take the object over.
    Entry->Data.reset(Object);
    FByKey.Insert(KeyHash, Entry.get());
    FByObject.Insert(AddressIndexHash(Object), Entry.get());
    ++FStats.Added;
    FStats.AddedBytes += Entry->Size;
    FLastAcquired = Entry.get();
    FEntries.push_back(std::move(Entry));
    ++FChanges;

    Compact(false);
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
    FByKey.Clear();
    FByObject.Clear();
    FIdle = {};
    FMarked = {};
    FIdleBytes = 0;
    FLastAcquired = nullptr;
    FList.clear();
    FListKeys.clear();
    FSpare.clear();
    ++FChanges;
    for (TCacheListObject* Entry : Order) {
        Doomed[Entry->FSlot].reset();
    }
    Doomed.clear();
}

void TCache::Compact(bool Force) {
    if (FEntries.empty()) {
        return;
    }

    // Ageing: one more compaction takes every idle entry's Life down by one.
    ++FCompactions;
    ++FChanges;
    // Expiry: the entries marked by the count cap at the last compaction, then those that this
    // compaction aged to 0 (at most one, since no two entries become idle in one compaction).
    while (FMarked.Head != nullptr) {
        Remove(*FMarked.Head, TRemoval::CapExpired);
    }
    while (FIdle.Head != nullptr && FIdle.Head->FExpiresAt <= FCompactions) {
        Remove(*FIdle.Head, TRemoval::Expired);
    }

    const auto Threshold = static_cast<std::size_t>(FSettings.Threshold);
    if (!Force && FEntries.size() < Threshold && FIdleBytes <= FMaxSize) {
        return;
    }

    // The sort by Life: recorded; the list order follows from it when read.
    ++FSorts;
    FSortedAt = FCompactions;
    FSortedBefore = FAdded;

    // Eviction over the limit: after the sort, the idle entries form the tail of the list, lowest
    // Life last, so each round takes the front of FIdle. Once none is left, the remaining rounds
    // would find none either.
    for (std::int32_t Round = 0; Round < FSettings.EvictionRounds && FIdleBytes > FMaxSize; ++Round) {
        if (FIdle.Head == nullptr) {
            break;
        }
        Remove(*FIdle.Head, TRemoval::Evicted);
    }

    // Count cap: mark the surplus idle entries nearest the end of the list, lowest Life first; the
    // next compaction's expiry removes them unless a hit revives them first.
    if (FEntries.size() >= Threshold) {
        for (std::size_t Excess = FEntries.size() - Threshold; Excess > 0 && FIdle.Head != nullptr; --Excess) {
            Mark(*FIdle.Head);
        }
    }
}

const std::vector<TCacheListObject*>& TCache::List() const {
    if (FListBuiltAt == FChanges) {
        return FList;
    }
    // The entries that the last sort placed come first, by the Life they had then, highest first
    // (equal Lives by order of addition, one of the orders the sort may leave); then the entries
    // added since, in order of addition.
    FListKeys.clear();
    FListKeys.reserve(FEntries.size());
    FList.reserve(FEntries.size());
    for (const auto& Owned : FEntries) {
        TCacheListObject& Entry = *Owned;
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
    FListBuiltAt = FChanges;
    return FList;
}

}  // namespace bcd
