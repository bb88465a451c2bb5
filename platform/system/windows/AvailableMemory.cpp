#include "platform/system/AvailableMemory.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/system/windows/Win32.h"

namespace bcd::sys {

std::optional<std::uint64_t> AvailableMemoryBytes() {
    MEMORYSTATUSEX Status{};
    Status.dwLength = sizeof Status;
    if (::GlobalMemoryStatusEx(&Status) == 0) return std::nullopt;
    // A 32-bit process cannot map more than its free address space (under 4 GiB even when large-
    // address-aware), whatever the machine has free; a 64-bit one has terabytes of it, so there
    // the physical figure is always the smaller.
    return std::min<std::uint64_t>(Status.ullAvailPhys, Status.ullAvailVirtual);
}

bool FitInAddressSpace(std::span<const std::uint64_t> Blocks) {
    if constexpr (sizeof(void*) > 4) {
        return true;  // terabytes of address space
    } else {
        // Tried, not read from the map of the address space: what VirtualQuery calls reserved may
        // still be given (Wine hands out its own reserved areas on demand). Reserving commits
        // nothing, and every block is let go before the answer.
        std::vector<std::uint64_t> Sizes(Blocks.begin(), Blocks.end());
        std::sort(Sizes.begin(), Sizes.end(), std::greater<>());
        std::vector<void*> Reserved;
        bool Fit = true;
        for (const std::uint64_t Bytes : Sizes) {
            if (Bytes == 0) continue;
            void* Block = Bytes <= SIZE_MAX
                              ? ::VirtualAlloc(nullptr, static_cast<SIZE_T>(Bytes), MEM_RESERVE, PAGE_NOACCESS)
                              : nullptr;
            if (Block == nullptr) {
                Fit = false;
                break;
            }
            Reserved.push_back(Block);
        }
        for (void* Block : Reserved) ::VirtualFree(Block, 0, MEM_RELEASE);
        return Fit;
    }
}

}  // namespace bcd::sys
