#pragma once
// The reader's fixtures: valid files with the picture they hold, malformed files with the error
// they give. Shared by the unit tests and the fuzzer's seed-corpus generator.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "tests/graphics/BmpBuilder.h"

namespace bcd::test {

// Pixels as 0xAARRGGBB, top row first.
using TPicture = std::vector<std::vector<std::uint32_t>>;

struct TValidCase {
    const char* Name;
    TBmpFields Fields;
    TPixelFormat Loaded;  // PixelFormat right after the load
    int LoadedBits;       // BitsPerPixel right after the load
    TPicture Want;        // the picture at 32 bits per pixel
};

struct TBadCase {
    const char* Name;
    TBmpFields Fields;
    std::size_t Cut;       // keep only this many bytes of the built file; 0 keeps all
    const char* Expected;  // a key part of the error message
};

[[nodiscard]] std::vector<TValidCase> ValidCases();
[[nodiscard]] std::vector<TBadCase> BadCases();

// A file description with the main fields set; everything else as TBmpFields's defaults.
[[nodiscard]] TBmpFields Fields(std::uint32_t HeaderSize, std::int32_t Width, std::int32_t Height, std::uint16_t BitCount,
                            std::uint32_t Compression = 0);
[[nodiscard]] std::size_t RowBytes(std::size_t Width, std::size_t BitCount);

// BMP files whose pixels are a PNG of Picture (lossless, with alpha) or a JPEG of one flat colour
// (Grey: a one-channel JPEG of the colour's red value).
[[nodiscard]] TBmpFields PngFields(const TPicture& Picture);
[[nodiscard]] TBmpFields JpegFields(int Width, int Height, std::uint32_t Rgb, bool Grey = false);

}  // namespace bcd::test
