// Stage 2 of the reader: one decoder per encoding, from a validated TBmpInfo into a new image,
// then the colour space brought to sRGB. Stored rows are read here; the headers are parsed in
// BmpHeader.cpp, RLE data decoded in BmpRle.cpp, Huffman 1D in BmpHuffman.cpp, the JPEG and PNG
// payloads in BmpPayload.cpp, colour spaces in BmpColour.cpp.

#include "platform/graphics/BmpReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/BmpColour.h"
#include "platform/graphics/BmpDecoders.h"
#include "platform/graphics/BmpErrors.h"
#include "platform/graphics/PixelConvert.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bcd {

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
            ThrowIndexPastPalette(Name, Max, Count, R);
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
    // The header's limit on the image keeps a row far below 4 GiB.
    Image->Stride = PlatformCast<std::size_t>(
        RowStride(static_cast<std::uint64_t>(Info.Width), static_cast<std::uint64_t>(BitCount)));
    Image->Masks = Info.Masks;
    Image->Palette = Info.Palette;
    Image->PaletteCount = Info.PaletteCount;
    Image->Pixels =
        AllocatePixels(Image->Stride * static_cast<std::size_t>(Info.Height), Zeroed, Info.Width, Info.Height, Name);
    return Image;
}

// The pixel data of the file, for the decoders that do not read it straight into the image. Not
// cleared first: the read fills every byte.
class TPixelData {
public:
    TPixelData(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name)
        : FSize(std::in_range<std::size_t>(Info.PixelBytes) ? PlatformCast<std::size_t>(Info.PixelBytes) : 0) {
        try {
            if (!std::in_range<std::size_t>(Info.PixelBytes)) {
                throw std::bad_alloc();  // more than this platform can address
            }
            FBytes.reset(new std::uint8_t[FSize]);
        } catch (const std::bad_alloc&) {
            ThrowOutOfMemory(Name, Info.Width, Info.Height, FormatBytes(Info.PixelBytes) + " of file data");
        }
        Source.Read(Info.PixelOffset, FBytes.get(), FSize);
    }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {FBytes.get(), FSize}; }

private:
    std::unique_ptr<std::uint8_t[]> FBytes;
    std::size_t FSize;
};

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
                ThrowIndexPastPalette(Name, V, Info.PaletteCount, R);
            }
            Out[X / 2] = static_cast<std::uint8_t>(Out[X / 2] | (V << (X % 2 == 0 ? 4 : 0)));
        }
    }
}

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
// Palette: what RLE8 and RLE4 indices become as they are decoded.
std::unique_ptr<TBitmapImage> DecodePixels(const TBmpInfo& Info, TBmpSource& Source,
                                           const std::array<std::uint32_t, 256>& Palette, const std::string& Name) {
    if (!std::in_range<std::size_t>(Info.PixelBytes)) {
        ThrowOutOfMemory(Name, Info.Width, Info.Height, FormatBytes(Info.PixelBytes) + " of file data");
    }
    const auto Bytes = PlatformCast<std::size_t>(Info.PixelBytes);
    switch (Info.Encoding) {
    case TBmpEncoding::Stored: {
        if (Info.BitCount == 2) {
            const TPixelData Raw(Info, Source, Name);
            auto Image = NewImage(Info, 4, TPixelLayout::Indexed, false, Name);
            Expand2To4(Info, Raw.Bytes().data(), *Image, Name);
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
    case TBmpEncoding::Rle8:
    case TBmpEncoding::Rle4:
    case TBmpEncoding::Rle24:
        return DecodeRle(Info, TPixelData(Info, Source, Name).Bytes(), Palette, Name);
    case TBmpEncoding::Huffman1D: {
        const TPixelData Data(Info, Source, Name);
        auto Image = NewImage(Info, 1, TPixelLayout::Indexed, false, Name);
        DecodeHuffman1D(Data.Bytes(), *Image, Name);
        if (Info.PaletteCount < 2) {
            CheckIndices(*Image, 0, static_cast<std::size_t>(Info.Height), Name);
        }
        return Image;
    }
    case TBmpEncoding::Jpeg:
    case TBmpEncoding::Png: {
        const TPixelData Data(Info, Source, Name);
        return Info.Encoding == TBmpEncoding::Jpeg ? DecodeJpegPayload(Data.Bytes(), Info.Width, Info.Height, Name)
                                                   : DecodePngPayload(Data.Bytes(), Info.Width, Info.Height, Name);
    }
    }
    ThrowInvalid(Name, "unknown encoding");
}

}  // namespace

std::unique_ptr<TBitmapImage> ReadBmpImage(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name) {
    // A colour profile is read and checked before any pixel memory is taken.
    const TColourTransformPtr Colour = MakeColourTransform(Info, Source, Name);
    // RLE8 and RLE4 indices go through the palette as they are decoded: the palette is brought to
    // sRGB first, which gives the same colours as transforming every pixel.
    const bool ThroughPalette = Info.Encoding == TBmpEncoding::Rle8 || Info.Encoding == TBmpEncoding::Rle4;
    std::array<std::uint32_t, 256> Palette = Info.Palette;
    if (Colour && ThroughPalette) {
        TransformPalette(*Colour, Palette, Info.PaletteCount);
    }
    auto Image = DecodePixels(Info, Source, Palette, Name);
    if (Colour && !ThroughPalette) {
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
