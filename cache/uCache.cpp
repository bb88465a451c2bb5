#include "cache/uCache.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <new>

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

}  // namespace

TCache::TCache() { FreeAll(); }

TCache::~TCache() { FreeAll(); }

std::string TCache::MakeKey(const std::string& Name) const { return AnsiLowerCase(Name); }

std::int32_t TCache::CalcHash(std::string_view Key) noexcept {
    std::uint32_t Sum = 0;  // unsigned, so that the sum wraps modulo 2^32 by definition
    std::uint32_t Position = 0;
    for (const char C : Key) {
        ++Position;
        Sum += std::uint32_t{static_cast<unsigned char>(C)} * (Position % 256U);
    }
    return static_cast<std::int32_t>(Sum);  // modular conversion, well defined since C++20
}

int TCache::IndexOfKey(const std::string& Key, std::int32_t Hash) const noexcept {
    const std::size_t N = FItems.size();
    for (std::size_t I = 0; I < N; ++I) {
        const TCacheListObject& Entry = *FItems[I];
        if (Entry.Hash == Hash && Entry.Key == Key) {
            return static_cast<int>(I);
        }
    }
    return -1;
}

int TCache::IndexOf(const std::string& Name) const {
    const std::string Key = MakeKey(Name);
    return IndexOfKey(Key, CalcHash(Key));
}

TObject* TCache::Acquire(TStream* Stream, std::int32_t Size, const std::string& Name) {
    const int I = IndexOf(Name);
    if (I >= 0) {
        TCacheListObject& Entry = *FItems[static_cast<std::size_t>(I)];
        Increment(Entry.RefCount);
        Increment(Entry.Hits);
        Entry.Life = FreshLife;
        ++FStats.Hits;
        if (Stream != nullptr) {
            Stream->Seek(Size, TSeekOrigin::soCurrent);
        }
        return Entry.Data.get();
    }

    ++FStats.Misses;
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
    // Should AddObject throw, Obj still owns the object and frees it. Once it returns, the object
    // belongs to the new entry or, when it was refused, to the caller, who hands it to Release.
    AddObject(Obj.get(), Name);
    return Obj.release();
}

void TCache::Release(TObject* Object) {
    if (Object == nullptr) {
        return;
    }
    const auto It =
        std::find_if(FItems.begin(), FItems.end(), [Object](const auto& Entry) { return Entry->Data.get() == Object; });
    if (It == FItems.end()) {
        ++FStats.ForeignReleases;
        delete Object;  // never cached: Release disposes of it
        return;
    }
    ++FStats.Releases;
    TCacheListObject& Entry = **It;
    if (Entry.RefCount > 0) {
        --Entry.RefCount;
    }
    Compact(false);
}

bool TCache::AddObject(TObject* Object, const std::string& Name) {
    if (Object == nullptr) {
        return false;
    }
    std::string Key = MakeKey(Name);
    const std::int32_t Hash = CalcHash(Key);
    if (IndexOfKey(Key, Hash) >= 0) {
        return false;
    }
    if (std::any_of(FItems.begin(), FItems.end(),
                    [Object](const auto& Entry) { return Entry->Data.get() == Object; })) {
        return false;  // a second entry would free the object a second time
    }

    auto Entry = std::make_unique<TCacheListObject>();
    Entry->Key = std::move(Key);
    Entry->Hash = Hash;
    Entry->Size = GetObjectSize(*Object);
    Entry->RefCount = 1;
    Entry->Hits = 1;
    Entry->Life = FreshLife;
    FItems.push_back(std::move(Entry));
    // Only now, with nothing left that can throw, does the entry take the object over.
    FItems.back()->Data.reset(Object);
    ++FStats.Added;
    FStats.AddedBytes += FItems.back()->Size;

    Compact(false);
    return true;
}

std::int64_t TCache::UsedSize64() const noexcept {
    std::int64_t Used = 0;
    for (const auto& Entry : FItems) {
        if (!Entry->InUse()) {
            Used += Entry->Size;
        }
    }
    return Used;
}

std::int32_t TCache::GetUsedSize() const noexcept {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(UsedSize64(), std::numeric_limits<std::int32_t>::min(), Int32Max));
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
    for (auto& Entry : FItems) {
        Entry.reset();
    }
    FItems.clear();
}

void TCache::SortByLife() noexcept {
    const auto HigherLife = [](const auto& A, const auto& B) { return A->Life > B->Life; };
    // Ageing keeps the order, so between two compactions it seldom changes.
    const auto First = std::is_sorted_until(FItems.begin(), FItems.end(), HigherLife);
    if (First == FItems.end()) {
        return;
    }
    // Most often one entry is out of place: the one just inserted at the end or revived by a hit,
    // whose fresh life belongs further up. When the list is sorted without it, move it up to
    // the first entry with less life, in place.
    const auto Next = First + 1;
    if ((Next == FItems.end() || !HigherLife(*Next, *(First - 1))) && std::is_sorted(Next, FItems.end(), HigherLife)) {
        std::rotate(std::upper_bound(FItems.begin(), First, *First, HigherLife), First, Next);
        return;
    }
    // What usually breaks it is a few entries with fresh lives: new ones at the end, revived ones
    // in between. Take out the entries that break a run of falling lives, sort just those and
    // merge them back: linear for a few, n log n at worst.
    try {
        FInOrder.reserve(FItems.size());
        FOutOfOrder.reserve(FItems.size());
    } catch (const std::bad_alloc&) {
        std::sort(FItems.begin(), FItems.end(), HigherLife);  // sorts in place, needs no memory
        return;
    }
    for (auto& Entry : FItems) {
        if (FInOrder.empty() || Entry->Life <= FInOrder.back()->Life) {
            FInOrder.push_back(std::move(Entry));
        } else {
            FOutOfOrder.push_back(std::move(Entry));
        }
    }
    std::sort(FOutOfOrder.begin(), FOutOfOrder.end(), HigherLife);
    std::merge(std::make_move_iterator(FInOrder.begin()), std::make_move_iterator(FInOrder.end()),
               std::make_move_iterator(FOutOfOrder.begin()), std::make_move_iterator(FOutOfOrder.end()), FItems.begin(),
               HigherLife);
    FInOrder.clear();
    FOutOfOrder.clear();
}

void TCache::Compact(bool Force) {
    if (FItems.empty()) {
        return;
    }

    // Ageing and expiry in one pass: every idle entry loses one Life, and those left at 0 are freed
    // in list order: aged out now, or marked by the count cap at the last compaction. The idle
    // bytes that stay are summed on the way (in 64 bits, so that the sum cannot overflow).
    std::int64_t Used = 0;
    bool AnyExpired = false;
    for (auto& Entry : FItems) {
        if (Entry->InUse()) {
            continue;
        }
        if (Entry->Life > 0) {
            if (--Entry->Life > 0) {
                Used += Entry->Size;
                continue;
            }
            ++FStats.Expired;
        } else {
            ++FStats.CapExpired;
        }
        Entry.reset();
        AnyExpired = true;
    }
    if (AnyExpired) {
        std::erase(FItems, nullptr);
    }

    if (!Force && FItems.size() < CountThreshold && Used <= FMaxSize) {
        return;
    }

    SortByLife();

    // Eviction over the limit: each round frees the idle entry nearest the end of the list. The
    // entries a round passes over are in use and stay, so the next round goes on below it.
    std::size_t Cursor = FItems.size();
    bool Evicted = false;
    for (int Round = 0; Round < EvictionRounds && Used > FMaxSize; ++Round) {
        while (Cursor > 0 && FItems[Cursor - 1]->InUse()) {
            --Cursor;
        }
        if (Cursor == 0) {
            break;  // no idle entry left: the remaining rounds would find none either
        }
        --Cursor;
        Used -= FItems[Cursor]->Size;
        ++FStats.Evicted;
        FStats.EvictedBytes += FItems[Cursor]->Size;
        FItems[Cursor].reset();
        Evicted = true;
    }
    if (Evicted) {
        std::erase(FItems, nullptr);
    }

    // Count cap: mark the surplus idle entries nearest the end; the next compaction's expiry
    // removes them unless a hit revives them first.
    if (FItems.size() >= CountThreshold) {
        std::size_t Excess = FItems.size() - CountThreshold;
        for (auto It = FItems.rbegin(); It != FItems.rend() && Excess > 0; ++It) {
            if (!(*It)->InUse()) {
                (*It)->Life = 0;
                ++FStats.Capped;
                --Excess;
            }
        }
    }
}

}  // namespace bcd
