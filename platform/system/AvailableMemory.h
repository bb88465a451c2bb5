#pragma once
// How much memory the system can give this process without swapping, for refusing work that would
// not fit before it starts rather than failing halfway.

#include <cstdint>
#include <optional>

#include "platform/Export.h"

namespace bcd::sys {

// Linux: MemAvailable of /proc/meminfo. Windows: the free physical memory, or the process's free
// address space when that is smaller (a 32-bit process has at most 4 GiB of it, however much the
// machine has). Empty when the system does not say.
[[nodiscard]] BCD_PLATFORM_API std::optional<std::uint64_t> AvailableMemoryBytes();

}  // namespace bcd::sys
