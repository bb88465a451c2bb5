#pragma once
// A small Windows BMP writer for the sample files, the tests and the reader's benchmark.
//
// It writes the common layouts a BMP reader meets: 24-bit, 32-bit with bit-field masks, 8-bit
// paletted, 8-bit run-length encoded (RLE8) and 1-bit. Each encoder builds the whole file in one
// buffer, so writing it is a single large write. Images are given top row first; the encoders
// store them bottom-up (the usual orientation) unless a top-down file is asked for.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bcd {

struct BmpColor {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    std::uint8_t Alpha = 255;

    friend bool operator==(const BmpColor&, const BmpColor&) = default;
};

// A true-colour image: 4 bytes per pixel (blue, green, red, alpha), rows packed without padding,
// row 0 the top row. The same byte order as a TBitmap at 32 bits per pixel.
class BmpImage {
public:
    BmpImage() = default;
    // Width and Height must be positive; every pixel starts opaque black.
    BmpImage(int Width, int Height);

    [[nodiscard]] int Width() const noexcept { return FWidth; }
    [[nodiscard]] int Height() const noexcept { return FHeight; }
    [[nodiscard]] std::uint8_t* Row(int Y);
    [[nodiscard]] const std::uint8_t* Row(int Y) const;
    void SetPixel(int X, int Y, BmpColor C);
    [[nodiscard]] BmpColor Pixel(int X, int Y) const;

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<std::uint8_t> FPixels;
};

// A paletted image: one palette index per pixel, row 0 the top row. Every index must be below
// Palette.size(); the encoders check this (an index outside the palette would make a file that
// refers to colours it does not have).
struct IndexedImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Indices;  // Width * Height entries
    std::vector<BmpColor> Palette;      // 1 to 256 colours (1 to 2 for a 1-bit file)

    IndexedImage() = default;
    IndexedImage(int W, int H, std::vector<BmpColor> Colours);
    [[nodiscard]] std::uint8_t* Row(int Y) { return Indices.data() + RowStart(Y); }
    [[nodiscard]] const std::uint8_t* Row(int Y) const { return Indices.data() + RowStart(Y); }
    // The image in true colour, each index replaced by its palette colour.
    [[nodiscard]] BmpImage ToColour() const;

private:
    [[nodiscard]] std::size_t RowStart(int Y) const {
        return static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width);
    }
};

// The information header written in front of the pixels of a bit-field file.
enum class BmpHeaderKind {
    Info,  // the 40-byte BITMAPINFOHEADER followed by three colour masks (no alpha mask)
    V4,    // the 108-byte BITMAPV4HEADER with red, green, blue and alpha masks
    V5,    // the 124-byte BITMAPV5HEADER with red, green, blue and alpha masks
};

// Bit-field masks of a 32-bit file. Each mask is one run of exactly 8 set bits; the masks do not
// overlap. Alpha 0 means the file has no alpha channel (required for BmpHeaderKind::Info).
struct BmpMasks {
    std::uint32_t Red = 0x00FF0000u;
    std::uint32_t Green = 0x0000FF00u;
    std::uint32_t Blue = 0x000000FFu;
    std::uint32_t Alpha = 0xFF000000u;
};

struct BmpOptions {
    bool TopDown = false;  // store rows top row first (negative height); not for RLE8
    // An ICC profile the pixels are in, embedded after them (PROFILE_EMBEDDED). EncodeBmp24 then
    // writes a BITMAPV5HEADER; EncodeBmp32 needs BmpHeaderKind::V5; the other layouts refuse it.
    std::span<const std::uint8_t> Profile{};
};

// Each encoder returns the complete file. They raise bcd::Exception for an image they cannot
// write (no pixels, an index outside the palette, masks that are not 8-bit fields...).
[[nodiscard]] std::vector<std::uint8_t> EncodeBmp24(const BmpImage& Image, BmpOptions Options = {});
[[nodiscard]] std::vector<std::uint8_t> EncodeBmp32(const BmpImage& Image, BmpHeaderKind Kind, BmpMasks Masks = {},
                                                    BmpOptions Options = {});
[[nodiscard]] std::vector<std::uint8_t> EncodeBmp8(const IndexedImage& Image, BmpOptions Options = {});
[[nodiscard]] std::vector<std::uint8_t> EncodeBmpRle8(const IndexedImage& Image);
[[nodiscard]] std::vector<std::uint8_t> EncodeBmp1(const IndexedImage& Image, BmpOptions Options = {});

// The RLE8 data of one row (runs and absolute runs, without the end-of-line mark), appended to
// Out. Exposed for tests of the run splitting.
void AppendRle8Row(std::span<const std::uint8_t> Row, std::vector<std::uint8_t>& Out);

// Writes Bytes to the file Name as a whole: the data goes to a temporary file in the same
// directory, which then replaces Name, so Name is either the complete new file or untouched.
// Raises bcd::Exception naming the file and the system's reason on failure, leaving no
// temporary file behind.
void WriteFileAtomically(const std::string& Name, std::span<const std::uint8_t> Bytes);

}  // namespace bcd
