// The BMP reader, table-driven: each valid case is a small file built in code and checked pixel
// for pixel after conversion to 32 bits; each malformed case gives its error. Pixel buffers carry
// guard bytes in these tests, so any write past an image is caught when the bitmap is freed.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BmpRle8Avx512.h"
#include "platform/graphics/PixelBuffer.h"
#include "tests/graphics/BmpBuilder.h"
#include "tests/graphics/BmpFixtures.h"
#include "tests/support/TestSystem.h"

namespace bcd::test {
namespace {

class TGuardEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetPixelGuards(true); }
};
const auto* const GuardEnvironment = ::testing::AddGlobalTestEnvironment(new TGuardEnvironment);

// The image as 0xAARRGGBB values, top row first, read through ScanLine at 32 bits per pixel.
TPicture PixelsOf(const TBitmap& B) {
    TPicture P(static_cast<std::size_t>(B.Height()));
    for (int Y = 0; Y < B.Height(); ++Y) {
        const std::uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < B.Width(); ++X) {
            const std::uint8_t* Px = Row + std::ptrdiff_t{4} * X;
            P[static_cast<std::size_t>(Y)].push_back(
                static_cast<std::uint32_t>(Px[0]) | (static_cast<std::uint32_t>(Px[1]) << 8) |
                (static_cast<std::uint32_t>(Px[2]) << 16) | (static_cast<std::uint32_t>(Px[3]) << 24));
        }
    }
    return P;
}

// Body once with RLE8's portable decoder and once with its AVX-512 loop, where this machine and
// build have one (elsewhere the portable decoder is all there is), the path named in the trace.
void ForEachRle8Path(const std::function<void()>& Body) {
    for (const bool Avx512 : {false, true}) {
        if (AllowRle8Avx512(Avx512) != Avx512) {
            continue;
        }
        SCOPED_TRACE(Avx512 ? "RLE8 through the AVX-512 loop" : "RLE8 through the portable decoder");
        Body();
    }
    AllowRle8Avx512(true);
}

// Got equals Want, each channel of each pixel within Tolerance levels.
void ExpectPicture(const TPicture& Got, const TPicture& Want, int Tolerance) {
    if (Tolerance == 0) {
        EXPECT_EQ(Got, Want);
        return;
    }
    ASSERT_EQ(Got.size(), Want.size());
    for (std::size_t Y = 0; Y < Want.size(); ++Y) {
        ASSERT_EQ(Got[Y].size(), Want[Y].size());
        for (std::size_t X = 0; X < Want[Y].size(); ++X) {
            for (const int Shift : {0, 8, 16, 24}) {
                const auto G = static_cast<int>((Got[Y][X] >> Shift) & 0xFF);
                const auto W = static_cast<int>((Want[Y][X] >> Shift) & 0xFF);
                EXPECT_NEAR(G, W, Tolerance) << "pixel " << X << ", " << Y << " bits " << Shift << ": got " << std::hex
                                             << Got[Y][X] << ", want " << Want[Y][X];
            }
        }
    }
}

TEST(BmpReader, ValidFilesDecodePixelForPixel) {
    ForEachRle8Path([&] {
        for (const TValidCase& C : ValidCases()) {
            SCOPED_TRACE(C.Name);
            const std::uint64_t FaultsBefore = PixelGuardFaults();
            const TBytes File = BuildBmp(C.Fields);
            {
                TBitmap B;
                B.LoadFromMemory(File, C.Name);
                EXPECT_EQ(B.PixelFormat(), C.Loaded);
                EXPECT_EQ(B.BitsPerPixel(), C.LoadedBits);
                ASSERT_EQ(B.Width(), static_cast<int>(C.Want.front().size()));
                ASSERT_EQ(B.Height(), static_cast<int>(C.Want.size()));
                B.SetPixelFormat(pf32bit);
                EXPECT_EQ(B.PixelFormat(), pf32bit);
                EXPECT_EQ(B.BitsPerPixel(), 32);
                ExpectPicture(PixelsOf(B), C.Want, C.Tolerance);

                // The file path reads the rows straight from the file; it must give the same image.
                const TTempFile Temp(std::string(C.Name) + ".bmp", File);
                TBitmap FromFile;
                FromFile.LoadFromFile(Temp.Path());
                EXPECT_EQ(FromFile.PixelFormat(), C.Loaded);
                FromFile.SetPixelFormat(pf32bit);
                EXPECT_EQ(PixelsOf(FromFile), PixelsOf(B));
            }
            EXPECT_EQ(PixelGuardFaults(), FaultsBefore) << "a decoder or conversion wrote past the image";
        }
    });
}

TEST(BmpReader, MalformedFilesRaiseTheirError) {
    ForEachRle8Path([&] {
        for (const TBadCase& C : BadCases()) {
            SCOPED_TRACE(C.Name);
            const std::string Name = std::string("bad-") + C.Name + ".bmp";
            const TBytes File = BuildBmp(C.Fields);
            const TBytes Data =
                C.Cut == 0
                    ? File
                    : TBytes(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(std::min(C.Cut, File.size())));
            TBitmap B;
            try {
                B.LoadFromMemory(Data, Name);
                ADD_FAILURE() << "no error";
            } catch (const EInvalidGraphic& E) {
                const std::string Message = E.what();
                EXPECT_NE(Message.find(C.Expected), std::string::npos) << Message;
                EXPECT_NE(Message.find(Name), std::string::npos) << Message;
            }
            EXPECT_TRUE(B.Empty());
        }
    });
}

// Every pixel of B (at 32 bits) within 3 levels of the opaque colour Rgb.
void ExpectFlatColour(const TBitmap& B, std::uint32_t Rgb) {
    for (const auto& Row : PixelsOf(B)) {
        for (std::uint32_t P : Row) {
            ASSERT_EQ(P >> 24, 0xFFu);
            ASSERT_NEAR(static_cast<int>((P >> 16) & 0xFF), static_cast<int>(Rgb >> 16), 3);
            ASSERT_NEAR(static_cast<int>((P >> 8) & 0xFF), static_cast<int>((Rgb >> 8) & 0xFF), 3);
            ASSERT_NEAR(static_cast<int>(P & 0xFF), static_cast<int>(Rgb & 0xFF), 3);
        }
    }
}

TEST(BmpReader, JpegAndPngPayloads) {
    // A PNG is lossless: every pixel, alpha included, comes back; bytes after its end are ignored.
    const TPicture Want = {{0x80FF0000, 0xFF00FF00, 0x000000FF}, {0xFFFFFFFF, 0x40102030, 0xFF000000}};
    TBmpFields Trailing = PngFields(Want);
    Trailing.Pixels.insert(Trailing.Pixels.end(), {'j', 'u', 'n', 'k', 0, 0xFF});
    Trailing.SizeImage = 0;  // the payload runs to the end of the file
    for (const TBmpFields& S : {PngFields(Want), Trailing}) {
        SCOPED_TRACE(S.SizeImage == 0 ? "PNG with bytes after its end" : "PNG");
        TBitmap B;
        B.LoadFromMemory(BuildBmp(S), "png.bmp");
        EXPECT_EQ(B.PixelFormat(), pf32bit);
        B.SetPixelFormat(pf32bit);
        EXPECT_EQ(PixelsOf(B), Want);
    }

    // A JPEG is lossy: a flat colour comes back within a few levels. libjpeg's warnings about
    // what is merely unusual leave the picture intact and the file accepted.
    const auto Patched = [](TBmpFields S, std::size_t At, std::uint8_t Value) {
        S.Pixels.at(At) = Value;
        return S;
    };
    const auto SosEnd = [](const TBytes& J) {  // where the scan parameters Ss, Se, Ah/Al end
        for (std::size_t I = 2; I + 1 < J.size(); ++I) {
            if (J[I] == 0xFF && J[I + 1] == 0xDA) {
                return I + 2 + ((std::size_t{J[I + 2]} << 8) | J[I + 3]);
            }
        }
        return std::size_t{0};
    };
    const TBmpFields Colour = JpegFields(17, 9, 0x3366CC);
    const struct {
        const char* Name;
        TBmpFields Fields;
        std::uint32_t Want;
    } Jpegs[] = {
        {"colour", Colour, 0x3366CC},
        {"grey", JpegFields(17, 9, 0x3366CC, {.Grey = true}), 0x333333},
        {"progressive", JpegFields(17, 9, 0x3366CC, {.Progressive = true}), 0x3366CC},
        {"restart markers", JpegFields(17, 9, 0x3366CC, {.RestartInterval = 1}), 0x3366CC},
        // JWRN_JFIF_MAJOR: JFIF version 2.01 (the version's major byte follows "JFIF\0").
        {"JFIF version 2", Patched(Colour, 11, 2), 0x3366CC},
        // JWRN_NOT_SEQUENTIAL: a baseline scan with zero spectral end, as some writers store.
        {"baseline scan parameters zero", Patched(Colour, SosEnd(Colour.Pixels) - 2, 0), 0x3366CC},
        // JWRN_ADOBE_XFORM: an unknown Adobe transform code, read as YCbCr.
        {"Adobe transform 7", JpegFields(17, 9, 0x3366CC, {.AdobeTransform = 7}), 0x3366CC},
    };
    for (const auto& C : Jpegs) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        B.LoadFromMemory(BuildBmp(C.Fields), "jpeg.bmp");
        EXPECT_EQ(B.PixelFormat(), pf24bit);
        B.SetPixelFormat(pf32bit);
        ASSERT_EQ(B.Width(), 17);
        ASSERT_EQ(B.Height(), 9);
        ExpectFlatColour(B, C.Want);
    }
}

// Payloads that are cut or corrupt are refused, whatever the decoder could make of them.
TEST(BmpReader, BadPayloadsRaiseTheirError) {
    for (const TBadCase& C : BadPayloadCases()) {
        SCOPED_TRACE(C.Name);
        const std::string Name = std::string(C.Name) + ".bmp";
        TBitmap B;
        try {
            B.LoadFromMemory(BuildBmp(C.Fields), Name);
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find(Name), std::string::npos) << E.what();
        }
    }
}

// A frame of 16384 x 32767 pixels carried by a few hundred bytes: refused at the first missing
// data, before the 1.5 GiB image is filled (the process's peak memory grows by little).
TEST(BmpReader, AHugeJpegFrameWithoutItsDataIsRefusedBeforeTheImageIsFilled) {
    TBmpFields S = WithJpegFrame(JpegFields(16, 16, 0x808080), 16384, 32767);
    S.BitCount = 24;
    const TBytes File = BuildBmp(S);
    ASSERT_LT(File.size(), 1000u);
    const std::int64_t Before = PeakResidentKiB();
    TBitmap B;
    EXPECT_THROW(B.LoadFromMemory(File, "huge-frame.bmp"), EInvalidGraphic);
    EXPECT_LT(PeakResidentKiB() - Before, 64 * 1024) << "KiB of peak memory added by the load";
}

// Matrix-shaper profiles are transformed through tables of their curves and colorants, the
// absolute colorimetric intent by Little CMS itself; for profiles whose media white is the
// connection space's D50 (as Little CMS writes them) the two intents are the same mapping, so
// the two paths must agree within a level: on ramps of grey, red, green and blue and on noise.
TEST(BmpReader, ProfileTablesAgreeWithLittleCms) {
    constexpr int W = 256;
    TPicture Picture(8, std::vector<std::uint32_t>(W));
    std::uint32_t Seed = 99;
    for (std::uint32_t X = 0; X < W; ++X) {
        Picture[0][X] = X * 0x010101u;
        Picture[1][X] = X << 16;
        Picture[2][X] = X << 8;
        Picture[3][X] = X;
        for (std::size_t Y = 4; Y < 8; ++Y) {
            Seed = Seed * 1103515245u + 12345u;
            Picture[Y][X] = Seed >> 8;
        }
    }
    TBmpFields Calibrated = Fields(124, W, 8, 24);
    Calibrated.CsType = 0;  // Adobe RGB's primaries (CIEXYZ, D65 white), gamma 2.2
    const double AdobeRgb[9] = {0.5767, 0.2973, 0.0270, 0.1856, 0.6274, 0.0707, 0.1882, 0.0753, 0.9913};
    for (std::size_t I = 0; I < 9; ++I) {
        Calibrated.Endpoints[I] = static_cast<std::int32_t>(std::lround(AdobeRgb[I] * (1 << 30)));
    }
    Calibrated.Gamma = {0x23333, 0x23333, 0x23333};
    TBmpFields Embedded = Fields(124, W, 8, 24);
    Embedded.CsType = 0x4D424544;
    Embedded.Profile = SwappedRedGreenProfile();
    for (TBmpFields S : {Embedded, Calibrated}) {
        SCOPED_TRACE(S.CsType == 0 ? "calibrated" : "embedded");
        S.Pixels = PackRows(24, Picture);
        TPicture Got[2];
        for (const std::uint32_t Intent : {2u, 8u}) {  // LCS_GM_GRAPHICS, LCS_GM_ABS_COLORIMETRIC
            S.Intent = Intent;
            TBitmap B;
            B.LoadFromMemory(BuildBmp(S), "profile.bmp");
            Got[Intent == 8 ? 1 : 0] = PixelsOf(B);
        }
        ASSERT_NE(Got[0], Opaque(Picture)) << "no transform ran";
        ExpectPicture(Got[0], Got[1], 1);
    }
}

// The matrix-shaper tables and Little CMS's own transform (absolute intent, or profiles with
// lookup tables) must refuse the same profile headers, and those Little CMS refuses: here every
// intent against Little CMS's transform of the same bytes, for connection spaces it takes and
// those it does not.
TEST(BmpReader, ProfileHeadersAreCheckedAlikeForEveryIntent) {
    const TBytes Srgb = SrgbProfile();
    const std::pair<std::uint32_t, cmsUInt32Number> Intents[] = {{0, INTENT_PERCEPTUAL},
                                                                 {1, INTENT_SATURATION},
                                                                 {2, INTENT_RELATIVE_COLORIMETRIC},
                                                                 {4, INTENT_PERCEPTUAL},
                                                                 {8, INTENT_ABSOLUTE_COLORIMETRIC}};
    for (const char* Pcs : {"XYZ ", "Lab ", "ABCD", "RGB ", "GRAY", "\xFF\xFF\xFF\xFF"}) {
        TBytes Profile = Srgb;
        ASSERT_GE(Profile.size(), 24U);
        std::memcpy(&Profile[20], Pcs, 4);
        for (const auto& [BmpIntent, IccIntent] : Intents) {
            SCOPED_TRACE(std::string("connection space ") + Pcs + ", intent " + std::to_string(BmpIntent));
            TBmpFields S = Fields(124, 2, 1, 24);
            S.CsType = 0x4D424544;  // PROFILE_EMBEDDED
            S.Profile = Profile;
            S.Intent = BmpIntent;
            S.Pixels = PackRows(24, {{0xC08040, 0x204060}});
            cmsHPROFILE From = cmsOpenProfileFromMem(Profile.data(), PlatformCast<cmsUInt32Number>(Profile.size()));
            cmsHPROFILE To = cmsCreate_sRGBProfile();
            cmsHTRANSFORM T =
                From != nullptr ? cmsCreateTransform(From, TYPE_BGRA_8, To, TYPE_BGRA_8, IccIntent, 0) : nullptr;
            const bool LittleCmsTakesIt = T != nullptr;
            if (T != nullptr) {
                cmsDeleteTransform(T);
            }
            cmsCloseProfile(To);
            if (From != nullptr) {
                cmsCloseProfile(From);
            }
            TBitmap B;
            if (LittleCmsTakesIt) {
                EXPECT_NO_THROW(B.LoadFromMemory(BuildBmp(S), "pcs.bmp"));
            } else {
                EXPECT_THROW(B.LoadFromMemory(BuildBmp(S), "pcs.bmp"), EInvalidGraphic);
            }
        }
    }
}

// A calibrated space's endpoints name its primaries, as chromaticities or as CIEXYZ colours of
// any brightness, and its white is D65. Little CMS, given the same primaries, white and gamma,
// is the reference: every pixel within a level of its transform, and with sRGB's own primaries
// every level that gamma 2.2 and sRGB's curve do not part on (0 to 6, 35 to 255) within 5 of the
// stored value. Taking the endpoints for XYZ and summing them for white gave a cast of up to 102
// levels (pure red as 255, 45, 24).
TEST(BmpReader, CalibratedEndpointsAreChromaticitiesWithD65White) {
    constexpr int W = 256;
    TPicture Picture(8, std::vector<std::uint32_t>(W));
    std::uint32_t Seed = 7;
    for (std::uint32_t X = 0; X < W; ++X) {
        Picture[0][X] = X * 0x010101u;
        Picture[1][X] = X << 16;
        Picture[2][X] = X << 8;
        Picture[3][X] = X;
        for (std::size_t Y = 4; Y < 8; ++Y) {
            Seed = Seed * 1103515245u + 12345u;
            Picture[Y][X] = Seed >> 8;
        }
    }
    const auto Fixed = [](const std::array<double, 9>& E) {
        std::array<std::int32_t, 9> F{};
        for (std::size_t I = 0; I < 9; ++I) {
            F[I] = static_cast<std::int32_t>(std::lround(E[I] * (1 << 30)));
        }
        return F;
    };
    const std::array<double, 9> SrgbXy = {0.64, 0.33, 0.03, 0.30, 0.60, 0.10, 0.15, 0.06, 0.79};
    const std::array<double, 9> SrgbXyz = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
    std::array<double, 9> HalfXyz = SrgbXyz;
    for (double& V : HalfXyz) {
        V /= 2;
    }
    const std::array<double, 9> AdobeXy = {0.64, 0.33, 0.03, 0.21, 0.71, 0.08, 0.15, 0.06, 0.79};
    const struct {
        const char* Name;
        std::uint32_t Header;
        std::array<double, 9> Endpoints;
        std::uint32_t Gamma;  // 16.16
        bool Srgb;            // sRGB's primaries
    } Cases[] = {
        {"V4, sRGB chromaticities, gamma 2.2", 108, SrgbXy, 0x23333, true},
        {"V5, sRGB chromaticities, gamma 2.2", 124, SrgbXy, 0x23333, true},
        {"V5, sRGB CIEXYZ, gamma 2.2", 124, SrgbXyz, 0x23333, true},
        {"V5, sRGB CIEXYZ at half brightness, gamma 2.2", 124, HalfXyz, 0x23333, true},
        {"V5, Adobe RGB chromaticities, gamma 1.8", 124, AdobeXy, 0x1CCCD, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBmpFields S = Fields(C.Header, W, 8, 24);
        S.CsType = 0;  // LCS_CALIBRATED_RGB
        S.Endpoints = Fixed(C.Endpoints);
        S.Gamma = {C.Gamma, C.Gamma, C.Gamma};
        S.Pixels = PackRows(24, Picture);
        TBitmap B;
        B.LoadFromMemory(BuildBmp(S), "calibrated.bmp");
        const TPicture Got = PixelsOf(B);

        // Little CMS's transform of the space the endpoints describe (by their chromaticities).
        cmsCIExyYTRIPLE Primaries{};
        cmsCIExyY* P[3] = {&Primaries.Red, &Primaries.Green, &Primaries.Blue};
        for (std::size_t I = 0; I < 3; ++I) {
            const double Sum = C.Endpoints[3 * I] + C.Endpoints[3 * I + 1] + C.Endpoints[3 * I + 2];
            *P[I] = {C.Endpoints[3 * I] / Sum, C.Endpoints[3 * I + 1] / Sum, 1.0};
        }
        const cmsCIExyY D65{0.3127, 0.3290, 1.0};
        cmsToneCurve* Curve = cmsBuildGamma(nullptr, C.Gamma / 65536.0);
        cmsToneCurve* Curves[3] = {Curve, Curve, Curve};
        cmsHPROFILE From = cmsCreateRGBProfile(&D65, &Primaries, Curves);
        cmsHPROFILE To = cmsCreate_sRGBProfile();
        cmsHTRANSFORM T = cmsCreateTransform(From, TYPE_BGRA_8, To, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        ASSERT_NE(T, nullptr);
        TPicture Want = Opaque(Picture);
        for (auto& Row : Want) {
            cmsDoTransform(T, Row.data(), Row.data(), PlatformCast<cmsUInt32Number>(Row.size()));
            for (auto& V : Row) {
                V |= 0xFF000000u;
            }
        }
        cmsDeleteTransform(T);
        cmsCloseProfile(To);
        cmsCloseProfile(From);
        cmsFreeToneCurve(Curve);
        ExpectPicture(Got, Want, 1);

        if (C.Srgb) {
            for (std::size_t Y = 0; Y < Got.size(); ++Y) {
                for (std::size_t X = 0; X < Got[Y].size(); ++X) {
                    for (const int Shift : {0, 8, 16}) {
                        const auto Stored = static_cast<int>((Picture[Y][X] >> Shift) & 0xFF);
                        const auto Loaded = static_cast<int>((Got[Y][X] >> Shift) & 0xFF);
                        if (Stored <= 6 || Stored >= 35) {
                            ASSERT_NEAR(Loaded, Stored, 5) << "pixel " << X << ", " << Y << " bits " << Shift;
                        }
                    }
                }
            }
        }
    }
}

// Bit-field channels scaled to 8 bits, worked out here in floating point: round(v * 255 / max).
std::uint32_t Channel(std::uint32_t Pixel, std::uint32_t Mask, std::uint32_t Absent) {
    if (Mask == 0) {
        return Absent;
    }
    int Shift = 0;
    while (((Mask >> Shift) & 1u) == 0) {
        ++Shift;
    }
    const std::uint32_t Max = Mask >> Shift;
    const auto V = static_cast<double>((Pixel & Mask) >> Shift);
    return static_cast<std::uint32_t>(std::lround(V * 255.0 / static_cast<double>(Max)));
}

// Large 16-bit images convert through a table of every value, small ones channel by channel;
// both must give the same scaling, for every value a 16-bit pixel can take.
TEST(BmpReader, SixteenBitScalingAtEverySize) {
    const std::vector<std::vector<std::uint32_t>> MaskSets = {{0x7C00, 0x03E0, 0x001F},
                                                              {0xF800, 0x07E0, 0x001F},
                                                              {0x0F00, 0x00F0, 0x000F, 0xF000},
                                                              {0x0007, 0x3FF8, 0, 0xC000}};
    for (const auto& M : MaskSets) {
        for (const int Height : {1, 256}) {  // 256 x 1 (per pixel) and 256 x 256 (all 65536 values, table)
            SCOPED_TRACE(std::to_string(M[0]) + " height " + std::to_string(Height));
            TBmpFields S = Fields(56, 256, -Height, 16, 3);
            S.Masks = M;
            TPicture Values(static_cast<std::size_t>(Height));
            for (std::uint32_t Y = 0; Y < static_cast<std::uint32_t>(Height); ++Y) {
                for (std::uint32_t X = 0; X < 256; ++X) {
                    // Height 1 spreads its 256 pixels over the whole range.
                    Values[Y].push_back(Height == 1 ? X * 257 : Y * 256 + X);
                }
            }
            S.Pixels = PackRows(16, Values, false);
            TBitmap B;
            B.LoadFromMemory(BuildBmp(S), "masks.bmp");
            B.SetPixelFormat(pf32bit);
            const TPicture Got = PixelsOf(B);
            const std::uint32_t A = M.size() > 3 ? M[3] : 0;
            for (std::size_t Y = 0; Y < Values.size(); ++Y) {
                for (std::size_t X = 0; X < 256; ++X) {
                    const std::uint32_t P = Values[Y][X];
                    const std::uint32_t Want = Channel(P, M[2], 0) | (Channel(P, M[1], 0) << 8) |
                                               (Channel(P, M[0], 0) << 16) | (Channel(P, A, 255) << 24);
                    ASSERT_EQ(Got[Y][X], Want) << "pixel value " << P;
                }
            }
        }
    }
}

// Rows long enough for the block-wise loops (16 pixels at a time at 24 bits, a byte's pixels at
// 1 and 4 bits) and a width that leaves a tail in each, at every depth, both orientations, to 32
// and to 24 bits.
TEST(BmpReader, WideRowsAtEveryDepth) {
    constexpr int W = 67;
    constexpr int H = 3;
    std::uint32_t Seed = 12345;
    auto Next = [&Seed] {
        Seed = Seed * 1103515245u + 12345u;
        return Seed >> 8;
    };
    for (const std::uint16_t Bits : std::initializer_list<std::uint16_t>{1, 2, 4, 8, 16, 24, 32}) {
        for (const bool TopDown : {false, true}) {
            SCOPED_TRACE(std::to_string(Bits) + (TopDown ? " bits top-down" : " bits bottom-up"));
            TBmpFields S = Fields(40, W, TopDown ? -H : H, Bits);
            if (Bits <= 8) {
                for (std::uint32_t I = 0; I < (1u << Bits); ++I) {
                    S.Palette.push_back((I * 0x010203u + 0x405060u) & 0xFFFFFFu);
                }
            }
            TPicture Values(H);
            TPicture Want(H);
            for (std::size_t Y = 0; Y < H; ++Y) {
                for (int X = 0; X < W; ++X) {
                    std::uint32_t V = Next();
                    std::uint32_t Colour = 0;
                    if (Bits <= 8) {
                        V &= (1u << Bits) - 1;
                        Colour = 0xFF000000u | S.Palette[V];
                    } else if (Bits == 16) {
                        V &= 0xFFFF;
                        Colour = Channel(V, 0x1F, 0) | (Channel(V, 0x3E0, 0) << 8) | (Channel(V, 0x7C00, 0) << 16) |
                                 0xFF000000u;
                    } else {
                        V &= Bits == 24 ? 0xFFFFFFu : 0xFFFFFFFFu;
                        Colour = 0xFF000000u | (V & 0xFFFFFFu);
                    }
                    Values[Y].push_back(V);
                    Want[Y].push_back(Colour);
                }
            }
            S.Pixels = PackRows(Bits, Values, !TopDown);
            const TBytes File = BuildBmp(S);
            TBitmap B;
            B.LoadFromMemory(File, "wide.bmp");
            B.SetPixelFormat(pf32bit);
            EXPECT_EQ(PixelsOf(B), Want);

            TBitmap C;
            C.LoadFromMemory(File, "wide.bmp");
            C.SetPixelFormat(pf24bit);
            ASSERT_EQ(C.BitsPerPixel(), 24);
            for (int Y = 0; Y < H; ++Y) {
                const std::uint8_t* Row = C.ScanLine(Y);
                for (int X = 0; X < W; ++X) {
                    const std::uint8_t* Px = Row + std::ptrdiff_t{3} * X;
                    const std::uint32_t Got = static_cast<std::uint32_t>(Px[0]) |
                                              (static_cast<std::uint32_t>(Px[1]) << 8) |
                                              (static_cast<std::uint32_t>(Px[2]) << 16);
                    ASSERT_EQ(Got, Want[static_cast<std::size_t>(Y)][static_cast<std::size_t>(X)] & 0xFFFFFFu)
                        << X << ", " << Y;
                }
            }
        }
    }
}

// Every code of T.4's tables, the reader's framing check walks them, against libtiff's decoder:
// each run length from 0 to 63 and each make-up code, white and black, runs past 2560 included,
// in rows that the decoder must give back pixel for pixel.
TEST(BmpReader, HuffmanCodeTablesAgreeWithLibtiff) {
    constexpr int W = 5300;
    std::vector<int> Lengths;
    Lengths.reserve(64 + 40 + 5);
    for (int R = 0; R < 64; ++R) {
        Lengths.push_back(R);
    }
    for (int R = 64; R <= 2560; R += 64) {
        Lengths.push_back(R + R / 64 % 64);  // each make-up code with a terminating code after it
    }
    Lengths.insert(Lengths.end(), {2623, 2624, 5119, 5120, 5183});
    std::vector<std::vector<int>> Rows;
    for (const int L : Lengths) {
        Rows.push_back({L, W - L});     // white L, black the rest
        Rows.push_back({0, L, W - L});  // black L, white the rest
    }
    TBitmap B;
    B.LoadFromMemory(BuildBmp(HuffmanFile(W, Rows)), "huffman-codes.bmp");
    ASSERT_EQ(B.Height(), static_cast<int>(Rows.size()));
    for (std::size_t R = 0; R < Rows.size(); ++R) {
        SCOPED_TRACE("stored row " + std::to_string(R));
        const std::uint8_t* Line = B.ScanLine(B.Height() - 1 - static_cast<int>(R));
        int X = 0;
        bool Black = false;
        for (const int Run : Rows[R]) {
            for (int I = 0; I < Run; ++I, ++X) {
                const unsigned Bit = (static_cast<unsigned>(Line[X / 8]) >> (7 - X % 8)) & 1u;
                ASSERT_EQ(Bit, Black ? 1u : 0u) << "pixel " << X;
            }
            Black = !Black;
        }
    }
}

// Images large enough to take mapped memory, fresh (known zero) or reused from a freed image:
// either way every pixel an RLE file skips is index 0 (here not black, so that zero memory shows),
// also next to runs stored 16 pixels at once.
TEST(BmpReader, LargeRleImagesInFreshAndReusedMemory) {
    ForEachRle8Path([&] {
        constexpr int W = 1100;
        constexpr int H = 1000;
        TBmpFields R = Fields(40, W, H, 8, 1);
        R.Palette = {0x204060, 0xFFFFFF, 0x808080};
        for (int Y = 0; Y < H; ++Y) {
            // 1 1 1, five skipped, 2 2, the rest of the row skipped by end of line
            R.Pixels.insert(R.Pixels.end(), {3, 1, 0, 2, 5, 0, 2, 2, 0, 0});
        }
        R.Pixels.insert(R.Pixels.end(), {0, 1});
        const TBytes File = BuildBmp(R);
        for (const bool Reused : {false, true}) {
            SCOPED_TRACE(Reused ? "reused memory" : "fresh memory");
            ReleasePixelBufferPool();
            if (Reused) {
                TBmpFields S = Fields(40, 1100, 1000, 32);  // as large, freed into the pool
                S.Pixels.assign(RowBytes(1100, 32) * 1000, 0xEE);
                TBitmap Big;
                Big.LoadFromMemory(BuildBmp(S), "big32.bmp");
            }
            TBitmap B;
            B.LoadFromMemory(File, "big-rle.bmp");
            ASSERT_EQ(B.PixelFormat(), pf32bit);
            for (int Y = 0; Y < H; Y += 7) {
                const std::uint8_t* Row = B.ScanLine(Y);
                for (int X = 0; X < W; ++X) {
                    const std::uint32_t Want = X < 3 ? 0xFFFFFFFF : (X == 8 || X == 9) ? 0xFF808080 : 0xFF204060;
                    std::uint32_t Got = 0;
                    std::memcpy(&Got, Row + std::ptrdiff_t{4} * X, 4);
                    ASSERT_EQ(Got, Want) << "at " << X << ", " << Y;
                }
            }
        }
    });
}

// RLE data for the decoder's run-at-a-time path: runs and literal runs of every length from 1 to
// 255 that the rows allow (RLE4: two alternating colours, odd and even lengths), rows ended early,
// deltas within a row and into the next one, each pixel also kept as the index it should show (0
// where skipped). The decoder stores whole blocks past a run's end, into the rows after it, which
// ends of line and deltas must then clear.
struct TRleRows {
    TBytes Data;
    std::vector<std::vector<unsigned>> Want;  // stored rows of indices
};

// Flat: whether row Y holds long runs only (200 to 255 pixels where the row allows). EndRow: the
// row in whose middle the data ends with an end of bitmap (H: none).
TRleRows WideRleRows(bool Rle4, int W, int H, unsigned Colours, const std::function<bool(int)>& Flat = nullptr,
                     int EndRow = -1) {
    TRleRows R;
    std::uint32_t Seed = 12345;
    const auto Next = [&Seed](unsigned N) {
        Seed = Seed * 1664525u + 1013904223u;
        return (Seed >> 8) % N;
    };
    const auto Uw = static_cast<unsigned>(W);
    unsigned Carry = 0;  // where a delta into this row left the cursor
    for (int Y = 0; Y < H; ++Y) {
        std::vector<unsigned>& Row = R.Want.emplace_back(Uw, 0u);
        // Every third row ends early; every fourth starts with a delta of 5 pixels.
        const unsigned End = Y % 3 == 1 ? Uw - std::min(40u, Uw / 2) : Uw;
        unsigned X = std::exchange(Carry, 0u);
        if (X == 0 && Y % 4 == 2) {
            R.Data.insert(R.Data.end(), {0, 2, 5, 0});
            X = 5;
        }
        const bool Long = Flat && Flat(Y);
        while (X < End) {
            if (Y == EndRow && X >= End / 2) {
                R.Data.insert(R.Data.end(), {0, 1});
                return R;
            }
            const unsigned Max = std::min(End - X, 255u);
            // Mostly short, sometimes up to 255.
            unsigned N = 1 + (Next(4) == 0 ? Next(Max) : Next(std::min(Max, 20u)));
            if (Long) {
                N = std::min(Max, 200 + Next(56));
            }
            if (!Long && Next(3) == 0 && N >= 3) {  // a literal run
                R.Data.insert(R.Data.end(), {0, static_cast<std::uint8_t>(N)});
                std::vector<unsigned> Indices;
                for (unsigned I = 0; I < N; ++I) {
                    Indices.push_back(Next(Colours));
                    Row[X + I] = Indices.back();
                }
                std::size_t Bytes = 0;
                for (unsigned I = 0; I < N; I += Rle4 ? 2 : 1, ++Bytes) {
                    const unsigned Second = I + 1 < N ? Indices[I + 1] : 0u;
                    R.Data.push_back(static_cast<std::uint8_t>(Rle4 ? Indices[I] << 4 | Second : Indices[I]));
                }
                if (Bytes % 2 != 0) {
                    R.Data.push_back(0);
                }
            } else {
                const unsigned A = Next(Colours);
                // A run of one pixel shows only its first colour: its second may be anything.
                const unsigned B = N == 1 ? 15u : Next(Colours);
                R.Data.insert(R.Data.end(),
                              {static_cast<std::uint8_t>(N), static_cast<std::uint8_t>(Rle4 ? A << 4 | B : A)});
                for (unsigned I = 0; I < N; ++I) {
                    Row[X + I] = !Rle4 || I % 2 == 0 ? A : B;
                }
            }
            X += N;
        }
        // Every fifth row but the last ends with a delta one row up, to the same column.
        if (Y % 5 == 3 && Y + 1 < H) {
            R.Data.insert(R.Data.end(), {0, 2, 0, 1});
            Carry = X;
        } else {
            R.Data.insert(R.Data.end(), {0, 0});
        }
    }
    R.Data.insert(R.Data.end(), {0, 1});
    // Bytes after the end of the bitmap, never read: the rows next to the image's end are then
    // decoded as those far from the data's end are.
    R.Data.insert(R.Data.end(), 300, 0);
    return R;
}

// Colours far enough apart that a wrong index shows.
std::vector<std::uint32_t> SpreadPalette(unsigned Colours) {
    std::vector<std::uint32_t> Palette;
    for (unsigned I = 0; I < Colours; ++I) Palette.push_back((0x102030u + 0x0F1D2Bu * I) & 0xFFFFFFu);
    return Palette;
}

// Loads the RLE file of Rows and checks every pixel against the indices it stands for (index 0
// past the rows the data reaches), and that nothing was written past the image.
void ExpectRleRowsDecoded(const TRleRows& Rows, bool Rle4, int W, int H, const std::vector<std::uint32_t>& Palette,
                          const std::string& Name) {
    TBmpFields F = Fields(40, W, H, Rle4 ? 4 : 8, Rle4 ? 2 : 1);
    F.Palette = Palette;
    F.Pixels = Rows.Data;
    const std::uint64_t FaultsBefore = PixelGuardFaults();
    {
        TBitmap B;
        B.LoadFromMemory(BuildBmp(F), Name);
        ASSERT_EQ(B.PixelFormat(), pf32bit);
        for (int R = 0; R < H; ++R) {
            const std::uint8_t* Line = B.ScanLine(H - 1 - R);
            const auto RowIndex = static_cast<std::size_t>(R);
            for (int X = 0; X < W; ++X) {
                const unsigned Index =
                    RowIndex < Rows.Want.size() ? Rows.Want[RowIndex][static_cast<std::size_t>(X)] : 0u;
                std::uint32_t Got = 0;
                std::memcpy(&Got, Line + std::ptrdiff_t{4} * X, 4);
                ASSERT_EQ(Got, 0xFF000000u | Palette[Index]) << "stored row " << R << ", pixel " << X;
            }
        }
    }
    EXPECT_EQ(PixelGuardFaults(), FaultsBefore) << "the decoder wrote past the image";
}

TEST(BmpReader, WideRleRowsDecodeExactly) {
    ForEachRle8Path([&] {
        // Short palettes have every index checked; RLE4's full one of 16 needs no check. Narrow rows
        // get runs longer than the blocks of 16 pixels and of 64, whose stores reach rows ahead.
        struct TCase {
            bool Rle4;
            unsigned Colours;
            int W;
            int H;
        };
        for (const auto& [Rle4, Colours, W, H] :
             {TCase{false, 12u, 600, 24}, TCase{true, 12u, 600, 24}, TCase{true, 16u, 600, 24},
              TCase{false, 12u, 20, 40}, TCase{true, 12u, 20, 40}, TCase{false, 256u, 70, 30},
              TCase{true, 16u, 70, 30}}) {
            SCOPED_TRACE(std::string(Rle4 ? "RLE4, " : "RLE8, ") + std::to_string(Colours) + " colours, " +
                         std::to_string(W) + " x " + std::to_string(H));
            ExpectRleRowsDecoded(WideRleRows(Rle4, W, H, Colours), Rle4, W, H, SpreadPalette(Colours), "wide-rle.bmp");
        }
    });
}

// Large images whose rows of long runs are decoded into a row buffer and written out whole: bands
// of such rows between rows of short runs and literal runs, so that a row of either kind follows
// one of the other, with the deltas and early ends of WideRleRows in both, and data that ends in
// the middle of a row.
TEST(BmpReader, LargeRleImagesOfFlatAndDetailedRowsDecodeExactly) {
    ForEachRle8Path([&] {
        constexpr int W = 2048;
        constexpr int H = 2048;
        const auto Flat = [](int Y) { return Y % 24 >= 8; };
        for (const bool Rle4 : {false, true}) {
            for (const int EndRow : {-1, 1500}) {
                SCOPED_TRACE(std::string(Rle4 ? "RLE4" : "RLE8") + (EndRow < 0 ? "" : ", data ending early"));
                ExpectRleRowsDecoded(WideRleRows(Rle4, W, H, 12, Flat, EndRow), Rle4, W, H, SpreadPalette(12),
                                     "large-rle.bmp");
            }
        }
    });
}

// Runs that fill their row exactly, in every row up to the last: their whole-block stores past
// the row's end must stay within the image, and the next row must show its own run.
TEST(BmpReader, RleRunsToTheRowEndStayInTheImage) {
    ForEachRle8Path([&] {
        constexpr int H = 20;
        for (const bool Rle4 : {false, true}) {
            for (const int W : {16, 17, 20, 64, 65, 100, 255}) {
                SCOPED_TRACE(std::string(Rle4 ? "RLE4, " : "RLE8, ") + std::to_string(W) + " pixels wide");
                TBmpFields F = Fields(40, W, H, Rle4 ? 4 : 8, Rle4 ? 2 : 1);
                F.Palette = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
                for (int Y = 0; Y < H; ++Y) {
                    const auto Index = static_cast<std::uint8_t>(Y % 4);
                    F.Pixels.insert(F.Pixels.end(), {static_cast<std::uint8_t>(W),
                                                     Rle4 ? static_cast<std::uint8_t>(Index * 0x11) : Index, 0, 0});
                }
                F.Pixels.insert(F.Pixels.end(), {0, 1});
                F.Pixels.insert(F.Pixels.end(), 300, 0);  // never read, as after any end of bitmap
                const std::uint64_t FaultsBefore = PixelGuardFaults();
                {
                    TBitmap B;
                    B.LoadFromMemory(BuildBmp(F), "row-runs.bmp");
                    const TPicture Got = PixelsOf(B);
                    for (int Y = 0; Y < H; ++Y) {
                        const std::uint32_t Want = 0xFF000000u | F.Palette[static_cast<std::size_t>((H - 1 - Y) % 4)];
                        ASSERT_EQ(Got[static_cast<std::size_t>(Y)],
                                  std::vector<std::uint32_t>(static_cast<std::size_t>(W), Want))
                            << "row " << Y;
                    }
                }
                EXPECT_EQ(PixelGuardFaults(), FaultsBefore) << "the decoder wrote past the image";
            }
        }
    });
}

// Faults deep in wide rows (where runs are decoded a run at a time) are refused as at the start.
TEST(BmpReader, FaultsInWideRleRowsAreRefused) {
    ForEachRle8Path([&] {
        constexpr int W = 600;
        constexpr int H = 6;
        struct TCase {
            const char* Name;
            bool Rle4;
            TBytes Fault;  // in stored row 3, after Before pixels
            const char* Expected;
            int Before = 590;
        };
        // A literal run of 20 whose 19th index (in its second block of 16) lies past the palette.
        const auto LongLiteral = [](bool Rle4) {
            TBytes Fault = {0, 20};
            for (unsigned I = 0; I < 20; I += Rle4 ? 2 : 1) {
                const unsigned Index = I == 18 ? 9u : 1u;
                Fault.push_back(static_cast<std::uint8_t>(Rle4 ? 0x10u | Index : Index));
            }
            return Fault;
        };
        const std::vector<TCase> Cases = {
            {"rle8 run", false, {11, 1}, "RLE8 run of 11 pixels leaves the image at row 3"},
            {"rle8 literal",
             false,
             {0, 11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
             "RLE8 literal run of 11 pixels leaves the image at row 3"},
            {"rle8 run index", false, {2, 4}, "palette index 4 past the 4-entry palette at row 3"},
            {"rle8 literal index",
             false,
             {0, 5, 1, 2, 3, 9, 1, 0},
             "palette index 9 past the 4-entry palette at row 3"},
            {"rle4 run", true, {11, 0x11}, "RLE4 run of 11 pixels leaves the image at row 3"},
            {"rle4 run second colour", true, {2, 0x18}, "palette index 8 past the 4-entry palette at row 3"},
            {"rle4 literal index",
             true,
             {0, 5, 0x12, 0x3C, 0x10, 0},
             "palette index 12 past the 4-entry palette at row 3"},
            {"rle8 long literal index", false, LongLiteral(false), "palette index 9 past the 4-entry palette at row 3",
             570},
            {"rle4 long literal index", true, LongLiteral(true), "palette index 9 past the 4-entry palette at row 3",
             570},
        };
        for (const TCase& C : Cases) {
            SCOPED_TRACE(C.Name);
            TBmpFields F = Fields(40, W, H, C.Rle4 ? 4 : 8, C.Rle4 ? 2 : 1);
            F.Palette = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF};
            for (int Y = 0; Y < H; ++Y) {
                // Before pixels as runs of 5 and literal runs of 5, then the rest (or the fault).
                for (int X = 0; X < C.Before; X += 10) {
                    F.Pixels.insert(F.Pixels.end(), {5, C.Rle4 ? std::uint8_t{0x12} : std::uint8_t{2}});
                    if (C.Rle4) {
                        F.Pixels.insert(F.Pixels.end(), {0, 5, 0x12, 0x31, 0x20, 0});
                    } else {
                        F.Pixels.insert(F.Pixels.end(), {0, 5, 1, 2, 3, 1, 2, 0});
                    }
                }
                if (Y == 3) {
                    F.Pixels.insert(F.Pixels.end(), C.Fault.begin(), C.Fault.end());
                }
                F.Pixels.insert(F.Pixels.end(), {static_cast<std::uint8_t>(W - C.Before), 1, 0, 0});
            }
            F.Pixels.insert(F.Pixels.end(), {0, 1});
            TBitmap B;
            try {
                B.LoadFromMemory(BuildBmp(F), "wide-fault.bmp");
                ADD_FAILURE() << "no error";
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
            }
        }
    });
}

// Random RLE8 data for a W x H image: mostly runs and literal runs that fit their rows (short ones
// and long ones, some rows of long runs only, which large images buffer), ends of line, deltas
// and ends of bitmap, and now and then a run or literal run that leaves its row, an index past
// the palette or data cut short.
TBytes RandomRle8(std::mt19937& Rng, int W, int H, unsigned Colours) {
    const auto Uniform = [&Rng](unsigned Lo, unsigned Hi) {
        return std::uniform_int_distribution<unsigned>(Lo, Hi)(Rng);
    };
    const auto Index = [&] {
        return static_cast<std::uint8_t>(Uniform(0, 999) == 0 ? Uniform(0, 255) : Uniform(0, Colours - 1));
    };
    const auto Uw = static_cast<unsigned>(W);
    const auto Uh = static_cast<unsigned>(H);
    TBytes Data;
    unsigned X = 0;
    unsigned Y = 0;
    bool Flat = false;
    while (Y < Uh) {
        const unsigned Left = Uw - X;
        const unsigned Pick = Uniform(0, 999);
        // Now and then a length that ignores the row's end.
        const unsigned Max = Uniform(0, 299) == 0 ? 255 : std::min(Left, 255u);
        if (Left == 0 || Pick < 15) {  // end of line
            Data.insert(Data.end(), {0, 0});
            X = 0;
            ++Y;
            Flat = Uniform(0, 3) == 0;
        } else if (Pick < 20) {  // delta, now and then out of the image
            const unsigned DX = Uniform(0, std::min(Left, 40u));
            const unsigned DY = Uniform(0, 9) == 0 ? Uniform(0, 255) : Uniform(0, 2);
            Data.insert(Data.end(), {0, 2, static_cast<std::uint8_t>(DX), static_cast<std::uint8_t>(DY)});
            X += DX;
            Y += DY;
        } else if (Pick < 22) {
            break;
        } else if (Flat || Pick < 700) {  // a run
            const unsigned N = Flat                 ? std::min(Max, Uniform(100, 255))
                               : Uniform(0, 4) == 0 ? Uniform(1, Max)
                                                    : Uniform(1, std::min(Max, 6u));
            Data.insert(Data.end(), {static_cast<std::uint8_t>(N), Index()});
            X = std::min(Uw, X + N);
        } else if (Max >= 3) {  // a literal run, padded to an even number of bytes
            const unsigned N = Uniform(0, 4) == 0 ? Uniform(3, Max) : Uniform(3, std::min(Max, 10u));
            Data.insert(Data.end(), {0, static_cast<std::uint8_t>(N)});
            for (unsigned I = 0; I < N; ++I) {
                Data.push_back(Index());
            }
            if (N % 2 != 0) {
                Data.push_back(0);
            }
            X = std::min(Uw, X + N);
        }
    }
    Data.insert(Data.end(), {0, 1});
    if (Uniform(0, 9) == 0) {
        Data.resize(std::uniform_int_distribution<std::size_t>(0, Data.size())(Rng));
    }
    return Data;
}

// What a load gives: the pixels, or the error's message.
struct TLoadOutcome {
    std::string Error;
    TPicture Pixels;
    bool operator==(const TLoadOutcome&) const = default;
};

TLoadOutcome LoadOutcome(const TBytes& File) {
    TLoadOutcome Outcome;
    try {
        TBitmap B;
        B.LoadFromMemory(File, "random-rle8.bmp");
        Outcome.Pixels = PixelsOf(B);
    } catch (const EInvalidGraphic& E) {
        Outcome.Error = E.what();
    }
    return Outcome;
}

// The AVX-512 loop stops wherever the portable decoder's fast path stops, so both give the same
// pixels and the same errors, whatever the data: random streams over palettes of every size the
// loop treats apart (up to 32, up to 64 and more colours; 256 are not checked), in rows narrow,
// wide and (2048 x 2048) buffered.
TEST(BmpReader, Rle8PathsAgreeOnRandomStreams) {
    if (!AllowRle8Avx512(true)) {
        GTEST_SKIP() << "no AVX-512 loop on this machine or in this build";
    }
    struct TCase {
        int W;
        int H;
        int Streams;
    };
    std::mt19937 Rng(20261226);
    for (const auto& [W, H, Streams] :
         {TCase{20, 40, 60}, TCase{70, 30, 60}, TCase{600, 24, 60}, TCase{4096, 6, 30}, TCase{2048, 2048, 2}}) {
        for (const unsigned Colours : {20u, 37u, 64u, 65u, 256u}) {
            for (int Stream = 0; Stream < Streams; ++Stream) {
                SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(Colours) +
                             " colours, stream " + std::to_string(Stream));
                TBmpFields F = Fields(40, W, H, 8, 1);
                F.Palette = SpreadPalette(Colours);
                F.Pixels = RandomRle8(Rng, W, H, Colours);
                const TBytes File = BuildBmp(F);
                AllowRle8Avx512(false);
                const TLoadOutcome Portable = LoadOutcome(File);
                AllowRle8Avx512(true);
                const TLoadOutcome Avx512 = LoadOutcome(File);
                ASSERT_EQ(Avx512.Error, Portable.Error);
                ASSERT_TRUE(Avx512.Pixels == Portable.Pixels) << "the pixels differ";
            }
        }
    }
}

}  // namespace
}  // namespace bcd::test
