#include "tools/study/SizeCache.h"

#include <new>

namespace bcd::study {
namespace {

// The freed blocks of one thread, each holding the link to the next. Its destructor, at the end
// of the thread, returns them and leaves word that the list is gone, so that an object freed
// after that (by a destructor that runs later still) goes straight back to the allocator.
struct TFreeBlocks {
    struct TBlock {
        TBlock* Next;
    };
    static constexpr std::size_t MaxBlocks = 64;

    TBlock* Head = nullptr;
    std::size_t Count = 0;

    TFreeBlocks() = default;
    TFreeBlocks(const TFreeBlocks&) = delete;
    TFreeBlocks& operator=(const TFreeBlocks&) = delete;
    TFreeBlocks(TFreeBlocks&&) = delete;
    TFreeBlocks& operator=(TFreeBlocks&&) = delete;
    ~TFreeBlocks();
};

thread_local bool FreeBlocksGone = false;  // trivially destructible: readable to the thread's end
thread_local TFreeBlocks FreeBlocks;

TFreeBlocks::~TFreeBlocks() {
    while (Head != nullptr) {
        TBlock* Next = Head->Next;
        ::operator delete(Head);
        Head = Next;
    }
    FreeBlocksGone = true;
}

static_assert(sizeof(TSizedObject) >= sizeof(TFreeBlocks::TBlock));

}  // namespace

// The class is final, so every block is sizeof(TSizedObject) bytes.
void* TSizedObject::operator new(std::size_t Bytes) {
    if (!FreeBlocksGone && FreeBlocks.Head != nullptr) {
        TFreeBlocks::TBlock* Block = FreeBlocks.Head;
        FreeBlocks.Head = Block->Next;
        --FreeBlocks.Count;
        return Block;
    }
    return ::operator new(Bytes);
}

void TSizedObject::operator delete(void* Memory) noexcept {
    if (Memory == nullptr) {
        return;
    }
    if (!FreeBlocksGone && FreeBlocks.Count < TFreeBlocks::MaxBlocks) {
        FreeBlocks.Head = ::new (Memory) TFreeBlocks::TBlock{FreeBlocks.Head};
        ++FreeBlocks.Count;
        return;
    }
    ::operator delete(Memory);
}

std::unique_ptr<TObject> TSizeCache::LoadObject(TStream* /*Stream*/, std::int32_t Size, const std::string& /*Name*/) {
    return std::make_unique<TSizedObject>(Size);
}

std::int32_t TSizeCache::GetObjectSize(const TObject& Object) const {
    return static_cast<const TSizedObject&>(Object).Size();
}

}  // namespace bcd::study
