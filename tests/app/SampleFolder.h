#pragma once
// The sample files that the window's commands read, written into a temporary folder that is the
// current directory while the test runs.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/graphics/BmpBuilder.h"
#include "tests/support/TestFiles.h"

namespace bcd::test {

using TSampleFolder = TempCurrentDir;

// The bytes of a bottom-up 24-bit BMP of Width x Height pixels with a colour gradient.
inline std::vector<std::uint8_t> Bmp24(std::uint32_t Width, std::uint32_t Height) {
    std::vector<std::vector<std::uint32_t>> Rows(Height, std::vector<std::uint32_t>(Width));
    for (std::uint32_t Y = 0; Y < Height; ++Y) {
        for (std::uint32_t X = 0; X < Width; ++X) {
            const std::uint32_t Red = 0x80;
            const std::uint32_t Green = Y * 255 / (Height > 1 ? Height - 1 : 1);
            const std::uint32_t Blue = X * 255 / (Width > 1 ? Width - 1 : 1);
            Rows[Y][X] = Red << 16 | Green << 8 | Blue;
        }
    }
    TBmpFields Fields;
    Fields.Width = static_cast<std::int32_t>(Width);
    Fields.Height = static_cast<std::int32_t>(Height);
    Fields.Pixels = PackRows(24, Rows);
    return BuildBmp(Fields);
}

// sampleN.bmp of Width x Height pixels.
inline void WriteSample(int N, std::uint32_t Width = 64, std::uint32_t Height = 48) {
    WriteBytes("sample" + std::to_string(N) + ".bmp", Bmp24(Width, Height));
}

inline void WriteAllSamples() {
    for (int N = 0; N < 4; ++N) WriteSample(N, 64 + 16 * static_cast<std::uint32_t>(N), 48);
}

// A file that starts like a BMP but whose header is cut short.
inline void WriteCorruptSample(int N) {
    std::vector<std::uint8_t> Bytes = Bmp24(8, 8);
    Bytes.resize(20);
    WriteBytes("sample" + std::to_string(N) + ".bmp", Bytes);
}

inline void WriteEmptySample(int N) { WriteBytes("sample" + std::to_string(N) + ".bmp", {}); }

}  // namespace bcd::test
