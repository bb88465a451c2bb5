#pragma once
// The reader's fixtures: valid files with the picture they hold, malformed files with the error
// they give. Shared by the unit tests and the fuzzer's seed-corpus generator.

#include <cstddef>
#include <cstdint>
#include <string>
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
    int Tolerance = 0;    // levels each channel may differ by (colour transforms round)
};

struct TBadCase {
    const char* Name;
    TBmpFields Fields;
    std::size_t Cut;       // keep only this many bytes of the built file; 0 keeps all
    const char* Expected;  // a key part of the error message
};

// Every case: those of BmpFixtures.cpp and the groups below.
[[nodiscard]] std::vector<TValidCase> ValidCases();
[[nodiscard]] std::vector<TBadCase> BadCases();

// Colour spaces of V4 and V5 headers and 64-bit pixels (BmpColourFixtures.cpp).
[[nodiscard]] std::vector<TValidCase> ColourValidCases();
[[nodiscard]] std::vector<TBadCase> ColourBadCases();
// The OS/2 2.x compressions, Huffman 1D and RLE24 (BmpOs2Fixtures.cpp).
[[nodiscard]] std::vector<TValidCase> Os2ValidCases();
[[nodiscard]] std::vector<TBadCase> Os2BadCases();

// A Huffman 1D file (OS/2 2.x header, white and black palette) whose stored rows (bottom row
// first) hold these runs, white first, each coded with T.4's tables and preceded by an EOL.
[[nodiscard]] TBmpFields HuffmanFile(std::int32_t Width, const std::vector<std::vector<int>>& StoredRows);

// ICC profiles made with Little CMS: its sRGB profile, and an RGB profile with sRGB's curve and
// white whose red and green primaries trade places (full red in it is sRGB's full green).
[[nodiscard]] TBytes SrgbProfile();
[[nodiscard]] TBytes SwappedRedGreenProfile();

// Indices through a palette of 0xRRGGBB entries, opaque; a picture made opaque.
[[nodiscard]] TPicture Through(const std::vector<std::uint32_t>& Palette, const TPicture& Indices);
[[nodiscard]] TPicture Opaque(TPicture P);

// A file description with the main fields set; everything else as TBmpFields's defaults.
[[nodiscard]] TBmpFields Fields(std::uint32_t HeaderSize, std::int32_t Width, std::int32_t Height,
                                std::uint16_t BitCount, std::uint32_t Compression = 0);
[[nodiscard]] std::size_t RowBytes(std::size_t Width, std::size_t BitCount);

// BMP files whose pixels are a PNG of Picture (lossless, with alpha) or a JPEG of one flat colour.
struct TJpegOptions {
    bool Grey = false;             // one channel: the colour's red value
    bool Progressive = false;      // libjpeg's standard progression of scans
    bool FullChroma = false;       // colour at full resolution (4:4:4) instead of 4:2:0
    unsigned RestartInterval = 0;  // a restart marker after every N MCUs; 0 for none
    int AdobeTransform = -1;       // >= 0: an Adobe marker with this colour transform, no JFIF marker
};
[[nodiscard]] TBmpFields PngFields(const TPicture& Picture);
[[nodiscard]] TBmpFields JpegFields(int Width, int Height, std::uint32_t Rgb, TJpegOptions Options = {});

// JPEG surgery: the frame header (and the BMP header) say Width x Height whatever data follows;
// the data cut Fraction of the way into the first scan, an end-of-image marker appended.
[[nodiscard]] TBmpFields WithJpegFrame(TBmpFields S, int Width, int Height);
[[nodiscard]] TBmpFields CutJpegScan(TBmpFields S, double Fraction);

// PNG surgery: a stream split into its chunks (after the signature), and put together again with
// correct CRCs, except for the chunk of type BadCrc when it is given.
struct TPngChunk {
    std::string Type;
    TBytes Data;
};
[[nodiscard]] std::vector<TPngChunk> PngChunks(const TBytes& Png);
[[nodiscard]] TBytes PngStream(const std::vector<TPngChunk>& Chunks, const char* BadCrc = nullptr);

// JPEG and PNG payloads that are cut, corrupt or otherwise refused, with their error.
[[nodiscard]] std::vector<TBadCase> BadPayloadCases();

}  // namespace bcd::test
