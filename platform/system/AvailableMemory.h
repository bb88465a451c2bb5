#pragma once
// How much memory the system can give this process without swapping, for refusing work that would
// not fit before it starts rather than failing halfway.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Export.h"

namespace bcd::sys {

// Linux: MemAvailable of /proc/meminfo. Windows: the free physical memory, or the process's free
// address space when that is smaller (a 32-bit process has at most 4 GiB of it, however much the
// machine has). Empty when the system does not say.
[[nodiscard]] BCD_PLATFORM_API std::optional<std::uint64_t> AvailableMemoryBytes();

// Whether blocks of these sizes (large arrays) fit in the process's address space at once, each in
// one piece. Windows, in a 32-bit process: tried by reserving them, largest first, and letting
// them go (the system's libraries are mapped here and there, so enough free space in all may
// still hold no large array). Elsewhere always true: a 64-bit address space has room for more than
// the memory.
[[nodiscard]] BCD_PLATFORM_API bool FitInAddressSpace(std::span<const std::uint64_t> Blocks);

}  // namespace bcd::sys
