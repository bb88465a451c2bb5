#pragma once
// TEntryIndex: the hash index beside the cache's entries, an open-addressing table of pointers
// with linear probing.
//
// Each slot keeps the full 64-bit hash beside the pointer, so a probe compares hashes and only
// dereferences an item (to compare its key) when they agree, and growing never recomputes a hash.
// Room is reserved before an item is linked (Reserve may throw, Insert never does), so the cache
// can make every allocation of an insertion before it changes anything. Erasing shifts the
// following slots back instead of leaving tombstones, so probe lengths depend only on the load,
// never on the history. The load stays at or below one half.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace bcd {

// The index's hash of a key: the standard library's hash of the bytes, which mixes every byte
// into every bit (the cache's own CalcHash does not: keys that differ in one digit share most of
// its bits).
[[nodiscard]] inline std::uint64_t KeyIndexHash(std::string_view Key) noexcept {
    return std::hash<std::string_view>{}(Key);
}

// The index's hash of an object's address. Addresses are aligned and close together, so their
// low bits alone would crowd into few slots: mix them all down (the finaliser of MurmurHash3).
[[nodiscard]] inline std::uint64_t AddressIndexHash(const void* Address) noexcept {
    std::uint64_t H = reinterpret_cast<std::uintptr_t>(Address);  // widens where addresses are 32 bits
    H ^= H >> 33U;
    H *= 0xFF51AFD7ED558CCDULL;
    H ^= H >> 33U;
    H *= 0xC4CEB9FE1A85EC53ULL;
    H ^= H >> 33U;
    return H;
}

template <class T>
class TEntryIndex {
public:
    // The item with this hash for which Match(const T&) holds, or nullptr.
    template <class TMatch>
    [[nodiscard]] T* Find(std::uint64_t Hash, TMatch&& Match) const noexcept {
        if (FCount == 0) {
            return nullptr;
        }
        for (std::size_t I = Hash & FMask;; I = (I + 1) & FMask) {
            const TSlot& Slot = FSlots[I];
            if (Slot.Item == nullptr) {
                return nullptr;
            }
            if (Slot.Hash == Hash && Match(static_cast<const T&>(*Slot.Item))) {
                return Slot.Item;
            }
        }
    }

    // Makes room for Count items in all, so that inserting up to that many allocates nothing.
    void Reserve(std::size_t Count) {
        if (Count <= (FMask + 1) / 2 && FSlots != nullptr) {
            return;
        }
        std::size_t Capacity = MinCapacity;
        while (Capacity / 2 < Count) {
            Capacity *= 2;
        }
        auto Slots = std::make_unique<TSlot[]>(Capacity);
        const std::size_t Mask = Capacity - 1;
        for (std::size_t I = 0; FSlots != nullptr && I <= FMask; ++I) {
            if (FSlots[I].Item != nullptr) {
                std::size_t J = FSlots[I].Hash & Mask;
                while (Slots[J].Item != nullptr) {
                    J = (J + 1) & Mask;
                }
                Slots[J] = FSlots[I];
            }
        }
        FSlots = std::move(Slots);
        FMask = Mask;
    }

    // Adds Item under Hash. Requires room made by Reserve; Item must not be in the index already.
    void Insert(std::uint64_t Hash, T* Item) noexcept {
        std::size_t I = Hash & FMask;
        while (FSlots[I].Item != nullptr) {
            I = (I + 1) & FMask;
        }
        FSlots[I] = {Hash, Item};
        ++FCount;
    }

    // Removes Item, which was inserted under Hash.
    void Erase(std::uint64_t Hash, const T* Item) noexcept {
        std::size_t Hole = Hash & FMask;
        while (FSlots[Hole].Item != Item) {
            Hole = (Hole + 1) & FMask;
        }
        --FCount;
        // Close the hole: every later slot of the same run whose home is not between the hole and
        // itself (cyclically) would no longer be reached from its home, so it moves into the hole.
        for (std::size_t J = (Hole + 1) & FMask;; J = (J + 1) & FMask) {
            if (FSlots[J].Item == nullptr) {
                FSlots[Hole] = {};
                return;
            }
            const std::size_t Home = FSlots[J].Hash & FMask;
            const bool StaysReachable = Hole <= J ? (Hole < Home && Home <= J) : (Hole < Home || Home <= J);
            if (!StaysReachable) {
                FSlots[Hole] = FSlots[J];
                Hole = J;
            }
        }
    }

    // Forgets every item and frees the slots.
    void Clear() noexcept {
        FSlots.reset();
        FMask = 0;
        FCount = 0;
    }

    [[nodiscard]] std::size_t Size() const noexcept { return FCount; }
    // Slots allocated (a power of two, or 0).
    [[nodiscard]] std::size_t Capacity() const noexcept { return FSlots == nullptr ? 0 : FMask + 1; }

private:
    struct TSlot {
        std::uint64_t Hash = 0;
        T* Item = nullptr;  // nullptr: the slot is free
    };
    static constexpr std::size_t MinCapacity = 16;

    std::unique_ptr<TSlot[]> FSlots;
    std::size_t FMask = 0;
    std::size_t FCount = 0;
};

}  // namespace bcd
