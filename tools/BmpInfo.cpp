#include "tools/BmpInfo.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Exceptions.h"

namespace bcd {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kLargestHeader = 124;  // BITMAPV5HEADER; only its first 20 bytes are read

std::uint32_t Get16(const std::uint8_t* P) { return std::uint32_t{P[0]} | (std::uint32_t{P[1]} << 8); }

std::uint32_t Get32(const std::uint8_t* P) {
    return std::uint32_t{P[0]} | (std::uint32_t{P[1]} << 8) | (std::uint32_t{P[2]} << 16) | (std::uint32_t{P[3]} << 24);
}

std::int64_t Signed32(std::uint32_t V) {
    return V >= 0x80000000u ? static_cast<std::int64_t>(V) - 0x100000000LL : static_cast<std::int64_t>(V);
}

std::string HeaderName(std::uint32_t Size) {
    switch (Size) {
        case 12: return "BITMAPCOREHEADER";
        case 16: return "OS22XBITMAPHEADER (short)";
        case 40: return "BITMAPINFOHEADER";
        case 52: return "BITMAPV2INFOHEADER";
        case 56: return "BITMAPV3INFOHEADER";
        case 64: return "OS22XBITMAPHEADER";
        case 108: return "BITMAPV4HEADER";
        case 124: return "BITMAPV5HEADER";
        default: return "unknown header";
    }
}

std::string CompressionName(std::uint32_t Value) {
    switch (Value) {
        case 0: return "BI_RGB";
        case 1: return "BI_RLE8";
        case 2: return "BI_RLE4";
        case 3: return "BI_BITFIELDS";
        case 4: return "BI_JPEG";
        case 5: return "BI_PNG";
        case 6: return "BI_ALPHABITFIELDS";
        case 11: return "BI_CMYK";
        case 12: return "BI_CMYKRLE8";
        case 13: return "BI_CMYKRLE4";
        default: return "unknown (" + std::to_string(Value) + ")";
    }
}

struct FileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};

}  // namespace

BmpInfo ReadBmpInfo(const std::string& Name) {
    const std::unique_ptr<std::FILE, FileCloser> File(std::fopen(Name.c_str(), "rb"));
    if (!File) {
        throw EFOpenError("Cannot open file \"" + Name + "\": " + std::strerror(errno));
    }
    std::array<std::uint8_t, kFileHeaderSize + kLargestHeader> Bytes{};
    const std::size_t Got = std::fread(Bytes.data(), 1, Bytes.size(), File.get());
    if (std::ferror(File.get())) {
        throw EReadError("Cannot read file \"" + Name + "\": " + std::strerror(errno));
    }
    const auto Invalid = [&Name](const std::string& What) {
        return EInvalidGraphic("\"" + Name + "\" is not a valid bitmap: " + What);
    };
    if (Got < 2 || Bytes[0] != 'B' || Bytes[1] != 'M') {
        throw Invalid("it does not start with \"BM\"");
    }
    if (Got < kFileHeaderSize + 4) {
        throw Invalid("the file ends within its headers (" + std::to_string(Got) + " bytes)");
    }
    const std::uint8_t* H = Bytes.data() + kFileHeaderSize;
    BmpInfo Info;
    Info.HeaderSize = Get32(H);
    Info.HeaderKind = HeaderName(Info.HeaderSize);
    const bool Core = Info.HeaderSize == 12;
    const std::size_t Needed = Core ? 12 : Info.HeaderSize == 16 ? 16 : 20;
    if (Info.HeaderSize < 12 || (!Core && Info.HeaderSize < 16)) {
        throw Invalid("its information header declares " + std::to_string(Info.HeaderSize) +
                      " bytes, fewer than any BMP header has");
    }
    if (Got < kFileHeaderSize + Needed) {
        throw Invalid("the file ends within its information header (" + std::to_string(Got) + " bytes)");
    }
    if (Core) {
        Info.Width = Get16(H + 4);
        Info.Height = Get16(H + 6);
        Info.BitsPerPixel = Get16(H + 10);
        Info.Compression = CompressionName(0);
    } else {
        Info.Width = Signed32(Get32(H + 4));
        Info.Height = Signed32(Get32(H + 8));
        Info.BitsPerPixel = Get16(H + 14);
        const std::uint32_t Compression = Info.HeaderSize == 16 ? 0 : Get32(H + 16);
        // OS/2 2.x headers give two of the values other meanings.
        Info.Compression = Info.HeaderSize == 64 && Compression == 3   ? std::string("Huffman 1D (OS/2)")
                           : Info.HeaderSize == 64 && Compression == 4 ? std::string("RLE24 (OS/2)")
                                                                       : CompressionName(Compression);
        if (Info.Height < 0) {
            Info.TopDown = true;
            Info.Height = -Info.Height;  // 64 bits: also the most negative 32-bit value negates
        }
    }
    return Info;
}

}  // namespace bcd
