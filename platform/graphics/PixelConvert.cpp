#include "platform/graphics/PixelConvert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/PlatformCast.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// 1 and 4-bit rows go a byte at a time through a table of the 8 or 2 pixels of each byte value.
using TByteTable1 = std::array<std::array<std::uint32_t, 8>, 256>;
using TByteTable4 = std::array<std::array<std::uint32_t, 2>, 256>;

void Row1(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const TByteTable1& T) noexcept {
    const std::size_t Full = W / 8;
    for (std::size_t I = 0; I < Full; ++I) {
        std::memcpy(Out + 8 * I, T[In[I]].data(), 32);
    }
    if (W % 8 != 0) {
        std::memcpy(Out + 8 * Full, T[In[Full]].data(), 4 * (W % 8));
    }
}

void Row4(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const TByteTable4& T) noexcept {
    const std::size_t Full = W / 2;
    for (std::size_t I = 0; I < Full; ++I) {
        std::memcpy(Out + 2 * I, T[In[I]].data(), 8);
    }
    if (W % 2 != 0) {
        Out[W - 1] = T[In[Full]][0];
    }
}

void Row8(const std::uint8_t* In, std::uint32_t* Out, std::size_t W, const std::uint32_t* Lut) noexcept {
    // Eight indices per load: one wide read instead of eight byte reads beside the table reads.
    std::size_t X = 0;
    for (; X + 8 <= W; X += 8) {
        std::uint64_t V;
        std::memcpy(&V, In + X, 8);
        for (unsigned I = 0; I < 8; ++I) {
            Out[X + I] = Lut[(V >> (8 * I)) & 0xFFu];
        }
    }
    for (; X < W; ++X) {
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

#if defined(__x86_64__)
// 24 to 32 bits sixteen pixels at a time: each 16-byte load holds four pixels and a spare byte,
// which one byte shuffle spreads to four 32-bit pixels. Returns how many pixels it did; the loads
// never reach past the row's pixels.
__attribute__((target("ssse3"))) std::size_t Row24Ssse3(const std::uint8_t* In, std::uint8_t* Out,
                                                        std::size_t W) noexcept {
    const __m128i Spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i Alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t X = 0;
    for (; X + 18 <= W; X += 16) {
        const std::uint8_t* I = In + 3 * X;
        std::uint8_t* O = Out + 4 * X;
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(I));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(I + 12));
        const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(I + 24));
        const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(I + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O), _mm_or_si128(_mm_shuffle_epi8(A, Spread), Alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + 16), _mm_or_si128(_mm_shuffle_epi8(B, Spread), Alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + 32), _mm_or_si128(_mm_shuffle_epi8(C, Spread), Alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + 48), _mm_or_si128(_mm_shuffle_epi8(D, Spread), Alpha));
    }
    return X;
}

// Asked once at start-up; the CPU model must be initialised first when this runs before main.
const bool HasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

void Row24(const std::uint8_t* In, std::uint8_t* Out, std::size_t W) noexcept {
    std::size_t X = 0;
#if defined(__x86_64__)
    if (HasSsse3) {
        X = Row24Ssse3(In, Out, W);
    }
#endif
    // Every pixel but the last is read as 4 bytes (the fourth belongs to the next pixel), so no
    // read goes past the row's pixels.
    for (; X + 1 < W; ++X) {
        Store32(Out + 4 * X, Load32(In + 3 * X) | 0xFF000000u);
    }
    Out[4 * X] = In[3 * X];
    Out[4 * X + 1] = In[3 * X + 1];
    Out[4 * X + 2] = In[3 * X + 2];
    Out[4 * X + 3] = 0xFF;
}

// A 16-bit image of at least this many pixels converts through a table of all 65536 values, which
// costs about as much to build as converting this many pixels channel by channel.
constexpr std::uint64_t kTable16Pixels = 16384;

// The tables that AnyRow needs for Image, built once per conversion.
struct TRowTables {
    explicit TRowTables(const TBitmapImage& Image) {
        if (Image.Layout == TPixelLayout::Indexed && Image.BitCount == 1) {
            for (std::size_t B = 0; B < 256; ++B) {
                for (std::size_t I = 0; I < 8; ++I) {
                    Table1[B][I] = Image.Palette[(B >> (7 - I)) & 1u];
                }
            }
        } else if (Image.Layout == TPixelLayout::Indexed && Image.BitCount == 4) {
            for (std::size_t B = 0; B < 256; ++B) {
                Table4[B] = {Image.Palette[B >> 4], Image.Palette[B & 0xFu]};
            }
        } else if (Image.Layout == TPixelLayout::Indexed) {
            Lut = Image.Palette.data();
        } else if (Image.Layout == TPixelLayout::Masked16 &&
                   static_cast<std::uint64_t>(Image.Width) * static_cast<std::uint64_t>(Image.Height) >=
                       kTable16Pixels) {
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
    const std::uint32_t* Lut = nullptr;  // the palette (8 bits) or Table16
    TByteTable1 Table1{};
    TByteTable4 Table4{};
    std::vector<std::uint32_t> Table16;
    std::unique_ptr<TMaskedPixel> Masked;
};

// Any stored row to BGRA, with the tables built for the image.
void AnyRow(const TBitmapImage& Image, const std::uint8_t* In, std::uint8_t* Out, const TRowTables& Tables) noexcept {
    const auto W = static_cast<std::size_t>(Image.Width);
    auto* Out32 = reinterpret_cast<std::uint32_t*>(Out);
    const std::uint32_t* Lut = Tables.Lut;
    const TMaskedPixel* Masked = Tables.Masked.get();
    switch (Image.Layout) {
    case TPixelLayout::Indexed:
        if (Image.BitCount == 1) {
            Row1(In, Out32, W, Tables.Table1);
        } else if (Image.BitCount == 4) {
            Row4(In, Out32, W, Tables.Table4);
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

// 64-bit channels: a table from every value 0..1.0 (0..8192) to its 8-bit sRGB level, and one
// to its 8-bit alpha; values outside that range are clamped into it first.
constexpr int kFixedOne = 1 << 13;

struct TFixed64Tables {
    std::array<std::uint8_t, kFixedOne + 1> Srgb{};
    std::array<std::uint8_t, kFixedOne + 1> Alpha{};
};

const TFixed64Tables& Fixed64Tables() {
    static const TFixed64Tables Tables = [] {
        TFixed64Tables T;
        for (int V = 0; V <= kFixedOne; ++V) {
            const double L = static_cast<double>(V) / kFixedOne;
            const double E = L <= 0.0031308 ? 12.92 * L : 1.055 * std::pow(L, 1.0 / 2.4) - 0.055;
            T.Srgb[static_cast<std::size_t>(V)] = static_cast<std::uint8_t>(std::lround(E * 255.0));
            T.Alpha[static_cast<std::size_t>(V)] = static_cast<std::uint8_t>((V * 255 + kFixedOne / 2) / kFixedOne);
        }
        return T;
    }();
    return Tables;
}

std::size_t FixedIndex(const std::uint8_t* P) noexcept {
    const auto V = static_cast<std::int16_t>(static_cast<std::uint16_t>(P[0] | (P[1] << 8)));
    return static_cast<std::size_t>(std::clamp<int>(V, 0, kFixedOne));
}

}  // namespace

void ConvertFixed64Row(const std::uint8_t* In, std::uint8_t* Out, std::size_t W) noexcept {
    const TFixed64Tables& T = Fixed64Tables();
    for (std::size_t X = 0; X < W; ++X) {
        const std::uint8_t* P = In + 8 * X;
        std::uint8_t* O = Out + 4 * X;
        O[0] = T.Srgb[FixedIndex(P)];
        O[1] = T.Srgb[FixedIndex(P + 2)];
        O[2] = T.Srgb[FixedIndex(P + 4)];
        O[3] = T.Alpha[FixedIndex(P + 6)];
    }
}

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
            AnyRow(Image, Row, Row, Tables);
        }
    } else {
        const TRowTables Tables(Image);
        TPixelBuffer Out(W * 4 * H, false);
        for (std::size_t R = 0; R < H; ++R) {
            AnyRow(Image, Image.Row(R), Out.Data() + R * W * 4, Tables);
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
    const std::size_t Stride = MemoryBytes(RowStride(W, 24));
    const TRowTables Tables(Image);
    std::vector<std::uint8_t> Line(W * 4);
    TPixelBuffer Out(MemoryBytes(std::uint64_t{Stride} * H), false);
    for (std::size_t R = 0; R < H; ++R) {
        AnyRow(Image, Image.Row(R), Line.data(), Tables);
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
