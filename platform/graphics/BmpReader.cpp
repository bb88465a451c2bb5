#include "platform/graphics/BmpReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/Exceptions.h"

namespace bcd {

namespace {

// Compression values of the Windows info headers. OS/2 2.x headers use 3 and 4 for Huffman 1D
// and RLE24.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;

constexpr std::uint64_t kFileHeaderSize = 14;

enum class THeaderKind { Core, Os2, Info };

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

// Checks one set of bit-field masks for pixels of BitCount bits.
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

}  // namespace

void ThrowInvalid(const std::string& Name, const std::string& What) {
    throw EInvalidGraphic("Cannot load bitmap \"" + Name + "\": " + What);
}

TBmpInfo ParseBmpHeader(std::span<const std::uint8_t> Prefix, std::uint64_t FileSize, const std::string& Name) {
    // Everything below reads from Prefix; Avail is how much of the file it covers.
    const std::uint64_t Avail = std::min<std::uint64_t>(Prefix.size(), FileSize);
    if (Avail >= 2 && (Prefix[0] != 'B' || Prefix[1] != 'M')) {
        ThrowInvalid(Name, "bad signature (not a Windows BMP file)");
    }
    if (Avail < kFileHeaderSize + 4) {
        ThrowInvalid(Name, "truncated header (" + std::to_string(FileSize) + " bytes)");
    }
    TBmpInfo Info;
    const std::uint64_t Offset = U32(Prefix, 10);
    Info.HeaderSize = U32(Prefix, 14);
    const std::uint32_t HS = Info.HeaderSize;

    THeaderKind Kind;
    if (HS == 12) {
        Kind = THeaderKind::Core;
    } else if (HS == 40 || HS == 52 || HS == 56 || HS == 108 || HS == 124) {
        Kind = THeaderKind::Info;
    } else if (HS >= 16 && HS <= 64) {
        Kind = THeaderKind::Os2;
    } else {
        ThrowInvalid(Name, "unsupported header size " + std::to_string(HS));
    }
    const std::uint64_t HeaderEnd = kFileHeaderSize + HS;
    if (HeaderEnd > Avail) {
        ThrowInvalid(Name, "truncated header (" + std::to_string(HS) + "-byte info header, file has " +
                               std::to_string(FileSize) + " bytes)");
    }
    // A field of the OS/2 2.x header is there when the header is long enough to hold all of it;
    // missing fields are 0.
    auto Field = [&](std::size_t At) -> std::uint32_t { return At + 4 <= HeaderEnd ? U32(Prefix, At) : 0; };

    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::uint32_t Compression = kBiRgb;
    std::uint32_t SizeImage = 0;
    std::uint32_t ColorsUsed = 0;
    if (Kind == THeaderKind::Core) {
        Width = U16(Prefix, 18);
        Height = U16(Prefix, 20);
        Info.BitCount = U16(Prefix, 24);
    } else {
        Width = I32(Prefix, 18);
        Height = I32(Prefix, 22);
        Info.BitCount = U16(Prefix, 28);
        Compression = Field(30);
        SizeImage = Field(34);
        ColorsUsed = Field(46);
    }

    // Dimensions: a negative height means rows stored top-down.
    if (Width <= 0) {
        ThrowInvalid(Name, "bad width " + std::to_string(Width));
    }
    if (Height == 0 || Height == std::numeric_limits<std::int32_t>::min()) {
        ThrowInvalid(Name, "bad height " + std::to_string(Height));
    }
    Info.TopDown = Height < 0;
    if (Height < 0) {
        Height = -Height;
    }
    const auto W = static_cast<std::uint64_t>(Width);
    const auto H = static_cast<std::uint64_t>(Height);
    if (W * H * 4 > bmp_limits::kMaxImageBytes32) {
        ThrowInvalid(Name, "image of " + std::to_string(W) + " x " + std::to_string(H) +
                               " pixels is too large (over " + std::to_string(bmp_limits::kMaxImageBytes32) +
                               " bytes at 32 bits per pixel)");
    }
    Info.Width = static_cast<int>(W);
    Info.Height = static_cast<int>(H);

    // Compression and bit count.
    const int Bits = Info.BitCount;
    auto BadBits = [&](const std::string& For) {
        ThrowInvalid(Name, "bad bit count " + std::to_string(Bits) + For);
    };
    bool HasMasks = false;
    bool AlphaMaskExpected = false;
    if (Kind == THeaderKind::Os2 && (Compression == 3 || Compression == 4)) {
        ThrowInvalid(Name, "unsupported compression " + std::to_string(Compression) +
                               (Compression == 3 ? " (OS/2 Huffman 1D)" : " (OS/2 24-bit RLE)"));
    }
    switch (Compression) {
    case kBiRgb:
        if (Kind == THeaderKind::Core ? !(Bits == 1 || Bits == 4 || Bits == 8 || Bits == 24)
                                      : !(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8 || Bits == 16 ||
                                          Bits == 24 || Bits == 32)) {
            BadBits("");
        }
        Info.Encoding = TBmpEncoding::Stored;
        break;
    case kBiRle8:
    case kBiRle4: {
        const int Want = Compression == kBiRle8 ? 8 : 4;
        if (Bits != Want) {
            BadBits(Compression == kBiRle8 ? " for RLE8 (needs 8)" : " for RLE4 (needs 4)");
        }
        Info.Encoding = Compression == kBiRle8 ? TBmpEncoding::Rle8 : TBmpEncoding::Rle4;
        break;
    }
    case kBiBitFields:
    case kBiAlphaBitFields:
        if (Bits != 16 && Bits != 32) {
            BadBits(" for bit fields (needs 16 or 32)");
        }
        Info.Encoding = TBmpEncoding::Stored;
        HasMasks = true;
        AlphaMaskExpected = Compression == kBiAlphaBitFields;
        break;
    case kBiJpeg:
    case kBiPng:
        Info.Encoding = Compression == kBiJpeg ? TBmpEncoding::Jpeg : TBmpEncoding::Png;
        break;
    default:
        ThrowInvalid(Name, "unsupported compression " + std::to_string(Compression));
    }
    if (Info.TopDown && Info.Encoding != TBmpEncoding::Stored) {
        ThrowInvalid(Name, "top-down rows with compression " + std::to_string(Compression) +
                               " (compressed bitmaps are bottom-up)");
    }

    // Bit-field masks: inside the info header from the 52-byte header on (alpha from 56 bytes on),
    // else in the 12 or 16 bytes right after it.
    std::uint64_t TableStart = HeaderEnd;
    if (HasMasks) {
        const std::uint64_t MasksAt = kFileHeaderSize + 40;
        const std::uint64_t MaskCount = AlphaMaskExpected ? 4 : 3;
        const std::uint64_t MasksEnd = std::max(HeaderEnd, MasksAt + MaskCount * 4);
        if (Kind != THeaderKind::Info) {
            ThrowInvalid(Name, "bit fields need a Windows info header");
        }
        if (MasksEnd > Avail) {
            ThrowInvalid(Name, "truncated header (bit-field masks)");
        }
        Info.Masks.Red = U32(Prefix, MasksAt);
        Info.Masks.Green = U32(Prefix, MasksAt + 4);
        Info.Masks.Blue = U32(Prefix, MasksAt + 8);
        // The 56-byte and later headers carry an alpha mask that bit fields use.
        if (AlphaMaskExpected || HS >= 56) {
            Info.Masks.Alpha = U32(Prefix, MasksAt + 12);
        }
        TableStart = MasksEnd;
        CheckMasks(Info.Masks, Bits, Name);
    }

    // Pixel data offset.
    if (Offset < TableStart) {
        ThrowInvalid(Name, "pixel data offset " + std::to_string(Offset) + " lies inside the headers (which end at " +
                               std::to_string(TableStart) + ")");
    }
    if (Offset > FileSize) {
        ThrowInvalid(Name, "pixel data offset " + std::to_string(Offset) + " lies past the end of the file (" +
                               std::to_string(FileSize) + " bytes)");
    }
    Info.PixelOffset = Offset;

    // Palette: the declared number of entries, as far as they fit before the pixel data.
    if (Info.Encoding != TBmpEncoding::Jpeg && Info.Encoding != TBmpEncoding::Png && Bits <= 8) {
        const std::uint32_t Full = 1u << Bits;
        const std::uint32_t Declared = ColorsUsed == 0 ? Full : std::min(ColorsUsed, Full);
        const std::uint64_t EntrySize = Kind == THeaderKind::Core ? 3 : 4;
        const std::uint64_t Fits = (Offset - TableStart) / EntrySize;
        const auto Count = static_cast<std::uint32_t>(std::min<std::uint64_t>(Declared, Fits));
        if (Count == 0) {
            ThrowInvalid(Name, "no palette for " + std::to_string(Bits) + "-bit pixels");
        }
        if (TableStart + Count * EntrySize > Avail) {
            ThrowInvalid(Name, "truncated palette");
        }
        for (std::uint32_t I = 0; I < Count; ++I) {
            const std::size_t At = TableStart + I * EntrySize;
            Info.Palette[I] = 0xFF000000u | (static_cast<std::uint32_t>(Prefix[At + 2]) << 16) |
                              (static_cast<std::uint32_t>(Prefix[At + 1]) << 8) | Prefix[At];
        }
        for (std::uint32_t I = Count; I < 256; ++I) {
            Info.Palette[I] = 0xFF000000u;
        }
        Info.PaletteCount = static_cast<int>(Count);
    }

    // Layout of stored rows, normalised so that fewer cases reach the pixel loops.
    if (Info.Encoding == TBmpEncoding::Stored) {
        if (Bits <= 8) {
            Info.Layout = TPixelLayout::Indexed;
        } else if (Bits == 16) {
            Info.Layout = TPixelLayout::Masked16;
            if (!HasMasks) {
                Info.Masks = kMasks555;
            }
        } else if (Bits == 24) {
            Info.Layout = TPixelLayout::Bgr24;
        } else if (!HasMasks) {
            Info.Layout = TPixelLayout::Bgrx32;
        } else if (Info.Masks.Red == 0x00FF0000u && Info.Masks.Green == 0x0000FF00u && Info.Masks.Blue == 0x000000FFu &&
                   (Info.Masks.Alpha == 0 || Info.Masks.Alpha == 0xFF000000u)) {
            Info.Layout = Info.Masks.Alpha == 0 ? TPixelLayout::Bgrx32 : TPixelLayout::Bgra32;
            Info.Masks = {};
        } else {
            Info.Layout = TPixelLayout::Masked32;
        }
        Info.Stride = RowStride(W, static_cast<std::uint64_t>(Bits));
        Info.PixelBytes = Info.Stride * H;
        // The file must hold every row before any pixel memory is allocated.
        if (Info.PixelBytes > FileSize - Offset) {
            const std::uint64_t Rows = (FileSize - Offset) / Info.Stride;
            ThrowInvalid(Name, "truncated pixel data at row " + std::to_string(Rows) + " of " + std::to_string(H) +
                                   " (rows counted in file order)");
        }
    } else {
        // Compressed data: what the header declares, or up to the end of the file when it
        // declares nothing or more than the file holds.
        const std::uint64_t Rest = FileSize - Offset;
        Info.PixelBytes = SizeImage != 0 && SizeImage < Rest ? SizeImage : Rest;
        if (Info.Encoding == TBmpEncoding::Rle8 || Info.Encoding == TBmpEncoding::Rle4) {
            Info.Layout = TPixelLayout::Indexed;
        }
    }
    return Info;
}

void TMemoryBmpSource::Read(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count) {
    if (Offset > FData.size() || Count > FData.size() - Offset) {
        throw EReadError("read past the end of a bitmap in memory");
    }
    if (Count != 0) {
        std::memcpy(Dest, FData.data() + Offset, Count);
    }
}

namespace {

[[noreturn]] void ThrowIndex(const std::string& Name, unsigned Index, int Count, std::size_t Row) {
    ThrowInvalid(Name, "palette index " + std::to_string(Index) + " past the " + std::to_string(Count) +
                           "-entry palette at row " + std::to_string(Row));
}

// Stored paletted rows whose palette is shorter than the index range: every index must be in it.
void CheckIndices(const TBitmapImage& Image, const std::string& Name) {
    const int Count = Image.PaletteCount;
    const auto W = static_cast<std::size_t>(Image.Width);
    for (std::size_t R = 0; R < static_cast<std::size_t>(Image.Height); ++R) {
        const std::uint8_t* P = Image.Row(R);
        unsigned Max = 0;
        if (Image.BitCount == 8) {
            for (std::size_t X = 0; X < W; ++X) {
                Max = std::max<unsigned>(Max, P[X]);
            }
        } else if (Image.BitCount == 4) {
            for (std::size_t X = 0; X < W; ++X) {
                Max = std::max<unsigned>(Max, (static_cast<unsigned>(P[X / 2]) >> (X % 2 == 0 ? 4 : 0)) & 0xFu);
            }
        } else {
            for (std::size_t X = 0; X < W; ++X) {
                Max = std::max<unsigned>(Max, (static_cast<unsigned>(P[X / 8]) >> (7 - X % 8)) & 1u);
            }
        }
        if (Max >= static_cast<unsigned>(Count)) {
            ThrowIndex(Name, Max, Count, R);
        }
    }
}

std::unique_ptr<TBitmapImage> NewImage(const TBmpInfo& Info, int BitCount, TPixelLayout Layout, bool Zeroed) {
    auto Image = std::make_unique<TBitmapImage>();
    Image->Width = Info.Width;
    Image->Height = Info.Height;
    Image->BottomUp = !Info.TopDown;
    Image->BitCount = BitCount;
    Image->Layout = Layout;
    Image->Stride = RowStride(static_cast<std::uint64_t>(Info.Width), static_cast<std::uint64_t>(BitCount));
    Image->Masks = Info.Masks;
    Image->Palette = Info.Palette;
    Image->PaletteCount = Info.PaletteCount;
    Image->Pixels = TPixelBuffer(Image->Stride * static_cast<std::size_t>(Info.Height), Zeroed);
    return Image;
}

// 2-bit rows become 4-bit rows with the same indices: each 2-bit index spreads to a nibble.
void Expand2To4(const TBmpInfo& Info, const std::uint8_t* Src, TBitmapImage& Image, const std::string& Name) {
    const auto W = static_cast<std::size_t>(Info.Width);
    const auto Count = static_cast<unsigned>(Info.PaletteCount);
    for (std::size_t R = 0; R < static_cast<std::size_t>(Info.Height); ++R) {
        const std::uint8_t* In = Src + R * Info.Stride;
        std::uint8_t* Out = Image.Row(R);
        std::memset(Out, 0, Image.Stride);
        for (std::size_t X = 0; X < W; ++X) {
            const unsigned V = (static_cast<unsigned>(In[X / 4]) >> (6 - 2 * (X % 4))) & 3u;
            if (V >= Count) {
                ThrowIndex(Name, V, Info.PaletteCount, R);
            }
            Out[X / 2] = static_cast<std::uint8_t>(Out[X / 2] | (V << (X % 2 == 0 ? 4 : 0)));
        }
    }
}

// RLE8 and RLE4: a state machine over (count, value) pairs with a bounds check on every cursor
// move. Pixels the data never sets keep index 0 (the buffer starts zeroed).
void DecodeRle(std::span<const std::uint8_t> In, bool Rle4, TBitmapImage& Image, const std::string& Name) {
    const auto W = static_cast<std::size_t>(Image.Width);
    const auto H = static_cast<std::size_t>(Image.Height);
    const auto Count = static_cast<unsigned>(Image.PaletteCount);
    const bool Check = Count < (Rle4 ? 16u : 256u);
    const char* Kind = Rle4 ? "RLE4" : "RLE8";
    std::size_t X = 0;
    std::size_t Row = 0;
    std::size_t P = 0;
    const std::size_t N = In.size();
    auto Put = [&](std::size_t At, unsigned V) {
        if (Check && V >= Count) {
            ThrowIndex(Name, V, Image.PaletteCount, Row);
        }
        std::uint8_t* Line = Image.Row(Row);
        if (Rle4) {
            const unsigned Shift = At % 2 == 0 ? 4 : 0;
            Line[At / 2] = static_cast<std::uint8_t>((Line[At / 2] & ~(0xFu << Shift)) | (V << Shift));
        } else {
            Line[At] = static_cast<std::uint8_t>(V);
        }
    };
    auto Where = [&] { return " at row " + std::to_string(Row); };
    while (Row < H) {
        if (N - P < 2) {
            // Data that stops right after the last pixel, without the closing codes, is complete.
            if (Row == H - 1 && X == W) {
                return;
            }
            ThrowInvalid(Name, std::string("truncated ") + Kind + " data" + Where());
        }
        const unsigned C = In[P];
        const unsigned V = In[P + 1];
        P += 2;
        if (C != 0) {
            // Encoded run: C pixels of V (RLE4: its two nibbles alternating).
            if (C > W - X) {
                ThrowInvalid(Name, std::string(Kind) + " run of " + std::to_string(C) + " pixels leaves the image" + Where());
            }
            if (!Rle4) {
                if (Check && V >= Count) {
                    ThrowIndex(Name, V, Image.PaletteCount, Row);
                }
                std::memset(Image.Row(Row) + X, static_cast<int>(V), C);
            } else {
                for (unsigned I = 0; I < C; ++I) {
                    Put(X + I, I % 2 == 0 ? V >> 4 : V & 0xFu);
                }
            }
            X += C;
        } else if (V == 0) {  // end of line
            X = 0;
            ++Row;
        } else if (V == 1) {  // end of bitmap: the rest stays index 0
            return;
        } else if (V == 2) {  // delta: move right and up
            if (N - P < 2) {
                ThrowInvalid(Name, std::string("truncated ") + Kind + " delta" + Where());
            }
            const std::size_t DX = In[P];
            const std::size_t DY = In[P + 1];
            P += 2;
            if (DX > W - X || DY >= H - Row) {
                ThrowInvalid(Name, std::string(Kind) + " delta (" + std::to_string(DX) + ", " + std::to_string(DY) +
                                       ") leaves the image" + Where());
            }
            X += DX;
            Row += DY;
        } else {  // absolute run of V literal pixels, padded to an even number of bytes
            const std::size_t Bytes = Rle4 ? (V + 1) / 2 : V;
            if (V > W - X) {
                ThrowInvalid(Name, std::string(Kind) + " literal run of " + std::to_string(V) +
                                       " pixels leaves the image" + Where());
            }
            if (N - P < Bytes) {
                ThrowInvalid(Name, std::string("truncated ") + Kind + " literal run" + Where());
            }
            for (unsigned I = 0; I < V; ++I) {
                const std::uint8_t B = In[P + (Rle4 ? I / 2 : I)];
                Put(X + I, Rle4 ? (I % 2 == 0 ? B >> 4u : B & 0xFu) : B);
            }
            X += V;
            P += std::min(Bytes + (Bytes & 1), N - P);
        }
    }
}

}  // namespace

std::unique_ptr<TBitmapImage> ReadBmpImage(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name) {
    const std::size_t Bytes = Info.PixelBytes;
    switch (Info.Encoding) {
    case TBmpEncoding::Stored: {
        if (Info.BitCount == 2) {
            std::vector<std::uint8_t> Raw(Bytes);
            Source.Read(Info.PixelOffset, Raw.data(), Bytes);
            auto Image = NewImage(Info, 4, TPixelLayout::Indexed, false);
            Expand2To4(Info, Raw.data(), *Image, Name);
            return Image;
        }
        // The rows go straight from the file into the image: bottom-up files need no flipping,
        // since the image maps rows the same way the file stores them.
        auto Image = NewImage(Info, Info.BitCount, Info.Layout, false);
        Source.Read(Info.PixelOffset, Image->Pixels.Data(), Bytes);
        if (Info.BitCount <= 8 && Info.PaletteCount < (1 << Info.BitCount)) {
            CheckIndices(*Image, Name);
        }
        return Image;
    }
    case TBmpEncoding::Rle8:
    case TBmpEncoding::Rle4: {
        std::vector<std::uint8_t> Data(Bytes);
        Source.Read(Info.PixelOffset, Data.data(), Bytes);
        const bool Rle4 = Info.Encoding == TBmpEncoding::Rle4;
        auto Image = NewImage(Info, Rle4 ? 4 : 8, TPixelLayout::Indexed, true);
        DecodeRle(Data, Rle4, *Image, Name);
        return Image;
    }
    case TBmpEncoding::Jpeg:
    case TBmpEncoding::Png: {
        std::vector<std::uint8_t> Data(Bytes);
        Source.Read(Info.PixelOffset, Data.data(), Bytes);
        return Info.Encoding == TBmpEncoding::Jpeg ? DecodeJpegPayload(Data, Info.Width, Info.Height, Name)
                                                   : DecodePngPayload(Data, Info.Width, Info.Height, Name);
    }
    }
    ThrowInvalid(Name, "unknown encoding");
}

std::unique_ptr<TBitmapImage> ReadBmpFromMemory(std::span<const std::uint8_t> Data, const std::string& Name) {
    const TBmpInfo Info = ParseBmpHeader(Data, Data.size(), Name);
    TMemoryBmpSource Source(Data);
    return ReadBmpImage(Info, Source, Name);
}

}  // namespace bcd
