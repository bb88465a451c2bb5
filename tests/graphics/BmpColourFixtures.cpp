// Fixtures of what pixel values mean: the colour spaces of V4 and V5 headers (embedded ICC
// profiles, made here with Little CMS; calibrated spaces; linked profiles) and 64-bit pixels.
// Where a colour transform runs, the expected picture is worked out from the colour spaces'
// definitions, and a level of rounding is allowed.

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/PlatformCast.h"
#include "tests/graphics/BmpFixtures.h"

namespace bcd::test {

namespace {

constexpr std::uint32_t kMbed = 0x4D424544;  // PROFILE_EMBEDDED
constexpr std::uint32_t kLink = 0x4C494E4B;  // PROFILE_LINKED
constexpr std::uint32_t kCalibrated = 0;     // LCS_CALIBRATED_RGB

const TPicture kRgb = {{0x112233, 0xC08040, 0xFF0000}, {0x00FF00, 0x0000FF, 0x7F7F7F}};

TBytes Save(cmsHPROFILE Profile) {
    if (Profile == nullptr) {
        throw std::runtime_error("Little CMS could not make a profile");
    }
    cmsUInt32Number Size = 0;
    TBytes Out;
    if (cmsSaveProfileToMem(Profile, nullptr, &Size) != 0) {
        Out.resize(Size);
        if (cmsSaveProfileToMem(Profile, Out.data(), &Size) == 0) {
            Out.clear();
        }
    }
    cmsCloseProfile(Profile);
    if (Out.empty()) {
        throw std::runtime_error("Little CMS could not save a profile");
    }
    return Out;
}

// sRGB's tone curve: IEC 61966-2-1 as an ICC parametric curve of type 4.
cmsToneCurve* SrgbCurve() {
    const cmsFloat64Number Parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, Parameters);
}

// sRGB's primaries and white (D65) as chromaticities.
constexpr cmsCIExyY kSrgbRed{0.64, 0.33, 1};
constexpr cmsCIExyY kSrgbGreen{0.30, 0.60, 1};
constexpr cmsCIExyY kSrgbBlue{0.15, 0.06, 1};
constexpr cmsCIExyY kD65{0.3127, 0.3290, 1};

TBytes GreyProfile() {
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, 2.2);
    TBytes P = Save(cmsCreateGrayProfile(cmsD50_xyY(), Curve));
    cmsFreeToneCurve(Curve);
    return P;
}

TBytes LinkProfile() {
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
    TBytes P = Save(cmsCreateLinearizationDeviceLink(cmsSigRgbData, Curves));
    cmsFreeToneCurve(Curve);
    return P;
}

// The sRGB encoding of a linear value 0..1, in levels 0..255.
std::uint32_t SrgbLevel(double Linear) {
    const double E = Linear <= 0.0031308 ? 12.92 * Linear : 1.055 * std::pow(Linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint32_t>(std::lround(E * 255));
}

// Every channel of every pixel through F (alpha kept).
template <typename TFunction>
TPicture EachChannel(TPicture P, TFunction F) {
    for (auto& Row : P) {
        for (auto& V : Row) {
            V = (V & 0xFF000000u) | (F((V >> 16) & 0xFF) << 16) | (F((V >> 8) & 0xFF) << 8) | F(V & 0xFF);
        }
    }
    return P;
}

// Red and green trade places.
TPicture SwapRedGreen(TPicture P) {
    for (auto& Row : P) {
        for (auto& V : Row) {
            V = (V & 0xFF0000FFu) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u);
        }
    }
    return P;
}

// A 24-bit file with a V5 header whose colour space is Type, the picture stored bottom-up.
TBmpFields V5(std::uint32_t Type, const TPicture& Picture, TBytes Profile = {}) {
    TBmpFields S =
        Fields(124, static_cast<std::int32_t>(Picture.front().size()), static_cast<std::int32_t>(Picture.size()), 24);
    S.Pixels = PackRows(24, Picture);
    S.CsType = Type;
    S.Profile = std::move(Profile);
    return S;
}

// sRGB's primaries as CIEXYZ endpoints (the colours of full red, green and blue; their sum is
// D65 white), 2.30 fixed point.
std::array<std::int32_t, 9> SrgbEndpoints() {
    const double Xyz[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
    std::array<std::int32_t, 9> E{};
    for (std::size_t I = 0; I < 9; ++I) {
        E[I] = static_cast<std::int32_t>(std::lround(Xyz[I] * (1 << 30)));
    }
    return E;
}

// sRGB's primaries as chromaticities (x, y, z, each triple summing to 1), as most writers fill the
// endpoints, 2.30 fixed point.
std::array<std::int32_t, 9> SrgbChromaticityEndpoints() {
    const double Xyz[9] = {0.64, 0.33, 0.03, 0.30, 0.60, 0.10, 0.15, 0.06, 0.79};
    std::array<std::int32_t, 9> E{};
    for (std::size_t I = 0; I < 9; ++I) {
        E[I] = static_cast<std::int32_t>(std::lround(Xyz[I] * (1 << 30)));
    }
    return E;
}

TBmpFields Calibrated(std::uint32_t HeaderSize, std::array<std::int32_t, 9> Endpoints, std::uint32_t Gamma) {
    TBmpFields S = V5(kCalibrated, kRgb);
    S.HeaderSize = HeaderSize;
    S.Endpoints = Endpoints;
    S.Gamma = {Gamma, Gamma, Gamma};
    return S;
}

// 64-bit pixels: blue, green, red, alpha as signed 16-bit values (8192 is 1.0), top row first.
TBytes Fixed64Rows(const std::vector<std::vector<std::array<int, 4>>>& Rows, bool BottomUp) {
    TBytes Out;
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        for (const auto& Pixel : Rows[BottomUp ? Rows.size() - 1 - I : I]) {
            for (const int C : Pixel) {
                Put16(Out, static_cast<std::uint32_t>(C) & 0xFFFF);
            }
        }
    }
    return Out;
}

}  // namespace

TBytes SrgbProfile() { return Save(cmsCreate_sRGBProfile()); }

TBytes SwappedRedGreenProfile() {
    cmsToneCurve* Curve = SrgbCurve();
    cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
    const cmsCIExyYTRIPLE Primaries{kSrgbGreen, kSrgbRed, kSrgbBlue};
    TBytes P = Save(cmsCreateRGBProfile(&kD65, &Primaries, Curves));
    cmsFreeToneCurve(Curve);
    return P;
}

std::vector<TValidCase> ColourValidCases() {
    std::vector<TValidCase> V;
    const auto Add = [&V](const char* Name, TBmpFields S, TPixelFormat F, int Bits, TPicture Want, int Tolerance = 0) {
        V.push_back({Name, std::move(S), F, Bits, std::move(Want), Tolerance});
    };
    const TBytes Swapped = SwappedRedGreenProfile();

    // Colour spaces that are sRGB: nothing is transformed, the layout stays the file's.
    Add("v5-windows-colour-space", V5(0x57696E20, kRgb), pf24bit, 24, Opaque(kRgb));
    Add("v5-calibrated-all-zero", V5(kCalibrated, kRgb), pf24bit, 24, Opaque(kRgb));
    {
        // A linked profile names a file, which is never opened.
        const std::string Path = "/etc/passwd";
        TBmpFields S = V5(kLink, kRgb, TBytes(Path.c_str(), Path.c_str() + Path.size() + 1));
        S.Intent = 8;
        Add("v5-linked-profile", S, pf24bit, 24, Opaque(kRgb));
    }

    // Embedded profiles: transformed to sRGB, the image then at 32 bits (paletted ones keep
    // their layout: the palette is transformed).
    Add("v5-profile-srgb", V5(kMbed, kRgb, SrgbProfile()), pf32bit, 32, Opaque(kRgb), 1);
    {
        TBmpFields S = V5(kMbed, kRgb, SrgbProfile());
        S.Intent = 8;  // LCS_GM_ABS_COLORIMETRIC: the same white, so the same colours
        Add("v5-profile-srgb-absolute", S, pf32bit, 32, Opaque(kRgb), 1);
    }
    Add("v5-profile-swapped", V5(kMbed, kRgb, Swapped), pf32bit, 32, SwapRedGreen(Opaque(kRgb)), 1);
    {
        const std::vector<std::uint32_t> P = {0x102030, 0xE08010, 0x00FF40};
        TBmpFields S = V5(kMbed, {{0}}, Swapped);
        S.BitCount = 8;
        S.Width = 3;
        S.Height = 2;
        S.Palette = P;
        S.ColorsUsed = 3;
        const TPicture I = {{0, 1, 2}, {2, 1, 0}};
        S.Pixels = PackRows(8, I);
        Add("v5-profile-swapped-palette", S, pf8bit, 8, SwapRedGreen(Through(P, I)), 1);
        // The profile stored between the palette and the pixel data, the palette declared at its
        // full 256 entries (colours used 0): it ends where the profile starts.
        TBmpFields Between = S;
        Between.ColorsUsed = 0;
        Between.Pixels = Swapped;
        Between.Pixels.insert(Between.Pixels.end(), S.Pixels.begin(), S.Pixels.end());
        Between.Profile.clear();
        Between.ProfileData = 124 + 3 * 4;
        Between.ProfileSize = PlatformCast<std::uint32_t>(Swapped.size());
        Between.Offset = PlatformCast<std::uint32_t>(14 + 124 + 3 * 4 + Swapped.size());
        Add("v5-profile-before-pixels", Between, pf8bit, 8, SwapRedGreen(Through(P, I)), 1);
        // RLE8 goes through the palette into 32-bit pixels: through the transformed palette.
        TBmpFields Rle = S;
        Rle.Compression = 1;
        Rle.Pixels = {0, 3, 2, 1, 0, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
        Add("v5-profile-swapped-rle8", Rle, pf32bit, 32, SwapRedGreen(Through(P, I)), 1);
    }
    {
        // Alpha is kept as it is.
        const TPicture Alpha = {{0x80FF0000, 0x0000FF00, 0xFF0000FF}};
        TBmpFields S = V5(kMbed, {{0}}, Swapped);
        S.BitCount = 32;
        S.Width = 3;
        S.Compression = 3;
        S.Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        S.Pixels = PackRows(32, Alpha);
        Add("v5-profile-swapped-alpha", S, pf32bit, 32, SwapRedGreen(Alpha), 1);
        // The header's colour space also describes what a PNG payload decodes to.
        TBmpFields Png = PngFields(Alpha);
        Png.HeaderSize = 124;
        Png.CsType = kMbed;
        Png.Profile = Swapped;
        Add("v5-profile-swapped-png", Png, pf32bit, 32, SwapRedGreen(Alpha), 1);
    }

    // A calibrated space with sRGB's primaries and gamma 1.0: the values are linear light.
    Add("v4-calibrated-gamma-1", Calibrated(108, SrgbEndpoints(), 1u << 16), pf32bit, 32,
        EachChannel(Opaque(kRgb), [](std::uint32_t C) { return SrgbLevel(C / 255.0); }), 1);

    // sRGB's primaries as chromaticities with gamma 2.2 (0x23333 in 16.16): D65 white, so the
    // picture keeps its colours; gamma 2.2 and sRGB's curve part by more than 5 levels only between
    // levels 7 and 34, which the picture leaves out.
    {
        const TPicture Bright = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0x808080, 0xC08040, 0x40C0FF, 0x000000}};
        for (const std::uint32_t Header : {108u, 124u}) {
            TBmpFields S = Calibrated(Header, SrgbChromaticityEndpoints(), 0x23333);
            S.Width = 4;
            S.Pixels = PackRows(24, Bright);
            Add(Header == 108 ? "v4-calibrated-srgb-chromaticities" : "v5-calibrated-srgb-chromaticities", S, pf32bit,
                32, Opaque(Bright), 5);
        }
    }

    // 64-bit pixels: 0, 1.0, over 1.0 and negative values, the middle of the linear range and
    // the curve's linear segment near black; alpha scaled to 0..255.
    {
        const std::vector<std::vector<std::array<int, 4>>> Values = {
            {{0, 0, 0, 8192}, {8192, 8192, 8192, 8192}, {12000, -100, 4096, 4096}},
            {{8, 8, 8, -1}, {-8192, 32767, -32768, 12000}, {4096, 0, 8192, 0}}};
        // sRGB of 0.5 linear is 0.7354 (level 188), of 8 / 8192 linear 12.92 * 0.00098 (level 3).
        const TPicture Want = {{0xFF000000, 0xFFFFFFFF, 0x80BC00FF}, {0x00030303, 0xFF00FF00, 0x00FF00BC}};
        TBmpFields S = Fields(40, 3, 2, 64);
        S.Pixels = Fixed64Rows(Values, true);
        Add("info-64-bit", S, pf32bit, 32, Want);
        TBmpFields Top = Fields(124, 3, -2, 64);
        Top.Pixels = Fixed64Rows(Values, false);
        Add("v5-64-bit-top-down", Top, pf32bit, 32, Want);
    }
    return V;
}

std::vector<TBadCase> ColourBadCases() {
    std::vector<TBadCase> V;
    const auto Add = [&V](const char* Name, TBmpFields S, const char* Expected) {
        V.push_back({Name, std::move(S), 0, Expected});
    };
    const TBytes Srgb = SrgbProfile();
    const auto Profile = [](TBytes P, std::optional<std::uint32_t> Data = {}, std::optional<std::uint32_t> Size = {}) {
        TBmpFields S = V5(kMbed, kRgb, std::move(P));
        S.ProfileData = Data;
        S.ProfileSize = Size;
        return S;
    };
    Add("profile-shorter-than-a-header", Profile(TBytes(Srgb.begin(), Srgb.begin() + 100)),
        "embedded colour profile is cut (100 bytes at offset");
    Add("profile-cut", Profile(TBytes(Srgb.begin(), Srgb.begin() + static_cast<std::ptrdiff_t>(Srgb.size() / 2))),
        "embedded colour profile is cut");
    Add("profile-past-the-end", Profile(Srgb, {}, PlatformCast<std::uint32_t>(Srgb.size() + 1)),
        "embedded colour profile lies past the end of the file");
    Add("profile-far-past-the-end", Profile(Srgb, 0xFFFFFF00u),
        "embedded colour profile lies past the end of the file");
    Add("profile-inside-the-headers", Profile(Srgb, 0), "embedded colour profile lies inside the headers");
    Add("profile-too-large", Profile(Srgb, {}, 0x7FFFFFFF), "embedded colour profile is too large");
    {
        TBytes Garbage(200, 0x11);
        Garbage[0] = Garbage[1] = Garbage[2] = 0;
        Garbage[3] = 200;  // the size it declares: right
        Add("profile-garbage", Profile(Garbage), "bad embedded colour profile");
        // The red colorant's tag said to lie far past the profile's end.
        TBytes Tags = Srgb;
        const std::size_t Count = Tags.at(131);  // tags in the table at 128 (fewer than 256)
        for (std::size_t At = 132; At < 132 + 12 * Count; At += 12) {
            if (std::string(Tags.begin() + static_cast<std::ptrdiff_t>(At),
                            Tags.begin() + static_cast<std::ptrdiff_t>(At + 4)) == "rXYZ") {
                Tags.at(At + 4) = 0x7F;
            }
        }
        Add("profile-tag-past-its-end", Profile(Tags), "bad embedded colour profile: no transform to sRGB");
    }
    Add("profile-grey", Profile(GreyProfile()), "embedded colour profile is for GRAY data, not RGB");
    {
        // Signatures no enumeration of Little CMS holds (found by the fuzzer).
        TBytes Space = Srgb;
        std::fill_n(Space.begin() + 16, 4, 0xFF);  // the data colour space
        Add("profile-space-unknown", Profile(Space), "embedded colour profile is for ???? data, not RGB");
        TBytes Class = Srgb;
        std::fill_n(Class.begin() + 12, 4, 0xFF);  // the device class
        Add("profile-class-unknown", Profile(Class), "Unsupported device class");
        // A connection space other than XYZ and Lab, refused whichever intent the file names.
        for (const std::uint32_t Intent : {0u, 8u}) {
            TBmpFields S = Profile(Srgb);
            std::copy_n("ABCD", 4, S.Profile.begin() + 20);
            S.Intent = Intent;
            Add(Intent == 0 ? "profile-pcs-unknown" : "profile-pcs-unknown-absolute", S,
                "embedded colour profile has the connection space ABCD, not XYZ or Lab");
        }
    }
    Add("profile-device-link", Profile(LinkProfile()), "embedded colour profile is of class link");
    {
        TBmpFields S = Profile(Srgb);
        S.HeaderSize = 108;
        Add("profile-in-v4-header", S, "embedded colour profile in a V4 header");
    }
    Add("colour-space-unknown", V5(0x12345678, kRgb), "unknown colour-space type 0x12345678");
    {
        std::array<std::int32_t, 9> NoRed = SrgbEndpoints();
        NoRed[0] = NoRed[1] = NoRed[2] = 0;
        Add("calibrated-no-red", Calibrated(124, NoRed, 1u << 16),
            "the red endpoint (0.0000, 0.0000, 0.0000) is no colour");
        TBmpFields Gamma = Calibrated(124, SrgbEndpoints(), 1u << 16);
        Gamma.Gamma[1] = 0;
        Add("calibrated-gamma-0", Gamma, "bad calibrated colour space: green gamma 0");
        std::array<std::int32_t, 9> Grey{};
        for (std::size_t I = 0; I < 9; ++I) {
            Grey[I] = 1 << 28;  // three equal endpoints: no RGB space
        }
        Add("calibrated-one-colour", Calibrated(124, Grey, 1u << 16), "bad calibrated colour space");
    }
    {
        TBmpFields S = Profile(Srgb);
        S.BitCount = 64;
        S.Pixels.assign(std::size_t{48}, 0);  // 3 x 2 pixels of 8 bytes
        Add("profile-64-bit", S, "unsupported colour space for 64-bit pixels");
    }
    return V;
}

}  // namespace bcd::test
