#include "tools/BmpInfo.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/graphics/BmpFormat.h"
#include "platform/system/InputFile.h"

namespace bcd {

namespace {

// The largest header is the V5 header; only its first 20 bytes are read.
constexpr std::size_t kLargestHeader = bmp::kV5HeaderSize;

std::uint32_t Get16(const std::uint8_t* P) { return std::uint32_t{P[0]} | (std::uint32_t{P[1]} << 8); }

std::uint32_t Get32(const std::uint8_t* P) {
    return std::uint32_t{P[0]} | (std::uint32_t{P[1]} << 8) | (std::uint32_t{P[2]} << 16) | (std::uint32_t{P[3]} << 24);
}

std::int64_t Signed32(std::uint32_t V) {
    return V >= 0x80000000u ? static_cast<std::int64_t>(V) - 0x100000000LL : static_cast<std::int64_t>(V);
}

std::string HeaderName(std::uint32_t Size) {
    // OS/2 2.x headers come in every size from 16 to 64 bytes but three, as the reader takes them.
    if (bmp::IsOs2Header(Size) && Size != bmp::kOs2HeaderSize) {
        return "OS22XBITMAPHEADER (short)";
    }
    switch (Size) {
    case bmp::kCoreHeaderSize:
        return "BITMAPCOREHEADER";
    case bmp::kInfoHeaderSize:
        return "BITMAPINFOHEADER";
    case bmp::kV2HeaderSize:
        return "BITMAPV2INFOHEADER";
    case bmp::kV3HeaderSize:
        return "BITMAPV3INFOHEADER";
    case bmp::kOs2HeaderSize:
        return "OS22XBITMAPHEADER";
    case bmp::kV4HeaderSize:
        return "BITMAPV4HEADER";
    case bmp::kV5HeaderSize:
        return "BITMAPV5HEADER";
    default:
        return "unknown header";
    }
}

std::string CompressionName(std::uint32_t Value) {
    switch (Value) {
    case bmp::kBiRgb:
        return "BI_RGB";
    case bmp::kBiRle8:
        return "BI_RLE8";
    case bmp::kBiRle4:
        return "BI_RLE4";
    case bmp::kBiBitFields:
        return "BI_BITFIELDS";
    case bmp::kBiJpeg:
        return "BI_JPEG";
    case bmp::kBiPng:
        return "BI_PNG";
    case bmp::kBiAlphaBitFields:
        return "BI_ALPHABITFIELDS";
    case bmp::kBiCmyk:
        return "BI_CMYK";
    case bmp::kBiCmykRle8:
        return "BI_CMYKRLE8";
    case bmp::kBiCmykRle4:
        return "BI_CMYKRLE4";
    default:
        return "unknown (" + std::to_string(Value) + ")";
    }
}

}  // namespace

BmpInfo ReadBmpInfo(const std::string& Name) {
    // Opened without waiting on a FIFO's writer: it is refused below, as the reader refuses it.
    sys::TInputFile File;
    if (const int Error = File.Open(Name); Error != 0) {
        throw EFOpenError("Cannot open file " + FileNameForMessage(Name) + ": " + std::strerror(Error));
    }
    // In the reader's words for the same files.
    sys::TFileKind Kind = sys::TFileKind::Other;
    std::uint64_t Size = 0;
    if (const int Error = File.Query(Kind, Size); Error != 0) {
        throw EReadError("Cannot read file " + FileNameForMessage(Name) + ": " + std::strerror(Error));
    }
    if (Kind == sys::TFileKind::Directory) {
        throw EFOpenError("Cannot open file " + FileNameForMessage(Name) + ": " + std::strerror(EISDIR));
    }
    if (Kind != sys::TFileKind::Regular) {
        throw EFOpenError("Cannot open file \"" + Name + "\": not a regular file");
    }
    std::array<std::uint8_t, bmp::kFileHeaderSize + kLargestHeader> Bytes{};
    std::size_t Got = 0;
    while (Got < Bytes.size()) {
        std::size_t N = 0;
        if (const int Error = File.ReadAt(Got, Bytes.data() + Got, Bytes.size() - Got, N); Error != 0) {
            throw EReadError("Cannot read file " + FileNameForMessage(Name) + ": " + std::strerror(Error));
        }
        if (N == 0) break;
        Got += N;
    }
    // The reader's own words for the faults both find, so that --info and a conversion of the
    // same file say the same.
    const auto Invalid = [&Name](const std::string& What) {
        return EInvalidGraphic("Cannot load bitmap \"" + Name + "\": " + What);
    };
    if (Got >= 2 && Get16(Bytes.data()) != bmp::kSignature) {
        throw Invalid("bad signature (not a Windows BMP file)");
    }
    if (Got < bmp::kFileHeaderSize + 4) {
        throw Invalid("truncated header (" + std::to_string(Got) + " bytes)");
    }
    const std::uint8_t* H = Bytes.data() + bmp::kFileHeaderSize;
    BmpInfo Info;
    Info.HeaderSize = Get32(H);
    Info.HeaderKind = HeaderName(Info.HeaderSize);
    const bool Core = Info.HeaderSize == bmp::kCoreHeaderSize;
    // OS/2 2.x headers cut before the end of the compression field do not have it.
    const bool Os2 = bmp::IsOs2Header(Info.HeaderSize);
    const bool HasCompression = !Core && Info.HeaderSize >= bmp::kCompression + 4;
    // The core header is read whole; the others up to the compression field, or as far as they go.
    const std::size_t Needed = Core             ? bmp::kCoreHeaderSize
                               : HasCompression ? bmp::kCompression + 4
                                                : std::size_t{Info.HeaderSize};
    if (Info.HeaderSize < bmp::kCoreHeaderSize || (!Core && Info.HeaderSize < bmp::kOs2ShortHeaderSize)) {
        throw Invalid("unsupported header size " + std::to_string(Info.HeaderSize));
    }
    if (Got < bmp::kFileHeaderSize + Needed) {
        throw Invalid("truncated header (" + std::to_string(Info.HeaderSize) + "-byte info header, file has " +
                      std::to_string(Got) + " bytes)");
    }
    if (Core) {
        Info.Width = Get16(H + bmp::kCoreWidth);
        Info.Height = Get16(H + bmp::kCoreHeight);
        Info.BitsPerPixel = Get16(H + bmp::kCoreBitCount);
        Info.Compression = CompressionName(bmp::kBiRgb);
    } else {
        Info.Width = Signed32(Get32(H + bmp::kWidth));
        Info.Height = Signed32(Get32(H + bmp::kHeight));
        Info.BitsPerPixel = Get16(H + bmp::kBitCount);
        const std::uint32_t Compression = HasCompression ? Get32(H + bmp::kCompression) : bmp::kBiRgb;
        // OS/2 2.x headers give two of the values other meanings.
        Info.Compression = Os2 && Compression == bmp::kOs2Huffman1D ? std::string("Huffman 1D (OS/2)")
                           : Os2 && Compression == bmp::kOs2Rle24   ? std::string("RLE24 (OS/2)")
                                                                    : CompressionName(Compression);
        if (Info.Height < 0) {
            Info.TopDown = true;
            Info.Height = -Info.Height;  // 64 bits: also the most negative 32-bit value negates
        }
    }
    return Info;
}

}  // namespace bcd
