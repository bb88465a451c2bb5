#include "platform/graphics/PixelConvert.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace bcd {

namespace {

// One channel of a bit-field pixel: where it sits and a table from its value to 8 bits (or, for
// channels wider than 12 bits, the scaling done per pixel).
class TChannel {
public:
    TChannel(std::uint32_t Mask, std::uint8_t Absent) : FAbsent(Absent) {
        if (Mask == 0) {
            return;
        }
        FShift = static_cast<unsigned>(std::countr_zero(Mask));
        FBits = static_cast<unsigned>(std::popcount(Mask));
        FMask = Mask >> FShift;
        if (FBits <= 12) {
            FTable.resize(std::size_t{1} << FBits);
            for (std::size_t V = 0; V < FTable.size(); ++V) {
                FTable[V] = ScaleChannel(V, FBits);
            }
        }
    }

    [[nodiscard]] std::uint32_t Get(std::uint32_t Pixel) const noexcept {
        if (FBits == 0) {
            return FAbsent;
        }
        const std::uint32_t V = (Pixel >> FShift) & FMask;
        return FBits <= 12 ? FTable[V] : ScaleChannel(V, FBits);
    }

private:
    std::uint8_t FAbsent;
    unsigned FShift = 0;
    unsigned FBits = 0;
    std::uint32_t FMask = 0;
    std::vector<std::uint8_t> FTable;
};

struct TMaskedPixel {
    explicit TMaskedPixel(const TChannelMasks& M) : R(M.Red, 0), G(M.Green, 0), B(M.Blue, 0), A(M.Alpha, 255) {}
    [[nodiscard]] std::uint32_t operator()(std::uint32_t P) const noexcept {
        return B.Get(P) | (G.Get(P) << 8) | (R.Get(P) << 16) | (A.Get(P) << 24);
    }
    TChannel R, G, B, A;
};

std::uint32_t Load32(const std::uint8_t* P) noexcept {
    std::uint32_t V;
    std::memcpy(&V, P, 4);
    return V;  // the image is little-endian like the machines this program runs on
}

void Store32(std::uint8_t* P, std::uint32_t V) noexcept { std::memcpy(P, &V, 4); }

// Row converters: W pixels from In (stored layout) to Out (W * 4 bytes of BGRA).
void Row1(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const std::uint32_t* Lut) noexcept {
    for (std::size_t X = 0; X < W; ++X) {
        Out[X] = Lut[(static_cast<unsigned>(In[X >> 3]) >> (7 - (X & 7))) & 1u];
    }
}

void Row4(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const std::uint32_t* Lut) noexcept {
    const std::size_t Pairs = W / 2;
    for (std::size_t I = 0; I < Pairs; ++I) {
        Out[2 * I] = Lut[In[I] >> 4];
        Out[2 * I + 1] = Lut[In[I] & 0xFu];
    }
    if (W % 2 != 0) {
        Out[W - 1] = Lut[In[Pairs] >> 4];
    }
}

void Row8(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const std::uint32_t* Lut) noexcept {
    for (std::size_t X = 0; X < W; ++X) {
        Out[X] = Lut[In[X]];
    }
}

std::uint32_t Load16(const std::uint8_t* P) noexcept {
    return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8);
}

void Row16(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const std::uint32_t* Lut) noexcept {
    for (std::size_t X = 0; X < W; ++X) {
        Out[X] = Lut[Load16(In + 2 * X)];
    }
}

void Row24(const std::uint8_t* In, std::uint8_t* Out, std::size_t W) noexcept {
    // Every pixel but the last is read as 4 bytes (the fourth belongs to the next pixel), so no
    // read goes past the row's pixels.
    std::size_t X = 0;
    for (; X + 1 < W; ++X) {
        Store32(Out + 4 * X, Load32(In + 3 * X) | 0xFF000000u);
    }
    Out[4 * X] = In[3 * X];
    Out[4 * X + 1] = In[3 * X + 1];
    Out[4 * X + 2] = In[3 * X + 2];
    Out[4 * X + 3] = 0xFF;
}

// Any stored row to BGRA; Lut is the palette (Indexed) or the 65536-entry table (Masked16).
void AnyRow(const TBitmapImage& Image, const std::uint8_t* In, std::uint8_t* Out, const std::uint32_t* Lut,
            const TMaskedPixel* Masked) noexcept {
    const auto W = static_cast<std::size_t>(Image.Width);
    auto* Out32 = reinterpret_cast<std::uint32_t*>(Out);
    switch (Image.Layout) {
    case TPixelLayout::Indexed:
        if (Image.BitCount == 1) {
            Row1(In, Out32, W, Lut);
        } else if (Image.BitCount == 4) {
            Row4(In, Out32, W, Lut);
        } else {
            Row8(In, Out32, W, Lut);
        }
        break;
    case TPixelLayout::Masked16:
        if (Lut != nullptr) {
            Row16(In, Out32, W, Lut);
        } else {
            for (std::size_t X = 0; X < W; ++X) {
                Out32[X] = (*Masked)(Load16(In + 2 * X));
            }
        }
        break;
    case TPixelLayout::Bgr24:
        Row24(In, Out, W);
        break;
    case TPixelLayout::Bgrx32:
        for (std::size_t X = 0; X < W; ++X) {
            Store32(Out + 4 * X, Load32(In + 4 * X) | 0xFF000000u);
        }
        break;
    case TPixelLayout::Bgra32:
        std::memcpy(Out, In, W * 4);
        break;
    case TPixelLayout::Masked32:
        for (std::size_t X = 0; X < W; ++X) {
            Store32(Out + 4 * X, (*Masked)(Load32(In + 4 * X)));
        }
        break;
    }
}

// A 16-bit image of at least this many pixels converts through a table of all 65536 values, which
// costs about as much to build as converting this many pixels channel by channel.
constexpr std::uint64_t kTable16Pixels = 16384;

// The tables that AnyRow needs for Image, built once per conversion.
struct TRowTables {
    explicit TRowTables(const TBitmapImage& Image) {
        if (Image.Layout == TPixelLayout::Indexed) {
            Lut = Image.Palette.data();
        } else if (Image.Layout == TPixelLayout::Masked16 &&
                   static_cast<std::uint64_t>(Image.Width) * static_cast<std::uint64_t>(Image.Height) >= kTable16Pixels) {
            // One entry per 16-bit value: a single lookup per pixel whatever the masks.
            const TMaskedPixel M(Image.Masks);
            Table16.resize(65536);
            for (std::uint32_t V = 0; V < 65536; ++V) {
                Table16[V] = M(V);
            }
            Lut = Table16.data();
        } else if (Image.Layout == TPixelLayout::Masked16 || Image.Layout == TPixelLayout::Masked32) {
            Masked = std::make_unique<TMaskedPixel>(Image.Masks);
        }
    }
    const std::uint32_t* Lut = nullptr;
    std::vector<std::uint32_t> Table16;
    std::unique_ptr<TMaskedPixel> Masked;
};

}  // namespace

void ConvertToBgra32(TBitmapImage& Image) {
    if (Image.Layout == TPixelLayout::Bgra32 || Image.Width == 0) {
        return;
    }
    const auto W = static_cast<std::size_t>(Image.Width);
    const auto H = static_cast<std::size_t>(Image.Height);
    if (Image.Layout == TPixelLayout::Bgrx32 || Image.Layout == TPixelLayout::Masked32) {
        // Same size: converted where it lies, nothing can fail half-way.
        const TRowTables Tables(Image);
        for (std::size_t R = 0; R < H; ++R) {
            std::uint8_t* Row = Image.Row(R);
            AnyRow(Image, Row, Row, Tables.Lut, Tables.Masked.get());
        }
    } else {
        const TRowTables Tables(Image);
        TPixelBuffer Out(W * 4 * H, false);
        for (std::size_t R = 0; R < H; ++R) {
            AnyRow(Image, Image.Row(R), Out.Data() + R * W * 4, Tables.Lut, Tables.Masked.get());
        }
        Image.Pixels = std::move(Out);
    }
    Image.Stride = W * 4;
    Image.BitCount = 32;
    Image.Layout = TPixelLayout::Bgra32;
    Image.Masks = {};
    Image.PaletteCount = 0;
}

void ConvertToBgr24(TBitmapImage& Image) {
    if (Image.Layout == TPixelLayout::Bgr24 || Image.Width == 0) {
        return;
    }
    const auto W = static_cast<std::size_t>(Image.Width);
    const auto H = static_cast<std::size_t>(Image.Height);
    const std::size_t Stride = RowStride(W, 24);
    const TRowTables Tables(Image);
    std::vector<std::uint8_t> Line(W * 4);
    TPixelBuffer Out(Stride * H, false);
    for (std::size_t R = 0; R < H; ++R) {
        AnyRow(Image, Image.Row(R), Line.data(), Tables.Lut, Tables.Masked.get());
        std::uint8_t* O = Out.Data() + R * Stride;
        for (std::size_t X = 0; X < W; ++X) {
            O[3 * X] = Line[4 * X];
            O[3 * X + 1] = Line[4 * X + 1];
            O[3 * X + 2] = Line[4 * X + 2];
        }
        std::memset(O + 3 * W, 0, Stride - 3 * W);
    }
    Image.Pixels = std::move(Out);
    Image.Stride = Stride;
    Image.BitCount = 24;
    Image.Layout = TPixelLayout::Bgr24;
    Image.Masks = {};
    Image.PaletteCount = 0;
}

}  // namespace bcd
