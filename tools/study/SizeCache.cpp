#include "tools/study/SizeCache.h"

namespace bcd::study {

std::unique_ptr<TObject> TSizeCache::LoadObject(TStream* /*Stream*/, std::int32_t Size, const std::string& /*Name*/) {
    return std::make_unique<TSizedObject>(Size);
}

std::int32_t TSizeCache::GetObjectSize(const TObject& Object) const {
    return static_cast<const TSizedObject&>(Object).Size();
}

}  // namespace bcd::study
