#pragma once
// A temporary folder that is the current directory while it exists, and a tiny writer of
// uncompressed 24-bit BMP files for the samples the window's commands read.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bcd::test {

class TSampleFolder {
public:
    TSampleFolder() : FPrevious(std::filesystem::current_path()) {
        std::random_device Seed;
        FPath = std::filesystem::temp_directory_path() / ("bcd-app-test-" + std::to_string(Seed()));
        std::filesystem::create_directories(FPath);
        std::filesystem::current_path(FPath);
    }
    ~TSampleFolder() {
        std::error_code Ignored;
        std::filesystem::current_path(FPrevious, Ignored);
        std::filesystem::remove_all(FPath, Ignored);
    }
    TSampleFolder(const TSampleFolder&) = delete;
    TSampleFolder& operator=(const TSampleFolder&) = delete;
    TSampleFolder(TSampleFolder&&) = delete;
    TSampleFolder& operator=(TSampleFolder&&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return FPath; }

private:
    std::filesystem::path FPrevious;
    std::filesystem::path FPath;
};

inline void PutLE(std::vector<std::uint8_t>& Out, std::uint32_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I) {
        Out.push_back(static_cast<std::uint8_t>(Value & 0xFFU));
        Value >>= 8;
    }
}

// The bytes of a bottom-up 24-bit BMP of Width x Height pixels with a colour gradient.
inline std::vector<std::uint8_t> Bmp24(std::uint32_t Width, std::uint32_t Height) {
    const std::uint32_t Stride = (Width * 3 + 3) / 4 * 4;
    const std::uint32_t PixelBytes = Stride * Height;
    std::vector<std::uint8_t> Out;
    Out.push_back('B');
    Out.push_back('M');
    PutLE(Out, 14 + 40 + PixelBytes, 4);  // file size
    PutLE(Out, 0, 4);                      // reserved
    PutLE(Out, 14 + 40, 4);                // offset of the pixels
    PutLE(Out, 40, 4);                     // BITMAPINFOHEADER
    PutLE(Out, Width, 4);
    PutLE(Out, Height, 4);
    PutLE(Out, 1, 2);   // planes
    PutLE(Out, 24, 2);  // bits per pixel
    PutLE(Out, 0, 4);   // BI_RGB
    PutLE(Out, PixelBytes, 4);
    PutLE(Out, 2835, 4);
    PutLE(Out, 2835, 4);
    PutLE(Out, 0, 4);
    PutLE(Out, 0, 4);
    for (std::uint32_t Y = 0; Y < Height; ++Y) {
        for (std::uint32_t X = 0; X < Width; ++X) {
            Out.push_back(static_cast<std::uint8_t>(X * 255 / (Width > 1 ? Width - 1 : 1)));
            Out.push_back(static_cast<std::uint8_t>(Y * 255 / (Height > 1 ? Height - 1 : 1)));
            Out.push_back(0x80);
        }
        Out.resize(Out.size() + (Stride - Width * 3), 0);
    }
    return Out;
}

inline void WriteFile(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream File(Name, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    ASSERT_TRUE(File.good()) << "cannot write " << Name;
}

// sampleN.bmp of Width x Height pixels.
inline void WriteSample(int N, std::uint32_t Width = 64, std::uint32_t Height = 48) {
    WriteFile("sample" + std::to_string(N) + ".bmp", Bmp24(Width, Height));
}

inline void WriteAllSamples() {
    for (int N = 0; N < 4; ++N) WriteSample(N, 64 + 16 * static_cast<std::uint32_t>(N), 48);
}

// A file that starts like a BMP but whose header is cut short.
inline void WriteCorruptSample(int N) {
    std::vector<std::uint8_t> Bytes = Bmp24(8, 8);
    Bytes.resize(20);
    WriteFile("sample" + std::to_string(N) + ".bmp", Bytes);
}

inline void WriteEmptySample(int N) { WriteFile("sample" + std::to_string(N) + ".bmp", {}); }

}  // namespace bcd::test
