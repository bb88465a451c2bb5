#pragma once
// Builds small BMP files in memory for the reader's tests and the fuzzer's seed corpus: a few
// fields in, the file's bytes out, every byte made by this code.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bcd::test {

using TBytes = std::vector<std::uint8_t>;

struct TBmpFields {
    std::uint32_t HeaderSize = 40;  // 12, 16..64 (OS/2 2.x), 40, 52, 56, 108, 124
    std::int32_t Width = 1;
    std::int32_t Height = 1;  // negative: top-down
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t SizeImage = 0;
    std::uint32_t ColorsUsed = 0;
    // Red, green, blue(, alpha): inside the header from 52 bytes on, else right after it.
    std::vector<std::uint32_t> Masks;
    std::vector<std::uint32_t> Palette;      // 0xRRGGBB; 3 bytes each with a 12-byte header, else 4
    TBytes Pixels;                           // the pixel data exactly as stored
    std::optional<std::uint32_t> Offset;     // bfOffBits; default: where Pixels start
    std::optional<std::uint16_t> Signature;  // default "BM"
    // V4 and V5 headers: the colour-space type ('sRGB' unless set), the endpoints (CIEXYZ of red,
    // green, blue, 2.30 fixed point) and gamma values (16.16). V5 only: the intent, and an
    // embedded profile stored after the pixel data; ProfileData (from the start of the info
    // header) and ProfileSize default to where it lies and its length.
    std::uint32_t CsType = 0x73524742;
    std::array<std::int32_t, 9> Endpoints{};
    std::array<std::uint32_t, 3> Gamma{};
    std::uint32_t Intent = 0;
    TBytes Profile;
    std::optional<std::uint32_t> ProfileData;
    std::optional<std::uint32_t> ProfileSize;
};

TBytes BuildBmp(const TBmpFields& Fields);

// Stored rows of indices or pixel values at BitCount bits (1, 2, 4, 8, 16, 24, 32), each row
// padded to 4 bytes. Rows are given top row first; BottomUp stores them the file's usual way.
// Values are indices, 16-bit words, 0xRRGGBB or 32-bit words.
TBytes PackRows(int BitCount, const std::vector<std::vector<std::uint32_t>>& Rows, bool BottomUp = true);

// The bytes of a little-endian 16 and 32-bit value.
void Put16(TBytes& Out, std::uint32_t V);
void Put32(TBytes& Out, std::uint32_t V);

// A file on disk for the tests that load by name; removed by the destructor.
class TTempFile {
public:
    TTempFile(const std::string& Stem, const TBytes& Data);
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile();
    [[nodiscard]] const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

}  // namespace bcd::test
