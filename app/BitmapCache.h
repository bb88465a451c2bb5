#pragma once
// TBitmapCache: the object cache specialised for bitmaps read from BMP files, keyed by file name.
// A miss reads the file and converts it to 32 bits per pixel; every bitmap is charged what a
// 32-bit image of its size occupies.

#include <cstdint>
#include <memory>
#include <string>

#include "../cache/uCache.h"
#include "../platform/Export.h"
#include "../platform/graphics/Bitmap.h"

namespace bcd {

// Every object in it is a TBitmap; AddObject, when called directly, must be given bitmaps only.
class BCD_BITMAP_CACHE_API TBitmapCache : public TCache {
public:
    // The bitmap for the file Name, or nullptr when no regular file of that name exists. A hit
    // returns the cached bitmap without looking at the file; a miss loads it. Errors of the
    // bitmap reader (EFOpenError, EInvalidGraphic) pass through and nothing is cached.
    // Hand the bitmap back with Release.
    TBitmap* GetBitmap(TStream* Stream, const std::string& Name);

protected:
    // Reads the file Name (Stream and Size are not used) into a 32-bit-per-pixel bitmap.
    [[nodiscard]] std::unique_ptr<TObject> LoadObject(TStream* Stream, std::int32_t Size,
                                                      const std::string& Name) override;
    // Width x Height x 4.
    [[nodiscard]] std::int32_t GetObjectSize(const TObject& Object) const override;
};

}  // namespace bcd
