#pragma once
// Colour spaces of V4 and V5 headers: the transform, with Little CMS 2, that brings a file's
// pixels from the space its header names (an embedded ICC profile, or the endpoints and gamma
// values of a calibrated space) to sRGB. It is made before the pixels are decoded, so that a bad
// profile is refused before the image's memory is taken, and applied once they are. Files whose
// pixels are sRGB get no transform and pay nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BmpInfo.h"

namespace bcd {

class TColourTransform;  // a Little CMS context and transform; BmpColour.cpp
struct TColourTransformDeleter {
    void operator()(TColourTransform* Transform) const noexcept;
};
using TColourTransformPtr = std::unique_ptr<TColourTransform, TColourTransformDeleter>;

// The transform for Info's colour space, or null when its pixels are sRGB. Reads an embedded
// profile from Source. Raises EInvalidGraphic naming Name when the profile is cut (shorter than
// an ICC profile's header, or than the size it declares), is no profile Little CMS can read, is
// not a device profile for RGB data, or gives no transform; and when the endpoints or gamma
// values of a calibrated space describe no RGB space. EOutOfMemory when the profile's bytes
// cannot be held.
[[nodiscard]] TColourTransformPtr MakeColourTransform(const TBmpInfo& Info, TBmpSource& Source,
                                                      const std::string& Name);

// Brings Image to sRGB: the palette of a paletted image; any other image is converted to 32 bits
// per pixel and then transformed in one pass, alpha kept as it is. EOutOfMemory naming Name when
// the 32-bit image cannot be had (the image is then unchanged).
void ApplyColourTransform(const TColourTransform& Transform, TBitmapImage& Image, const std::string& Name);

// Brings the first Count entries of Palette (0xAARRGGBB) to sRGB, alpha kept.
void TransformPalette(const TColourTransform& Transform, std::array<std::uint32_t, 256>& Palette, int Count) noexcept;

}  // namespace bcd
