#include "platform/graphics/PixelBuffer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/system/PageMemory.h"

namespace bcd {

namespace {

// Buffers from this size on are mapped and pooled: a 1024 x 256 image at 32 bits.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
// Mapped buffers are whole blocks of the system's page memory.
constexpr std::size_t kHugePage = sys::kPageBlock;
// The pool keeps at most this many freed buffers and this many bytes: enough for a load and a
// conversion of two 4096 x 4096 images, little next to the images themselves.
constexpr std::size_t kPoolSlots = 4;
constexpr std::size_t kPoolBytes = std::size_t{256} << 20;
// Bytes of the guard pattern past a buffer's end while guards are on.
constexpr std::size_t kGuardBytes = 64;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::uint8_t kJunkByte = 0xCD;

std::atomic<bool> GuardsOn{false};
std::atomic<std::size_t> SizeLimit{SIZE_MAX};
std::atomic<std::uint64_t> GuardFaults{0};

struct TPoolSlot {
    void* Memory = nullptr;
    std::size_t Capacity = 0;
    std::uint64_t Stamp = 0;  // when it was given back; the smallest is the oldest
};

class TPool {
public:
    TPool() = default;
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;
    ~TPool() { Clear(); }

    // A kept mapping of at least Size bytes that wastes at most half of Size, or nullptr.
    void* Take(std::size_t Size, std::size_t& Capacity) noexcept {
        std::lock_guard Lock(FMutex);
        TPoolSlot* Best = nullptr;
        for (TPoolSlot& S : FSlots) {
            if (S.Memory != nullptr && S.Capacity >= Size && S.Capacity - Size <= Size / 2 &&
                (Best == nullptr || S.Capacity < Best->Capacity)) {
                Best = &S;
            }
        }
        if (Best == nullptr) {
            return nullptr;
        }
        void* Memory = Best->Memory;
        Capacity = Best->Capacity;
        FBytes -= Capacity;
        *Best = {};
        return Memory;
    }

    // Keeps the mapping, evicting the oldest ones to make room; unmaps what cannot be kept.
    void Give(void* Memory, std::size_t Capacity) noexcept {
        if (Capacity > kPoolBytes) {
            sys::FreePages(Memory, Capacity);
            return;
        }
        std::lock_guard Lock(FMutex);
        for (;;) {
            TPoolSlot* Free = nullptr;
            TPoolSlot* Oldest = nullptr;
            for (TPoolSlot& S : FSlots) {
                if (S.Memory == nullptr) {
                    Free = &S;
                } else if (Oldest == nullptr || S.Stamp < Oldest->Stamp) {
                    Oldest = &S;
                }
            }
            if (Free != nullptr && FBytes + Capacity <= kPoolBytes) {
                *Free = {Memory, Capacity, ++FClock};
                FBytes += Capacity;
                return;
            }
            // A full pool, or one over its byte budget, holds a mapping, so Oldest is not null
            // here. The compiler cannot see that (at -O2 it warns of the dereference): should the
            // byte count ever disagree with the slots, the mapping is given back, not kept.
            if (Oldest == nullptr) {
                sys::FreePages(Memory, Capacity);
                return;
            }
            sys::FreePages(Oldest->Memory, Oldest->Capacity);
            FBytes -= Oldest->Capacity;
            *Oldest = {};
        }
    }

    void Clear() noexcept {
        std::lock_guard Lock(FMutex);
        for (TPoolSlot& S : FSlots) {
            if (S.Memory != nullptr) {
                sys::FreePages(S.Memory, S.Capacity);
                S = {};
            }
        }
        FBytes = 0;
    }

private:
    std::mutex FMutex;
    std::array<TPoolSlot, kPoolSlots> FSlots{};
    std::size_t FBytes = 0;
    std::uint64_t FClock = 0;
};

TPool& Pool() {
    static TPool ThePool;
    return ThePool;
}

// A fresh mapping of Capacity bytes (a multiple of kHugePage).
void* MapAligned(std::size_t Capacity) {
    void* Memory = sys::AllocatePages(Capacity);
    if (Memory == nullptr) {
        throw std::bad_alloc();
    }
    return Memory;
}

}  // namespace

TPixelBuffer::TPixelBuffer(std::size_t Size, bool Zeroed) {
    if (Size == 0) {
        return;
    }
    if (Size > SizeLimit.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    const bool Guarded = GuardsOn.load(std::memory_order_relaxed);
    const std::size_t Needed = Size + (Guarded ? kGuardBytes : 0);
    if (Needed < Size) {
        throw std::bad_alloc();
    }
    if (Needed >= kMapThreshold) {
        if (Needed > SIZE_MAX - kHugePage) {
            throw std::bad_alloc();
        }
        const std::size_t Capacity = (Needed + kHugePage - 1) & ~(kHugePage - 1);
        std::size_t Got = 0;
        void* Memory = Pool().Take(Capacity, Got);
        if (Memory != nullptr) {
            FCapacity = Got;
            FData = static_cast<std::uint8_t*>(Memory);
            if (Zeroed) {
                std::memset(FData, 0, Size);
            }
            FKnownZero = Zeroed;
        } else {
            // The kernel zeroes a fresh mapping's pages as they are first touched, so a caller
            // that checks KnownZero need not clear rows it leaves blank.
            FData = static_cast<std::uint8_t*>(MapAligned(Capacity));
            FCapacity = Capacity;
            FKnownZero = true;
        }
        FMapped = true;
    } else {
        FData = Zeroed ? new std::uint8_t[Needed]() : new std::uint8_t[Needed];
        FCapacity = Needed;
        FKnownZero = Zeroed;
    }
    FSize = Size;
    FGuarded = Guarded;
    if (Guarded) {
        std::memset(FData + Size, kGuardByte, kGuardBytes);
        // Memory that is not known to be zero starts with a pattern, so that code relying on
        // zeroes it never wrote shows in tests.
        if (!FKnownZero) {
            std::memset(FData, kJunkByte, Size);
        }
    }
}

TPixelBuffer::~TPixelBuffer() { Free(); }

TPixelBuffer::TPixelBuffer(TPixelBuffer&& Other) noexcept
    : FData(Other.FData),
      FSize(Other.FSize),
      FCapacity(Other.FCapacity),
      FMapped(Other.FMapped),
      FGuarded(Other.FGuarded),
      FKnownZero(Other.FKnownZero) {
    Other.FData = nullptr;
    Other.FSize = Other.FCapacity = 0;
    Other.FMapped = Other.FGuarded = Other.FKnownZero = false;
}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& Other) noexcept {
    if (this != &Other) {
        Free();
        FData = Other.FData;
        FSize = Other.FSize;
        FCapacity = Other.FCapacity;
        FMapped = Other.FMapped;
        FGuarded = Other.FGuarded;
        FKnownZero = Other.FKnownZero;
        Other.FData = nullptr;
        Other.FSize = Other.FCapacity = 0;
        Other.FMapped = Other.FGuarded = Other.FKnownZero = false;
    }
    return *this;
}

void TPixelBuffer::Free() noexcept {
    if (FData == nullptr) {
        return;
    }
    if (FGuarded) {
        for (std::size_t I = FSize; I < FSize + kGuardBytes; ++I) {
            if (FData[I] != kGuardByte) {
                GuardFaults.fetch_add(1, std::memory_order_relaxed);
                break;
            }
        }
    }
    if (FMapped) {
        Pool().Give(FData, FCapacity);
    } else {
        delete[] FData;
    }
    FData = nullptr;
    FSize = FCapacity = 0;
    FMapped = FGuarded = FKnownZero = false;
}

void SetPixelGuards(bool On) noexcept {
    ReleasePixelBufferPool();  // kept buffers have no pattern
    GuardsOn.store(On, std::memory_order_relaxed);
}

std::uint64_t PixelGuardFaults() noexcept { return GuardFaults.load(std::memory_order_relaxed); }

void SetPixelBufferLimit(std::size_t Bytes) noexcept { SizeLimit.store(Bytes, std::memory_order_relaxed); }

void ReleasePixelBufferPool() noexcept { Pool().Clear(); }

}  // namespace bcd
