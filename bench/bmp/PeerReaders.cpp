// stb_image and QImage as bmp_bench's peers:
//   stb_image rgba    stbi_load asking for 4 channels, freed again;
//   QImage argb32     QImage(file name) converted to QImage::Format_ARGB32.

#include "bench/bmp/PeerReaders.h"

#include <QImage>
#include <QString>

#include "bench/bmp/StbImage.h"

namespace bcd::bench {

namespace {

// Decoding and freeing both lie inside the timed loop, so the time includes the memory's cost.
void ReadStb(benchmark::State& State, const std::string& Path) {
    for (auto _ : State) {
        int Width = 0;
        int Height = 0;
        unsigned char* Pixels = StbLoadRgba(Path.c_str(), &Width, &Height);
        // After SkipWithError the loop has to be left by hand.
        if (Pixels == nullptr) {
            State.SkipWithError((std::string("stb_image: ") + StbFailure()).c_str());
            break;
        }
        benchmark::DoNotOptimize(Pixels);
        StbFree(Pixels);
    }
}

void ReadQImage(benchmark::State& State, const std::string& Path) {
    // Converted once, outside the timed loop.
    const QString Name = QString::fromStdString(Path);
    for (auto _ : State) {
        // Both images go out of scope in each iteration, so their release is timed too.
        const QImage Image(Name);
        if (Image.isNull()) {
            State.SkipWithError("QImage cannot read the file");
            break;
        }
        // An image already in this format is shared, not converted again.
        const QImage Argb = Image.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(Argb.constBits());
    }
}

}  // namespace

// The order here is that of the peers' columns in the summary table.
std::vector<TPeerReader> PeerReaders() {
    return {{"stb_image rgba", "stb_image", ReadStb}, {"QImage argb32", "QImage", ReadQImage}};
}

}  // namespace bcd::bench
