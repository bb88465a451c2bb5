#include "tools/SamplePictures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/PlatformCast.h"

namespace bcd {

namespace {

// --- Deterministic noise -------------------------------------------------------------------

// A well-mixed 32-bit hash of two coordinates and a seed (unsigned arithmetic wraps by design).
std::uint32_t Hash(std::uint32_t A, std::uint32_t B, std::uint32_t Seed) {
    std::uint32_t H = (A * 0x9E3779B1u) ^ ((B + 0x7F4A7C15u) * 0x85EBCA77u) ^ (Seed * 0xC2B2AE3Du);
    H ^= H >> 15;
    H *= 0x2C1B3C6Du;
    H ^= H >> 12;
    H *= 0x297A2D39u;
    H ^= H >> 15;
    return H;
}

std::uint32_t Hash(int A, int B, std::uint32_t Seed) {
    return Hash(static_cast<std::uint32_t>(A), static_cast<std::uint32_t>(B), Seed);
}

// A hash as a number in [0, 1).
double Unit(std::uint32_t H) { return static_cast<double>(H) / 4294967296.0; }

double Smooth(double T) { return T * T * (3.0 - 2.0 * T); }

double Lerp(double A, double B, double T) { return A + (B - A) * T; }

double Clamp01(double V) { return std::clamp(V, 0.0, 1.0); }

// Smooth value noise in [0, 1) along a line.
double Noise1(double T, std::uint32_t Seed) {
    const double Cell = std::floor(T);
    const int I = static_cast<int>(Cell);
    return Lerp(Unit(Hash(I, 0, Seed)), Unit(Hash(I + 1, 0, Seed)), Smooth(T - Cell));
}

// Smooth value noise in [0, 1) over the plane.
double Noise2(double X, double Y, std::uint32_t Seed) {
    const double CX = std::floor(X);
    const double CY = std::floor(Y);
    const int IX = static_cast<int>(CX);
    const int IY = static_cast<int>(CY);
    const double FX = Smooth(X - CX);
    const double FY = Smooth(Y - CY);
    const double Top = Lerp(Unit(Hash(IX, IY, Seed)), Unit(Hash(IX + 1, IY, Seed)), FX);
    const double Bottom = Lerp(Unit(Hash(IX, IY + 1, Seed)), Unit(Hash(IX + 1, IY + 1, Seed)), FX);
    return Lerp(Top, Bottom, FY);
}

// Octaves of Noise1, each twice as fine and half as strong; the result stays in [0, 1).
double Fractal1(double T, std::uint32_t Seed, int Octaves) {
    double Sum = 0.0;
    double Weight = 0.0;
    double Amplitude = 1.0;
    for (int O = 0; O < Octaves; ++O) {
        Sum += Amplitude * Noise1(T, Seed + static_cast<std::uint32_t>(O));
        Weight += Amplitude;
        Amplitude *= 0.5;
        T *= 2.0;
    }
    return Sum / Weight;
}

double Fractal2(double X, double Y, std::uint32_t Seed, int Octaves) {
    double Sum = 0.0;
    double Weight = 0.0;
    double Amplitude = 1.0;
    for (int O = 0; O < Octaves; ++O) {
        Sum += Amplitude * Noise2(X, Y, Seed + static_cast<std::uint32_t>(O));
        Weight += Amplitude;
        Amplitude *= 0.5;
        X *= 2.0;
        Y *= 2.0;
    }
    return Sum / Weight;
}

// --- Colour --------------------------------------------------------------------------------

struct Rgb {
    double R = 0.0;
    double G = 0.0;
    double B = 0.0;
};

Rgb Mix(Rgb A, Rgb B, double T) { return {Lerp(A.R, B.R, T), Lerp(A.G, B.G, T), Lerp(A.B, B.B, T)}; }

// The value is clamped to 0..255 first, so adding a half and truncating rounds half up; the samples'
// bytes depend on exactly this rounding.
std::uint8_t ToByte(double V) {
    return static_cast<std::uint8_t>(std::clamp(V, 0.0, 255.0) + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

BmpColor ToColor(Rgb C) { return {ToByte(C.B), ToByte(C.G), ToByte(C.R), 255}; }

// A colour along a gradient through evenly spaced stops, T in [0, 1].
template <std::size_t N>
Rgb Gradient(const std::array<Rgb, N>& Stops, double T) {
    const double Position = Clamp01(T) * static_cast<double>(N - 1);
    const auto Index = std::min(static_cast<std::size_t>(Position), N - 2);
    return Mix(Stops[Index], Stops[Index + 1], Position - static_cast<double>(Index));
}

double Centre(int I) { return static_cast<double>(I) + 0.5; }

// --- Landscape -----------------------------------------------------------------------------

}  // namespace

BmpImage PaintLandscape(int Width, int Height) {
    BmpImage Image(Width, Height);
    const double W = Width;
    const double H = Height;
    const double Aspect = W / H;

    const std::array<Rgb, 3> Sky{{{24, 52, 124}, {104, 146, 204}, {250, 198, 142}}};
    const Rgb SunLight{255, 206, 150};
    const Rgb SunDisc{255, 248, 220};
    const Rgb Cloud{252, 240, 232};
    const Rgb MountainTop{112, 116, 160};
    const Rgb MountainFoot{150, 140, 168};
    const Rgb NearHillTop{96, 150, 72};
    const Rgb NearHillFoot{52, 104, 48};
    const Rgb FrontHillTop{70, 128, 44};
    const Rgb FrontHillFoot{30, 74, 26};

    // Ridge lines, as fractions of the height, one value per column.
    std::vector<double> Mountains(static_cast<std::size_t>(Width));
    std::vector<double> NearHills(Mountains.size());
    std::vector<double> FrontHills(Mountains.size());
    for (int X = 0; X < Width; ++X) {
        const double U = Centre(X) / W * Aspect;
        const auto I = static_cast<std::size_t>(X);
        Mountains[I] = 0.50 - 0.16 * (Fractal1(U * 3.0, 11, 6) - 0.35);
        NearHills[I] = 0.64 - 0.10 * (Fractal1(U * 1.4 + 7.0, 23, 4) - 0.4);
        FrontHills[I] = 0.78 - 0.09 * (Fractal1(U * 1.1 + 3.0, 37, 4) - 0.3);
    }

    const double SunX = 0.68 * Aspect;
    const double SunY = 0.42;
    const double SunRadius = 0.045;

    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Row = Image.Row(Y);
        const double V = Centre(Y) / H;
        const Rgb SkyRow = Gradient(Sky, V / 0.62);
        for (int X = 0; X < Width; ++X) {
            const auto I = static_cast<std::size_t>(X);
            const double U = Centre(X) / W * Aspect;
            Rgb C = SkyRow;

            const double DX = U - SunX;
            const double DY = V - SunY;
            const double D2 = DX * DX + DY * DY;
            const double Glow = 0.45 / (1.0 + D2 * 90.0);
            C = Mix(C, SunLight, Glow);
            if (V > 0.04 && V < 0.40) {
                const double Band = Smooth(Clamp01((V - 0.04) / 0.08)) * Smooth(Clamp01((0.40 - V) / 0.12));
                const double N = Fractal2(U * 3.0, V * 10.0, 51, 4);
                C = Mix(C, Mix(Cloud, SunLight, Glow), 0.75 * Band * Smooth(Clamp01((N - 0.5) * 4.0)));
            }
            const double Disc = Clamp01((SunRadius - std::sqrt(D2)) * H + 0.5);
            C = Mix(C, SunDisc, Disc);

            const auto Layer = [&](double Ridge, Rgb Top, Rgb Foot, double Depth) {
                const double Cover = Clamp01((V - Ridge) * H + 0.5);
                if (Cover > 0.0) {
                    C = Mix(C, Mix(Top, Foot, Clamp01((V - Ridge) / Depth)), Cover);
                }
            };
            Layer(Mountains[I], MountainTop, MountainFoot, 0.14);
            Layer(NearHills[I], NearHillTop, NearHillFoot, 0.16);
            Layer(FrontHills[I], FrontHillTop, FrontHillFoot, 0.22);
            if (V > FrontHills[I]) {
                // Fields and hedges on the nearest hills.
                const double Field = Noise2(U * 9.0, V * 24.0, 61);
                C = Mix(C, Rgb{140, 150, 60}, 0.25 * Smooth(Clamp01((Field - 0.55) * 5.0)));
            }

            const double Grain = (Unit(Hash(X, Y, 99)) - 0.5) * 6.0;
            std::uint8_t* P = Row + I * 4;
            P[0] = ToByte(C.B + Grain);
            P[1] = ToByte(C.G + Grain);
            P[2] = ToByte(C.R + Grain);
            P[3] = 255;
        }
    }
    return Image;
}

// --- Shapes --------------------------------------------------------------------------------

namespace {

enum class ShapeKind { Disc, Ring, Box, Triangle };

// Positions: X as a fraction of the width, Y and lengths as fractions of the height.
struct Shape {
    ShapeKind Kind = ShapeKind::Disc;
    Rgb Colour;
    double Opacity = 1.0;
    double X0 = 0, Y0 = 0;                  // centre, or the first corner of a triangle
    double A = 0, B = 0;                    // radius and inner radius, or half width and half height
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // the other corners of a triangle
};

Shape Disc(Rgb C, double Opacity, double X, double Y, double Radius) {
    return {ShapeKind::Disc, C, Opacity, X, Y, Radius, 0, 0, 0, 0, 0};
}

Shape Ring(Rgb C, double Opacity, double X, double Y, double Radius, double Inner) {
    return {ShapeKind::Ring, C, Opacity, X, Y, Radius, Inner, 0, 0, 0, 0};
}

Shape Box(Rgb C, double Opacity, double X, double Y, double HalfWidth, double HalfHeight) {
    return {ShapeKind::Box, C, Opacity, X, Y, HalfWidth, HalfHeight, 0, 0, 0, 0};
}

Shape Triangle(Rgb C, double Opacity, double X0, double Y0, double X1, double Y1, double X2, double Y2) {
    return {ShapeKind::Triangle, C, Opacity, X0, Y0, 0, 0, X1, Y1, X2, Y2};
}

// Distance in pixels from P to the line through Q and R, positive on the left of Q -> R.
double EdgeDistance(double PX, double PY, double QX, double QY, double RX, double RY) {
    const double EX = RX - QX;
    const double EY = RY - QY;
    return ((PX - QX) * EY - (PY - QY) * EX) / std::sqrt(EX * EX + EY * EY);
}

void Blend(std::uint8_t* P, Rgb C, double Alpha) {
    P[0] = ToByte(Lerp(P[0], C.B, Alpha));
    P[1] = ToByte(Lerp(P[1], C.G, Alpha));
    P[2] = ToByte(Lerp(P[2], C.R, Alpha));
}

void DrawShape(BmpImage& Image, const Shape& S) {
    const double W = Image.Width();
    const double H = Image.Height();
    double Left = 0;
    double Top = 0;
    double Right = W;
    double Bottom = H;
    if (S.Kind == ShapeKind::Triangle) {
        Left = std::min({S.X0, S.X1, S.X2}) * W - 1;
        Right = std::max({S.X0, S.X1, S.X2}) * W + 1;
        Top = std::min({S.Y0, S.Y1, S.Y2}) * H - 1;
        Bottom = std::max({S.Y0, S.Y1, S.Y2}) * H + 1;
    } else {
        const double HalfW = S.A * H + 1;
        const double HalfH = (S.Kind == ShapeKind::Box ? S.B : S.A) * H + 1;
        Left = S.X0 * W - HalfW;
        Right = S.X0 * W + HalfW;
        Top = S.Y0 * H - HalfH;
        Bottom = S.Y0 * H + HalfH;
    }
    const int X0 = std::max(0, static_cast<int>(std::floor(Left)));
    const int X1 = std::min(Image.Width(), static_cast<int>(std::ceil(Right)));
    const int Y0 = std::max(0, static_cast<int>(std::floor(Top)));
    const int Y1 = std::min(Image.Height(), static_cast<int>(std::ceil(Bottom)));
    for (int Y = Y0; Y < Y1; ++Y) {
        std::uint8_t* Row = Image.Row(Y);
        const double PY = Centre(Y);
        for (int X = X0; X < X1; ++X) {
            const double PX = Centre(X);
            double Inside = 0.0;  // signed distance to the outline in pixels, positive inside
            switch (S.Kind) {
            case ShapeKind::Disc:
            case ShapeKind::Ring: {
                const double DX = PX - S.X0 * W;
                const double DY = PY - S.Y0 * H;
                const double D = std::sqrt(DX * DX + DY * DY);
                Inside = S.A * H - D;
                if (S.Kind == ShapeKind::Ring) {
                    Inside = std::min(Inside, D - S.B * H);
                }
                break;
            }
            case ShapeKind::Box:
                Inside = std::min(S.A * H - std::abs(PX - S.X0 * W), S.B * H - std::abs(PY - S.Y0 * H));
                break;
            case ShapeKind::Triangle:
                Inside = std::min({EdgeDistance(PX, PY, S.X0 * W, S.Y0 * H, S.X1 * W, S.Y1 * H),
                                   EdgeDistance(PX, PY, S.X1 * W, S.Y1 * H, S.X2 * W, S.Y2 * H),
                                   EdgeDistance(PX, PY, S.X2 * W, S.Y2 * H, S.X0 * W, S.Y0 * H)});
                break;
            }
            const double Cover = Clamp01(Inside + 0.5);
            if (Cover > 0.0) {
                Blend(Row + static_cast<std::size_t>(X) * 4, S.Colour, Cover * S.Opacity);
            }
        }
    }
}

}  // namespace

BmpImage PaintShapes(int Width, int Height) {
    BmpImage Image(Width, Height);
    const double W = Width;
    const double H = Height;
    const Rgb Cream{246, 238, 218};
    const Rgb PaleBlue{196, 218, 234};
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Row = Image.Row(Y);
        for (int X = 0; X < Width; ++X) {
            const BmpColor C = ToColor(Mix(Cream, PaleBlue, 0.7 * Centre(Y) / H + 0.3 * Centre(X) / W));
            std::uint8_t* P = Row + static_cast<std::size_t>(X) * 4;
            P[0] = C.Blue;
            P[1] = C.Green;
            P[2] = C.Red;
        }
    }

    const Rgb Red{214, 58, 48};
    const Rgb Yellow{244, 192, 40};
    const Rgb Blue{36, 86, 176};
    const Rgb Black{30, 30, 34};
    const Rgb Teal{30, 150, 140};
    const Rgb Orange{236, 120, 40};

    // Halftone dots in the upper left.
    const double Spacing = 0.025 * H;
    for (double CY = 0.06 * H; CY < 0.26 * H; CY += Spacing) {
        for (double CX = 0.05 * W; CX < 0.36 * W; CX += Spacing) {
            DrawShape(Image, Disc(Blue, 0.9, CX / W, CY / H, 0.004 + 0.006 * (CX / W - 0.05) / 0.31));
        }
    }
    const Shape Shapes[] = {
        Disc(Red, 0.9, 0.30, 0.46, 0.30),
        Box(Blue, 0.82, 0.60, 0.56, 0.13, 0.32),
        Triangle(Yellow, 0.8, 0.42, 0.94, 0.80, 0.16, 0.96, 0.88),
        Ring(Black, 1.0, 0.79, 0.28, 0.16, 0.125),
        Disc(Teal, 0.85, 0.14, 0.82, 0.12),
        Box(Black, 1.0, 0.50, 0.06, 0.55, 0.010),
        Box(Black, 1.0, 0.93, 0.60, 0.010, 0.34),
        Triangle(Teal, 0.7, 0.05, 0.30, 0.22, 0.12, 0.20, 0.40),
    };
    for (const Shape& S : Shapes) {
        DrawShape(Image, S);
    }
    for (int I = 0; I < 8; ++I) {
        const double T = I / 7.0;
        DrawShape(Image, Disc(Orange, 0.9, 0.55 + 0.4 * T, 0.92 - 0.12 * T, 0.012 + 0.02 * T));
    }
    return Image;
}

// --- Text page -----------------------------------------------------------------------------

namespace {

enum PageInk : std::uint8_t {
    Paper = 0,
    Ink = 1,
    HeadingInk = 2,
    RuleInk = 3,
    LinkInk = 4,
    FigureFill = 5,
    FigureLine = 6,
    Bar1 = 7,  // Bar1 to Bar1 + 3: the chart's bars
    CaptionInk = 11,
    Shadow1 = 12,  // Shadow1 to Shadow1 + 3: the page's shadow, lightest first
};

std::vector<BmpColor> PagePalette() {
    const Rgb Colours[16] = {{248, 246, 238}, {28, 28, 36},    {32, 72, 150},   {170, 170, 175},
                             {168, 40, 44},   {222, 232, 244}, {70, 96, 140},   {214, 96, 64},
                             {236, 180, 60},  {96, 160, 96},   {90, 130, 200},  {110, 110, 118},
                             {232, 230, 222}, {216, 214, 206}, {200, 198, 190}, {184, 182, 174}};
    std::vector<BmpColor> Palette;
    for (const Rgb& C : Colours) {
        Palette.push_back(ToColor(C));
    }
    return Palette;
}

// Glyphs drawn on a 5 x 7 grid from nine strokes, like a segment display: rows 0, 3 and 6, the
// upper and lower halves of columns 0, 2 and 4.
using Glyph = std::array<std::uint8_t, 7>;  // one row per byte, bit 4 the leftmost column

std::array<Glyph, 26> MakeGlyphs() {
    std::array<Glyph, 26> Glyphs{};
    for (std::size_t G = 0; G < Glyphs.size(); ++G) {
        std::uint32_t Strokes = Hash(PlatformCast<std::uint32_t>(G), 0u, 77u) & 0x1FFu;
        if (std::popcount(Strokes) < 3) {
            Strokes |= 0x0Bu;
        }
        if ((Strokes & 0x1F8u) == 0) {
            Strokes |= 0x08u;  // at least one upright
        }
        Glyph& Rows = Glyphs[G];
        for (int Bit = 0; Bit < 3; ++Bit) {
            if ((Strokes >> Bit) & 1u) {
                Rows[static_cast<std::size_t>(Bit) * 3] = 0x1F;
            }
        }
        for (int Column = 0; Column < 3; ++Column) {
            const auto Mask = static_cast<std::uint8_t>(0x10u >> (2 * Column));
            for (int Half = 0; Half < 2; ++Half) {
                if ((Strokes >> (3 + Column * 2 + Half)) & 1u) {
                    for (int R = Half * 3; R <= Half * 3 + 3; ++R) {
                        Rows[static_cast<std::size_t>(R)] =
                            static_cast<std::uint8_t>(Rows[static_cast<std::size_t>(R)] | Mask);
                    }
                }
            }
        }
    }
    return Glyphs;
}

class PagePainter {
public:
    PagePainter(IndexedImage& Image) : FImage(Image), FGlyphs(MakeGlyphs()) {}

    void Fill(int X0, int Y0, int X1, int Y1, std::uint8_t Colour) {
        X0 = std::max(X0, 0);
        Y0 = std::max(Y0, 0);
        X1 = std::min(X1, FImage.Width);
        Y1 = std::min(Y1, FImage.Height);
        for (int Y = Y0; Y < Y1; ++Y) {
            std::uint8_t* Row = FImage.Row(Y);
            for (int X = X0; X < X1; ++X) {
                Row[X] = Colour;
            }
        }
    }

    void DrawGlyph(int X, int Y, std::size_t Code, int Unit, std::uint8_t Colour, bool Bold) {
        const Glyph& G = FGlyphs[Code % FGlyphs.size()];
        for (int R = 0; R < 7; ++R) {
            for (int C = 0; C < 5; ++C) {
                if (((G[static_cast<std::size_t>(R)] << C) & 0x10) != 0) {
                    Fill(X + C * Unit, Y + R * Unit, X + (C + 1) * Unit + (Bold ? 1 : 0), Y + (R + 1) * Unit, Colour);
                }
            }
        }
    }

    // A word of Length glyphs; returns its width.
    int DrawWord(int X, int Y, std::uint32_t Seed, int Length, int Unit, std::uint8_t Colour, bool Bold) {
        for (int I = 0; I < Length; ++I) {
            DrawGlyph(X + I * 6 * Unit, Y, Hash(static_cast<std::uint32_t>(I), Seed, 5u) % 26u, Unit, Colour, Bold);
        }
        return Length * 6 * Unit - Unit;
    }

private:
    IndexedImage& FImage;
    std::array<Glyph, 26> FGlyphs;
};

int WordLength(std::uint32_t Seed) {
    // Mostly short words, now and then a long one.
    const std::uint32_t H = Hash(Seed, 1u, 9u);
    return 1 + static_cast<int>(H % 5u) + static_cast<int>((H >> 8) % 5u);
}

}  // namespace

IndexedImage PaintTextPage(int Width, int Height) {
    IndexedImage Page(Width, Height, PagePalette());
    PagePainter P(Page);
    const int Unit = std::max(1, Width / 620);
    const int Advance = 6 * Unit;
    const int LineHeight = 11 * Unit;
    const int Left = Width * 8 / 100;
    const int Right = Width - Left;
    const int Bottom = Height - Height * 6 / 100;

    // The page's shadow along the right and bottom edges.
    for (int I = 0; I < 4; ++I) {
        const auto Shade = static_cast<std::uint8_t>(Shadow1 + I);
        const int Inset = (4 - I) * Unit;
        P.Fill(Width - Inset, Inset, Width - Inset + Unit, Height, Shade);
        P.Fill(Inset, Height - Inset, Width, Height - Inset + Unit, Shade);
    }

    int Y = Height * 6 / 100;
    // Title, centred, twice the body size.
    {
        const int Words[3] = {5, 3, 7};
        int TitleWidth = 0;
        for (int L : Words) {
            TitleWidth += L * 12 * Unit + 2 * Advance;
        }
        int X = (Width - TitleWidth) / 2;
        for (std::uint32_t I = 0; I < 3; ++I) {
            X += P.DrawWord(X, Y, 1000 + I, Words[I], 2 * Unit, HeadingInk, true) + 3 * Advance;
        }
        Y += 2 * LineHeight;
        P.Fill(Left, Y, Right, Y + Unit, RuleInk);
        Y += LineHeight;
    }

    std::uint32_t WordSeed = 1;
    for (std::uint32_t Section = 0; Y + 4 * LineHeight < Bottom; ++Section) {
        // Section heading: a number and two words, bold.
        int X = Left;
        X += P.DrawWord(X, Y, 2000 + Section, 1, Unit, HeadingInk, true) + 2 * Advance;
        X += P.DrawWord(X, Y, 3000 + Section, WordLength(Section + 40), Unit, HeadingInk, true) + Advance;
        P.DrawWord(X, Y, 4000 + Section, WordLength(Section + 80), Unit, HeadingInk, true);
        Y += LineHeight + LineHeight / 2;

        const int Paragraphs = 2 + static_cast<int>(Hash(Section, 2u, 3u) % 2u);
        for (int Para = 0; Para < Paragraphs && Y + LineHeight < Bottom; ++Para) {
            const int Lines = 3 + static_cast<int>(Hash(Section, static_cast<std::uint32_t>(Para), 4u) % 6u);
            for (int Line = 0; Line < Lines && Y + LineHeight < Bottom; ++Line) {
                const int Start = Left + (Line == 0 ? 3 * Advance : 0);
                const bool Last = Line + 1 == Lines;
                const int End =
                    Last ? Left + (Right - Left) * (3 + static_cast<int>(Hash(WordSeed, 0u, 6u) % 6u)) / 9 : Right;
                // Gather the words that fit, then spread the spare room over the gaps.
                std::vector<std::pair<std::uint32_t, int>> Words;
                int Used = 0;
                for (;;) {
                    const int L = WordLength(WordSeed);
                    const int Needed = L * Advance - Unit + (Words.empty() ? 0 : Advance);
                    if (Start + Used + Needed > End) {
                        break;
                    }
                    Words.emplace_back(WordSeed++, L);
                    Used += Needed;
                }
                const int Gaps = static_cast<int>(Words.size()) - 1;
                const int Spare = Last || Gaps <= 0 ? 0 : End - Start - Used;
                X = Start;
                for (int I = 0; I <= Gaps; ++I) {
                    const auto& [Seed, L] = Words[static_cast<std::size_t>(I)];
                    const bool Link = Hash(Seed, 3u, 7u) % 23u == 0;
                    X += P.DrawWord(X, Y, Seed, L, Unit, Link ? LinkInk : Ink, false);
                    if (Link) {
                        P.Fill(X - L * Advance + Unit, Y + 8 * Unit, X, Y + 8 * Unit + std::max(1, Unit / 2), LinkInk);
                    }
                    X += Advance + (Gaps > 0 ? (Spare * (I + 1) / Gaps - Spare * I / Gaps) : 0);
                }
                Y += LineHeight;
            }
            Y += LineHeight / 2;
        }

        if (Section == 0 && Y + 20 * LineHeight < Bottom) {
            // A bar chart in a framed box, with a caption.
            const int BoxLeft = Left + (Right - Left) / 6;
            const int BoxRight = Right - (Right - Left) / 6;
            const int BoxTop = Y;
            const int BoxBottom = Y + 16 * LineHeight;
            P.Fill(BoxLeft, BoxTop, BoxRight, BoxBottom, FigureLine);
            P.Fill(BoxLeft + Unit, BoxTop + Unit, BoxRight - Unit, BoxBottom - Unit, FigureFill);
            const int Bars = 12;
            const int Slot = (BoxRight - BoxLeft - 4 * Advance) / Bars;
            const int Base = BoxBottom - 2 * LineHeight;
            P.Fill(BoxLeft + 2 * Advance, Base, BoxRight - 2 * Advance, Base + Unit, FigureLine);
            for (int B = 0; B < Bars; ++B) {
                const int BarHeight =
                    (4 + static_cast<int>(Hash(static_cast<std::uint32_t>(B), 8u, 8u) % 10u)) * LineHeight * 12 / 14;
                const int BarLeft = BoxLeft + 2 * Advance + B * Slot + Slot / 6;
                P.Fill(BarLeft, Base - BarHeight, BarLeft + Slot * 2 / 3, Base,
                       static_cast<std::uint8_t>(Bar1 + B % 4));
            }
            Y = BoxBottom + LineHeight / 2;
            X = BoxLeft;
            for (std::uint32_t I = 0; I < 6; ++I) {
                X += P.DrawWord(X, Y, 5000 + I, WordLength(5000 + I), Unit, CaptionInk, false) + Advance;
            }
            Y += 2 * LineHeight;
        }
        Y += LineHeight / 2;
    }
    // Page number.
    P.DrawWord(Width / 2 - Advance, Height - Height * 4 / 100, 9999, 2, Unit, CaptionInk, false);
    return Page;
}

// --- Poster --------------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kSkyBands = 20;
constexpr std::uint8_t kSunRings = 4;
constexpr std::uint8_t kFirstSun = kSkyBands;
constexpr std::uint8_t kFirstMountain = kFirstSun + kSunRings;  // three ranges, farthest first
constexpr std::uint8_t kFirstSea = kFirstMountain + 3;          // four stripe colours
constexpr std::uint8_t kFirstMeadow = kFirstSea + 4;            // four greens
constexpr std::uint8_t kFlower = kFirstMeadow + 4;

std::vector<BmpColor> PosterPalette() {
    std::vector<BmpColor> Palette;
    const std::array<Rgb, 4> Sky{{{38, 28, 88}, {150, 52, 120}, {238, 124, 72}, {252, 222, 146}}};
    Palette.reserve(kSkyBands);
    for (int I = 0; I < kSkyBands; ++I) {
        Palette.push_back(ToColor(Gradient(Sky, I / (kSkyBands - 1.0))));
    }
    for (const Rgb& C : {Rgb{255, 236, 170}, Rgb{255, 244, 196}, Rgb{255, 250, 220}, Rgb{255, 255, 242}}) {
        Palette.push_back(ToColor(C));
    }
    for (const Rgb& C : {Rgb{170, 92, 132}, Rgb{110, 52, 104}, Rgb{58, 26, 70}}) {
        Palette.push_back(ToColor(C));
    }
    for (const Rgb& C : {Rgb{36, 40, 96}, Rgb{56, 62, 128}, Rgb{84, 76, 142}, Rgb{214, 120, 110}}) {
        Palette.push_back(ToColor(C));
    }
    for (const Rgb& C : {Rgb{30, 70, 38}, Rgb{44, 96, 46}, Rgb{66, 122, 52}, Rgb{96, 146, 60}}) {
        Palette.push_back(ToColor(C));
    }
    Palette.push_back(ToColor({240, 210, 80}));
    Palette.push_back(ToColor({230, 90, 110}));
    return Palette;
}

}  // namespace

IndexedImage PaintPoster(int Width, int Height) {
    IndexedImage Poster(Width, Height, PosterPalette());
    const double W = Width;
    const double H = Height;
    const double Aspect = W / H;
    const double Horizon = 0.62;
    const double SunX = 0.5 * Aspect;
    const double SunY = 0.50;
    const double SunRadius = 0.17;

    std::vector<double> Ridges[3];
    std::vector<double> Meadow(static_cast<std::size_t>(Width));
    std::vector<double> BandShift(static_cast<std::size_t>(Width));
    for (auto& R : Ridges) {
        R.resize(static_cast<std::size_t>(Width));
    }
    for (int X = 0; X < Width; ++X) {
        const auto I = static_cast<std::size_t>(X);
        const double U = Centre(X) / W * Aspect;
        Ridges[0][I] = 0.47 - 0.12 * (Fractal1(U * 2.5, 101, 5) - 0.4);
        Ridges[1][I] = 0.54 - 0.10 * (Fractal1(U * 2.0 + 5.0, 103, 5) - 0.4);
        Ridges[2][I] = 0.60 - 0.06 * (Fractal1(U * 3.0 + 9.0, 107, 4) - 0.4);
        // Bring the ranges down to the horizon at the picture's centre, where the sun sets.
        const double Valley = Clamp01(std::abs(U - SunX) / 0.45);
        for (auto& R : Ridges) {
            R[I] = Lerp(Horizon + 0.01, R[I], Smooth(Valley));
        }
        Meadow[I] = 0.84 - 0.05 * Fractal1(U * 1.5 + 2.0, 109, 4);
        BandShift[I] = 0.012 * (Noise1(U * 2.0, 113) - 0.5);
    }

    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Row = Poster.Row(Y);
        const double V = Centre(Y) / H;
        // Sea stripes thicken towards the viewer.
        const double Depth = Clamp01((V - Horizon) / (1.0 - Horizon));
        const int Stripe = static_cast<int>(std::sqrt(Depth) * 28.0);
        for (int X = 0; X < Width; ++X) {
            const auto I = static_cast<std::size_t>(X);
            const double U = Centre(X) / W * Aspect;
            std::uint8_t C = 0;
            if (V < Horizon) {
                const double T = Clamp01((V + BandShift[I]) / Horizon);
                C = static_cast<std::uint8_t>(std::min(kSkyBands - 1.0, T * kSkyBands));
                const double DX = U - SunX;
                const double DY = V - SunY;
                const double D = std::sqrt(DX * DX + DY * DY) / SunRadius;
                if (D < 1.0) {
                    C = static_cast<std::uint8_t>(kFirstSun + std::min(kSunRings - 1.0, (1.0 - D) * 1.6 * kSunRings));
                }
                for (std::uint8_t R = 0; R < 3; ++R) {
                    if (V > Ridges[R][I]) {
                        C = static_cast<std::uint8_t>(kFirstMountain + R);
                    }
                }
            } else if (V < Meadow[I]) {
                C = static_cast<std::uint8_t>(kFirstSea + Stripe % 3);
                // The sun's reflection: broken dashes that widen towards the viewer.
                const double Reach = SunRadius * (0.3 + 0.9 * Depth);
                const double Off = std::abs(U - SunX) / Reach;
                if (Off < 1.0) {
                    const double Dash = Unit(Hash(Stripe, static_cast<int>(U * 40.0), 115));
                    if (Dash > Off) {
                        C = static_cast<std::uint8_t>(kFirstSea + 3);
                    }
                }
            } else {
                const double N = Fractal2(U * 60.0, V * 120.0, 117, 3);
                const double Shade = Clamp01((V - Meadow[I]) / 0.16);
                C = static_cast<std::uint8_t>(kFirstMeadow +
                                              std::min(3.0, N * 4.0 * (1.0 - 0.5 * Shade) + 0.5 * (1.0 - Shade)));
                // Blades of grass: short dark strokes, denser towards the viewer.
                const int BladeRow = Y * 2 / std::max(2, Height / 200);
                if (C > kFirstMeadow && Hash(X, BladeRow, 121) % 16u < static_cast<std::uint32_t>(2.0 + 5.0 * Shade)) {
                    --C;
                }
                const std::uint32_t Bloom = Hash(X / 3, Y / 3, 119);
                if (Bloom % 61u == 0) {
                    C = static_cast<std::uint8_t>(kFlower + (Bloom >> 8) % 2u);
                }
            }
            Row[X] = C;
        }
    }
    return Poster;
}

IndexedImage ToTwoColours(const IndexedImage& Image) {
    std::vector<double> Lightness;
    for (const BmpColor& C : Image.Palette) {
        Lightness.push_back(0.299 * C.Red + 0.587 * C.Green + 0.114 * C.Blue);
    }
    const auto Lightest = std::max_element(Lightness.begin(), Lightness.end()) - Lightness.begin();
    const auto Darkest = std::min_element(Lightness.begin(), Lightness.end()) - Lightness.begin();
    IndexedImage Result(
        Image.Width, Image.Height,
        {Image.Palette[static_cast<std::size_t>(Lightest)], Image.Palette[static_cast<std::size_t>(Darkest)]});
    for (std::size_t I = 0; I < Image.Indices.size(); ++I) {
        Result.Indices[I] = Lightness[Image.Indices[I]] < 128.0 ? 1 : 0;
    }
    return Result;
}

}  // namespace bcd
