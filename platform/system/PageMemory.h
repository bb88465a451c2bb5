#pragma once
// Whole pages of fresh, zeroed memory straight from the operating system, for the pixels of large
// images: the system's half of TPixelBuffer.

#include <cstddef>
#include "platform/Export.h"

namespace bcd::sys {

// The unit that capacities are multiples of, and that Linux mappings are aligned to: 2 MiB, a
// transparent huge page on x86-64 Linux (one page fault per 2 MiB instead of 512).
inline constexpr std::size_t kPageBlock = std::size_t{2} << 20;

// Capacity bytes (a multiple of kPageBlock), all zero, aligned to kPageBlock on Linux and to the
// allocation granularity (64 KiB) on Windows, which has no transparent huge pages; nullptr when the
// system has no memory or address space left.
[[nodiscard]] BCD_PLATFORM_API void* AllocatePages(std::size_t Capacity) noexcept;
// Gives back what AllocatePages returned, with the same capacity.
BCD_PLATFORM_API void FreePages(void* Memory, std::size_t Capacity) noexcept;

}  // namespace bcd::sys
