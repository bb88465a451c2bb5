#include "platform/system/PageMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace bcd::sys {

void* AllocatePages(std::size_t Capacity) noexcept {
    if (Capacity > SIZE_MAX - kPageBlock) {
        return nullptr;
    }
    // mmap aligns only to 4 KiB: map one block more and give back the unaligned head and tail.
    const std::size_t Span = Capacity + kPageBlock;
    void* Raw = ::mmap(nullptr, Span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Raw == MAP_FAILED) {
        return nullptr;
    }
    // The aligned start is found by offset, so the pointer is derived from Raw, never made from an
    // integer.
    const auto Start = reinterpret_cast<std::uintptr_t>(Raw);
    const std::uintptr_t Aligned = (Start + kPageBlock - 1) & ~(std::uintptr_t{kPageBlock} - 1);
    const std::size_t Head = Aligned - Start;
    const std::size_t Tail = Span - Head - Capacity;
    void* Memory = static_cast<std::uint8_t*>(Raw) + Head;
    if (Head != 0) {
        ::munmap(Raw, Head);
    }
    if (Tail != 0) {
        ::munmap(static_cast<std::uint8_t*>(Memory) + Capacity, Tail);
    }
    ::madvise(Memory, Capacity, MADV_HUGEPAGE);  // a hint: failure only costs speed
    return Memory;
}

void FreePages(void* Memory, std::size_t Capacity) noexcept { ::munmap(Memory, Capacity); }

}  // namespace bcd::sys
