#pragma once
// Counts the program's heap allocations through the global operator new, over-aligned ones included.

#include <cstdint>

namespace bcd::bench {

// Allocations made through operator new since the program started.
[[nodiscard]] std::uint64_t Allocations() noexcept;

}  // namespace bcd::bench
