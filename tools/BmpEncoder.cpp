#include "tools/BmpEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/BmpFormat.h"
#include "tools/AtomicFile.h"

namespace bcd {

namespace {

// 72 dots per inch, the resolution most writers store.
constexpr std::uint32_t kPixelsPerMetre = 2835;

// The file-size field is 32 bits; the encoders refuse anything that would not fit (far beyond
// any picture these tools write).
constexpr std::uint64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();

std::size_t ToSize(int Value) { return static_cast<std::size_t>(Value); }

template <std::size_t N>
void Put16(std::array<std::uint8_t, N>& Out, std::size_t At, std::uint32_t Value) {
    Out[At] = static_cast<std::uint8_t>(Value & 0xFFu);
    Out[At + 1] = static_cast<std::uint8_t>((Value >> 8) & 0xFFu);
}

template <std::size_t N>
void Put32(std::array<std::uint8_t, N>& Out, std::size_t At, std::uint32_t Value) {
    for (std::size_t I = 0; I < 4; ++I) {
        Out[At + I] = static_cast<std::uint8_t>((Value >> (8 * I)) & 0xFFu);
    }
}

void CheckDimensions(int Width, int Height) {
    if (Width <= 0 || Height <= 0) {
        throw Exception("Cannot encode an image of " + std::to_string(Width) + " x " + std::to_string(Height) +
                        " pixels: both sides must be positive");
    }
}

void CheckIndexed(const IndexedImage& Image, std::size_t MaxColours) {
    CheckDimensions(Image.Width, Image.Height);
    if (Image.Indices.size() != ToSize(Image.Width) * ToSize(Image.Height)) {
        throw Exception("Cannot encode a paletted image whose index count does not match its size");
    }
    if (Image.Palette.empty() || Image.Palette.size() > MaxColours) {
        throw Exception("Cannot encode a paletted image with " + std::to_string(Image.Palette.size()) +
                        " colours: this layout holds 1 to " + std::to_string(MaxColours));
    }
    const auto Highest = *std::max_element(Image.Indices.begin(), Image.Indices.end());
    if (Highest >= Image.Palette.size()) {
        throw Exception("Cannot encode a paletted image: index " + std::to_string(Highest) +
                        " is outside its palette of " + std::to_string(Image.Palette.size()) + " colours");
    }
}

// What the headers of one file say; BuildFile lays them out and leaves room for the pixels.
struct Layout {
    int Width = 0;
    int Height = 0;  // positive
    bool TopDown = false;
    std::uint16_t BitCount = 0;
    std::uint32_t Compression = bmp::kBiRgb;
    BmpHeaderKind Kind = BmpHeaderKind::Info;
    bool HasMasks = false;
    BmpMasks Masks;
    std::span<const BmpColor> Palette;
    std::uint64_t PixelBytes = 0;
    std::span<const std::uint8_t> Profile;  // an ICC profile to embed after the pixels (V5 only)
};

// Returns the file with its headers and palette filled in and PixelBytes zero bytes after them;
// PixelOffset receives where the pixels start.
std::vector<std::uint8_t> BuildFile(const Layout& L, std::size_t& PixelOffset) {
    const std::uint32_t InfoSize = L.Kind == BmpHeaderKind::V5   ? bmp::kV5HeaderSize
                                   : L.Kind == BmpHeaderKind::V4 ? bmp::kV4HeaderSize
                                                                 : bmp::kInfoHeaderSize;
    const bool MasksAfterHeader = L.HasMasks && L.Kind == BmpHeaderKind::Info;
    const std::uint64_t Offset = std::uint64_t{bmp::kFileHeaderSize} + InfoSize + (MasksAfterHeader ? 12u : 0u) +
                                 4u * std::uint64_t{L.Palette.size()};
    if (!L.Profile.empty() && L.Kind != BmpHeaderKind::V5) {
        throw Exception("Cannot embed a colour profile in this layout: only a BITMAPV5HEADER locates one");
    }
    const std::uint64_t Total = Offset + L.PixelBytes + L.Profile.size();
    if (Total > kMaxFileSize) {
        throw Exception("Cannot encode an image of " + std::to_string(L.Width) + " x " + std::to_string(L.Height) +
                        " pixels: the file would exceed 2 GiB");
    }
    // The headers are put together on the stack and copied in front of the palette.
    std::array<std::uint8_t, bmp::kFileHeaderSize + bmp::kV5HeaderSize + 12> Head{};

    Put16(Head, 0, bmp::kSignature);
    Put32(Head, bmp::kFileSizeField, static_cast<std::uint32_t>(Total));
    Put32(Head, bmp::kPixelOffsetField, static_cast<std::uint32_t>(Offset));

    const std::size_t H = bmp::kFileHeaderSize;
    Put32(Head, H, InfoSize);
    Put32(Head, H + bmp::kWidth, static_cast<std::uint32_t>(L.Width));
    // The height field is signed; a top-down file stores the negated height (two's complement).
    const auto StoredHeight = L.TopDown ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(L.Height))
                                        : static_cast<std::uint32_t>(L.Height);
    Put32(Head, H + bmp::kHeight, StoredHeight);
    Put16(Head, H + bmp::kPlanes, 1);
    Put16(Head, H + bmp::kBitCount, L.BitCount);
    Put32(Head, H + bmp::kCompression, L.Compression);
    Put32(Head, H + bmp::kSizeImage, static_cast<std::uint32_t>(L.PixelBytes));
    Put32(Head, H + bmp::kXPelsPerMeter, kPixelsPerMetre);
    Put32(Head, H + bmp::kYPelsPerMeter, kPixelsPerMetre);
    Put32(Head, H + bmp::kColorsUsed, PlatformCast<std::uint32_t>(L.Palette.size()));
    Put32(Head, H + bmp::kColorsImportant, 0);  // all colours important

    if (L.HasMasks) {
        // After a 40-byte header the three masks take the places they have in the longer ones.
        Put32(Head, H + bmp::kRedMask, L.Masks.Red);
        Put32(Head, H + bmp::kGreenMask, L.Masks.Green);
        Put32(Head, H + bmp::kBlueMask, L.Masks.Blue);
        if (L.Kind != BmpHeaderKind::Info) {
            Put32(Head, H + bmp::kAlphaMask, L.Masks.Alpha);
        }
    }
    if (L.Kind != BmpHeaderKind::Info) {
        // Colour space sRGB or the embedded profile: the end points and gamma values that follow
        // are then ignored and stay zero.
        Put32(Head, H + bmp::kCsType, L.Profile.empty() ? bmp::kLcsSrgb : bmp::kProfileEmbedded);
        if (L.Kind == BmpHeaderKind::V5) {
            Put32(Head, H + bmp::kIntent, bmp::kLcsGmImages);  // perceptual, the intent for photographs
        }
        if (!L.Profile.empty()) {
            // Where the profile lies, counted from the start of the information header.
            Put32(Head, H + bmp::kProfileData, static_cast<std::uint32_t>(Offset + L.PixelBytes - H));
            Put32(Head, H + bmp::kProfileSize, PlatformCast<std::uint32_t>(L.Profile.size()));
        }
    }

    std::vector<std::uint8_t> Out(static_cast<std::size_t>(Total), 0);
    const std::size_t HeadSize = static_cast<std::size_t>(Offset) - 4 * L.Palette.size();
    std::memcpy(Out.data(), Head.data(), HeadSize);
    std::size_t P = static_cast<std::size_t>(Offset) - 4 * L.Palette.size();
    for (const BmpColor& C : L.Palette) {
        Out[P++] = C.Blue;
        Out[P++] = C.Green;
        Out[P++] = C.Red;
        Out[P++] = 0;
    }
    std::copy(L.Profile.begin(), L.Profile.end(), Out.begin() + static_cast<std::ptrdiff_t>(Offset + L.PixelBytes));
    PixelOffset = static_cast<std::size_t>(Offset);
    return Out;
}

// Row Y of the image (0 = top) goes to this row of the file's pixel array.
std::size_t FileRow(int Y, int Height, bool TopDown) { return TopDown ? ToSize(Y) : ToSize(Height - 1 - Y); }

// The shift of an 8-bit mask, or a description of why it is not one.
int MaskShift(std::uint32_t Mask, const char* Channel) {
    const int Shift = std::countr_zero(Mask);
    if (Mask == 0 || Shift > 24 || (Mask >> Shift) != 0xFFu) {
        char Text[16];
        std::snprintf(Text, sizeof Text, "0x%08X", Mask);
        throw Exception(std::string("Cannot encode with the ") + Channel + " mask " + Text +
                        ": masks must be one run of 8 bits");
    }
    return Shift;
}

std::size_t RunLength(std::span<const std::uint8_t> Row, std::size_t At, std::size_t Max) {
    std::size_t N = 1;
    while (At + N < Row.size() && N < Max && Row[At + N] == Row[At]) {
        ++N;
    }
    return N;
}

}  // namespace

BmpImage::BmpImage(int Width, int Height) : FWidth(Width), FHeight(Height) {
    CheckDimensions(Width, Height);
    FPixels.resize(ToSize(Width) * ToSize(Height) * 4);
    for (std::size_t I = 3; I < FPixels.size(); I += 4) {
        FPixels[I] = 255;
    }
}

std::uint8_t* BmpImage::Row(int Y) { return FPixels.data() + ToSize(Y) * ToSize(FWidth) * 4; }

const std::uint8_t* BmpImage::Row(int Y) const { return FPixels.data() + ToSize(Y) * ToSize(FWidth) * 4; }

void BmpImage::SetPixel(int X, int Y, BmpColor C) {
    std::uint8_t* P = Row(Y) + ToSize(X) * 4;
    P[0] = C.Blue;
    P[1] = C.Green;
    P[2] = C.Red;
    P[3] = C.Alpha;
}

BmpColor BmpImage::Pixel(int X, int Y) const {
    const std::uint8_t* P = Row(Y) + ToSize(X) * 4;
    return {P[0], P[1], P[2], P[3]};
}

IndexedImage::IndexedImage(int W, int H, std::vector<BmpColor> Colours)
    : Width(W), Height(H), Palette(std::move(Colours)) {
    CheckDimensions(W, H);
    Indices.assign(ToSize(W) * ToSize(H), 0);
}

BmpImage IndexedImage::ToColour() const {
    BmpImage Result(Width, Height);
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Src = Row(Y);
        for (int X = 0; X < Width; ++X) {
            Result.SetPixel(X, Y, Palette.at(Src[X]));
        }
    }
    return Result;
}

std::vector<std::uint8_t> EncodeBmp24(const BmpImage& Image, BmpOptions Options) {
    CheckDimensions(Image.Width(), Image.Height());
    const std::size_t Stride = (ToSize(Image.Width()) * 3 + 3) & ~std::size_t{3};
    Layout L;
    L.Width = Image.Width();
    L.Height = Image.Height();
    L.TopDown = Options.TopDown;
    L.BitCount = 24;
    L.PixelBytes = std::uint64_t{Stride} * ToSize(Image.Height());
    L.Kind = Options.Profile.empty() ? BmpHeaderKind::Info : BmpHeaderKind::V5;
    L.Profile = Options.Profile;
    std::size_t Offset = 0;
    std::vector<std::uint8_t> Out = BuildFile(L, Offset);
    for (int Y = 0; Y < Image.Height(); ++Y) {
        const std::uint8_t* Src = Image.Row(Y);
        std::uint8_t* Dst = Out.data() + Offset + FileRow(Y, Image.Height(), Options.TopDown) * Stride;
        for (int X = 0; X < Image.Width(); ++X, Src += 4, Dst += 3) {
            Dst[0] = Src[0];
            Dst[1] = Src[1];
            Dst[2] = Src[2];
        }
    }
    return Out;
}

std::vector<std::uint8_t> EncodeBmp32(const BmpImage& Image, BmpHeaderKind Kind, BmpMasks Masks, BmpOptions Options) {
    CheckDimensions(Image.Width(), Image.Height());
    if (Kind == BmpHeaderKind::Info && Masks.Alpha != 0) {
        throw Exception("Cannot encode an alpha mask after a 40-byte header: it holds only three masks");
    }
    const int RedShift = MaskShift(Masks.Red, "red");
    const int GreenShift = MaskShift(Masks.Green, "green");
    const int BlueShift = MaskShift(Masks.Blue, "blue");
    const int AlphaShift = Masks.Alpha != 0 ? MaskShift(Masks.Alpha, "alpha") : 0;
    if (((Masks.Red & Masks.Green) | (Masks.Red & Masks.Blue) | (Masks.Green & Masks.Blue) |
         ((Masks.Red | Masks.Green | Masks.Blue) & Masks.Alpha)) != 0) {
        throw Exception("Cannot encode with overlapping colour masks");
    }
    const std::size_t Stride = ToSize(Image.Width()) * 4;
    Layout L;
    L.Width = Image.Width();
    L.Height = Image.Height();
    L.TopDown = Options.TopDown;
    L.BitCount = 32;
    L.Compression = bmp::kBiBitFields;
    L.Kind = Kind;
    L.HasMasks = true;
    L.Masks = Masks;
    L.Profile = Options.Profile;
    L.PixelBytes = std::uint64_t{Stride} * ToSize(Image.Height());
    std::size_t Offset = 0;
    std::vector<std::uint8_t> Out = BuildFile(L, Offset);
    const bool HasAlpha = Masks.Alpha != 0;
    for (int Y = 0; Y < Image.Height(); ++Y) {
        const std::uint8_t* Src = Image.Row(Y);
        std::uint8_t* Dst = Out.data() + Offset + FileRow(Y, Image.Height(), Options.TopDown) * Stride;
        for (int X = 0; X < Image.Width(); ++X, Src += 4, Dst += 4) {
            std::uint32_t V = (std::uint32_t{Src[0]} << BlueShift) | (std::uint32_t{Src[1]} << GreenShift) |
                              (std::uint32_t{Src[2]} << RedShift);
            if (HasAlpha) {
                V |= std::uint32_t{Src[3]} << AlphaShift;
            }
            Dst[0] = static_cast<std::uint8_t>(V & 0xFFu);
            Dst[1] = static_cast<std::uint8_t>((V >> 8) & 0xFFu);
            Dst[2] = static_cast<std::uint8_t>((V >> 16) & 0xFFu);
            Dst[3] = static_cast<std::uint8_t>(V >> 24);
        }
    }
    return Out;
}

std::vector<std::uint8_t> EncodeBmp8(const IndexedImage& Image, BmpOptions Options) {
    CheckIndexed(Image, 256);
    const std::size_t Width = ToSize(Image.Width);
    const std::size_t Stride = (Width + 3) & ~std::size_t{3};
    Layout L;
    L.Width = Image.Width;
    L.Height = Image.Height;
    L.TopDown = Options.TopDown;
    L.Profile = Options.Profile;
    L.BitCount = 8;
    L.Palette = Image.Palette;
    L.PixelBytes = std::uint64_t{Stride} * ToSize(Image.Height);
    std::size_t Offset = 0;
    std::vector<std::uint8_t> Out = BuildFile(L, Offset);
    for (int Y = 0; Y < Image.Height; ++Y) {
        std::memcpy(Out.data() + Offset + FileRow(Y, Image.Height, Options.TopDown) * Stride, Image.Row(Y), Width);
    }
    return Out;
}

void AppendRle8Row(std::span<const std::uint8_t> Row, std::vector<std::uint8_t>& Out) {
    // Runs of three or more equal pixels are stored as runs. What lies between them is stored in
    // absolute mode when it is at least three pixels long (absolute counts below three are the
    // escape codes), else as short runs.
    constexpr std::size_t kMaxCount = 255;
    std::size_t I = 0;
    while (I < Row.size()) {
        const std::size_t Run = RunLength(Row, I, kMaxCount);
        if (Run >= 3) {
            Out.push_back(static_cast<std::uint8_t>(Run));
            Out.push_back(Row[I]);
            I += Run;
            continue;
        }
        std::size_t End = I;
        while (End < Row.size() && End - I < kMaxCount) {
            const std::size_t R = RunLength(Row, End, kMaxCount);
            if (R >= 3) {
                break;
            }
            End = std::min(End + R, I + kMaxCount);
        }
        const std::size_t Count = End - I;
        if (Count >= 3) {
            Out.push_back(0);
            Out.push_back(static_cast<std::uint8_t>(Count));
            Out.insert(Out.end(), Row.begin() + static_cast<std::ptrdiff_t>(I),
                       Row.begin() + static_cast<std::ptrdiff_t>(End));
            if (Count % 2 != 0) {
                Out.push_back(0);  // absolute runs end on a 16-bit boundary
            }
            I = End;
        } else {
            while (I < End) {
                const std::size_t R = std::min(RunLength(Row, I, kMaxCount), End - I);
                Out.push_back(static_cast<std::uint8_t>(R));
                Out.push_back(Row[I]);
                I += R;
            }
        }
    }
}

std::vector<std::uint8_t> EncodeBmpRle8(const IndexedImage& Image) {
    CheckIndexed(Image, 256);
    std::vector<std::uint8_t> Data;
    Data.reserve(Image.Indices.size() / 2 + 1024);
    const std::size_t Width = ToSize(Image.Width);
    for (int Y = Image.Height - 1; Y >= 0; --Y) {  // RLE files are always bottom-up
        AppendRle8Row({Image.Row(Y), Width}, Data);
        if (Y > 0) {
            Data.push_back(0);  // end of line
            Data.push_back(0);
        }
    }
    Data.push_back(0);  // end of bitmap
    Data.push_back(1);

    Layout L;
    L.Width = Image.Width;
    L.Height = Image.Height;
    L.BitCount = 8;
    L.Compression = bmp::kBiRle8;
    L.Palette = Image.Palette;
    L.PixelBytes = Data.size();
    std::size_t Offset = 0;
    std::vector<std::uint8_t> Out = BuildFile(L, Offset);
    std::memcpy(Out.data() + Offset, Data.data(), Data.size());
    return Out;
}

std::vector<std::uint8_t> EncodeBmp1(const IndexedImage& Image, BmpOptions Options) {
    CheckIndexed(Image, 2);
    const std::size_t Width = ToSize(Image.Width);
    const std::size_t Stride = (Width + 31) / 32 * 4;
    Layout L;
    L.Width = Image.Width;
    L.Height = Image.Height;
    L.TopDown = Options.TopDown;
    L.Profile = Options.Profile;
    L.BitCount = 1;
    L.Palette = Image.Palette;
    L.PixelBytes = std::uint64_t{Stride} * ToSize(Image.Height);
    std::size_t Offset = 0;
    std::vector<std::uint8_t> Out = BuildFile(L, Offset);
    for (int Y = 0; Y < Image.Height; ++Y) {
        const std::uint8_t* Src = Image.Row(Y);
        std::uint8_t* Dst = Out.data() + Offset + FileRow(Y, Image.Height, Options.TopDown) * Stride;
        for (std::size_t X = 0; X < Width; ++X) {
            if (Src[X] != 0) {
                Dst[X / 8] =
                    static_cast<std::uint8_t>(Dst[X / 8] | (0x80u >> (X % 8)));  // leftmost pixel in the high bit
            }
        }
    }
    return Out;
}

void WriteFileAtomically(const std::string& Name, std::span<const std::uint8_t> Bytes) {
    AtomicFile File(Name);
    File.Write(Bytes);
    File.Commit();
}

}  // namespace bcd
