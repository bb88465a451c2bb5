#pragma once
// Conversions of a loaded image to the 32-bit (blue, green, red, alpha) and 24-bit forms. Each
// keeps width, height, stored row order and picture; each either completes or leaves the image
// as it was (they allocate the new pixels before touching the old).

#include <cstddef>
#include <cstdint>

#include "platform/graphics/BitmapImage.h"

namespace bcd {

void ConvertToBgra32(TBitmapImage& Image);
void ConvertToBgr24(TBitmapImage& Image);

// One row of W 64-bit pixels (blue, green, red, alpha: signed fixed point with 13 fraction bits,
// linear light) as W 32-bit ones (blue, green, red, alpha). Colours are encoded with the sRGB
// curve and alpha scaled to 0..255, each rounded to the nearest level; values below 0 give 0,
// values above 1.0 give 255.
void ConvertFixed64Row(const std::uint8_t* In, std::uint8_t* Out, std::size_t W) noexcept;

// round(V * 255 / (2^Bits - 1)) for a channel value V of Bits bits (1..32).
[[nodiscard]] constexpr std::uint8_t ScaleChannel(std::uint64_t V, unsigned Bits) noexcept {
    const std::uint64_t Max = (std::uint64_t{1} << Bits) - 1;
    // Max is odd, so V * 255 / Max is never exactly halfway and adding half of Max rounds it.
    return static_cast<std::uint8_t>((V * 255 + Max / 2) / Max);
}

}  // namespace bcd
