#pragma once
// The trace readers' lookup tables: an open-addressing map from a name's exact bytes, or from an
// object id, to its index and size, in whole pages from the system (huge pages on Linux), and the
// hashes they use.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/PlatformCast.h"
#include "platform/system/PageMemory.h"

namespace bcd::study {

inline std::uint64_t Mix(std::uint64_t H) noexcept {
    H ^= H >> 33;
    H *= 0xFF51AFD7ED558CCDULL;
    H ^= H >> 33;
    H *= 0xC4CEB9FE1A85EC53ULL;
    return H ^ (H >> 33);
}

inline std::uint64_t HashBytes(std::string_view S) noexcept {
    std::uint64_t H = 0x9E3779B97F4A7C15ULL ^ S.size();
    std::size_t I = 0;
    for (; I + 8 <= S.size(); I += 8) {
        std::uint64_t Word = 0;
        std::memcpy(&Word, S.data() + I, 8);
        H = std::rotl((H ^ Word) * 0x9E3779B97F4A7C15ULL, 29);
    }
    std::uint64_t Tail = 0;
    std::memcpy(&Tail, S.data() + I, S.size() - I);
    return Mix(H ^ Tail);
}

// Memory for the tables below, in the system's page blocks (huge pages on Linux): their lookups
// land anywhere in tens of megabytes, and with 4 KiB pages nearly each one would also miss the TLB.
template <typename T>
class THugeArray {
    static_assert(std::is_trivially_destructible_v<T>, "the pages are given back without destructors");

public:
    THugeArray() = default;
    explicit THugeArray(std::size_t Count) : FCount(Count) {
        if (Count == 0) return;
        if (Count > (SIZE_MAX - sys::kPageBlock) / sizeof(T)) throw std::bad_alloc();
        // Whole blocks: the system's pages come in them, and the tail costs no memory until touched.
        FBytes = (Count * sizeof(T) + sys::kPageBlock - 1) / sys::kPageBlock * sys::kPageBlock;
        void* Memory = sys::AllocatePages(FBytes);
        if (Memory == nullptr) throw std::bad_alloc();
        FData = static_cast<T*>(Memory);
        std::uninitialized_default_construct_n(FData, Count);
    }
    ~THugeArray() {
        if (FData != nullptr) sys::FreePages(FData, FBytes);
    }
    THugeArray(THugeArray&& Other) noexcept
        : FData(std::exchange(Other.FData, nullptr)),
          FCount(std::exchange(Other.FCount, 0)),
          FBytes(std::exchange(Other.FBytes, 0)) {}
    THugeArray& operator=(THugeArray&& Other) noexcept {
        std::swap(FData, Other.FData);
        std::swap(FCount, Other.FCount);
        std::swap(FBytes, Other.FBytes);
        return *this;
    }
    THugeArray(const THugeArray&) = delete;
    THugeArray& operator=(const THugeArray&) = delete;

    [[nodiscard]] std::size_t size() const noexcept { return FCount; }
    [[nodiscard]] bool empty() const noexcept { return FCount == 0; }
    T& operator[](std::size_t I) noexcept { return FData[I]; }
    const T& operator[](std::size_t I) const noexcept { return FData[I]; }
    T* begin() noexcept { return FData; }
    T* end() noexcept { return FData + FCount; }

private:
    T* FData = nullptr;  // trivially destructible elements only
    std::size_t FCount = 0;
    std::size_t FBytes = 0;
};

// The same memory for a standard container whose elements need their destructors (a replay's cache
// keys): an allocator of whole page blocks, one mapping per allocation, so it suits a container
// sized once (reserve) rather than one that grows by small steps.
template <typename T>
class THugePages {
public:
    using value_type = T;
    THugePages() = default;
    template <typename U>
    explicit THugePages(const THugePages<U>& /*Other*/) noexcept {}
    [[nodiscard]] T* allocate(std::size_t Count) {
        void* Memory = Count > (SIZE_MAX - sys::kPageBlock) / sizeof(T) ? nullptr : sys::AllocatePages(Bytes(Count));
        if (Memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(Memory);
    }
    void deallocate(T* Memory, std::size_t Count) noexcept { sys::FreePages(Memory, Bytes(Count)); }
    friend bool operator==(const THugePages&, const THugePages&) noexcept { return true; }

private:
    static_assert(alignof(T) <= 4096, "page blocks are aligned to pages at least");
    static std::size_t Bytes(std::size_t Count) noexcept {
        return (Count * sizeof(T) + sys::kPageBlock - 1) / sys::kPageBlock * sys::kPageBlock;
    }
};

// A map from the exact bytes of a name, or from an object id, to its index and
// size: the reader's one lookup per request. Its keys are kept in one block, and a lookup can be
// split in stages that fetch the memory it will touch ahead of time, so that the lookups of a
// batch of lines wait for memory together instead of one after the other.
template <typename TKey>
class TFlatIndex {
public:
    struct TSlot {
        std::uint64_t Hash = 0;
        std::uint64_t Key = 0;  // the id, or where the name starts in FNames
        std::uint32_t Index = kMissing;
        std::uint32_t Length = 0;  // names only
        std::int32_t Size = 0;     // the name's size, so that a hit needs no other memory
    };
    static constexpr std::uint32_t kMissing = 0xFFFFFFFF;

    // Stage 1: the slot where the probe for Hash starts.
    void PrefetchSlot(std::uint64_t Hash) const noexcept {
        if (!FSlots.empty()) __builtin_prefetch(&FSlots[PlatformCast<std::size_t>(Hash & FMask)]);
    }
    // Stage 2, for names: the bytes of the name whose slot carries Hash.
    void PrefetchKey(std::uint64_t Hash) const noexcept {
        if (FSlots.empty()) return;
        for (auto At = PlatformCast<std::size_t>(Hash & FMask);; At = (At + 1) & FMask) {
            const TSlot& Slot = FSlots[At];
            if (Slot.Index == kMissing) return;
            if (Slot.Hash == Hash) {
                __builtin_prefetch(FNames.data() + Slot.Key);
                return;
            }
        }
    }
    [[nodiscard]] const TSlot* Find(TKey Key, std::uint64_t Hash) const noexcept {
        if (FSlots.empty()) return nullptr;
        for (auto At = PlatformCast<std::size_t>(Hash & FMask);; At = (At + 1) & FMask) {
            const TSlot& Slot = FSlots[At];
            if (Slot.Index == kMissing) return nullptr;
            if (Slot.Hash == Hash && KeyOf(Slot) == Key) return &Slot;
        }
    }
    // Key must not be in the map yet.
    void Insert(TKey Key, std::uint64_t Hash, std::uint32_t Index, std::int32_t Size) {
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        TSlot Slot{Hash, 0, Index, 0, Size};
        if constexpr (std::is_same_v<TKey, std::uint64_t>) {
            Slot.Key = Key;
        } else {
            Slot.Key = FNames.size();
            Slot.Length = static_cast<std::uint32_t>(Key.size());  // a part of a line, below kMaxLineBytes
            FNames.append(Key);
        }
        Place(Slot);
        ++FCount;
    }

private:
    void Place(const TSlot& Slot) {
        auto At = PlatformCast<std::size_t>(Slot.Hash & FMask);
        while (FSlots[At].Index != kMissing) At = (At + 1) & FMask;
        FSlots[At] = Slot;
    }
    void Grow() {
        THugeArray<TSlot> Old(std::max<std::size_t>(1024, FSlots.size() * 2));
        std::swap(Old, FSlots);
        FMask = FSlots.size() - 1;
        for (const TSlot& Slot : Old) {
            if (Slot.Index != kMissing) Place(Slot);
        }
    }
    [[nodiscard]] TKey KeyOf(const TSlot& Slot) const noexcept {
        if constexpr (std::is_same_v<TKey, std::uint64_t>) {
            return Slot.Key;
        } else {
            return std::string_view(FNames).substr(PlatformCast<std::size_t>(Slot.Key), Slot.Length);
        }
    }

    THugeArray<TSlot> FSlots;
    std::size_t FMask = 0;
    std::size_t FCount = 0;
    std::string FNames;  // names only: the keys, one after the other
};

}  // namespace bcd::study
