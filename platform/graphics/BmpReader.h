#pragma once
// The BMP reader, in three stages:
//   1. ParseBmpHeader (BmpInfo.h, BmpHeader.cpp) turns the file's headers into one validated,
//      immutable TBmpInfo.
//   2. ReadBmpImage (here; BmpReader.cpp) runs the decoder for the encoding the description
//      names (stored rows here; RLE8, RLE4 and RLE24 in BmpRle.cpp, Huffman 1D in BmpHuffman.cpp,
//      embedded JPEG or PNG in BmpPayload.cpp, all declared in BmpDecoders.h) into a freshly
//      allocated image, and then brings a colour space other than sRGB to sRGB (BmpColour.h).
//   3. Conversions to 32 bits per pixel live in PixelConvert.h.
// All errors are EInvalidGraphic (the data), EReadError (the system) or EOutOfMemory (memory the
// image needs could not be had), each message naming the file and what is wrong or was asked for
// (BmpErrors.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BmpInfo.h"

namespace bcd {

// Stage 2: the image the description and the source give.
[[nodiscard]] std::unique_ptr<TBitmapImage> ReadBmpImage(const TBmpInfo& Info, TBmpSource& Source,
                                                         const std::string& Name);

// The whole reader on a file in memory (Data not empty).
[[nodiscard]] std::unique_ptr<TBitmapImage> ReadBmpFromMemory(std::span<const std::uint8_t> Data,
                                                              const std::string& Name);

}  // namespace bcd
