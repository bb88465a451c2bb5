// bmp2pam IN.bmp OUT.pam: reads a BMP file with the program's bitmap class, converts it to 32 bits
// per pixel and writes it as a PAM file (P7, RGB_ALPHA, 8 bits per sample, top row first), a
// format that image viewers and tools such as ImageMagick read without a BMP reader of their own.
// bmp2pam --info IN.bmp describes the file's headers instead. An OUT.pam of "-" is standard output,
// as for the Netpbm tools.
//
// On an error nothing is written: the bitmap is loaded before the output is created, and the
// output goes to a temporary file that replaces OUT.pam only when it is complete. The PAM data is
// written from the bitmap a few rows at a time, so the memory used is the image's and one small
// buffer's.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/system/BinaryStream.h"
#include "tools/AtomicFile.h"
#include "tools/BmpInfo.h"
#include "tools/CommandLine.h"

namespace {

constexpr const char* kTool = "bmp2pam";
constexpr const char* kHelp =
    "Usage: bmp2pam IN.bmp OUT.pam\n"
    "  or:  bmp2pam --info IN.bmp\n"
    "Reads a Windows BMP file with the program's BMP reader and writes it as a PAM image\n"
    "(RGB_ALPHA, 8 bits per sample, top row first). OUT.pam is replaced only when the whole\n"
    "image has been written; OUT.pam \"-\" writes the image to standard output.\n"
    "\n"
    "Options:\n"
    "  --info      Prints the file's headers instead of converting it.\n"
    "  -h, --help  Displays this help.\n"
    "  --version   Displays the version.\n"
    "\n"
    "Exit status:\n"
    "  0 on success, 1 when the file cannot be read or written, 2 on a usage error.\n";

// Rows are gathered into writes of about this size; a wider row is written on its own.
constexpr std::size_t kWriteBytes = std::size_t{64} * 1024;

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
    const int RowsPerWrite =
        static_cast<int>(std::clamp<std::size_t>(kWriteBytes / RowBytes, 1, static_cast<std::size_t>(Height)));
    std::vector<std::uint8_t> Buffer(RowBytes * static_cast<std::size_t>(RowsPerWrite));

    // To a file: whole or not at all. To standard output: as it is made, once the bitmap has loaded.
    std::optional<bcd::AtomicFile> File;  // removed again unless committed below
    if (Out != "-") {
        File.emplace(Out);
    } else if (!bcd::sys::SetBinaryMode(stdout)) {
        // A text stream would turn every LF byte of the pixels into CR LF.
        throw bcd::Exception("cannot write an image to standard output: it cannot be put in binary mode");
    }
    const auto Write = [&File](std::span<const std::uint8_t> Bytes) {
        if (File) {
            File->Write(Bytes);
        } else if (std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) != Bytes.size()) {
            throw bcd::Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
        }
    };
    Write(std::span(reinterpret_cast<const std::uint8_t*>(Header.data()), Header.size()));
    for (int First = 0; First < Height; First += RowsPerWrite) {
        const int Rows = std::min(RowsPerWrite, Height - First);
        std::uint8_t* Dst = Buffer.data();
        for (int Y = First; Y < First + Rows; ++Y) {
            const std::uint8_t* Src = Bitmap.ScanLine(Y);
            for (std::size_t X = 0; X < RowBytes; X += 4) {  // blue, green, red, alpha -> red, green, blue, alpha
                Dst[X] = Src[X + 2];
                Dst[X + 1] = Src[X + 1];
                Dst[X + 2] = Src[X];
                Dst[X + 3] = Src[X + 3];
            }
            Dst += RowBytes;
        }
        Write(std::span(Buffer.data(), RowBytes * static_cast<std::size_t>(Rows)));
    }
    if (File) {
        File->Commit();
    } else if (std::fflush(stdout) != 0) {
        throw bcd::Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    return bcd::kExitSuccess;
}

int Info(const std::string& In) {
    const bcd::BmpInfo I = bcd::ReadBmpInfo(In);
    std::printf("file: %s\n", In.c_str());
    std::printf("header: %s (%u bytes)\n", I.HeaderKind.c_str(), I.HeaderSize);
    std::printf("bits per pixel: %u\n", I.BitsPerPixel);
    std::printf("compression: %s\n", I.Compression.c_str());
    std::printf("width: %lld\n", static_cast<long long>(I.Width));
    std::printf("height: %lld (%s)\n", static_cast<long long>(I.Height), I.TopDown ? "top-down" : "bottom-up");
    return bcd::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    const bcd::CommandLine Line(argc, argv);
    if (const std::optional<int> Answered = bcd::AnswerHelpOrVersion(Line, kTool, kHelp)) {
        return *Answered;
    }
    const auto Unknown =
        std::find_if(Line.Options.begin(), Line.Options.end(), [](const std::string& O) { return O != "--info"; });
    if (Unknown != Line.Options.end()) {
        return bcd::UsageError(kTool, "unknown option \"" + *Unknown + "\"");
    }
    const bool WantInfo = Line.Has("--info");
    const std::size_t Expected = WantInfo ? 1 : 2;
    if (Line.Operands.size() != Expected) {
        return bcd::UsageError(kTool,
                               WantInfo ? "--info takes one file, IN.bmp" : "two files expected, IN.bmp and OUT.pam");
    }
    if (std::any_of(Line.Operands.begin(), Line.Operands.end(), [](const std::string& O) { return O.empty(); })) {
        return bcd::UsageError(kTool, "a file name is empty");
    }
    try {
        return WantInfo ? Info(Line.Operands[0]) : Convert(Line.Operands[0], Line.Operands[1]);
    } catch (const std::exception& E) {
        return bcd::Failure(kTool, E.what());
    }
}
