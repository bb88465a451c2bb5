#pragma once
// A description of a BMP file's headers, for bmp2pam --info: which information header the file
// has and what it declares. Reads only the headers; the pixels are neither read nor checked.

#include <cstdint>
#include <string>

namespace bcd {

struct BmpInfo {
    std::string HeaderKind;        // e.g. "BITMAPINFOHEADER", "BITMAPV5HEADER"
    std::uint32_t HeaderSize = 0;  // bytes of the information header
    std::uint32_t BitsPerPixel = 0;
    std::string Compression;  // e.g. "BI_RGB", "BI_RLE8", "BI_BITFIELDS"
    std::int64_t Width = 0;   // as declared (signed)
    std::int64_t Height = 0;  // as declared, made positive for top-down files
    bool TopDown = false;     // the file declares a negative height
};

// Raises EFOpenError when the file cannot be opened, EReadError when reading it fails and
// EInvalidGraphic when it does not start with a BMP file header and a complete information
// header; each message names the file.
[[nodiscard]] BmpInfo ReadBmpInfo(const std::string& Name);

}  // namespace bcd
