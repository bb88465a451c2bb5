#include "tests/graphics/BmpFixtures.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/PlatformCast.h"

namespace bcd::test {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::vector<std::uint32_t> Greys(std::uint32_t N) {
    std::vector<std::uint32_t> P;
    for (std::uint32_t I = 0; I < N; ++I) {
        const std::uint32_t V = I * 255 / (N - 1);
        P.push_back((V << 16) | (((V * 7) & 0xFF) << 8) | (255 - V));
    }
    return P;
}

const TPicture kRgb = {{0x112233, 0x445566, 0x778899}, {0xAABBCC, 0xDDEEFF, 0x000001}};
// Index 0 is not black: pixels a decoder leaves unset must show as this colour, not as the black
// that the unused palette entries hold.
const std::vector<std::uint32_t> kFour = {0x204060, 0xFF0000, 0x00FF00, 0x0000FF};

}  // namespace

// Indices through a palette of 0xRRGGBB entries.
TPicture Through(const std::vector<std::uint32_t>& Palette, const TPicture& Indices) {
    TPicture P = Indices;
    for (auto& Row : P) {
        for (auto& V : Row) {
            V = kOpaque | Palette.at(V);
        }
    }
    return P;
}

TPicture Opaque(TPicture P) {
    for (auto& Row : P) {
        for (auto& V : Row) {
            V |= kOpaque;
        }
    }
    return P;
}

TBmpFields Fields(std::uint32_t HeaderSize, std::int32_t Width, std::int32_t Height, std::uint16_t BitCount,
                  std::uint32_t Compression) {
    TBmpFields S;
    S.HeaderSize = HeaderSize;
    S.Width = Width;
    S.Height = Height;
    S.BitCount = BitCount;
    S.Compression = Compression;
    return S;
}

std::size_t RowBytes(std::size_t Width, std::size_t BitCount) { return (Width * BitCount + 31) / 32 * 4; }

std::vector<TValidCase> ValidCases() {
    std::vector<TValidCase> V;
    auto Add = [&](const char* Name, TBmpFields S, TPixelFormat F, int Bits, TPicture Want) {
        V.push_back({Name, std::move(S), F, Bits, std::move(Want)});
    };
    auto Pal = [](TBmpFields S, std::vector<std::uint32_t> P, std::uint32_t Used = 0) {
        S.Palette = std::move(P);
        S.ColorsUsed = Used;
        return S;
    };
    auto With = [](TBmpFields S, TBytes Pixels) {
        S.Pixels = std::move(Pixels);
        return S;
    };
    auto Masks = [](TBmpFields S, std::vector<std::uint32_t> M) {
        S.Masks = std::move(M);
        return S;
    };

    // Header kinds and orientation, 24 bits.
    Add("info-24-bottom-up", With(Fields(40, 3, 2, 24), PackRows(24, kRgb)), pf24bit, 24, Opaque(kRgb));
    Add("info-24-top-down", With(Fields(40, 3, -2, 24), PackRows(24, kRgb, false)), pf24bit, 24, Opaque(kRgb));
    Add("core-24", With(Fields(12, 3, 2, 24), PackRows(24, kRgb)), pf24bit, 24, Opaque(kRgb));
    Add("v5-24", With(Fields(124, 3, 2, 24), PackRows(24, kRgb)), pf24bit, 24, Opaque(kRgb));
    {
        TBytes Pixels = {9, 9, 9, 9, 9, 9};  // bytes between the headers and the pixel data
        const TBytes Rows = PackRows(24, kRgb);
        Pixels.insert(Pixels.end(), Rows.begin(), Rows.end());
        TBmpFields S = With(Fields(40, 3, 2, 24), Pixels);
        S.Offset = 14 + 40 + 6;
        Add("offset-after-gap", S, pf24bit, 24, Opaque(kRgb));
    }

    // Paletted depths, palette sizes and the headers that carry them.
    {
        const TPicture I = {{0, 1, 2}, {2, 1, 0}};
        const std::vector<std::uint32_t> P = {0x102030, 0x405060, 0x708090};
        Add("core-8-three-byte-palette", With(Pal(Fields(12, 3, 2, 8), P), PackRows(8, I)), pf8bit, 8, Through(P, I));
        Add("os2-16-8bit", With(Pal(Fields(16, 3, 2, 8), P), PackRows(8, I)), pf8bit, 8, Through(P, I));
        Add("info-8-short-palette", With(Pal(Fields(40, 3, 2, 8), P, 3), PackRows(8, I)), pf8bit, 8, Through(P, I));
        TPicture Wide(2);
        for (std::uint32_t X = 0; X < 130; ++X) {
            Wide[0].push_back(X % 3);
            Wide[1].push_back(2 - X % 3);
        }
        Add("info-8-short-palette-wide", With(Pal(Fields(40, 130, 2, 8), P, 3), PackRows(8, Wide)), pf8bit, 8,
            Through(P, Wide));
    }
    {
        const TPicture I = {{0, 255, 128, 7}};
        const auto P = Greys(256);
        Add("info-8-full-palette", With(Pal(Fields(40, 4, 1, 8), P), PackRows(8, I)), pf8bit, 8, Through(P, I));
        Add("tiny-top-down-8", With(Pal(Fields(40, 1, -1, 8), {0xABCDEF}, 1), PackRows(8, {{0}}, false)), pf8bit, 8,
            {{kOpaque | 0xABCDEF}});
    }
    {
        const TPicture I = {{0, 1, 1, 0, 1, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0}};
        const std::vector<std::uint32_t> P = {0x000000, 0xFFFFFF};
        Add("info-1bit-two-bytes", With(Pal(Fields(40, 9, 2, 1), P), PackRows(1, I)), pf1bit, 1, Through(P, I));
        Add("os2-24-1bit", With(Pal(Fields(24, 9, 2, 1), P), PackRows(1, I)), pf1bit, 1, Through(P, I));
    }
    {
        const TPicture I = {{0, 1, 2, 3, 1}, {3, 2, 1, 0, 2}};
        Add("info-2bit-as-4bit", With(Pal(Fields(40, 5, 2, 2), kFour), PackRows(2, I)), pf4bit, 4, Through(kFour, I));
    }
    {
        const TPicture I = {{15, 0, 9}, {1, 14, 2}};
        const auto P = Greys(16);
        Add("info-4bit-odd-width", With(Pal(Fields(40, 3, 2, 4), P), PackRows(4, I)), pf4bit, 4, Through(P, I));
        const std::vector<std::uint32_t> Three = {0x111111, 0x222222, 0x333333};
        const TPicture J = {{0, 1, 2, 1, 0}};
        Add("os2-64-4bit-colours-used", With(Pal(Fields(64, 5, 1, 4), Three, 3), PackRows(4, J)), pf4bit, 4,
            Through(Three, J));
        // 16 entries declared (colours used 0) but only three fit before the pixel data.
        Add("palette-cut-by-offset", With(Pal(Fields(40, 5, 1, 4), Three), PackRows(4, J)), pf4bit, 4,
            Through(Three, J));
    }

    // 16 bits: default 5-5-5, masks after a 40-byte header, alpha masks in and after headers.
    Add("rgb16-555", With(Fields(40, 3, 1, 16), PackRows(16, {{0x7FFF, (16u << 10) | (1u << 5), 0x8000u | 0x1Fu}})),
        pf15bit, 16, {{0xFFFFFFFF, 0xFF840800, 0xFF0000FF}});
    Add("bitfields16-565",
        Masks(With(Fields(40, 1, 1, 16, 3), PackRows(16, {{(10u << 11) | (33u << 5) | 5u}})), {0xF800, 0x07E0, 0x001F}),
        pf16bit, 16, {{0xFF528629}});
    Add("v3-bitfields16-4444",
        Masks(With(Fields(56, 1, 1, 16, 3), PackRows(16, {{0x8F3C}})), {0x0F00, 0x00F0, 0x000F, 0xF000}), pfCustom, 16,
        {{0x88FF33CC}});
    Add("alphabitfields16-1555",
        Masks(With(Fields(40, 2, 1, 16, 6), PackRows(16, {{0xFC00, 0x001F}})), {0x7C00, 0x03E0, 0x001F, 0x8000}),
        pfCustom, 16, {{0xFFFF0000, 0x000000FF}});

    // 32 bits.
    Add("rgb32-reserved-byte", With(Fields(40, 2, 1, 32), PackRows(32, {{0x12AABBCC, 0x00010203}})), pf32bit, 32,
        {{0xFFAABBCC, 0xFF010203}});
    Add("v5-bitfields32-alpha",
        Masks(With(Fields(124, 1, 1, 32, 3), PackRows(32, {{0x80102030}})), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
        pf32bit, 32, {{0x80102030}});
    Add("info-bitfields32-default-masks",
        Masks(With(Fields(40, 1, 1, 32, 3), PackRows(32, {{0x55010203}})), {0xFF0000, 0xFF00, 0xFF}), pf32bit, 32,
        {{0xFF010203}});
    Add("info-alphabitfields32",
        Masks(With(Fields(40, 1, 1, 32, 6), PackRows(32, {{0x7F0A0B0C}})), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
        pf32bit, 32, {{0x7F0A0B0C}});
    Add("v4-bitfields32-10-10-10-2",
        Masks(With(Fields(108, 1, 1, 32, 3), PackRows(32, {{(1u << 30) | (1023u << 20) | (512u << 10)}})),
              {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}),
        pfCustom, 32, {{0x55FF8000}});
    Add("v2-bitfields32-swapped",
        Masks(With(Fields(52, 1, 1, 32, 3), PackRows(32, {{0x00112233}})), {0xFF, 0xFF00, 0xFF0000}), pfCustom, 32,
        {{0xFF332211}});
    Add("bitfields32-16-bit-red",
        Masks(With(Fields(40, 1, 1, 32, 3), PackRows(32, {{0x80004020}})), {0xFFFF0000, 0xFF00, 0xFF}), pfCustom, 32,
        {{0xFF804020}});

    // Run-length files: RLE8 and RLE4 indices go through the palette as they are decoded, so
    // the image is at 32 bits from the load on.
    {
        // Bottom row: a run and a padded literal; next row skipped by a delta, which lands two
        // pixels into the row above; top row ended early by end of bitmap.
        TBmpFields S = Pal(Fields(40, 6, 4, 8, 1), kFour);
        S.Pixels = {3, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 0, 1, 2, 0, 1};
        Add("rle8-runs-literal-delta-eob", S, pf32bit, 32,
            Through(kFour, {{2, 0, 0, 0, 0, 0}, {0, 0, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 2}}));
        TBmpFields E = Pal(Fields(40, 4, 3, 8, 1), kFour);
        E.Pixels = {2, 3, 0, 1};
        Add("rle8-early-end", E, pf32bit, 32, Through(kFour, {{0, 0, 0, 0}, {0, 0, 0, 0}, {3, 3, 0, 0}}));
    }
    {
        // Alternating run nibbles, literals even and odd (padded), data ending after the last
        // pixel without closing codes.
        const auto P = Greys(16);
        TBmpFields S = Pal(Fields(40, 5, 3, 4, 2), P);
        S.Pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x67, 0, 0, 0, 5, 0x89, 0xAB, 0xC0, 0};
        Add("rle4-runs-literals-no-end-code", S, pf32bit, 32,
            Through(P, {{8, 9, 10, 11, 12}, {3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}}));
    }
    for (std::vector<TValidCase> More : {ColourValidCases(), Os2ValidCases()}) {
        std::move(More.begin(), More.end(), std::back_inserter(V));
    }
    return V;
}

std::vector<TBadCase> BadCases() {
    std::vector<TBadCase> V;
    auto Add = [&](const char* Name, TBmpFields S, std::size_t Cut, const char* Expected) {
        V.push_back({Name, std::move(S), Cut, Expected});
    };
    auto Rgb = [](std::int32_t W, std::int32_t H) {
        TBmpFields S = Fields(40, W, H, 24);
        S.Pixels.assign(
            RowBytes(static_cast<std::size_t>(W < 0 ? -W : W), 24) * static_cast<std::size_t>(H < 0 ? -H : H), 0x40);
        return S;
    };
    auto Rle = [](std::uint32_t Compression, std::int32_t W, std::int32_t H, TBytes Data,
                  std::vector<std::uint32_t> P = kFour) {
        TBmpFields S = Fields(40, W, H, Compression == 1 ? 8 : 4, Compression);
        S.Palette = std::move(P);
        S.Pixels = std::move(Data);
        return S;
    };
    auto Indexed = [](std::uint16_t Bits, std::vector<std::uint32_t> P, std::uint32_t Index) {
        TBmpFields S = Fields(40, 2, 1, Bits);
        S.Palette = std::move(P);
        S.ColorsUsed = PlatformCast<std::uint32_t>(S.Palette.size());
        S.Pixels = PackRows(Bits, {{0, Index}});
        return S;
    };
    auto Masked = [](std::uint16_t Bits, std::vector<std::uint32_t> M) {
        TBmpFields S = Fields(40, 1, 1, Bits, 3);
        S.Masks = std::move(M);
        S.Pixels.assign(4, 0);
        return S;
    };

    TBmpFields Sig = Rgb(2, 2);
    Sig.Signature = 0x4142;  // "BA", an OS/2 bitmap array
    Add("signature", Sig, 0, "bad signature");
    Add("file-header-cut", Rgb(2, 2), 10, "truncated header");
    Add("info-header-cut", Rgb(2, 2), 30, "truncated header");
    TBmpFields H65 = Rgb(2, 2);
    H65.HeaderSize = 65;
    Add("header-size-65", H65, 0, "unsupported header size 65");
    TBmpFields H200 = Rgb(2, 2);
    H200.HeaderSize = 200;
    Add("header-size-200", H200, 0, "unsupported header size 200");
    const std::size_t Full = 14 + 40 + RowBytes(3, 24) * 4;
    Add("pixels-cut", Rgb(3, 4), Full - 5, "truncated pixel data at row 3 of 4");
    Add("pixels-missing", Rgb(3, 4), 14 + 40, "truncated pixel data at row 0 of 4");
    Add("width-zero", Fields(40, 0, 1, 24), 0, "bad width 0");
    Add("width-negative", Fields(40, -3, 1, 24), 0, "bad width -3");
    Add("height-zero", Fields(40, 1, 0, 24), 0, "bad height 0");
    Add("height-minimum", Fields(40, 1, INT_MIN, 24), 0, "bad height -2147483648");
    Add("huge", Fields(40, 50000, 50000, 24), 0, "50000 x 50000 pixels is too large");
    Add("just-over-limit", Fields(40, 32768, -16384, 8), 0, "too large");
    TBmpFields Past = Rgb(1, 1);
    Past.Offset = 10000;
    Add("offset-past-end", Past, 0, "offset 10000 lies past the end of the file");
    TBmpFields Inside = Rgb(1, 1);
    Inside.Offset = 20;
    Add("offset-inside-headers", Inside, 0, "offset 20 lies inside the headers");
    Add("bit-count-7", Fields(40, 1, 1, 7), 0, "bad bit count 7");
    Add("bit-count-0", Fields(40, 1, 1, 0), 0, "bad bit count 0");
    Add("bit-count-64-os2", Fields(64, 1, 1, 64), 0, "bad bit count 64");
    Add("bit-count-64-bitfields", Fields(124, 1, 1, 64, 3), 0, "bad bit count 64 for bit fields");
    Add("core-32-bit", Fields(12, 1, 1, 32), 0, "bad bit count 32");
    Add("rle8-with-4-bits", Fields(40, 1, 1, 4, 1), 0, "bad bit count 4 for RLE8");
    Add("rle4-with-8-bits", Fields(40, 1, 1, 8, 2), 0, "bad bit count 8 for RLE4");
    Add("bitfields-24-bit", Fields(40, 1, 1, 24, 3), 0, "bad bit count 24 for bit fields");
    Add("alphabitfields-os2", Fields(64, 1, 1, 32, 6), 0, "bit fields need a Windows info header");
    Add("compression-7", Fields(40, 1, 1, 24, 7), 0, "unsupported compression 7");
    Add("compression-cmyk", Fields(40, 1, 1, 32, 11), 0, "unsupported compression 11");
    Add("mask-not-one-run", Masked(16, {0x0F0F, 0x00F0, 0}), 0, "red mask 0xF0F is not one run of bits");
    Add("mask-overlap", Masked(16, {0xF800, 0x0FE0, 0x1F}), 0, "green mask 0xFE0 overlaps another channel");
    Add("mask-outside-16", Masked(16, {0x1F0000, 0x7E0, 0x1F}), 0, "red mask 0x1F0000 lies outside the 16-bit pixel");
    Add("masks-zero", Masked(32, {0, 0, 0}), 0, "red, green and blue are all zero");
    Add("masks-cut", Masked(32, {0xFF0000, 0xFF00, 0xFF}), 14 + 40 + 6, "truncated header (bit-field masks)");
    Add("rle-top-down", Rle(1, 2, -2, {0, 1}), 0, "top-down rows with compression 1");
    Add("rle8-run-leaves", Rle(1, 4, 2, {5, 1, 0, 1}), 0, "RLE8 run of 5 pixels leaves the image at row 0");
    Add("rle8-run-after-delta", Rle(1, 4, 2, {0, 2, 3, 1, 2, 1}), 0, "RLE8 run of 2 pixels leaves the image at row 1");
    Add("rle8-delta-right", Rle(1, 4, 2, {0, 2, 5, 0}), 0, "RLE8 delta (5, 0) leaves the image at row 0");
    Add("rle8-delta-up", Rle(1, 4, 2, {0, 2, 0, 2}), 0, "RLE8 delta (0, 2) leaves the image at row 0");
    Add("rle8-literal-leaves", Rle(1, 4, 2, {0, 5, 1, 1, 1, 1, 1, 0}), 0, "RLE8 literal run of 5 pixels leaves");
    Add("rle8-truncated", Rle(1, 4, 2, {4, 0, 0, 0, 2, 1}), 0, "truncated RLE8 data at row 1");
    Add("rle8-no-data", Rle(1, 4, 2, {}), 0, "truncated RLE8 data at row 0");
    Add("rle8-literal-truncated", Rle(1, 4, 2, {0, 4, 1, 1}), 0, "truncated RLE8 literal run");
    Add("rle8-delta-truncated", Rle(1, 4, 2, {0, 2, 1}), 0, "truncated RLE8 delta");
    Add("rle4-run-leaves", Rle(2, 3, 1, {4, 0x11, 0, 1}), 0, "RLE4 run of 4 pixels leaves the image at row 0");
    Add("rle8-index", Rle(1, 4, 1, {2, 7, 0, 1}, {0, 0xFFFFFF}), 0,
        "palette index 7 past the 2-entry palette at row 0");
    Add("rle4-index", Rle(2, 4, 1, {0, 3, 0x1F, 0x20, 0, 1}, {0, 1, 2}), 0,
        "palette index 15 past the 3-entry palette");
    Add("stored8-index", Indexed(8, {0, 0xFFFFFF}, 5), 0, "palette index 5 past the 2-entry palette at row 0");
    {
        TBmpFields S = Fields(40, 200, 2, 8);
        S.Palette = kFour;
        std::vector<std::uint32_t> Row(200, 3);
        Row[150] = 9;  // deep in the row, where rows are checked 64 bytes at a time
        S.Pixels = PackRows(8, {std::vector<std::uint32_t>(200, 1), Row});
        Add("stored8-index-wide", S, 0, "palette index 9 past the 4-entry palette at row 0");
    }
    Add("stored4-index", Indexed(4, {0, 1, 2}, 3), 0, "palette index 3 past the 3-entry palette");
    Add("stored2-index", Indexed(2, {0, 1, 2}, 3), 0, "palette index 3 past the 3-entry palette");
    Add("stored1-index", Indexed(1, {0}, 1), 0, "palette index 1 past the 1-entry palette");
    TBmpFields NoPal = Fields(40, 1, 1, 8);
    NoPal.Pixels = {0, 0, 0, 0};
    Add("no-palette", NoPal, 0, "no palette for 8-bit pixels");
    for (std::vector<TBadCase> More : {ColourBadCases(), Os2BadCases()}) {
        std::move(More.begin(), More.end(), std::back_inserter(V));
    }
    return V;
}

TBmpFields PngFields(const TPicture& Picture) {
    const auto W = PlatformCast<png_uint_32>(Picture.front().size());
    const auto H = PlatformCast<png_uint_32>(Picture.size());
    std::vector<std::uint8_t> Bgra;
    for (const auto& Row : Picture) {
        for (std::uint32_t P : Row) {
            Put32(Bgra, P);
        }
    }
    png_image Png;
    std::memset(&Png, 0, sizeof Png);
    Png.version = PNG_IMAGE_VERSION;
    Png.width = W;
    Png.height = H;
    Png.format = PNG_FORMAT_BGRA;
    png_alloc_size_t Size = 0;
    if (png_image_write_to_memory(&Png, nullptr, &Size, 0, Bgra.data(), 0, nullptr) == 0) {
        throw std::runtime_error("PNG encoder failed");
    }
    TBmpFields S = Fields(40, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H), 0, 5);
    S.Pixels.resize(Size);
    if (png_image_write_to_memory(&Png, S.Pixels.data(), &Size, 0, Bgra.data(), 0, nullptr) == 0) {
        throw std::runtime_error("PNG encoder failed");
    }
    S.Pixels.resize(Size);
    S.SizeImage = PlatformCast<std::uint32_t>(Size);
    return S;
}

TBmpFields JpegFields(int Width, int Height, std::uint32_t Rgb, TJpegOptions Options) {
    const bool Grey = Options.Grey;
    jpeg_compress_struct Info{};
    jpeg_error_mgr Err{};
    Info.err = jpeg_std_error(&Err);
    jpeg_create_compress(&Info);
    unsigned char* Out = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&Info, &Out, &Size);
    Info.image_width = static_cast<JDIMENSION>(Width);
    Info.image_height = static_cast<JDIMENSION>(Height);
    Info.input_components = Grey ? 1 : 3;
    Info.in_color_space = Grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, 95, TRUE);
    if (Options.Progressive) {
        jpeg_simple_progression(&Info);
    }
    if (Options.FullChroma) {
        Info.comp_info[0].h_samp_factor = 1;
        Info.comp_info[0].v_samp_factor = 1;
    }
    Info.restart_interval = Options.RestartInterval;
    Info.write_JFIF_header = static_cast<boolean>(Options.AdobeTransform < 0);  // int on Linux, a byte on Windows
    jpeg_start_compress(&Info, TRUE);
    if (Options.AdobeTransform >= 0) {
        // APP14 "Adobe": version 100, two flag words, the colour transform code.
        const JOCTET Adobe[] = {'A', 'd', 'o', 'b', 'e', 0,
                                100, 0,   0,   0,   0,   static_cast<JOCTET>(Options.AdobeTransform)};
        jpeg_write_marker(&Info, JPEG_APP0 + 14, Adobe, sizeof Adobe);
    }
    std::vector<std::uint8_t> Row;
    for (int X = 0; X < Width; ++X) {
        Row.push_back(static_cast<std::uint8_t>(Rgb >> 16));
        if (!Grey) {
            Row.push_back(static_cast<std::uint8_t>(Rgb >> 8));
            Row.push_back(static_cast<std::uint8_t>(Rgb));
        }
    }
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW P = Row.data();
        jpeg_write_scanlines(&Info, &P, 1);
    }
    jpeg_finish_compress(&Info);
    TBmpFields S = Fields(40, Width, Height, 0, 4);
    S.Pixels.assign(Out, Out + Size);
    S.SizeImage = static_cast<std::uint32_t>(Size);
    jpeg_destroy_compress(&Info);
    std::free(Out);
    return S;
}

namespace {

// Where the first marker FF Code lies in a JPEG file, searching from From.
std::size_t FindMarker(const TBytes& Jpeg, std::uint8_t Code, std::size_t From = 2) {
    for (std::size_t I = From; I + 1 < Jpeg.size(); ++I) {
        if (Jpeg[I] == 0xFF && Jpeg[I + 1] == Code) {
            return I;
        }
    }
    throw std::runtime_error("JPEG marker not found");
}

// Where the entropy-coded data of the scan whose SOS marker is at Sos starts: after the marker
// and its segment.
std::size_t ScanStart(const TBytes& Jpeg, std::size_t Sos) {
    return Sos + 2 + ((std::size_t{Jpeg[Sos + 2]} << 8) | Jpeg[Sos + 3]);
}

TBmpFields WithPayload(TBmpFields S, TBytes Payload) {
    S.Pixels = std::move(Payload);
    S.SizeImage = PlatformCast<std::uint32_t>(S.Pixels.size());
    return S;
}

}  // namespace

TBmpFields WithJpegFrame(TBmpFields S, int Width, int Height) {
    std::size_t Sof = 0;
    try {
        Sof = FindMarker(S.Pixels, 0xC0);  // baseline
    } catch (const std::runtime_error&) {
        Sof = FindMarker(S.Pixels, 0xC2);  // progressive
    }
    // FF Cn, length, precision, then height and width, big-endian.
    S.Pixels[Sof + 5] = static_cast<std::uint8_t>(Height >> 8);
    S.Pixels[Sof + 6] = static_cast<std::uint8_t>(Height);
    S.Pixels[Sof + 7] = static_cast<std::uint8_t>(Width >> 8);
    S.Pixels[Sof + 8] = static_cast<std::uint8_t>(Width);
    S.Width = Width;
    S.Height = Height;
    return S;
}

TBmpFields CutJpegScan(TBmpFields S, double Fraction) {
    const std::size_t Start = ScanStart(S.Pixels, FindMarker(S.Pixels, 0xDA));
    const std::size_t End = S.Pixels.size() - 2;  // the end-of-image marker
    const auto At =
        static_cast<std::ptrdiff_t>(Start + static_cast<std::size_t>(static_cast<double>(End - Start) * Fraction));
    TBytes Cut(S.Pixels.begin(), S.Pixels.begin() + At);
    Cut.insert(Cut.end(), {0xFF, 0xD9});
    return WithPayload(std::move(S), std::move(Cut));
}

std::vector<TPngChunk> PngChunks(const TBytes& Png) {
    std::vector<TPngChunk> Chunks;
    for (std::size_t P = 8; P + 12 <= Png.size();) {
        const std::size_t Length =
            (std::size_t{Png[P]} << 24) | (std::size_t{Png[P + 1]} << 16) | (std::size_t{Png[P + 2]} << 8) | Png[P + 3];
        const auto At = [&Png](std::size_t I) { return Png.begin() + static_cast<std::ptrdiff_t>(I); };
        Chunks.push_back({std::string(At(P + 4), At(P + 8)), TBytes(At(P + 8), At(P + 8 + Length))});
        P += 12 + Length;
    }
    return Chunks;
}

TBytes PngStream(const std::vector<TPngChunk>& Chunks, const char* BadCrc) {
    TBytes Out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto Big32 = [&Out](std::uint32_t V) {
        for (int Shift = 24; Shift >= 0; Shift -= 8) {
            Out.push_back(static_cast<std::uint8_t>(V >> Shift));
        }
    };
    for (const TPngChunk& C : Chunks) {
        Big32(PlatformCast<std::uint32_t>(C.Data.size()));
        const std::size_t TypeAt = Out.size();
        Out.insert(Out.end(), C.Type.begin(), C.Type.end());
        Out.insert(Out.end(), C.Data.begin(), C.Data.end());
        auto Crc = PlatformCast<std::uint32_t>(crc32(0, Out.data() + TypeAt, PlatformCast<uInt>(Out.size() - TypeAt)));
        Big32(BadCrc != nullptr && C.Type == BadCrc ? Crc ^ 1u : Crc);
    }
    return Out;
}

std::vector<TBadCase> BadPayloadCases() {
    std::vector<TBadCase> V;
    auto Add = [&](const char* Name, TBmpFields S, const char* Expected) {
        V.push_back({Name, std::move(S), 0, Expected});
    };
    // The JPEG of a 64 x 64 picture in a 40-byte header at 24 bits.
    const auto Jpeg64 = [](TJpegOptions Options = {}) {
        TBmpFields S = JpegFields(64, 64, 0x3366CC, Options);
        S.BitCount = 24;
        return S;
    };
    const auto Edit = [](TBmpFields S, const std::function<void(TBytes&)>& Change) {
        Change(S.Pixels);
        S.SizeImage = PlatformCast<std::uint32_t>(S.Pixels.size());
        return S;
    };

    Add("jpeg-garbage", Edit(Jpeg64(), [](TBytes& J) { J.assign(40, 0x11); }), "bad JPEG payload");
    Add("jpeg-truncated", Edit(Jpeg64(), [](TBytes& J) { J.resize(J.size() / 2); }), "Premature end of JPEG file");
    Add(
        "jpeg-size",
        [&] {
            TBmpFields S = Jpeg64();
            S.Width = 65;
            return S;
        }(),
        "differs from the header");
    // Scan data that stops early, closed by an end-of-image marker.
    Add("jpeg-cut-in-scan", CutJpegScan(Jpeg64(), 1.0 / 3), "premature end of data segment");
    // A frame of 16384 x 32767 pixels with the data of 16 x 16.
    Add(
        "jpeg-huge-frame",
        [] {
            TBmpFields S = WithJpegFrame(JpegFields(16, 16, 0x808080), 16384, 32767);
            S.BitCount = 24;
            return S;
        }(),
        "premature end of data segment");
    // All ones is no Huffman code.
    Add("jpeg-bad-huffman-code",
        Edit(Jpeg64(),
             [](TBytes& J) {
                 for (std::size_t I = ScanStart(J, FindMarker(J, 0xDA)); I + 3 < J.size(); I += 2) {
                     J[I] = 0xFF;
                     J[I + 1] = 0x00;
                 }
             }),
        "bad Huffman code");
    // The first restart marker says RST5 where RST0 belongs.
    Add("jpeg-restart-out-of-order",
        Edit(Jpeg64({.RestartInterval = 1}), [](TBytes& J) { J[FindMarker(J, 0xD0) + 1] = 0xD5; }), "instead of RST0");
    // Bytes that belong to no segment, before the end-of-image marker.
    Add("jpeg-extraneous-bytes",
        Edit(Jpeg64(),
             [](TBytes& J) {
                 J.insert(J.end() - 2, {1, 2, 3});
             }),
        "Corrupt JPEG data: extraneous bytes before marker 0xd9");
    // A progressive file without its first scan (the DC coefficients).
    Add("jpeg-progression-without-dc",
        Edit(Jpeg64({.Progressive = true}),
             [](TBytes& J) {
                 const std::size_t Sos = FindMarker(J, 0xDA);
                 std::size_t Next = ScanStart(J, Sos);
                 while (!(J[Next] == 0xFF && (J[Next + 1] == 0xC4 || J[Next + 1] == 0xDA))) {
                     ++Next;
                 }
                 J.erase(J.begin() + static_cast<std::ptrdiff_t>(Sos), J.begin() + static_cast<std::ptrdiff_t>(Next));
             }),
        "Inconsistent progression sequence");
    // A progressive frame whose coefficients would take more working memory than allowed.
    Add(
        "jpeg-progressive-too-large",
        [] {
            TBmpFields S = WithJpegFrame(JpegFields(16, 16, 0x808080, {.Progressive = true}), 16384, 32767);
            S.BitCount = 24;
            return S;
        }(),
        "more than the 1.0 GiB of working memory");

    const TBmpFields Png = PngFields({{0x80FF0000, 0xFF00FF00, 0x000000FF}, {0xFFFFFFFF, 0x40102030, 0xFF000000}});
    const auto EditPng = [&Png](const char* BadCrc, const std::function<void(std::vector<TPngChunk>&)>& Change) {
        std::vector<TPngChunk> Chunks = PngChunks(Png.Pixels);
        Change(Chunks);
        return WithPayload(Png, PngStream(Chunks, BadCrc));
    };
    const auto Idat = [](std::vector<TPngChunk>& Chunks) -> TPngChunk& {
        return *std::find_if(Chunks.begin(), Chunks.end(), [](const TPngChunk& C) { return C.Type == "IDAT"; });
    };
    Add("png-garbage", Edit(Png, [](TBytes& P) { P.assign(40, 0x11); }), "bad PNG payload");
    Add("png-truncated", Edit(Png, [](TBytes& P) { P.resize(P.size() - 20); }), "truncated PNG payload");
    Add(
        "png-size",
        [&] {
            TBmpFields S = Png;
            S.Height = 3;
            return S;
        }(),
        "differs from the header");
    // The compressed stream cut to a third, in sound chunks.
    Add("png-cut-idat-stream",
        EditPng(nullptr, [&](std::vector<TPngChunk>& C) { Idat(C).Data.resize(Idat(C).Data.size() / 3); }),
        "Not enough image data");
    // The compressed stream's own checksum (its last four bytes) wrong, in a sound chunk.
    Add("png-bad-stream-checksum", EditPng(nullptr, [&](std::vector<TPngChunk>& C) { Idat(C).Data.back() ^= 1; }),
        "incorrect data check");
    Add("png-idat-crc", EditPng("IDAT", [](std::vector<TPngChunk>&) {}), "CRC error in chunk IDAT");
    // An ancillary chunk that changes the colours (gamma 1/2.2), with a wrong CRC.
    Add("png-ancillary-crc",
        EditPng("gAMA",
                [](std::vector<TPngChunk>& C) {
                    C.insert(C.begin() + 1, TPngChunk{"gAMA", {0, 0, 0xB1, 0x8F}});
                }),
        "CRC error in chunk gAMA");
    Add("png-iend-crc", EditPng("IEND", [](std::vector<TPngChunk>&) {}), "CRC error in chunk IEND");
    Add("png-no-iend", EditPng(nullptr, [](std::vector<TPngChunk>& C) { C.pop_back(); }), "ends before its IEND chunk");
    return V;
}

}  // namespace bcd::test
