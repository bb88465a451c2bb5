#pragma once
// The facts of the Windows BMP format that the reader, the writer and the header describer share:
// the file header, the sizes of the information headers and where their fields lie, the
// compression codes and the colour-space tags. Facts only: what the program does with them lives
// with the reader (BmpReader.h) and the tools.
//
// All values are little-endian in the file. Offsets of the information header's fields count from
// the start of that header, which follows the 14-byte file header.

#include <cstddef>
#include <cstdint>

namespace bcd::bmp {

// The file header (BITMAPFILEHEADER).
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint16_t kSignature = 0x4D42;   // "BM"
constexpr std::size_t kFileSizeField = 2;      // bfSize, 32 bits
constexpr std::size_t kPixelOffsetField = 10;  // bfOffBits, 32 bits: where the pixel data starts

// Sizes of the information headers, the first field of each.
constexpr std::uint32_t kCoreHeaderSize = 12;      // BITMAPCOREHEADER (OS/2 1.x)
constexpr std::uint32_t kOs2ShortHeaderSize = 16;  // OS/2 2.x header cut after the bit count
constexpr std::uint32_t kInfoHeaderSize = 40;      // BITMAPINFOHEADER
constexpr std::uint32_t kV2HeaderSize = 52;        // BITMAPV2INFOHEADER: + red, green, blue masks
constexpr std::uint32_t kV3HeaderSize = 56;        // BITMAPV3INFOHEADER: + alpha mask
constexpr std::uint32_t kOs2HeaderSize = 64;       // OS22XBITMAPHEADER, complete
constexpr std::uint32_t kV4HeaderSize = 108;       // BITMAPV4HEADER: + colour space, endpoints, gamma
constexpr std::uint32_t kV5HeaderSize = 124;       // BITMAPV5HEADER: + intent, colour profile

// An OS/2 2.x header (OS22XBITMAPHEADER, BITMAPINFOHEADER2) may be cut after any field from the
// bit count on, so every size from 16 to 64 bytes is one, except the three sizes of Windows
// headers in that range. A field of such a header is there when the header holds all of it.
[[nodiscard]] constexpr bool IsOs2Header(std::uint32_t Size) noexcept {
    return Size >= kOs2ShortHeaderSize && Size <= kOs2HeaderSize && Size != kInfoHeaderSize && Size != kV2HeaderSize &&
           Size != kV3HeaderSize;
}

// Fields of the 12-byte core header: 16-bit width and height (unsigned), planes, bit count.
constexpr std::size_t kCoreWidth = 4;
constexpr std::size_t kCoreHeight = 6;
constexpr std::size_t kCorePlanes = 8;
constexpr std::size_t kCoreBitCount = 10;

// Fields of the other headers. The 40-byte header ends with kColorsImportant; the OS/2 2.x
// header shares its first 40 bytes (and may be cut after any field from the bit count on).
constexpr std::size_t kWidth = 4;             // 32 bits, signed
constexpr std::size_t kHeight = 8;            // 32 bits, signed; negative: rows stored top-down
constexpr std::size_t kPlanes = 12;           // 16 bits, 1
constexpr std::size_t kBitCount = 14;         // 16 bits
constexpr std::size_t kCompression = 16;      // 32 bits, one of the codes below
constexpr std::size_t kSizeImage = 20;        // 32 bits: bytes of pixel data, 0 for stored data
constexpr std::size_t kXPelsPerMeter = 24;    // 32 bits
constexpr std::size_t kYPelsPerMeter = 28;    // 32 bits
constexpr std::size_t kColorsUsed = 32;       // 32 bits: palette entries, 0 for all 2^bits
constexpr std::size_t kColorsImportant = 36;  // 32 bits
// Bit-field masks: red, green and blue inside the 52-byte and larger headers, alpha inside the
// 56-byte and larger ones; after a 40-byte header with compression 3 (three masks) or 6 (four),
// where they take these same places.
constexpr std::size_t kRedMask = 40;
constexpr std::size_t kGreenMask = 44;
constexpr std::size_t kBlueMask = 48;
constexpr std::size_t kAlphaMask = 52;
// V4 and V5 only.
constexpr std::size_t kCsType = 56;     // 32 bits: one of the colour-space tags below
constexpr std::size_t kEndpoints = 60;  // 36 bytes: red, green, blue CIEXYZ, each 3 x 2.30 fixed
constexpr std::size_t kGammaRed = 96;   // 32 bits each, 16.16 fixed
constexpr std::size_t kGammaGreen = 100;
constexpr std::size_t kGammaBlue = 104;
// V5 only.
constexpr std::size_t kIntent = 108;       // 32 bits: one of the rendering intents below
constexpr std::size_t kProfileData = 112;  // 32 bits: profile offset from the info header's start
constexpr std::size_t kProfileSize = 116;  // 32 bits: bytes of the profile

// Compression codes (biCompression).
constexpr std::uint32_t kBiRgb = 0;  // stored rows
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;       // stored 16 or 32-bit rows, red, green, blue masks
constexpr std::uint32_t kBiJpeg = 4;            // the pixel data is a JPEG file
constexpr std::uint32_t kBiPng = 5;             // the pixel data is a PNG file
constexpr std::uint32_t kBiAlphaBitFields = 6;  // bit fields with an alpha mask
constexpr std::uint32_t kBiCmyk = 11;
constexpr std::uint32_t kBiCmykRle8 = 12;
constexpr std::uint32_t kBiCmykRle4 = 13;
// OS/2 2.x headers give 3 and 4 other meanings: 1-bit rows in the one-dimensional modified
// Huffman code of ITU-T T.4 (fax Group 3), and 24-bit pixels in the run-length scheme of RLE8.
constexpr std::uint32_t kOs2Huffman1D = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

// 64 bits per pixel (compression 0): blue, green, red and alpha, each a signed 16-bit fixed-point
// number with 13 fraction bits (1.0 is 8192), linear light with sRGB's primaries.
constexpr int kFixed64FractionBits = 13;

// Colour-space tags (bV4CSType, bV5CSType): four characters, stored as a 32-bit value.
constexpr std::uint32_t kLcsCalibratedRgb = 0;               // endpoints and gamma apply
constexpr std::uint32_t kLcsSrgb = 0x73524742;               // 'sRGB'
constexpr std::uint32_t kLcsWindowsColorSpace = 0x57696E20;  // 'Win ': the system's default
constexpr std::uint32_t kProfileLinked = 0x4C494E4B;         // 'LINK': ProfileData names a file
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;       // 'MBED': ProfileData locates an ICC profile

// Rendering intents (bV5Intent).
constexpr std::uint32_t kLcsGmBusiness = 1;         // saturation
constexpr std::uint32_t kLcsGmGraphics = 2;         // relative colorimetric
constexpr std::uint32_t kLcsGmImages = 4;           // perceptual
constexpr std::uint32_t kLcsGmAbsColorimetric = 8;  // absolute colorimetric

}  // namespace bcd::bmp
