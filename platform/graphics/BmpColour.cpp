// Colour spaces of V4 and V5 headers, brought to sRGB with Little CMS 2.
//
// Each transform has a Little CMS context of its own: it collects the library's error messages
// for this file's error (nothing is printed), and its memory handler refuses any allocation over
// bmp_limits::kMaxColourAllocation, which Little CMS then reports as an error, so that a few
// hostile bytes of profile cannot make it ask for hundreds of MiB.

#include "platform/graphics/BmpColour.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/graphics/PixelConvert.h"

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

    // The transform from Source's space to sRGB, 8-bit blue, green, red, alpha (alpha copied);
    // false when Little CMS cannot make it or complained while it did.
    bool Link(cmsHPROFILE Source, std::uint32_t Intent) {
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
        cmsDoTransform(FTransform, Pixels, Pixels, Count);
    }

private:
    TCmsLog FLog;  // before FContext: the context's user data points at it
    cmsContext FContext;
    cmsHTRANSFORM FTransform = nullptr;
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
        Bytes.resize(C.ProfileSize);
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

// The RGB profile the endpoints and gamma values of a calibrated space describe. The endpoints
// are the CIEXYZ colours of full red, green and blue, so white is their sum.
cmsHPROFILE BuildCalibrated(const TBmpColourSpace& C, const TColourTransform& T, const std::string& Name) {
    static constexpr const char* kChannels[3] = {"red", "green", "blue"};
    cmsCIEXYZ White{0, 0, 0};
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
        const cmsCIEXYZ Endpoint{X, Y, Z};
        cmsXYZ2xyY(&Primaries[I], &Endpoint);
        White.X += X;
        White.Y += Y;
        White.Z += Z;
    }
    cmsCIExyY WhitePoint;
    cmsXYZ2xyY(&WhitePoint, &White);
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
    std::vector<std::uint8_t> Bytes;  // the embedded profile, which Little CMS reads from here
    const bool Embedded = C.Kind == TBmpColourKind::Profile;
    const TProfile Profile(Embedded ? OpenEmbedded(C, Source, *T, Bytes, Name) : BuildCalibrated(C, *T, Name));
    if (Embedded) {
        const cmsColorSpaceSignature Space = cmsGetColorSpace(Profile.Get());
        if (Space != cmsSigRgbData) {
            ThrowInvalid(Name, "embedded colour profile is for " + Signature(Space) + " data, not RGB");
        }
        const cmsProfileClassSignature Class = cmsGetDeviceClass(Profile.Get());
        if (Class == cmsSigLinkClass || Class == cmsSigAbstractClass || Class == cmsSigNamedColorClass) {
            ThrowInvalid(Name, "embedded colour profile is of class " + Signature(Class) +
                                   ", not one that describes a device's colours");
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
        Transform.Run(reinterpret_cast<std::uint8_t*>(Image.Palette.data()),
                      static_cast<std::uint32_t>(Image.PaletteCount));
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

}  // namespace bcd
