#pragma once
// The project's object cache with objects that stand in for bitmaps: each only carries the bytes
// it is charged. The study replays requests through it to see what the real cache's rules
// (ageing, the byte limit on idle entries, the count cap) make of them, without loading pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cache/uCache.h"

namespace bcd::study {

class TSizedObject final : public TObject {
public:
    explicit TSizedObject(std::int32_t Size) noexcept : FSize(Size) {}
    [[nodiscard]] std::int32_t Size() const noexcept { return FSize; }

    // A replay makes and frees one of these per miss, millions of times: each thread keeps the
    // memory of the last few freed ones for the next, instead of going to the general allocator.
    [[nodiscard]] static void* operator new(std::size_t Bytes);
    static void operator delete(void* Memory) noexcept;

    // Gives the memory this thread keeps back to the general allocator when it goes. Whoever frees
    // these objects on a thread holds one for longer than the objects live (declared before their
    // cache): the kept memory then never outlives the work, and the thread's end, whose
    // destructors of thread-local objects MinGW runs after their storage has gone, has nothing to
    // free.
    class TThreadBlocks {
    public:
        TThreadBlocks() = default;
        ~TThreadBlocks();
        TThreadBlocks(const TThreadBlocks&) = delete;
        TThreadBlocks& operator=(const TThreadBlocks&) = delete;
    };

private:
    std::int32_t FSize;
};

// Acquire(nullptr, Size, Name) on a miss makes a TSizedObject of Size bytes, which the cache then
// charges Size; a hit ignores Size, as the cache does. Every object in it is a TSizedObject.
class TSizeCache final : public TCache {
public:
    // The cache's settings (TCacheSettings); the defaults are the window's.
    explicit TSizeCache(const TCacheSettings& Settings = {}) : TCache(Settings) {}

protected:
    [[nodiscard]] std::unique_ptr<TObject> LoadObject(TStream* Stream, std::int32_t Size,
                                                      const std::string& Name) override;
    [[nodiscard]] std::int32_t GetObjectSize(const TObject& Object) const override;
};

}  // namespace bcd::study
