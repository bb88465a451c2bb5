#pragma once
// Stand-in for the object cache's settings until TCache takes them; removed when it does.

#include <cstdint>
#include <memory>

#include "tools/study/SizeCache.h"

namespace bcd {

struct TCacheSettings {
    std::int32_t Life = 4096;
    std::int32_t Threshold = 512;
    std::int32_t EvictionRounds = 256;
};

namespace study {
// Today's cache has its settings built in: only the defaults can be replayed.
inline std::unique_ptr<TSizeCache> MakeSizeCache(const TCacheSettings& /*Settings*/) {
    return std::make_unique<TSizeCache>();
}
}  // namespace study

}  // namespace bcd
