#pragma once
// TBitmapImage: what a TBitmap holds, shared by the reader, the conversions and the bitmap class.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/PixelBuffer.h"

namespace bcd {

// How the bytes of one stored row are to be read.
enum class TPixelLayout : std::uint8_t {
    Indexed,   // 1, 4 or 8 bits of palette index, leftmost pixel in the high bits
    Masked16,  // 16-bit little-endian pixels, channels given by Masks
    Bgr24,     // blue, green, red
    Bgrx32,    // blue, green, red, a fourth byte that is not alpha (the file defines none)
    Bgra32,    // blue, green, red, alpha: the device-independent 32-bit form
    Masked32,  // 32-bit little-endian pixels, channels given by Masks
};

// Bit-field masks of 16 and 32-bit pixels. Validated by the reader: each contiguous, within the
// pixel, not overlapping one another; a zero mask means the channel is absent.
struct TChannelMasks {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t Blue = 0;
    std::uint32_t Alpha = 0;
    friend bool operator==(const TChannelMasks&, const TChannelMasks&) = default;
};

constexpr TChannelMasks kMasks555{0x7C00, 0x03E0, 0x001F, 0};
constexpr TChannelMasks kMasks565{0xF800, 0x07E0, 0x001F, 0};

struct TBitmapImage {
    int Width = 0;  // 0 for an empty image
    int Height = 0;
    bool BottomUp = false;  // stored row 0 is the bottom row
    int BitCount = 0;       // bits per pixel in Pixels
    TPixelLayout Layout = TPixelLayout::Bgra32;
    std::size_t Stride = 0;  // bytes per stored row, a multiple of 4
    TPixelBuffer Pixels;     // Stride * Height bytes, rows in stored order
    TChannelMasks Masks;     // Masked16 and Masked32 only
    // Indexed only: the palette, always 256 entries so that no index can leave it; entries past
    // PaletteCount (which the reader guarantees no pixel uses) are opaque black.
    std::array<std::uint32_t, 256> Palette{};
    int PaletteCount = 0;

    [[nodiscard]] std::uint8_t* Row(std::size_t Stored) noexcept { return Pixels.Data() + Stored * Stride; }
    [[nodiscard]] const std::uint8_t* Row(std::size_t Stored) const noexcept { return Pixels.Data() + Stored * Stride; }
};

// Bytes of a row of Width pixels at BitCount bits, padded to 4 bytes; computed in 64 bits.
[[nodiscard]] constexpr std::uint64_t RowStride(std::uint64_t Width, std::uint64_t BitCount) noexcept {
    return (Width * BitCount + 31) / 32 * 4;
}

}  // namespace bcd
