#pragma once
// A conversion between integer types whose widths differ between platforms: unsigned long is 64 bits
// on Linux x86-64 and 32 bits on Windows, std::size_t is 32 bits on 32-bit Windows. A static_cast
// would be needed on one platform and a useless cast (a warning) on another.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace bcd {

// Value as a To. The caller has checked that it fits (std::in_range<To>(Value)).
template <std::integral To, std::integral From>
[[nodiscard]] constexpr To PlatformCast(From Value) noexcept {
    return static_cast<To>(Value);
}

// Bytes to allocate, as a std::size_t. Raises std::bad_alloc when they exceed what this platform
// can address (32-bit Windows), as an allocation of that size would fail.
[[nodiscard]] inline std::size_t MemoryBytes(std::uint64_t Bytes) {
    if (!std::in_range<std::size_t>(Bytes)) {
        throw std::bad_alloc();
    }
    return PlatformCast<std::size_t>(Bytes);
}

}  // namespace bcd
