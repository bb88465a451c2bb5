// bmp2pam IN.bmp OUT.pam: reads a BMP file with the program's bitmap class, converts it to 32 bits
// per pixel and writes it as a PAM file (P7, RGB_ALPHA, 8 bits per sample, top row first), a
// format that image viewers and tools such as ImageMagick read without a BMP reader of their own.
// bmp2pam --info IN.bmp describes the file's headers instead.
//
// On an error nothing is written: the bitmap is loaded before the output is created, and the
// output goes to a temporary file that replaces OUT.pam only when it is complete.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "tools/BmpEncoder.h"
#include "tools/BmpInfo.h"

namespace {

constexpr const char* kUsage =
    "usage: bmp2pam IN.bmp OUT.pam\n"
    "       bmp2pam --info IN.bmp\n";

int Convert(const std::string& In, const std::string& Out) {
    bcd::TBitmap Bitmap;
    Bitmap.LoadFromFile(In);
    Bitmap.SetPixelFormat(bcd::pf32bit);

    const int Width = Bitmap.Width();
    const int Height = Bitmap.Height();
    if (Width == 0 || Height == 0) {
        // A file of zero bytes loads as an empty bitmap, but a PAM image has at least one pixel.
        throw bcd::Exception("\"" + In + "\" holds an empty image (0 x 0 pixels), which a PAM file cannot hold");
    }
    const std::string Header = "P7\nWIDTH " + std::to_string(Width) + "\nHEIGHT " + std::to_string(Height) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::size_t RowBytes = static_cast<std::size_t>(Width) * 4;
    std::vector<std::uint8_t> File(Header.size() + RowBytes * static_cast<std::size_t>(Height));
    std::memcpy(File.data(), Header.data(), Header.size());
    std::uint8_t* Dst = File.data() + Header.size();
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Src = Bitmap.ScanLine(Y);
        for (std::size_t X = 0; X < RowBytes; X += 4) {  // blue, green, red, alpha -> red, green, blue, alpha
            Dst[X] = Src[X + 2];
            Dst[X + 1] = Src[X + 1];
            Dst[X + 2] = Src[X];
            Dst[X + 3] = Src[X + 3];
        }
        Dst += RowBytes;
    }
    bcd::WriteFileAtomically(Out, File);
    return 0;
}

int Info(const std::string& In) {
    const bcd::BmpInfo I = bcd::ReadBmpInfo(In);
    std::printf("file: %s\n", In.c_str());
    std::printf("header: %s (%u bytes)\n", I.HeaderKind.c_str(), I.HeaderSize);
    std::printf("bits per pixel: %u\n", I.BitsPerPixel);
    std::printf("compression: %s\n", I.Compression.c_str());
    std::printf("width: %lld\n", static_cast<long long>(I.Width));
    std::printf("height: %lld (%s)\n", static_cast<long long>(I.Height), I.TopDown ? "top-down" : "bottom-up");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> Args(argv + 1, argv + argc);
    if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool WantInfo = Args.size() == 2 && Args[0] == "--info";
    const bool WantConvert = Args.size() == 2 && !WantInfo;
    const auto IsOption = [](const std::string& A) { return A.size() > 1 && A[0] == '-'; };
    if ((!WantInfo && !WantConvert) || (WantConvert && (IsOption(Args[0]) || IsOption(Args[1]))) ||
        (WantInfo && IsOption(Args[1])) || Args[1].empty() || Args[0].empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        return WantInfo ? Info(Args[1]) : Convert(Args[0], Args[1]);
    } catch (const bcd::Exception& E) {
        std::fprintf(stderr, "bmp2pam: %s\n", E.Message().c_str());
        return 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bmp2pam: %s\n", E.what());
        return 1;
    }
}
