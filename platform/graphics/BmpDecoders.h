#pragma once
// The decoders of encoded pixel data, each in a file of its own; ReadBmpImage (BmpReader.cpp)
// picks one by the encoding TBmpInfo names. Each raises the reader's errors (BmpErrors.h).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BmpInfo.h"

namespace bcd {

// RLE8, RLE4 and RLE24 (BmpRle.cpp): Data (the file's pixel data) decoded into a new image of
// Info's size. RLE8 and RLE4 give 32-bit pixels (Bgra32, alpha 255) straight through Palette
// (Info's palette, or that palette brought to sRGB); RLE24 gives 24-bit pixels.
[[nodiscard]] std::unique_ptr<TBitmapImage> DecodeRle(const TBmpInfo& Info, std::span<const std::uint8_t> Data,
                                                      const std::array<std::uint32_t, 256>& Palette,
                                                      const std::string& Name);

// The OS/2 Huffman 1D decoder (BmpHuffman.cpp): Data decoded into the 1-bit rows of Image
// (Width, Height, Stride and Pixels set), stored rows in the order the code gives them.
void DecodeHuffman1D(std::span<const std::uint8_t> Data, TBitmapImage& Image, const std::string& Name);

// Decoders of the embedded payloads (BmpPayload.cpp). Expected dimensions come from the header
// and must match the payload's.
[[nodiscard]] std::unique_ptr<TBitmapImage> DecodeJpegPayload(std::span<const std::uint8_t> Data, int Width, int Height,
                                                              const std::string& Name);
[[nodiscard]] std::unique_ptr<TBitmapImage> DecodePngPayload(std::span<const std::uint8_t> Data, int Width, int Height,
                                                             const std::string& Name);

}  // namespace bcd
