#include "platform/system/AvailableMemory.h"

#include <fstream>
#include <string>

namespace bcd::sys {

std::optional<std::uint64_t> AvailableMemoryBytes() {
    // MemFree would leave out the page cache that the kernel gives back on demand.
    std::ifstream In("/proc/meminfo");
    std::string Key;
    std::uint64_t Value = 0;
    std::string Unit;
    while (In >> Key >> Value) {
        std::getline(In, Unit);
        if (Key == "MemAvailable:") return Value * 1024;  // the kernel writes kB and means KiB
    }
    return std::nullopt;
}

bool FitInAddressSpace(std::span<const std::uint64_t> /*Blocks*/) { return true; }

}  // namespace bcd::sys
