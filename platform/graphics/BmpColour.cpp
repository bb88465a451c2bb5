// Colour spaces of V4 and V5 headers, brought to sRGB with Little CMS 2.
//
// Each transform has a Little CMS context of its own: it collects the library's error messages
// for this file's error (nothing is printed), and its memory handler refuses any allocation over
// bmp_limits::kMaxColourAllocation, which Little CMS then reports as an error, so that a few
// hostile bytes of profile cannot make it ask for hundreds of MiB.
//
// Little CMS reads and checks every profile (and makes the profile of a calibrated space). Most
// embedded profiles (sRGB, Adobe RGB, Display P3, those of cameras and editors) and every
// calibrated space are matrix-shaper profiles: three tone curves and the colorants of red, green
// and blue. Their pixels are run through tables built from those tags (TMatrixShaper): Little
// CMS's own transform costs about 5 ms to make and about 36 ns a pixel in its general machinery,
// the tables well under a millisecond and a fraction of that, and they give its results within a
// level. Profiles with lookup tables, and the absolute colorimetric intent, are transformed by
// Little CMS itself.

#include "platform/graphics/BmpColour.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/BmpErrors.h"
#include "platform/graphics/PixelConvert.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bcd {

namespace {

// An ICC profile starts with a 128-byte header, then the count of its tags.
constexpr std::size_t kIccHeaderBytes = 132;

// Little CMS's allocations, each refused beyond the limit.
extern "C" void* CmsMalloc(cmsContext /*Context*/, cmsUInt32Number Size) {
    return Size <= bmp_limits::kMaxColourAllocation ? std::malloc(Size) : nullptr;
}
extern "C" void CmsFree(cmsContext /*Context*/, void* Memory) { std::free(Memory); }
extern "C" void* CmsRealloc(cmsContext /*Context*/, void* Memory, cmsUInt32Number Size) {
    return Size <= bmp_limits::kMaxColourAllocation ? std::realloc(Memory, Size) : nullptr;
}

cmsPluginMemHandler MemoryHandler = {{cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
                                     CmsMalloc,
                                     CmsFree,
                                     CmsRealloc,
                                     nullptr,
                                     nullptr,
                                     nullptr};

// The first message Little CMS logged in a context; plain data, written from a C callback.
struct TCmsLog {
    char Message[256] = {};
    bool Any = false;
};

extern "C" void CmsLogError(cmsContext Context, cmsUInt32Number /*Code*/, const char* Text) {
    auto* Log = static_cast<TCmsLog*>(cmsGetContextUserData(Context));
    if (Log != nullptr && !Log->Any) {
        std::snprintf(Log->Message, sizeof Log->Message, "%s", Text != nullptr ? Text : "");
        Log->Any = true;
    }
}

// A profile handle, closed on every path.
class TProfile {
public:
    explicit TProfile(cmsHPROFILE Handle) : FHandle(Handle) {}
    TProfile(const TProfile&) = delete;
    TProfile& operator=(const TProfile&) = delete;
    ~TProfile() {
        if (FHandle != nullptr) {
            cmsCloseProfile(FHandle);
        }
    }
    [[nodiscard]] cmsHPROFILE Get() const noexcept { return FHandle; }

private:
    cmsHPROFILE FHandle;
};

std::uint32_t Big32(const std::uint8_t* P) {
    return (static_cast<std::uint32_t>(P[0]) << 24) | (static_cast<std::uint32_t>(P[1]) << 16) |
           (static_cast<std::uint32_t>(P[2]) << 8) | P[3];
}

// A four-character ICC signature for messages, anything but letters, digits and spaces as '?'.
std::string Signature(std::uint32_t Value) {
    std::string S;
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        const auto C = static_cast<char>((Value >> Shift) & 0xFF);
        S += (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == ' ' ? C : '?';
    }
    while (!S.empty() && S.back() == ' ') {
        S.pop_back();
    }
    return S;
}

// What every matrix-shaper transform to sRGB shares, made once: the inverse of the matrix of
// sRGB's colorants (Little CMS's sRGB profile, relative to D50), and sRGB's curve as a table over
// linear light, fine enough that the nearest entry is within a tenth of a level.
constexpr std::size_t kSrgbSteps = 16384;

struct TSrgbTables {
    double FromXyz[9] = {};  // rows: sRGB's linear red, green, blue from D50 XYZ
    std::array<std::uint8_t, kSrgbSteps + 1> Encode{};
    bool Valid = false;
};

// The colorants of red, green and blue as the columns of a matrix (rows X, Y, Z).
bool Colorants(cmsHPROFILE Profile, double (&M)[9]) {
    static constexpr cmsTagSignature kTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (std::size_t C = 0; C < 3; ++C) {
        const auto* Xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(Profile, kTags[C]));
        if (Xyz == nullptr) {
            return false;
        }
        M[C] = Xyz->X;
        M[3 + C] = Xyz->Y;
        M[6 + C] = Xyz->Z;
    }
    return true;
}

// M inverted in place; false when it has no inverse.
bool Invert(double (&M)[9]) {
    const double A = M[4] * M[8] - M[5] * M[7];
    const double B = M[5] * M[6] - M[3] * M[8];
    const double C = M[3] * M[7] - M[4] * M[6];
    const double Det = M[0] * A + M[1] * B + M[2] * C;
    if (!(std::fabs(Det) > 1e-12)) {
        return false;
    }
    const double I[9] = {A / Det, (M[2] * M[7] - M[1] * M[8]) / Det, (M[1] * M[5] - M[2] * M[4]) / Det,
                         B / Det, (M[0] * M[8] - M[2] * M[6]) / Det, (M[2] * M[3] - M[0] * M[5]) / Det,
                         C / Det, (M[1] * M[6] - M[0] * M[7]) / Det, (M[0] * M[4] - M[1] * M[3]) / Det};
    std::copy(std::begin(I), std::end(I), std::begin(M));
    return true;
}

const TSrgbTables& SrgbTables() {
    static const TSrgbTables Tables = [] {
        TSrgbTables T;
        const TProfile Srgb(cmsCreate_sRGBProfile());
        T.Valid = Srgb.Get() != nullptr && Colorants(Srgb.Get(), T.FromXyz) && Invert(T.FromXyz);
        for (std::size_t I = 0; I <= kSrgbSteps; ++I) {
            const double L = static_cast<double>(I) / kSrgbSteps;
            const double E = L <= 0.0031308 ? 12.92 * L : 1.055 * std::pow(L, 1.0 / 2.4) - 0.055;
            T.Encode[I] = static_cast<std::uint8_t>(std::lround(E * 255.0));
        }
        return T;
    }();
    return Tables;
}

// The matrix-shaper path: per channel a table from the 8-bit value to linear light (the profile's
// tone curve), then the matrix from the profile's colorants to sRGB's (both relative to the D50
// white of the profile connection space, as ICC profiles keep them), then sRGB's curve.
class TMatrixShaper {
public:
    // The tables from Profile to sRGB; false when Profile is not a plain matrix-shaper profile (it
    // has lookup tables, which Little CMS prefers), a tag cannot be read, or Intent is absolute
    // colorimetric, for which Little CMS scales by the media white.
    bool Build(cmsHPROFILE Profile, std::uint32_t Intent) {
        static constexpr cmsTagSignature kLookupTables[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag,
                                                            cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag,
                                                            cmsSigDToB3Tag};
        const TSrgbTables& Srgb = SrgbTables();
        if (!Srgb.Valid || Intent == INTENT_ABSOLUTE_COLORIMETRIC || cmsIsMatrixShaper(Profile) == 0) {
            return false;
        }
        for (const cmsTagSignature Tag : kLookupTables) {
            if (cmsIsTag(Profile, Tag) != 0) {
                return false;
            }
        }
        double From[9];
        if (!Colorants(Profile, From)) {
            return false;
        }
        for (std::size_t Row = 0; Row < 3; ++Row) {
            for (std::size_t Col = 0; Col < 3; ++Col) {
                double V = 0;
                for (std::size_t K = 0; K < 3; ++K) {
                    V += Srgb.FromXyz[3 * Row + K] * From[3 * K + Col];
                }
                FMatrix[3 * Row + Col] = static_cast<float>(V);
            }
        }
        static constexpr cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (std::size_t C = 0; C < 3; ++C) {
            const auto* Curve = static_cast<const cmsToneCurve*>(cmsReadTag(Profile, kCurves[C]));
            if (Curve == nullptr) {
                return false;
            }
            for (std::size_t V = 0; V < 256; ++V) {
                FLinear[C][V] = cmsEvalToneCurveFloat(Curve, static_cast<float>(V) / 255.0F);
            }
        }
        FEncode = Srgb.Encode.data();
        return true;
    }

    // Count pixels of blue, green, red, alpha bytes, in place; alpha is not touched. Each pixel
    // is read and written as one 32-bit word. The clamping has no branches: the pixels' colours
    // do not predict them.
    void Run(std::uint8_t* Pixels, std::size_t Count) const noexcept {
        const float* Red = FLinear[0].data();
        const float* Green = FLinear[1].data();
        const float* Blue = FLinear[2].data();
        const std::uint8_t* Levels = FEncode;
        const float* M = FMatrix.data();
        std::size_t Done = 0;
#if defined(__x86_64__)
        // The three output channels side by side: a column of the matrix per input channel.
        const __m128 ByRed = _mm_setr_ps(M[0], M[3], M[6], 0);
        const __m128 ByGreen = _mm_setr_ps(M[1], M[4], M[7], 0);
        const __m128 ByBlue = _mm_setr_ps(M[2], M[5], M[8], 0);
        const __m128 Zero = _mm_setzero_ps();
        const __m128 One = _mm_set1_ps(1.0F);
        const __m128 Scale = _mm_set1_ps(static_cast<float>(kSrgbSteps));
        const __m128 Half = _mm_set1_ps(0.5F);
        for (; Done < Count; ++Done) {
            std::uint32_t P;
            std::memcpy(&P, Pixels + 4 * Done, 4);
            __m128 V = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(Red[(P >> 16) & 0xFFu]), ByRed),
                                             _mm_mul_ps(_mm_set1_ps(Green[(P >> 8) & 0xFFu]), ByGreen)),
                                  _mm_mul_ps(_mm_set1_ps(Blue[P & 0xFFu]), ByBlue));
            // maxps gives its second operand when the first is not a number: such values give 0.
            V = _mm_min_ps(_mm_max_ps(V, Zero), One);
            alignas(16) std::int32_t At[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(At), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(V, Scale), Half)));
            P = (P & 0xFF000000u) | (std::uint32_t{Levels[At[0]]} << 16) | (std::uint32_t{Levels[At[1]]} << 8) |
                Levels[At[2]];
            std::memcpy(Pixels + 4 * Done, &P, 4);
        }
#endif
        const auto Level = [Levels](float V) -> std::uint32_t {
            const float Clamped = V > 0.0F ? (V < 1.0F ? V : 1.0F) : 0.0F;  // what is not a number gives 0
            // Never negative, so adding a half and truncating rounds to the nearest entry.
            // NOLINTNEXTLINE(bugprone-incorrect-roundings)
            return Levels[static_cast<std::int32_t>(Clamped * static_cast<float>(kSrgbSteps) + 0.5F)];
        };
        for (std::size_t I = Done; I < Count; ++I) {  // without SSE
            std::uint32_t P;
            std::memcpy(&P, Pixels + 4 * I, 4);
            const float R = Red[(P >> 16) & 0xFFu];
            const float G = Green[(P >> 8) & 0xFFu];
            const float B = Blue[P & 0xFFu];
            P = (P & 0xFF000000u) | (Level(M[0] * R + M[1] * G + M[2] * B) << 16) |
                (Level(M[3] * R + M[4] * G + M[5] * B) << 8) | Level(M[6] * R + M[7] * G + M[8] * B);
            std::memcpy(Pixels + 4 * I, &P, 4);
        }
    }

private:
    std::array<std::array<float, 256>, 3> FLinear{};  // red, green, blue
    std::array<float, 9> FMatrix{};                   // rows: sRGB's linear red, green, blue
    const std::uint8_t* FEncode = nullptr;            // SrgbTables().Encode
};

}  // namespace

class TColourTransform {
public:
    TColourTransform() : FContext(cmsCreateContext(&MemoryHandler, &FLog)) {
        if (FContext == nullptr) {
            throw std::bad_alloc();
        }
        cmsSetLogErrorHandlerTHR(FContext, CmsLogError);
    }
    TColourTransform(const TColourTransform&) = delete;
    TColourTransform& operator=(const TColourTransform&) = delete;
    ~TColourTransform() {
        if (FTransform != nullptr) {
            cmsDeleteTransform(FTransform);
        }
        cmsDeleteContext(FContext);
    }

    [[nodiscard]] cmsContext Context() const noexcept { return FContext; }
    // What Little CMS said, for a message: ": ITS FIRST ERROR", or nothing.
    [[nodiscard]] std::string Said() const {
        return FLog.Any ? std::string(" (Little CMS: ") + FLog.Message + ")" : "";
    }
    [[nodiscard]] bool SaidAnything() const noexcept { return FLog.Any; }

    // The transform from Source's space to sRGB, 8-bit blue, green, red, alpha (alpha kept):
    // the tables of a matrix-shaper profile, else Little CMS's own; false when Little CMS cannot
    // make it or complained while it read the profile or made the transform.
    bool Link(cmsHPROFILE Source, std::uint32_t Intent) {
        if (FShaper.Build(Source, Intent)) {
            FFast = !FLog.Any;
            return FFast;
        }
        if (FLog.Any) {
            return false;
        }
        const TProfile Srgb(cmsCreate_sRGBProfileTHR(FContext));
        if (Srgb.Get() == nullptr) {
            return false;
        }
        FTransform =
            cmsCreateTransformTHR(FContext, Source, TYPE_BGRA_8, Srgb.Get(), TYPE_BGRA_8, Intent, cmsFLAGS_COPY_ALPHA);
        return FTransform != nullptr && !FLog.Any;
    }

    // Count pixels of blue, green, red, alpha bytes, in place.
    void Run(std::uint8_t* Pixels, std::uint32_t Count) const noexcept {
        if (FFast) {
            FShaper.Run(Pixels, Count);
        } else {
            cmsDoTransform(FTransform, Pixels, Pixels, Count);
        }
    }

private:
    TCmsLog FLog;  // before FContext: the context's user data points at it
    cmsContext FContext;
    cmsHTRANSFORM FTransform = nullptr;
    TMatrixShaper FShaper;
    bool FFast = false;  // FShaper holds the transform
};

void TColourTransformDeleter::operator()(TColourTransform* Transform) const noexcept { delete Transform; }

namespace {

// The embedded profile, read whole and checked before Little CMS parses it.
cmsHPROFILE OpenEmbedded(const TBmpColourSpace& C, TBmpSource& Source, const TColourTransform& T,
                         std::vector<std::uint8_t>& Bytes, const std::string& Name) {
    const std::string Where =
        " (" + std::to_string(C.ProfileSize) + " bytes at offset " + std::to_string(C.ProfileOffset) + " of the file)";
    if (C.ProfileSize < kIccHeaderBytes) {
        ThrowInvalid(Name, "embedded colour profile is cut" + Where + ": an ICC profile has at least " +
                               std::to_string(kIccHeaderBytes) + " bytes");
    }
    try {
        Bytes.resize(MemoryBytes(C.ProfileSize));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Cannot load bitmap \"" + Name + "\": not enough memory for its colour profile (" +
                           FormatBytes(C.ProfileSize) + ")");
    }
    Source.Read(C.ProfileOffset, Bytes.data(), Bytes.size());
    // The profile's own size comes first; a profile may be followed by padding, never cut.
    const std::uint32_t Declared = Big32(Bytes.data());
    if (Declared > Bytes.size()) {
        ThrowInvalid(Name,
                     "embedded colour profile is cut" + Where + ": it declares " + std::to_string(Declared) + " bytes");
    }
    if (Declared < kIccHeaderBytes) {
        ThrowInvalid(Name, "bad embedded colour profile" + Where + ": it declares " + std::to_string(Declared) +
                               " bytes, less than an ICC header");
    }
    cmsHPROFILE Profile = cmsOpenProfileFromMemTHR(T.Context(), Bytes.data(), Declared);
    if (Profile == nullptr) {
        ThrowInvalid(Name, "bad embedded colour profile" + Where + T.Said());
    }
    return Profile;
}

// The RGB profile the endpoints and gamma values of a calibrated space describe. The format calls
// the endpoints the x, y and z coordinates of red, green and blue, and writers fill them with
// chromaticities (each triple summing to 1) as often as with CIEXYZ colours. Divided by its sum,
// either gives the primary's chromaticity, so both read alike. Neither says which white the
// space has (chromaticities cannot, and summing XYZ endpoints of the first kind gives a reddish
// white near 4200 K), so it is sRGB's, D65, the white of the displays such files are made for.
cmsHPROFILE BuildCalibrated(const TBmpColourSpace& C, const TColourTransform& T, const std::string& Name) {
    static constexpr const char* kChannels[3] = {"red", "green", "blue"};
    cmsCIExyY Primaries[3];
    for (std::size_t I = 0; I < 3; ++I) {
        const double X = C.Endpoints[3 * I] / 1073741824.0;  // 2.30 fixed point
        const double Y = C.Endpoints[3 * I + 1] / 1073741824.0;
        const double Z = C.Endpoints[3 * I + 2] / 1073741824.0;
        if (X < 0 || Y < 0 || Z < 0 || X + Y + Z <= 0) {
            char Text[160];
            std::snprintf(Text, sizeof Text,
                          "bad calibrated colour space: the %s endpoint (%.4f, %.4f, %.4f) is no colour", kChannels[I],
                          X, Y, Z);
            ThrowInvalid(Name, Text);
        }
        if (C.Gamma[I] == 0) {
            ThrowInvalid(Name, std::string("bad calibrated colour space: ") + kChannels[I] + " gamma 0");
        }
        const double Sum = X + Y + Z;
        Primaries[I] = {X / Sum, Y / Sum, 1.0};
    }
    static constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
    const cmsCIExyY WhitePoint = kD65;
    const cmsCIExyYTRIPLE Triple{Primaries[0], Primaries[1], Primaries[2]};
    cmsToneCurve* Curves[3] = {};
    for (std::size_t I = 0; I < 3; ++I) {
        Curves[I] = cmsBuildGamma(T.Context(), C.Gamma[I] / 65536.0);  // 16.16 fixed point
    }
    cmsHPROFILE Profile = nullptr;
    if (Curves[0] != nullptr && Curves[1] != nullptr && Curves[2] != nullptr) {
        Profile = cmsCreateRGBProfileTHR(T.Context(), &WhitePoint, &Triple, Curves);
    }
    for (cmsToneCurve* Curve : Curves) {
        if (Curve != nullptr) {
            cmsFreeToneCurve(Curve);
        }
    }
    if (Profile == nullptr) {
        ThrowInvalid(Name, "bad calibrated colour space: its endpoints describe no RGB space" + T.Said());
    }
    return Profile;
}

}  // namespace

TColourTransformPtr MakeColourTransform(const TBmpInfo& Info, TBmpSource& Source, const std::string& Name) {
    const TBmpColourSpace& C = Info.Colour;
    if (C.Kind == TBmpColourKind::None) {
        return nullptr;
    }
    TColourTransformPtr T;
    try {
        T.reset(new TColourTransform);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Cannot load bitmap \"" + Name + "\": not enough memory for its colour transform");
    }
    std::vector<std::uint8_t> Bytes;  // the embedded profile's bytes (Little CMS keeps a copy)
    const bool Embedded = C.Kind == TBmpColourKind::Profile;
    const TProfile Profile(Embedded ? OpenEmbedded(C, Source, *T, Bytes, Name) : BuildCalibrated(C, *T, Name));
    if (Embedded) {
        // The header's signatures as numbers: Little CMS hands them over as enumerations, which
        // cannot hold every value a file may give.
        const auto Space = static_cast<std::uint32_t>(cmsGetColorSpace(Profile.Get()));
        if (Space != cmsSigRgbData) {
            ThrowInvalid(Name, "embedded colour profile is for " + Signature(Space) + " data, not RGB");
        }
        const auto Class = static_cast<std::uint32_t>(cmsGetDeviceClass(Profile.Get()));
        if (Class != cmsSigInputClass && Class != cmsSigDisplayClass && Class != cmsSigOutputClass &&
            Class != cmsSigColorSpaceClass) {
            ThrowInvalid(Name, "embedded colour profile is of class " + Signature(Class) +
                                   ", not one that describes a device's colours");
        }
        // Little CMS links a device profile to sRGB only through an XYZ or Lab connection space,
        // and refuses any other when it makes a transform; the tables of a matrix-shaper profile
        // would not look at it. Checked here, so that every intent refuses the same profiles.
        const auto Pcs = static_cast<std::uint32_t>(cmsGetPCS(Profile.Get()));
        if (Pcs != cmsSigXYZData && Pcs != cmsSigLabData) {
            ThrowInvalid(Name,
                         "embedded colour profile has the connection space " + Signature(Pcs) + ", not XYZ or Lab");
        }
    }
    if (!T->Link(Profile.Get(), C.IccIntent)) {
        ThrowInvalid(Name, std::string(Embedded ? "bad embedded colour profile: " : "bad calibrated colour space: ") +
                               "no transform to sRGB" + T->Said());
    }
    return T;
}

void ApplyColourTransform(const TColourTransform& Transform, TBitmapImage& Image, const std::string& Name) {
    if (Image.Layout == TPixelLayout::Indexed) {
        // The same colours as transforming every pixel, for the price of the palette.
        TransformPalette(Transform, Image.Palette, Image.PaletteCount);
        return;
    }
    try {
        ConvertToBgra32(Image);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(
            Name, Image.Width, Image.Height,
            FormatBytes(static_cast<std::uint64_t>(Image.Width) * static_cast<std::uint64_t>(Image.Height) * 4));
    }
    // Bgra32 rows have no padding, so the image is one run of Width * Height pixels (at most
    // 2^29 by the 32-bit size limit).
    Transform.Run(Image.Pixels.Data(), static_cast<std::uint32_t>(static_cast<std::uint64_t>(Image.Width) *
                                                                  static_cast<std::uint64_t>(Image.Height)));
}

void TransformPalette(const TColourTransform& Transform, std::array<std::uint32_t, 256>& Palette, int Count) noexcept {
    // Entries are 0xAARRGGBB words: in memory blue, green, red, alpha, as the transform reads them.
    Transform.Run(reinterpret_cast<std::uint8_t*>(Palette.data()),
                  static_cast<std::uint32_t>(std::clamp(Count, 0, static_cast<int>(Palette.size()))));
}

}  // namespace bcd
