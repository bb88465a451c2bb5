// Loads a bitmap twice through TBitmapCache (one read, one hit), gets the reader's error for a file
// that is no bitmap, and counts the loads of the notes library. Usage: viewer FOLDER; prints
// "viewer: ok" and exits 0 when everything holds, names what does not and exits 1 otherwise.
#include <bitmap-cache-demo/app/BitmapCache.h>
#include <bitmap-cache-demo/platform/Exceptions.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "NoteCache.h"

namespace {

// A 2 x 1 bitmap of 24 bits per pixel: a blue pixel, then a red one.
const std::vector<std::uint8_t> TwoPixels = {
    'B', 'M', 62, 0, 0, 0,   0, 0, 0, 0, 54, 0, 0, 0,                           // file header
    40,  0,   0,  0, 2, 0,   0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0,  // info header ...
    0,   0,   0,  0, 0, 0,   0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0,              // ... to its end
    255, 0,   0,  0, 0, 255, 0, 0};                                             // the row, padded to 8

void Write(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream(Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

int Fail(const char* What) {
    std::fprintf(stderr, "viewer: %s\n", What);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return Fail("usage: viewer FOLDER");
    const std::string Good = std::string(argv[1]) + "/two.bmp";
    const std::string Bad = std::string(argv[1]) + "/bad.bmp";
    Write(Good, TwoPixels);
    Write(Bad, {'B', 'M', 1, 2, 3});

    bcd::TBitmapCache Bitmaps;
    Bitmaps.SetMaxSize(1 << 20);
    bcd::TBitmap* First = Bitmaps.GetBitmap(nullptr, Good);
    bcd::TBitmap* Again = Bitmaps.GetBitmap(nullptr, Good);
    if (First == nullptr || First != Again) return Fail("the second load is not the cached bitmap");
    if (First->Width() != 2 || First->Height() != 1) return Fail("the bitmap is not 2 x 1");
    const std::uint8_t* Row = First->ScanLine(0);
    if (Row[0] != 255 || Row[1] != 0 || Row[6] != 255 || Row[4] != 0) return Fail("the pixels are not blue, red");
    if (Bitmaps.Stats().Misses != 1 || Bitmaps.Stats().Hits != 1) return Fail("not one read and one hit");
    Bitmaps.Release(First);
    Bitmaps.Release(Again);

    try {
        Bitmaps.Release(Bitmaps.GetBitmap(nullptr, Bad));
        return Fail("a file that is no bitmap loaded");
    } catch (const bcd::EInvalidGraphic& Error) {
        if (Error.Message().find("bad.bmp") == std::string::npos) return Fail("the error does not name the file");
    }

    // "A" and "a" share one entry: the cache's keys ignore letter case.
    if (NoteLoads({"a", "b", "a", "A"}) != 2) return Fail("the notes cache did not load each name once");
    std::puts("viewer: ok");
    return 0;
}
