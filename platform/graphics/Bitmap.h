#pragma once
// TBitmap: an image in memory, loaded from a Windows BMP file.
//
// A load keeps the file's own pixel layout (1, 4 or 8 bits with their palette, 16, 24 or 32 bits),
// so loading without a pixel-format change costs little more than reading the file. Setting
// PixelFormat to pf32bit then turns the image into the one form the rest of the program works
// with: 32 bits per pixel, bytes blue, green, red, alpha.
//
// The public part up to ScanLine is agreed between modules; the members after it were added for
// the tools and the benchmark.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "../Export.h"
#include "../Object.h"

namespace bcd {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TBitmapImage;  // the pixels and their description; private to the bitmap class

class BCD_GRAPHICS_API TBitmap : public TObject {
public:
    TBitmap();            // an empty 0 x 0 image, PixelFormat pfDevice
    ~TBitmap() override;  // releases the image and its memory

    // Replaces the image with the one in the BMP file Name. Raises EFOpenError when the file cannot
    // be opened (naming the file and the system's reason), EReadError when reading it fails,
    // EInvalidGraphic when it is not a valid bitmap (naming the file and what is wrong), and
    // EOutOfMemory when the image's memory cannot be had (naming the file, the image's size and
    // the bytes asked for); on an error the bitmap keeps what it held before. A file of zero bytes
    // gives an empty 0 x 0 image.
    void LoadFromFile(const std::string& Name);

    // The same reader on a BMP file held in memory; Name only appears in error messages. An empty
    // span gives an empty image. Raises EInvalidGraphic and EOutOfMemory as LoadFromFile does.
    void LoadFromMemory(std::span<const std::uint8_t> Data, const std::string& Name);

    // pf1bit, pf4bit, pf8bit: paletted (2-bit files load as pf4bit with the same indices);
    // pf15bit / pf16bit: 16-bit pixels with 5-5-5 / 5-6-5 masks; pfCustom: 16 or 32-bit pixels
    // with other bit-field masks; pf24bit: blue, green, red; pf32bit: blue, green, red and a
    // fourth byte. pfDevice for an empty bitmap that was never given a format.
    [[nodiscard]] TPixelFormat PixelFormat() const noexcept;

    // pf32bit converts in place to 32 bits per pixel, bytes blue, green, red, alpha: alpha comes
    // from the file where the file defines an alpha channel, otherwise it is 255. Width, height
    // and picture stay. On an image that is already in that form nothing happens; a pf32bit image
    // straight from a file without an alpha channel only gets its fourth byte set to 255.
    // pf24bit converts any image to blue, green, red (alpha dropped). Setting the current format
    // is a no-op. Every other conversion raises EInvalidGraphicOperation and changes nothing, a
    // conversion whose memory cannot be had EOutOfMemory (naming the file the image came from, its
    // size and the bytes asked for), also changing nothing. On an empty image the format is only
    // recorded.
    void SetPixelFormat(TPixelFormat Value);

    [[nodiscard]] int Width() const noexcept;   // never negative
    [[nodiscard]] int Height() const noexcept;  // never negative, also for top-down files

    // Row Y of the pixels, row 0 the top row; 0 <= Y < Height(), else EInvalidGraphicOperation.
    [[nodiscard]] std::uint8_t* ScanLine(int Y);
    [[nodiscard]] const std::uint8_t* ScanLine(int Y) const;

    // Bits of one pixel in the current layout (1, 4, 8, 16, 24 or 32); 0 for an empty image.
    [[nodiscard]] int BitsPerPixel() const noexcept;
    // Bytes from ScanLine(Y) to ScanLine(Y + 1): negative when the rows are stored bottom-up. Its
    // magnitude is the size of a row in memory, padding included (a multiple of 4).
    [[nodiscard]] std::ptrdiff_t Stride() const noexcept;
    // The palette of a paletted image: the entries the file gave, each 0xAARRGGBB with alpha 255
    // (in memory: blue, green, red, alpha). Empty for images that are not paletted.
    [[nodiscard]] std::span<const std::uint32_t> Palette() const noexcept;
    [[nodiscard]] bool Empty() const noexcept { return Width() == 0; }

private:
    std::unique_ptr<TBitmapImage> FImage;  // never null; an empty image has no pixels
    TPixelFormat FEmptyFormat = pfDevice;  // what PixelFormat reports while the image is empty
    std::string FName;                     // the file the image came from, for messages
};

}  // namespace bcd
