#include "platform/system/AvailableMemory.h"

#include <algorithm>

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

}  // namespace bcd::sys
