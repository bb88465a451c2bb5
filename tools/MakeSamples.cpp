// make-samples DIR: writes the four sample bitmaps that the benchmark window loads, sample0.bmp to
// sample3.bmp, into DIR (created when missing). Each is a different picture in a different BMP
// layout, and the same on every run. Together they take under 32 MB at 32 bits per pixel, the
// window's cache limit, so that after the first round every cached draw is a hit.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Utf8Path.h"
#include "tools/BmpEncoder.h"
#include "tools/CommandLine.h"
#include "tools/SamplePictures.h"

namespace {

struct Sample {
    const char* Name;
    const char* Description;
    int Width;
    int Height;
    std::function<std::vector<std::uint8_t>(int, int)> Encode;
};

int Run(const std::string& Dir) {
    using namespace bcd;
    const Sample Samples[] = {
        {"sample0.bmp", "landscape, 24 bits per pixel", 1920, 1080,
         [](int W, int H) { return EncodeBmp24(PaintLandscape(W, H)); }},
        {"sample1.bmp", "shapes, 32 bits per pixel with bit-field masks (BITMAPV5HEADER)", 1600, 1200,
         [](int W, int H) { return EncodeBmp32(PaintShapes(W, H), BmpHeaderKind::V5); }},
        {"sample2.bmp", "text page, 8 bits per pixel with a palette of 16 colours", 1240, 1754,
         [](int W, int H) { return EncodeBmp8(PaintTextPage(W, H)); }},
        {"sample3.bmp", "poster, 8 bits per pixel run-length encoded (RLE8)", 1440, 960,
         [](int W, int H) { return EncodeBmpRle8(PaintPoster(W, H)); }},
    };

    std::error_code Error;
    const std::filesystem::path DirPath = Utf8Path(Dir);
    std::filesystem::create_directories(DirPath, Error);
    if (Error || !std::filesystem::is_directory(DirPath)) {
        std::fprintf(stderr, "make-samples: cannot create directory \"%s\": %s\n", Dir.c_str(),
                     Error ? Error.message().c_str() : "a file of that name exists");
        return kExitFailure;
    }
    for (const Sample& S : Samples) {
        const std::string Path = Utf8Name(DirPath / S.Name);
        const std::vector<std::uint8_t> Bytes = S.Encode(S.Width, S.Height);
        WriteFileAtomically(Path, Bytes);
        std::printf("%s: %d x %d, %s, %zu bytes\n", Path.c_str(), S.Width, S.Height, S.Description, Bytes.size());
        std::fflush(stdout);
    }
    return kExitSuccess;
}

}  // namespace

constexpr const char* kTool = "make-samples";
constexpr const char* kHelp =
    "Usage: make-samples DIR\n"
    "Writes the benchmark window's four sample bitmaps, sample0.bmp to sample3.bmp, into DIR\n"
    "(created when missing). Each file is replaced whole or not at all.\n"
    "\n"
    "Options:\n"
    "  -h, --help  Displays this help.\n"
    "  --version   Displays the version.\n"
    "\n"
    "Exit status:\n"
    "  0 when all four are written, 1 when one cannot be, 2 on a usage error.\n";

int main(int argc, char** argv) {
    const bcd::CommandLine Line(argc, argv);
    if (const std::optional<int> Answered = bcd::AnswerHelpOrVersion(Line, kTool, kHelp)) {
        return *Answered;
    }
    if (!Line.Options.empty()) {
        return bcd::UsageError(kTool, "unknown option \"" + Line.Options.front() + "\"");
    }
    if (Line.Operands.size() != 1) {
        return bcd::UsageError(kTool, Line.Operands.empty() ? "the directory DIR is missing"
                                                            : "one directory DIR expected, not " +
                                                                  std::to_string(Line.Operands.size()) + " operands");
    }
    if (Line.Operands[0].empty()) {
        return bcd::UsageError(kTool, "the directory name is empty");
    }
    try {
        return Run(Line.Operands[0]);
    } catch (const std::exception& E) {
        return bcd::Failure(kTool, E.what());
    }
}
