#pragma once
// TBitmap: an image in memory, loaded from a Windows BMP file.
//
// PUBLIC INTERFACE AGREED BETWEEN MODULES. The private part is the bitmap work's to shape.

#include <cstdint>
#include <string>

#include "platform/Object.h"

namespace bcd {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class TBitmap : public TObject {
public:
    TBitmap();            // an empty 0 x 0 image
    ~TBitmap() override;  // releases the image and its memory

    // Replaces the image with the one in the BMP file Name. Raises EFOpenError when the file cannot
    // be opened and EInvalidGraphic when it is not a valid bitmap; on an error the bitmap keeps
    // what it held before. A file of zero bytes gives an empty 0 x 0 image.
    void LoadFromFile(const std::string& Name);

    [[nodiscard]] TPixelFormat PixelFormat() const noexcept;
    // pf32bit converts in place to 32 bits per pixel (bytes blue, green, red, alpha).
    void SetPixelFormat(TPixelFormat Value);

    [[nodiscard]] int Width() const noexcept;   // never negative
    [[nodiscard]] int Height() const noexcept;  // never negative, also for top-down files

    // Row Y of the pixels, row 0 the top row; 0 <= Y < Height().
    [[nodiscard]] std::uint8_t* ScanLine(int Y);
    [[nodiscard]] const std::uint8_t* ScanLine(int Y) const;
};

}  // namespace bcd
