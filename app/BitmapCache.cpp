#include "app/BitmapCache.h"

#include "platform/Files.h"

namespace bcd {

TBitmap* TBitmapCache::GetBitmap(TStream* Stream, const std::string& Name) {
    // This cache holds bitmaps only: LoadObject makes them, and objects added by hand must be
    // bitmaps too (GetObjectSize relies on it as well).
    return static_cast<TBitmap*>(Acquire(Stream, 0, Name));
}

std::unique_ptr<TObject> TBitmapCache::LoadObject(TStream* /*Stream*/, std::int32_t /*Size*/, const std::string& Name) {
    if (!FileExists(Name)) {
        return nullptr;
    }
    auto Bitmap = std::make_unique<TBitmap>();
    Bitmap->LoadFromFile(Name);
    Bitmap->SetPixelFormat(pf32bit);
    return Bitmap;
}

std::int32_t TBitmapCache::GetObjectSize(const TObject& Object) const {
    const auto& Bitmap = static_cast<const TBitmap&>(Object);
    // The reader refuses images whose 32-bit form exceeds the largest 32-bit signed value, so this
    // product cannot overflow.
    return Bitmap.Width() * Bitmap.Height() * 4;
}

}  // namespace bcd
