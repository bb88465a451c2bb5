#include "tools/study/SizeCache.h"

#include <new>

namespace bcd::study {
namespace {

// The freed blocks of one thread, each holding the link to the next. Plain values that need no
// destructor at the thread's end: TThreadBlocks gives the blocks back before then.
struct TBlock {
    TBlock* Next;
};
constexpr std::size_t kMaxBlocks = 64;
thread_local TBlock* FreeHead = nullptr;
thread_local std::size_t FreeCount = 0;

static_assert(sizeof(TSizedObject) >= sizeof(TBlock));

}  // namespace

TSizedObject::TThreadBlocks::~TThreadBlocks() {
    while (FreeHead != nullptr) {
        TBlock* Next = FreeHead->Next;
        ::operator delete(FreeHead);
        FreeHead = Next;
    }
    FreeCount = 0;
}

// The class is final, so every block is sizeof(TSizedObject) bytes.
void* TSizedObject::operator new(std::size_t Bytes) {
    if (FreeHead != nullptr) {
        TBlock* Block = FreeHead;
        FreeHead = Block->Next;
        --FreeCount;
        return Block;
    }
    return ::operator new(Bytes);
}

void TSizedObject::operator delete(void* Memory) noexcept {
    if (Memory == nullptr) {
        return;
    }
    if (FreeCount < kMaxBlocks) {
        FreeHead = ::new (Memory) TBlock{FreeHead};
        ++FreeCount;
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
