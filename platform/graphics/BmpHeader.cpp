// Stage 1 of the reader: the headers of a BMP file become one validated TBmpInfo.
//
// ParseBmpHeader runs the steps in the order the file lays them out: the file header, the
// information header by its kind, the dimensions, compression and bit count, the bit-field masks,
// the pixel offset, the colour space, the palette, and last the rows the data must hold. Each
// step reads only what it names and checks it before the next one relies on it; the first fault
// found is the one reported. The description itself is put together in one place, at the end.

#include <algorithm>
#include <bit>
#include <limits>

#include "platform/PlatformCast.h"
#include "platform/graphics/BmpErrors.h"
#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/BmpInfo.h"

namespace bcd {

namespace {

enum class THeaderKind { Core, Os2, Info };

// The bytes the steps read from: Avail bytes of Prefix are the file's first bytes.
struct TInput {
    std::span<const std::uint8_t> Prefix;
    std::uint64_t Avail = 0;
    std::uint64_t FileSize = 0;
    const std::string& Name;
};

// What the file header and the information header declare, read but not yet checked.
struct TDeclared {
    std::uint64_t PixelOffset = 0;
    std::uint32_t HeaderSize = 0;
    THeaderKind Kind = THeaderKind::Info;
    std::uint64_t HeaderEnd = 0;  // where the information header ends in the file
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    int BitCount = 0;
    std::uint32_t Compression = bmp::kBiRgb;
    std::uint32_t SizeImage = 0;
    std::uint32_t ColorsUsed = 0;
};

struct TDimensions {
    int Width = 0;
    int Height = 0;
    bool TopDown = false;
};

struct TCoding {
    TBmpEncoding Encoding = TBmpEncoding::Stored;
    int MaskCount = 0;  // bit-field masks the compression calls for: 0, 3 or 4
};

// The masks and where the tables that follow the headers start.
struct TMasks {
    TChannelMasks Masks;
    std::uint64_t TableStart = 0;
};

struct TPalette {
    std::array<std::uint32_t, 256> Entries{};
    int Count = 0;
};

// How the pixel data is read.
struct TPixelData {
    TPixelLayout Layout = TPixelLayout::Indexed;
    TChannelMasks Masks;
    std::uint64_t Stride = 0;
    std::uint64_t Bytes = 0;
};

constexpr std::size_t kInfoAt = bmp::kFileHeaderSize;  // where the information header starts

std::string Hex(std::uint32_t V) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string S = "0x";
    bool Started = false;
    for (int Shift = 28; Shift >= 0; Shift -= 4) {
        const unsigned D = (V >> Shift) & 0xF;
        if (D != 0 || Started || Shift == 0) {
            S += kDigits[D];
            Started = true;
        }
    }
    return S;
}

// Little-endian reads from the header prefix; the caller has checked the bounds.
std::uint16_t U16(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint16_t>(B[At] | (B[At + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> B, std::size_t At) {
    return static_cast<std::uint32_t>(B[At]) | (static_cast<std::uint32_t>(B[At + 1]) << 8) |
           (static_cast<std::uint32_t>(B[At + 2]) << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}
std::int32_t I32(std::span<const std::uint8_t> B, std::size_t At) { return std::bit_cast<std::int32_t>(U32(B, At)); }

// The signature and the two fields of the file header the reader uses: the pixel offset and the
// information header's size, which follows right after it.
TDeclared ReadFileHeader(const TInput& In) {
    if (In.Avail >= 2 && U16(In.Prefix, 0) != bmp::kSignature) {
        ThrowInvalid(In.Name, "bad signature (not a Windows BMP file)");
    }
    if (In.Avail < kInfoAt + 4) {
        ThrowInvalid(In.Name, "truncated header (" + std::to_string(In.FileSize) + " bytes)");
    }
    TDeclared D;
    D.PixelOffset = U32(In.Prefix, bmp::kPixelOffsetField);
    D.HeaderSize = U32(In.Prefix, kInfoAt);
    return D;
}

THeaderKind KindOf(std::uint32_t Size, const std::string& Name) {
    switch (Size) {
    case bmp::kCoreHeaderSize:
        return THeaderKind::Core;
    case bmp::kInfoHeaderSize:
    case bmp::kV2HeaderSize:
    case bmp::kV3HeaderSize:
    case bmp::kV4HeaderSize:
    case bmp::kV5HeaderSize:
        return THeaderKind::Info;
    default:
        break;
    }
    if (bmp::IsOs2Header(Size)) {
        return THeaderKind::Os2;
    }
    ThrowInvalid(Name, "unsupported header size " + std::to_string(Size));
}

// The information header's fields by its kind. A field of a cut OS/2 2.x header is there when the
// header is long enough to hold all of it; missing fields are 0.
void ReadInfoHeader(const TInput& In, TDeclared& D) {
    D.Kind = KindOf(D.HeaderSize, In.Name);
    D.HeaderEnd = kInfoAt + std::uint64_t{D.HeaderSize};
    if (D.HeaderEnd > In.Avail) {
        ThrowInvalid(In.Name, "truncated header (" + std::to_string(D.HeaderSize) + "-byte info header, file has " +
                                  std::to_string(In.FileSize) + " bytes)");
    }
    if (D.Kind == THeaderKind::Core) {
        D.Width = U16(In.Prefix, kInfoAt + bmp::kCoreWidth);
        D.Height = U16(In.Prefix, kInfoAt + bmp::kCoreHeight);
        D.BitCount = U16(In.Prefix, kInfoAt + bmp::kCoreBitCount);
        return;
    }
    const auto Field = [&](std::size_t At) -> std::uint32_t {
        return kInfoAt + At + 4 <= D.HeaderEnd ? U32(In.Prefix, kInfoAt + At) : 0;
    };
    D.Width = I32(In.Prefix, kInfoAt + bmp::kWidth);
    D.Height = I32(In.Prefix, kInfoAt + bmp::kHeight);
    D.BitCount = U16(In.Prefix, kInfoAt + bmp::kBitCount);
    D.Compression = Field(bmp::kCompression);
    D.SizeImage = Field(bmp::kSizeImage);
    D.ColorsUsed = Field(bmp::kColorsUsed);
}

// Width and height: a negative height means rows stored top-down; the image's 32-bit form must
// stay within the cache's charge.
TDimensions CheckDimensions(const TDeclared& D, const std::string& Name) {
    if (D.Width <= 0) {
        ThrowInvalid(Name, "bad width " + std::to_string(D.Width));
    }
    if (D.Height == 0 || D.Height == std::numeric_limits<std::int32_t>::min()) {
        ThrowInvalid(Name, "bad height " + std::to_string(D.Height));
    }
    const auto W = static_cast<std::uint64_t>(D.Width);
    const auto H = static_cast<std::uint64_t>(D.Height < 0 ? -D.Height : D.Height);
    if (W * H * 4 > bmp_limits::kMaxImageBytes32) {
        ThrowInvalid(Name, "image of " + std::to_string(W) + " x " + std::to_string(H) + " pixels is too large (over " +
                               std::to_string(bmp_limits::kMaxImageBytes32) + " bytes at 32 bits per pixel)");
    }
    return {static_cast<int>(W), static_cast<int>(H), D.Height < 0};
}

// The compression codes with their Windows meaning and the bit counts each allows.
TCoding CheckWindowsCompression(const TDeclared& D, const std::string& Name) {
    const int Bits = D.BitCount;
    const std::uint32_t C = D.Compression;
    const auto BadBits = [&](const std::string& For) {
        ThrowInvalid(Name, "bad bit count " + std::to_string(Bits) + For);
    };
    TCoding Coding;
    switch (C) {
    case bmp::kBiRgb:
        if (D.Kind == THeaderKind::Core ? !(Bits == 1 || Bits == 4 || Bits == 8 || Bits == 24)
                                        : !(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8 || Bits == 16 ||
                                            Bits == 24 || Bits == 32 || (Bits == 64 && D.Kind == THeaderKind::Info))) {
            BadBits("");
        }
        break;
    case bmp::kBiRle8:
        if (Bits != 8) {
            BadBits(" for RLE8 (needs 8)");
        }
        Coding.Encoding = TBmpEncoding::Rle8;
        break;
    case bmp::kBiRle4:
        if (Bits != 4) {
            BadBits(" for RLE4 (needs 4)");
        }
        Coding.Encoding = TBmpEncoding::Rle4;
        break;
    case bmp::kBiBitFields:
    case bmp::kBiAlphaBitFields:
        if (Bits != 16 && Bits != 32) {
            BadBits(" for bit fields (needs 16 or 32)");
        }
        Coding.MaskCount = C == bmp::kBiAlphaBitFields ? 4 : 3;
        break;
    case bmp::kBiJpeg:
        Coding.Encoding = TBmpEncoding::Jpeg;
        break;
    case bmp::kBiPng:
        Coding.Encoding = TBmpEncoding::Png;
        break;
    default:
        ThrowInvalid(Name, "unsupported compression " + std::to_string(C));
    }
    return Coding;
}

// The compression and the bit counts it allows, by the header's kind.
TCoding CheckCompression(const TDeclared& D, bool TopDown, const std::string& Name) {
    const int Bits = D.BitCount;
    const std::uint32_t C = D.Compression;
    const auto BadBits = [&](const std::string& For) {
        ThrowInvalid(Name, "bad bit count " + std::to_string(Bits) + For);
    };
    TCoding Coding;
    if (D.Kind == THeaderKind::Os2 && (C == bmp::kOs2Huffman1D || C == bmp::kOs2Rle24)) {
        // The two codes that OS/2 2.x headers give meanings of their own.
        if (C == bmp::kOs2Huffman1D) {
            if (Bits != 1) {
                BadBits(" for Huffman 1D (needs 1)");
            }
            if (static_cast<std::uint64_t>(D.Width) > bmp_limits::kMaxHuffmanWidth) {
                ThrowInvalid(Name, "Huffman 1D rows of " + std::to_string(D.Width) + " pixels are too wide (over " +
                                       std::to_string(bmp_limits::kMaxHuffmanWidth) + ")");
            }
            Coding.Encoding = TBmpEncoding::Huffman1D;
        } else {
            if (Bits != 24) {
                BadBits(" for RLE24 (needs 24)");
            }
            Coding.Encoding = TBmpEncoding::Rle24;
        }
    } else {
        Coding = CheckWindowsCompression(D, Name);
    }
    if (TopDown && Coding.Encoding != TBmpEncoding::Stored) {
        ThrowInvalid(Name,
                     "top-down rows with compression " + std::to_string(C) + " (compressed bitmaps are bottom-up)");
    }
    return Coding;
}

// One set of bit-field masks for pixels of BitCount bits.
void CheckMasks(const TChannelMasks& M, int BitCount, const std::string& Name) {
    const std::uint32_t Limit = BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const std::uint32_t All[4] = {M.Red, M.Green, M.Blue, M.Alpha};
    const char* Names[4] = {"red", "green", "blue", "alpha"};
    std::uint32_t Seen = 0;
    for (int I = 0; I < 4; ++I) {
        const std::uint32_t V = All[I];
        std::string What;
        if ((V & ~Limit) != 0) {
            What = "lies outside the " + std::to_string(BitCount) + "-bit pixel";
        } else if (V != 0 && ((V >> std::countr_zero(V)) & ((V >> std::countr_zero(V)) + 1)) != 0) {
            What = "is not one run of bits";
        } else if ((V & Seen) != 0) {
            What = "overlaps another channel";
        }
        if (!What.empty()) {
            ThrowInvalid(Name, std::string("bad bit-field mask: ") + Names[I] + " mask " + Hex(V) + " " + What);
        }
        Seen |= V;
    }
    if ((M.Red | M.Green | M.Blue) == 0) {
        ThrowInvalid(Name, "bad bit-field masks: red, green and blue are all zero");
    }
}

// Bit-field masks: inside the information header from the 52-byte header on (alpha from 56 bytes
// on), else in the 12 or 16 bytes right after it. Without bit fields the tables start right after
// the header.
TMasks ReadMasks(const TInput& In, const TDeclared& D, const TCoding& Coding) {
    if (Coding.MaskCount == 0) {
        return {{}, D.HeaderEnd};
    }
    constexpr std::uint64_t MasksAt = kInfoAt + bmp::kRedMask;
    const std::uint64_t MasksEnd = std::max(D.HeaderEnd, MasksAt + 4 * static_cast<std::uint64_t>(Coding.MaskCount));
    if (D.Kind != THeaderKind::Info) {
        ThrowInvalid(In.Name, "bit fields need a Windows info header");
    }
    if (MasksEnd > In.Avail) {
        ThrowInvalid(In.Name, "truncated header (bit-field masks)");
    }
    TMasks M;
    M.Masks.Red = U32(In.Prefix, kInfoAt + bmp::kRedMask);
    M.Masks.Green = U32(In.Prefix, kInfoAt + bmp::kGreenMask);
    M.Masks.Blue = U32(In.Prefix, kInfoAt + bmp::kBlueMask);
    // The 56-byte and later headers carry an alpha mask that bit fields use.
    if (Coding.MaskCount == 4 || D.HeaderSize >= bmp::kV3HeaderSize) {
        M.Masks.Alpha = U32(In.Prefix, kInfoAt + bmp::kAlphaMask);
    }
    M.TableStart = MasksEnd;
    CheckMasks(M.Masks, D.BitCount, In.Name);
    return M;
}

// The pixel data lies after the headers and tables, within the file.
void CheckPixelOffset(const TInput& In, std::uint64_t Offset, std::uint64_t TableStart) {
    if (Offset < TableStart) {
        ThrowInvalid(In.Name, "pixel data offset " + std::to_string(Offset) +
                                  " lies inside the headers (which end at " + std::to_string(TableStart) + ")");
    }
    if (Offset > In.FileSize) {
        ThrowInvalid(In.Name, "pixel data offset " + std::to_string(Offset) + " lies past the end of the file (" +
                                  std::to_string(In.FileSize) + " bytes)");
    }
}

// The ICC intent for a BMP one, as Microsoft's documentation pairs them; perceptual for a value
// that names none.
std::uint32_t IccIntent(std::uint32_t BmpIntent) {
    switch (BmpIntent) {
    case bmp::kLcsGmGraphics:
        return 1;  // relative colorimetric
    case bmp::kLcsGmBusiness:
        return 2;  // saturation
    case bmp::kLcsGmAbsColorimetric:
        return 3;  // absolute colorimetric
    default:
        return 0;  // perceptual (LCS_GM_IMAGES and anything else)
    }
}

// The colour space of a V4 or V5 header. sRGB needs nothing; an embedded profile must lie after
// the headers and within the file (its bytes are read and checked with the pixels); a calibrated
// space keeps its numbers, checked when its profile is built.
TBmpColourSpace ReadColourSpace(const TInput& In, const TDeclared& D, std::uint64_t TableStart) {
    TBmpColourSpace C;
    if (D.Kind != THeaderKind::Info || D.HeaderSize < bmp::kV4HeaderSize) {
        return C;
    }
    const bool V5 = D.HeaderSize >= bmp::kV5HeaderSize;
    C.IccIntent = V5 ? IccIntent(U32(In.Prefix, kInfoAt + bmp::kIntent)) : 0;
    const std::uint32_t Type = U32(In.Prefix, kInfoAt + bmp::kCsType);
    switch (Type) {
    case bmp::kLcsSrgb:
    case bmp::kLcsWindowsColorSpace:
    case bmp::kProfileLinked:  // the file it names is never opened
        return C;
    case bmp::kLcsCalibratedRgb: {
        bool AllZero = true;
        for (std::size_t I = 0; I < C.Endpoints.size(); ++I) {
            C.Endpoints[I] = I32(In.Prefix, kInfoAt + bmp::kEndpoints + 4 * I);
            AllZero = AllZero && C.Endpoints[I] == 0;
        }
        for (std::size_t I = 0; I < C.Gamma.size(); ++I) {
            C.Gamma[I] = U32(In.Prefix, kInfoAt + bmp::kGammaRed + 4 * I);
            AllZero = AllZero && C.Gamma[I] == 0;
        }
        // Many writers leave the colour-space fields of their V4 and V5 headers all zero, which
        // reads as a calibrated space of nothing: it says nothing, and the pixels are sRGB.
        if (!AllZero) {
            C.Kind = TBmpColourKind::Calibrated;
        } else {
            C = {};
        }
        return C;
    }
    case bmp::kProfileEmbedded:
        break;
    default:
        ThrowInvalid(In.Name, "unknown colour-space type " + Hex(Type));
    }
    if (!V5) {
        ThrowInvalid(In.Name, "embedded colour profile in a V4 header (only V5 headers locate one)");
    }
    const std::uint64_t Offset = kInfoAt + std::uint64_t{U32(In.Prefix, kInfoAt + bmp::kProfileData)};
    const std::uint64_t Bytes = U32(In.Prefix, kInfoAt + bmp::kProfileSize);
    const std::string Where =
        " (" + std::to_string(Bytes) + " bytes at offset " + std::to_string(Offset) + " of the file)";
    if (Bytes > bmp_limits::kMaxProfileBytes) {
        ThrowInvalid(In.Name, "embedded colour profile is too large" + Where + ", over " +
                                  FormatBytes(bmp_limits::kMaxProfileBytes));
    }
    if (Offset < TableStart) {
        ThrowInvalid(In.Name, "embedded colour profile lies inside the headers" + Where);
    }
    if (Offset > In.FileSize || Bytes > In.FileSize - Offset) {
        ThrowInvalid(In.Name, "embedded colour profile lies past the end of the file" + Where + ", which has " +
                                  std::to_string(In.FileSize) + " bytes");
    }
    C.Kind = TBmpColourKind::Profile;
    C.ProfileOffset = Offset;
    C.ProfileSize = Bytes;
    return C;
}

// The declared number of entries, as far as they fit before the pixel data (or before a colour
// profile stored between the palette and the pixel data); the entries the file does not give are
// opaque black.
TPalette ReadPalette(const TInput& In, const TDeclared& D, std::uint64_t TableStart, const TBmpColourSpace& Colour) {
    const std::uint32_t Full = 1u << D.BitCount;
    const std::uint32_t Declared = D.ColorsUsed == 0 ? Full : std::min(D.ColorsUsed, Full);
    const std::uint64_t EntrySize = D.Kind == THeaderKind::Core ? 3 : 4;
    const bool ProfileFirst = Colour.Kind == TBmpColourKind::Profile && Colour.ProfileOffset < D.PixelOffset;
    const std::uint64_t End = ProfileFirst ? Colour.ProfileOffset : D.PixelOffset;
    const std::uint64_t Fits = (End - TableStart) / EntrySize;
    const auto Count = static_cast<std::uint32_t>(std::min<std::uint64_t>(Declared, Fits));
    if (Count == 0) {
        ThrowInvalid(In.Name, "no palette for " + std::to_string(D.BitCount) + "-bit pixels");
    }
    if (TableStart + Count * EntrySize > In.Avail) {
        ThrowInvalid(In.Name, "truncated palette");
    }
    TPalette P;
    for (std::uint32_t I = 0; I < Count; ++I) {
        const auto At = PlatformCast<std::size_t>(TableStart + I * EntrySize);  // within the prefix, checked above
        P.Entries[I] = 0xFF000000u | (static_cast<std::uint32_t>(In.Prefix[At + 2]) << 16) |
                       (static_cast<std::uint32_t>(In.Prefix[At + 1]) << 8) | In.Prefix[At];
    }
    for (std::uint32_t I = Count; I < 256; ++I) {
        P.Entries[I] = 0xFF000000u;
    }
    P.Count = static_cast<int>(Count);
    return P;
}

// Stored rows: the layout, normalised so that fewer cases reach the pixel loops (16-bit data
// without masks is 5-5-5, 32-bit masks equal to the byte order become plain 32-bit data), and
// the rows the file must hold before any pixel memory is allocated.
TPixelData StoredRows(const TInput& In, const TDeclared& D, const TDimensions& Size, const TMasks& M, bool HasMasks) {
    const int Bits = D.BitCount;
    TPixelData P;
    P.Masks = M.Masks;
    if (Bits <= 8) {
        P.Layout = TPixelLayout::Indexed;
    } else if (Bits == 16) {
        P.Layout = TPixelLayout::Masked16;
        if (!HasMasks) {
            P.Masks = kMasks555;
        }
    } else if (Bits == 24) {
        P.Layout = TPixelLayout::Bgr24;
    } else if (Bits == 64) {
        P.Layout = TPixelLayout::Bgra32;
    } else if (!HasMasks) {
        P.Layout = TPixelLayout::Bgrx32;
    } else if (P.Masks.Red == 0x00FF0000u && P.Masks.Green == 0x0000FF00u && P.Masks.Blue == 0x000000FFu &&
               (P.Masks.Alpha == 0 || P.Masks.Alpha == 0xFF000000u)) {
        P.Layout = P.Masks.Alpha == 0 ? TPixelLayout::Bgrx32 : TPixelLayout::Bgra32;
        P.Masks = {};
    } else {
        P.Layout = TPixelLayout::Masked32;
    }
    const auto H = static_cast<std::uint64_t>(Size.Height);
    P.Stride = RowStride(static_cast<std::uint64_t>(Size.Width), static_cast<std::uint64_t>(Bits));
    P.Bytes = P.Stride * H;
    if (P.Bytes > In.FileSize - D.PixelOffset) {
        const std::uint64_t Rows = (In.FileSize - D.PixelOffset) / P.Stride;
        ThrowInvalid(In.Name, "truncated pixel data at row " + std::to_string(Rows) + " of " + std::to_string(H) +
                                  " (rows counted in file order)");
    }
    return P;
}

// Compressed data: what the header declares, or up to the end of the file when it declares
// nothing or more than the file holds.
TPixelData CompressedData(const TInput& In, const TDeclared& D, TBmpEncoding Encoding) {
    TPixelData P;
    const std::uint64_t Rest = In.FileSize - D.PixelOffset;
    P.Bytes = D.SizeImage != 0 && D.SizeImage < Rest ? D.SizeImage : Rest;
    if (Encoding == TBmpEncoding::Rle8 || Encoding == TBmpEncoding::Rle4 || Encoding == TBmpEncoding::Huffman1D) {
        P.Layout = TPixelLayout::Indexed;
    } else if (Encoding == TBmpEncoding::Rle24) {
        P.Layout = TPixelLayout::Bgr24;
    }
    return P;
}

}  // namespace

TBmpInfo ParseBmpHeader(std::span<const std::uint8_t> Prefix, std::uint64_t FileSize, const std::string& Name) {
    const TInput In{Prefix, std::min<std::uint64_t>(Prefix.size(), FileSize), FileSize, Name};
    TDeclared D = ReadFileHeader(In);
    ReadInfoHeader(In, D);
    const TDimensions Size = CheckDimensions(D, Name);
    const TCoding Coding = CheckCompression(D, Size.TopDown, Name);
    const TMasks Masks = ReadMasks(In, D, Coding);
    CheckPixelOffset(In, D.PixelOffset, Masks.TableStart);
    const TBmpColourSpace Colour = ReadColourSpace(In, D, Masks.TableStart);
    if (D.BitCount == 64 && Colour.Kind != TBmpColourKind::None) {
        ThrowInvalid(Name, "unsupported colour space for 64-bit pixels, which are linear sRGB by definition");
    }
    const bool Paletted =
        Coding.Encoding != TBmpEncoding::Jpeg && Coding.Encoding != TBmpEncoding::Png && D.BitCount <= 8;
    const TPalette Palette = Paletted ? ReadPalette(In, D, Masks.TableStart, Colour) : TPalette{};
    const TPixelData Data = Coding.Encoding == TBmpEncoding::Stored
                                ? StoredRows(In, D, Size, Masks, Coding.MaskCount != 0)
                                : CompressedData(In, D, Coding.Encoding);

    TBmpInfo Info;
    Info.HeaderSize = D.HeaderSize;
    Info.Width = Size.Width;
    Info.Height = Size.Height;
    Info.TopDown = Size.TopDown;
    Info.BitCount = D.BitCount;
    Info.Encoding = Coding.Encoding;
    Info.Layout = Data.Layout;
    Info.Masks = Data.Masks;
    Info.Stride = Data.Stride;
    Info.PixelOffset = D.PixelOffset;
    Info.PixelBytes = Data.Bytes;
    Info.Palette = Palette.Entries;
    Info.PaletteCount = Palette.Count;
    Info.Colour = Colour;
    return Info;
}

}  // namespace bcd
