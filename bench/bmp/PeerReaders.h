#pragma once
// The other BMP readers that bmp_bench measures beside TBitmap, where the build has them:
// stb_image and Qt's QImage on Linux (PeerReaders.cpp); none where there is no Qt, as in the
// Windows builds (NoPeerReaders.cpp).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bcd::bench {

struct TPeerReader {
    const char* Name;    // the benchmark's and the summary column's name
    const char* Column;  // the summary table's heading
    // Decodes the file Path to 32 bits per pixel once per iteration of State, and frees it again.
    void (*Read)(benchmark::State& State, const std::string& Path);
};

[[nodiscard]] std::vector<TPeerReader> PeerReaders();

}  // namespace bcd::bench
