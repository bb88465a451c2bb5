#include "platform/system/PageMemory.h"

#include "platform/system/windows/Win32.h"

namespace bcd::sys {

void* AllocatePages(std::size_t Capacity) noexcept {
    // Committed pages read as zero until first written, as fresh mappings do on Linux.
    return ::VirtualAlloc(nullptr, Capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* Memory, std::size_t /*Capacity*/) noexcept { ::VirtualFree(Memory, 0, MEM_RELEASE); }

}  // namespace bcd::sys
