#include "NoteCache.h"

#include <bitmap-cache-demo/cache/uCache.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class TNote : public bcd::TObject {
public:
    explicit TNote(std::string Text) : Text(std::move(Text)) {}
    std::string Text;
};

class TNoteCache : public bcd::TCache {
public:
    int Loads = 0;

protected:
    std::unique_ptr<bcd::TObject> LoadObject(bcd::TStream*, std::int32_t, const std::string& Name) override {
        ++Loads;
        return std::make_unique<TNote>("note " + Name);
    }
    std::int32_t GetObjectSize(const bcd::TObject& Object) const override {
        return static_cast<std::int32_t>(dynamic_cast<const TNote&>(Object).Text.size());
    }
};

}  // namespace

int NoteLoads(const std::vector<std::string>& Names) {
    TNoteCache Cache;
    Cache.SetMaxSize(1024);
    for (const std::string& Name : Names) Cache.Release(Cache.Acquire(nullptr, 0, Name));
    return Cache.Loads;
}
