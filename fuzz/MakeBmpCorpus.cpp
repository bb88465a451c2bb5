// make_bmp_corpus DIR: writes every fixture of the reader's tests (valid and malformed files,
// sound, cut and corrupt JPEG and PNG payloads, colour profiles and calibrated spaces, 64-bit,
// Huffman 1D and RLE24 files) into DIR as the fuzzer's seed corpus.

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/graphics/BmpBuilder.h"
#include "tests/graphics/BmpFixtures.h"

namespace {

bool Write(const std::string& Path, const bcd::test::TBytes& Data) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    return static_cast<bool>(Out);
}

}  // namespace

int main(int Argc, char** Argv) {
    if (Argc != 2) {
        std::fprintf(stderr, "usage: make_bmp_corpus DIR\n");
        return 2;
    }
    using namespace bcd::test;
    const std::string Dir = Argv[1];
    int Count = 0;
    bool Ok = true;
    for (const TValidCase& C : ValidCases()) {
        Ok = Write(Dir + "/valid-" + C.Name + ".bmp", BuildBmp(C.Fields)) && Ok;
        ++Count;
    }
    std::vector<TBadCase> Bad = BadCases();
    for (TBadCase& C : BadPayloadCases()) {
        Bad.push_back(std::move(C));
    }
    for (const TBadCase& C : Bad) {
        TBytes File = BuildBmp(C.Fields);
        if (C.Cut != 0 && C.Cut < File.size()) {
            File.resize(C.Cut);
        }
        Ok = Write(Dir + "/bad-" + C.Name + ".bmp", File) && Ok;
        ++Count;
    }
    Ok = Write(Dir + "/png.bmp", BuildBmp(PngFields({{0x80FF0000, 0xFF00FF00}, {0x000000FF, 0xFFFFFFFF}}))) && Ok;
    Ok = Write(Dir + "/jpeg.bmp", BuildBmp(JpegFields(16, 8, 0x3366CC))) && Ok;
    Count += 2;
    if (!Ok) {
        std::fprintf(stderr, "make_bmp_corpus: cannot write into %s\n", Dir.c_str());
        return 1;
    }
    std::printf("make_bmp_corpus: %d files in %s\n", Count, Dir.c_str());
    return 0;
}
