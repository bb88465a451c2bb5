#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<std::uint64_t> GAllocations{0};

// An over-aligned block from malloc, which guarantees less: room for the alignment, and for the
// start of the malloc'd block just below the one handed out, which the delete gives back. (The
// C library's aligned allocation has no portable free: Windows' needs a function of its own.)
void* AlignedAllocation(std::size_t Size, std::align_val_t Alignment) {
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    const auto Align = static_cast<std::size_t>(Alignment);
    if (Size > SIZE_MAX - Align - sizeof(void*)) throw std::bad_alloc();
    void* const Raw = std::malloc(Size + Align + sizeof(void*));
    if (Raw == nullptr) throw std::bad_alloc();
    char* const Base = static_cast<char*>(Raw) + sizeof(void*);
    char* const Block = Base + (Align - reinterpret_cast<std::uintptr_t>(Base) % Align) % Align;
    std::memcpy(Block - sizeof(void*), &Raw, sizeof Raw);
    return Block;
}
void AlignedFree(void* Block) noexcept {
    if (Block == nullptr) return;
    void* Raw = nullptr;
    std::memcpy(&Raw, static_cast<char*>(Block) - sizeof(void*), sizeof Raw);
    std::free(Raw);
}
}  // namespace

std::uint64_t bcd::bench::Allocations() noexcept { return GAllocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t Size) {
    GAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return ::operator new(Size); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

// The forms for over-aligned types, such as the cache indexes' buckets of one cache line.
void* operator new(std::size_t Size, std::align_val_t Alignment) { return AlignedAllocation(Size, Alignment); }
void* operator new[](std::size_t Size, std::align_val_t Alignment) { return AlignedAllocation(Size, Alignment); }
void operator delete(void* P, std::align_val_t) noexcept { AlignedFree(P); }
void operator delete[](void* P, std::align_val_t) noexcept { AlignedFree(P); }
void operator delete(void* P, std::size_t, std::align_val_t) noexcept { AlignedFree(P); }
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept { AlignedFree(P); }
