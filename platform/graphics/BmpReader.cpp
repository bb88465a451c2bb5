// Stage 2 of the reader: one decoder per encoding, from a validated TBmpInfo into a new image,
// then the colour space brought to sRGB. The headers are parsed in BmpHeader.cpp, the JPEG and PNG
// payloads decoded in BmpPayload.cpp, Huffman 1D in BmpHuffman.cpp, colour spaces in BmpColour.cpp.

#include "platform/graphics/BmpReader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/BmpColour.h"
#include "platform/graphics/PixelConvert.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bcd {

void ThrowInvalid(const std::string& Name, const std::string& What) {
    throw EInvalidGraphic("Cannot load bitmap \"" + Name + "\": " + What);
}

std::string FormatBytes(std::uint64_t Bytes) {
    if (Bytes < 1024) {
        return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
    }
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t U = 0;
    while (U + 1 < std::size(kUnits) && Bytes >> (10 * (U + 2)) != 0) {
        ++U;
    }
    // Tenths of the unit, rounded; computed without overflow for every 64-bit count.
    const unsigned Shift = 10 * PlatformCast<unsigned>(U + 1);
    const std::uint64_t Whole = Bytes >> Shift;
    const std::uint64_t Rest = Bytes - (Whole << Shift);
    const std::uint64_t Tenths = Whole * 10 + ((Rest * 10 + (std::uint64_t{1} << (Shift - 1))) >> Shift);
    return std::to_string(Tenths / 10) + "." + std::to_string(Tenths % 10) + " " + kUnits[U];
}

void ThrowOutOfMemory(const std::string& Name, int Width, int Height, const std::string& Amount) {
    throw EOutOfMemory("Cannot load bitmap \"" + Name + "\": not enough memory for " + std::to_string(Width) + " x " +
                       std::to_string(Height) + " pixels (" + Amount + ")");
}

TPixelBuffer AllocatePixels(std::uint64_t Bytes, bool Zeroed, int Width, int Height, const std::string& Name) {
    try {
        return {MemoryBytes(Bytes), Zeroed};
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(Name, Width, Height, FormatBytes(Bytes));
    }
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

// Rows read and checked at a time when a palette is short: well within a core's L2 cache.
constexpr std::size_t kCheckBlockBytes = std::size_t{256} * 1024;

[[noreturn]] void ThrowIndex(const std::string& Name, unsigned Index, int Count, std::size_t Row) {
    ThrowInvalid(Name, "palette index " + std::to_string(Index) + " past the " + std::to_string(Count) +
                           "-entry palette at row " + std::to_string(Row));
}

// The largest of N bytes. On x86-64 four independent 16-byte maxima keep up with the cache.
unsigned MaxByte(const std::uint8_t* P, std::size_t N) noexcept {
    std::size_t X = 0;
    std::uint8_t M = 0;
#if defined(__x86_64__)
    __m128i A = _mm_setzero_si128();
    __m128i B = A;
    __m128i C = A;
    __m128i D = A;
    for (; X + 64 <= N; X += 64) {
        A = _mm_max_epu8(A, _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + X)));
        B = _mm_max_epu8(B, _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + X + 16)));
        C = _mm_max_epu8(C, _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + X + 32)));
        D = _mm_max_epu8(D, _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + X + 48)));
    }
    alignas(16) std::uint8_t Lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(Lanes), _mm_max_epu8(_mm_max_epu8(A, B), _mm_max_epu8(C, D)));
    for (const std::uint8_t L : Lanes) {
        M = L > M ? L : M;
    }
#endif
    for (; X < N; ++X) {
        M = P[X] > M ? P[X] : M;
    }
    return M;
}

// Stored paletted rows whose palette is shorter than the index range: every index must be in it.
void CheckIndices(const TBitmapImage& Image, std::size_t From, std::size_t To, const std::string& Name) {
    const int Count = Image.PaletteCount;
    const auto W = static_cast<std::size_t>(Image.Width);
    for (std::size_t R = From; R < To; ++R) {
        const std::uint8_t* P = Image.Row(R);
        unsigned Max = 0;
        if (Image.BitCount == 8) {
            Max = MaxByte(P, W);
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

std::unique_ptr<TBitmapImage> NewImage(const TBmpInfo& Info, int BitCount, TPixelLayout Layout, bool Zeroed,
                                       const std::string& Name) {
    auto Image = std::make_unique<TBitmapImage>();
    Image->Width = Info.Width;
    Image->Height = Info.Height;
    Image->BottomUp = !Info.TopDown;
    Image->BitCount = BitCount;
    Image->Layout = Layout;
    const std::uint64_t Stride =
        RowStride(static_cast<std::uint64_t>(Info.Width), static_cast<std::uint64_t>(BitCount));
    Image->Masks = Info.Masks;
    Image->Palette = Info.Palette;
    Image->PaletteCount = Info.PaletteCount;
    Image->Pixels =
        AllocatePixels(Stride * static_cast<std::uint64_t>(Info.Height), Zeroed, Info.Width, Info.Height, Name);
    Image->Stride = PlatformCast<std::size_t>(Stride);  // a row of the image just allocated
    return Image;
}

// The pixel data of the file, for the decoders that do not read it straight into the image.
std::vector<std::uint8_t> ReadPixelData(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name) {
    std::vector<std::uint8_t> Data;
    try {
        Data.resize(MemoryBytes(Info.PixelBytes));
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(Name, Info.Width, Info.Height, FormatBytes(Info.PixelBytes) + " of file data");
    }
    Source.Read(Info.PixelOffset, Data.data(), Data.size());
    return Data;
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

// RLE8, RLE4 and RLE24: a state machine over (count, value) pairs with a bounds check on every
// cursor move; an RLE24 value is a whole pixel (blue, green, red) and its literal runs hold three
// bytes per pixel, padded to 16 bits like the others. The cursor (Row, X) only moves forward;
// every pixel before it is final, every byte after it may hold anything (the buffer is not cleared
// first). Whatever the data skips (end of line, delta, end of bitmap, data ending after the last
// pixel) is cleared to index 0 (RLE24: black) as the cursor passes it, padding included. Short RLE8
// runs are stored as 16 bytes at once; the bytes past the run lie after the cursor, so the next
// run or the next skip rewrites them.
enum class TRleKind : std::uint8_t { Rle4, Rle8, Rle24 };

template <TRleKind Kind>
class TRleDecoder {
public:
    TRleDecoder(TBitmapImage& Image, const std::string& Name)
        : FImage(Image),
          FName(Name),
          FW(static_cast<std::size_t>(Image.Width)),
          FH(static_cast<std::size_t>(Image.Height)),
          FCount(static_cast<unsigned>(Image.PaletteCount)),
          FCheck(!kRle24 && FCount < (kRle4 ? 16u : 256u)),
          FFreshZero(Image.Pixels.KnownZero()) {}

    void Decode(std::span<const std::uint8_t> In) {
        std::size_t P = 0;
        const std::size_t N = In.size();
        while (FRow < FH) {
            if (N - P < 2) {
                // Data that stops right after the last pixel, without the closing codes, is complete.
                if (FRow == FH - 1 && FX == FW) {
                    break;
                }
                Fail(std::string("truncated ") + kName + " data");
            }
            const unsigned C = In[P];
            const unsigned V = In[P + 1];
            if (C != 0) {
                if (kRle24 && N - P < 4) {
                    Fail(std::string("truncated ") + kName + " run");
                }
                Run(C, In.data() + P + 1);
                P += 1 + kValueBytes;
                continue;
            }
            P += 2;
            if (V == 0) {  // end of line
                SkipTo(FRow + 1, 0);
            } else if (V == 1) {  // end of bitmap
                break;
            } else if (V == 2) {  // delta: move right and up
                if (N - P < 2) {
                    Fail(std::string("truncated ") + kName + " delta");
                }
                const std::size_t DX = In[P];
                const std::size_t DY = In[P + 1];
                P += 2;
                if (DX > FW - FX || DY >= FH - FRow) {
                    Fail(std::string(kName) + " delta (" + std::to_string(DX) + ", " + std::to_string(DY) +
                         ") leaves the image");
                }
                SkipTo(FRow + DY, FX + DX);
            } else {  // a literal run of V pixels, padded to an even number of bytes
                const std::size_t Bytes = kRle4 ? (V + 1) / 2 : V * kValueBytes;
                if (V > FW - FX) {
                    Fail(std::string(kName) + " literal run of " + std::to_string(V) + " pixels leaves the image");
                }
                if (N - P < Bytes) {
                    Fail(std::string("truncated ") + kName + " literal run");
                }
                Literal(In.data() + P, V);
                P += std::min(Bytes + (Bytes & 1), N - P);
            }
        }
        // Whatever is left after the end is index 0.
        if (FRow < FH) {
            ClearRowFrom(FRow, FX);
            ClearRows(FRow + 1, FH);
        }
    }

private:
    static constexpr bool kRle4 = Kind == TRleKind::Rle4;
    static constexpr bool kRle24 = Kind == TRleKind::Rle24;
    // Bytes of the value after a run's count, and of one pixel in the image (RLE4: half a byte).
    static constexpr std::size_t kValueBytes = kRle24 ? 3 : 1;
    static constexpr const char* kName = kRle4 ? "RLE4" : kRle24 ? "RLE24" : "RLE8";

    [[noreturn]] void Fail(const std::string& What) const {
        ThrowInvalid(FName, What + " at row " + std::to_string(FRow));
    }

    void CheckIndex(unsigned V) const {
        if (FCheck && V >= FCount) {
            ThrowIndex(FName, V, FImage.PaletteCount, FRow);
        }
    }

    // Pixel X of the current row (RLE4: a nibble, the other nibble of its byte kept).
    void Put4(std::uint8_t* Line, std::size_t X, unsigned V) const noexcept {
        const unsigned Shift = X % 2 == 0 ? 4 : 0;
        Line[X / 2] = static_cast<std::uint8_t>((Line[X / 2] & ~(0xFu << Shift)) | (V << Shift));
    }

    void Run(unsigned C, const std::uint8_t* Value) {
        if (C > FW - FX) {
            Fail(std::string(kName) + " run of " + std::to_string(C) + " pixels leaves the image");
        }
        std::uint8_t* Line = FImage.Row(FRow);
        const unsigned V = Value[0];
        if constexpr (kRle4) {
            CheckIndex(V >> 4);
            if (C > 1) {
                CheckIndex(V & 0xFu);
            }
            for (unsigned I = 0; I < C; ++I) {
                Put4(Line, FX + I, I % 2 == 0 ? V >> 4 : V & 0xFu);
            }
        } else if constexpr (kRle24) {
            std::uint8_t* Out = Line + 3 * FX;
            for (std::size_t I = 0; I < C; ++I) {
                std::memcpy(Out + 3 * I, Value, 3);
            }
        } else {
            CheckIndex(V);
            if (C <= 16 && FX + 16 <= FImage.Stride) {
                std::uint8_t Pattern[16];
                std::memset(Pattern, static_cast<int>(V), sizeof Pattern);
                std::memcpy(Line + FX, Pattern, sizeof Pattern);
            } else {
                std::memset(Line + FX, static_cast<int>(V), C);
            }
        }
        FX += C;
    }

    void Literal(const std::uint8_t* Data, unsigned V) {
        std::uint8_t* Line = FImage.Row(FRow);
        if constexpr (kRle4) {
            for (unsigned I = 0; I < V; ++I) {
                const unsigned B = Data[I / 2];
                const unsigned Pixel = I % 2 == 0 ? B >> 4 : B & 0xFu;
                CheckIndex(Pixel);
                Put4(Line, FX + I, Pixel);
            }
        } else {
            if (FCheck) {
                for (unsigned I = 0; I < V; ++I) {
                    CheckIndex(Data[I]);
                }
            }
            std::memcpy(Line + kValueBytes * FX, Data, kValueBytes * V);
        }
        FX += V;
    }

    // Pixels X onwards of stored row R, padding included, become index 0. In fresh memory only the
    // bytes that a 16-byte run store may have reached past the cursor can be other than zero.
    void ClearRowFrom(std::size_t R, std::size_t X) noexcept {
        std::uint8_t* Line = FImage.Row(R);
        if constexpr (kRle4) {
            if (X % 2 != 0) {
                Line[X / 2] = static_cast<std::uint8_t>(Line[X / 2] & 0xF0u);
                ++X;
            }
            X /= 2;
        } else {
            X *= kValueBytes;
        }
        const std::size_t End = FFreshZero ? std::min(FImage.Stride, X + 16) : FImage.Stride;
        std::memset(Line + X, 0, End - X);
    }

    // Whole rows From to To - 1 become index 0; fresh memory already is.
    void ClearRows(std::size_t From, std::size_t To) noexcept {
        if (FFreshZero || From >= To) {
            return;
        }
        std::memset(FImage.Row(From), 0, (To - From) * FImage.Stride);
    }

    // Moves the cursor forward to (Row, X), clearing what it passes over.
    void SkipTo(std::size_t Row, std::size_t X) noexcept {
        if (Row == FRow) {
            if (X > FX) {
                ClearRange(FX, X);
            }
        } else {
            ClearRowFrom(FRow, FX);
            if (Row < FH) {
                ClearRows(FRow + 1, Row);
                if (X > 0) {
                    ClearRange0(Row, X);
                }
            } else {
                ClearRows(FRow + 1, FH);
            }
        }
        FRow = Row;
        FX = X;
    }

    // Pixels From to To - 1 of the current row become index 0 (To <= row width).
    void ClearRange(std::size_t From, std::size_t To) noexcept {
        std::uint8_t* Line = FImage.Row(FRow);
        if constexpr (kRle4) {
            for (std::size_t X = From; X < To; ++X) {
                Put4(Line, X, 0);
            }
        } else {
            std::memset(Line + kValueBytes * From, 0, kValueBytes * (To - From));
        }
    }

    // Pixels 0 to To - 1 of stored row R become index 0: a row the cursor has not reached holds
    // nothing written, so fresh memory needs nothing.
    void ClearRange0(std::size_t R, std::size_t To) noexcept {
        if (FFreshZero) {
            return;
        }
        std::uint8_t* Line = FImage.Row(R);
        if constexpr (kRle4) {
            std::memset(Line, 0, To / 2);
            if (To % 2 != 0) {
                Line[To / 2] = 0;
            }
        } else {
            std::memset(Line, 0, kValueBytes * To);
        }
    }

    TBitmapImage& FImage;
    const std::string& FName;
    std::size_t FW;
    std::size_t FH;
    unsigned FCount;
    bool FCheck;      // the palette is shorter than the index range
    bool FFreshZero;  // the buffer is fresh zeroed memory: whole rows need no clearing
    std::size_t FRow = 0;
    std::size_t FX = 0;
};

// 64-bit rows, read a block at a time and converted to 32 bits while they are in the cache.
void ReadFixed64(const TBmpInfo& Info, TBmpSource& Source, TBitmapImage& Image, const std::string& Name) {
    const auto H = static_cast<std::size_t>(Info.Height);
    const auto W = static_cast<std::size_t>(Info.Width);
    // Rows of 64 bits per pixel are twice the 32-bit image's, which the header's limit keeps below
    // 2 GiB: a row fits any platform's memory.
    const auto Stride = PlatformCast<std::size_t>(Info.Stride);
    const std::size_t Block = std::max<std::size_t>(1, kCheckBlockBytes / Stride);
    const std::size_t Bytes = std::min(Block, H) * Stride;
    std::vector<std::uint8_t> Rows;
    try {
        Rows.resize(Bytes);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(Name, Info.Width, Info.Height, FormatBytes(Bytes) + " of file data");
    }
    for (std::size_t R = 0; R < H; R += Block) {
        const std::size_t Count = std::min(Block, H - R);
        Source.Read(Info.PixelOffset + R * Info.Stride, Rows.data(), Count * Stride);
        for (std::size_t I = 0; I < Count; ++I) {
            ConvertFixed64Row(Rows.data() + I * Stride, Image.Row(R + I), W);
        }
    }
}

// The pixels as the encoding gives them, in a new image.
std::unique_ptr<TBitmapImage> DecodePixels(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name) {
    if (!std::in_range<std::size_t>(Info.PixelBytes)) {
        ThrowOutOfMemory(Name, Info.Width, Info.Height, FormatBytes(Info.PixelBytes) + " of file data");
    }
    const auto Bytes = PlatformCast<std::size_t>(Info.PixelBytes);
    switch (Info.Encoding) {
    case TBmpEncoding::Stored: {
        if (Info.BitCount == 2) {
            const std::vector<std::uint8_t> Raw = ReadPixelData(Info, Source, Name);
            auto Image = NewImage(Info, 4, TPixelLayout::Indexed, false, Name);
            Expand2To4(Info, Raw.data(), *Image, Name);
            return Image;
        }
        if (Info.BitCount == 64) {
            auto Image = NewImage(Info, 32, TPixelLayout::Bgra32, false, Name);
            ReadFixed64(Info, Source, *Image, Name);
            return Image;
        }
        // The rows go straight from the file into the image: bottom-up files need no flipping,
        // since the image maps rows the same way the file stores them.
        auto Image = NewImage(Info, Info.BitCount, Info.Layout, false, Name);
        if (Info.BitCount > 8 || Info.PaletteCount == (1 << Info.BitCount)) {
            Source.Read(Info.PixelOffset, Image->Pixels.Data(), Bytes);
            return Image;
        }
        // A short palette: every index is checked, a block of rows at a time right after it is
        // read, while the rows are still in the cache.
        const auto H = static_cast<std::size_t>(Info.Height);
        const std::size_t Block = std::max<std::size_t>(1, kCheckBlockBytes / Image->Stride);
        for (std::size_t R = 0; R < H; R += Block) {
            const std::size_t Rows = std::min(Block, H - R);
            Source.Read(Info.PixelOffset + R * Image->Stride, Image->Row(R), Rows * Image->Stride);
            CheckIndices(*Image, R, R + Rows, Name);
        }
        return Image;
    }
    case TBmpEncoding::Rle8: {
        const std::vector<std::uint8_t> Data = ReadPixelData(Info, Source, Name);
        auto Image = NewImage(Info, 8, TPixelLayout::Indexed, false, Name);
        TRleDecoder<TRleKind::Rle8>(*Image, Name).Decode(Data);
        return Image;
    }
    case TBmpEncoding::Rle4: {
        const std::vector<std::uint8_t> Data = ReadPixelData(Info, Source, Name);
        auto Image = NewImage(Info, 4, TPixelLayout::Indexed, false, Name);
        TRleDecoder<TRleKind::Rle4>(*Image, Name).Decode(Data);
        return Image;
    }
    case TBmpEncoding::Rle24: {
        const std::vector<std::uint8_t> Data = ReadPixelData(Info, Source, Name);
        auto Image = NewImage(Info, 24, TPixelLayout::Bgr24, false, Name);
        TRleDecoder<TRleKind::Rle24>(*Image, Name).Decode(Data);
        return Image;
    }
    case TBmpEncoding::Huffman1D: {
        const std::vector<std::uint8_t> Data = ReadPixelData(Info, Source, Name);
        auto Image = NewImage(Info, 1, TPixelLayout::Indexed, false, Name);
        DecodeHuffman1D(Data, *Image, Name);
        if (Info.PaletteCount < 2) {
            CheckIndices(*Image, 0, static_cast<std::size_t>(Info.Height), Name);
        }
        return Image;
    }
    case TBmpEncoding::Jpeg:
    case TBmpEncoding::Png: {
        const std::vector<std::uint8_t> Data = ReadPixelData(Info, Source, Name);
        return Info.Encoding == TBmpEncoding::Jpeg ? DecodeJpegPayload(Data, Info.Width, Info.Height, Name)
                                                   : DecodePngPayload(Data, Info.Width, Info.Height, Name);
    }
    }
    ThrowInvalid(Name, "unknown encoding");
}

}  // namespace

std::unique_ptr<TBitmapImage> ReadBmpImage(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name) {
    // A colour profile is read and checked before any pixel memory is taken.
    const TColourTransformPtr Colour = MakeColourTransform(Info, Source, Name);
    auto Image = DecodePixels(Info, Source, Name);
    if (Colour) {
        ApplyColourTransform(*Colour, *Image, Name);
    }
    return Image;
}

std::unique_ptr<TBitmapImage> ReadBmpFromMemory(std::span<const std::uint8_t> Data, const std::string& Name) {
    const TBmpInfo Info = ParseBmpHeader(Data, Data.size(), Name);
    TMemoryBmpSource Source(Data);
    return ReadBmpImage(Info, Source, Name);
}

}  // namespace bcd
