#pragma once
// Stage 1 of the BMP reader and what it hands on: ParseBmpHeader (BmpHeader.cpp) turns the file's
// headers into one validated, immutable TBmpInfo, which every later stage trusts without looking
// at header bytes again, and TBmpSource gives those stages the file's bytes by offset. The
// reader's limits live here too, since the header parser applies most of them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/graphics/BitmapImage.h"

namespace bcd {

// Where the reader's limits come from.
namespace bmp_limits {
// The bitmap cache charges Width * Height * 4 bytes in a 32-bit signed integer, so no image whose
// 32-bit form is larger can be held.
constexpr std::uint64_t kMaxImageBytes32 = 0x7FFFFFFF;
// The headers, masks and palette of any BMP lie within the first 14 + 124 + 16 + 256 * 4 bytes;
// a reader of files fetches this much before it knows more.
constexpr std::size_t kHeaderPrefixBytes = 4096;
// libjpeg keeps all coefficients of a progressive file (2 bytes per sample): 1 GiB covers a
// 16384 x 16384 colour picture at 4:2:0, and keeps a hostile header from asking for more.
constexpr std::uint64_t kMaxJpegWorkingMemory = std::uint64_t{1} << 30;
// An embedded ICC profile: the largest in use (printer profiles with big 16-bit tables) have a
// few MiB; more is no profile a bitmap needs, and it is read whole into memory (twice: Little CMS
// keeps a copy).
constexpr std::uint64_t kMaxProfileBytes = std::uint64_t{16} << 20;
// Little CMS allocates while it reads a profile and builds a transform, some tables before it
// knows whether the data for them is there. No single allocation may exceed this: the copy of
// the largest profile twice over, and more than three times a 33-point 16-bit table of 4 channels
// (9.5 MiB), far beyond what any profile for RGB data needs.
constexpr std::size_t kMaxColourAllocation = std::size_t{32} << 20;
// Huffman 1D rows: libtiff's decoder keeps two run lengths of 4 bytes per pixel of a row; a row
// of 2^24 pixels (2 MiB of 1-bit pixels) keeps that at 128 MiB, and no fax or OS/2 screen has
// rows anywhere near as wide.
constexpr std::uint64_t kMaxHuffmanWidth = std::uint64_t{1} << 24;
}  // namespace bmp_limits

enum class TBmpEncoding : std::uint8_t { Stored, Rle8, Rle4, Rle24, Huffman1D, Jpeg, Png };

// What the pixel values mean (V4 and V5 headers). None: sRGB, which needs nothing (LCS_sRGB,
// LCS_WINDOWS_COLOR_SPACE, a linked profile, a calibrated space whose fields are all zero, and
// every file with an older header). Profile: the ICC profile embedded at ProfileOffset.
// Calibrated: the endpoints and gamma values of LCS_CALIBRATED_RGB.
enum class TBmpColourKind : std::uint8_t { None, Profile, Calibrated };

struct TBmpColourSpace {
    TBmpColourKind Kind = TBmpColourKind::None;
    // The ICC rendering intent (0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
    // colorimetric), mapped from the header's intent; perceptual unless it names another.
    std::uint32_t IccIntent = 0;
    std::uint64_t ProfileOffset = 0;  // Profile: where it starts in the file
    std::uint64_t ProfileSize = 0;    // Profile: its bytes, ProfileOffset + ProfileSize <= FileSize
    // Calibrated: the red, green and blue endpoints as the file gives them, x, y and z each 2.30
    // fixed point (chromaticities or CIEXYZ colours: the reader takes the chromaticity of either).
    std::array<std::int32_t, 9> Endpoints{};
    std::array<std::uint32_t, 3> Gamma{};  // Calibrated: red, green, blue, 16.16 fixed point
};

struct TBmpInfo {
    std::uint32_t HeaderSize = 0;
    int Width = 0;   // > 0
    int Height = 0;  // > 0; the sign of the file's height is in TopDown
    bool TopDown = false;
    int BitCount = 0;  // as in the file (JPEG and PNG: what the payload decodes to; 64: stored rows)
    TBmpEncoding Encoding = TBmpEncoding::Stored;
    // Stored data: how the rows are read, normalised (16-bit data without masks is 5-5-5, 32-bit
    // masks equal to blue-green-red(-alpha) bytes become Bgrx32/Bgra32); 2-bit rows say Indexed,
    // 64-bit rows Bgra32 (what they are decoded to).
    TPixelLayout Layout = TPixelLayout::Indexed;
    TChannelMasks Masks;
    std::uint64_t Stride = 0;                  // bytes per stored row in the file (Stored encoding)
    std::uint64_t PixelOffset = 0;             // where the pixel data starts, <= FileSize
    std::uint64_t PixelBytes = 0;              // bytes of pixel data to read from PixelOffset, in the file
    std::array<std::uint32_t, 256> Palette{};  // 0xAARRGGBB, alpha 255; unused entries black
    int PaletteCount = 0;                      // entries the file gives, 1..2^BitCount for paletted data, else 0
    TBmpColourSpace Colour;
};

// Stage 1. Prefix holds the first bytes of the file, at least min(FileSize, kHeaderPrefixBytes);
// FileSize is the file's full size (> 0).
[[nodiscard]] TBmpInfo ParseBmpHeader(std::span<const std::uint8_t> Prefix, std::uint64_t FileSize,
                                      const std::string& Name);

// The bytes of a file, read by offset. Offsets and counts given by the reader lie within the
// file size the header was parsed with.
class TBmpSource {
public:
    TBmpSource() = default;
    TBmpSource(const TBmpSource&) = delete;
    TBmpSource& operator=(const TBmpSource&) = delete;
    virtual ~TBmpSource() = default;
    // Copies Count bytes from Offset to Dest.
    virtual void Read(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count) = 0;
};

class TMemoryBmpSource final : public TBmpSource {
public:
    explicit TMemoryBmpSource(std::span<const std::uint8_t> Data) : FData(Data) {}
    void Read(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count) override;

private:
    std::span<const std::uint8_t> FData;
};

}  // namespace bcd
