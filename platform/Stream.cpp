#include "platform/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace bcd {

std::int64_t SaturatingAdd(std::int64_t A, std::int64_t B) noexcept {
    std::int64_t Sum = 0;
    if (!__builtin_add_overflow(A, B, &Sum)) {
        return Sum;
    }
    return B > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    switch (Origin) {
    case TSeekOrigin::soBeginning:
        FPosition = Offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition = SaturatingAdd(FPosition, Offset);
        break;
    case TSeekOrigin::soEnd:
        FPosition = SaturatingAdd(Size(), Offset);
        break;
    }
    return FPosition;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
    if (FPosition < 0 || FPosition >= Size()) {
        return 0;
    }
    const auto Start = static_cast<std::size_t>(FPosition);
    const std::size_t N = std::min(Count, FData.size() - Start);
    std::memcpy(Buffer, FData.data() + Start, N);
    FPosition += static_cast<std::int64_t>(N);
    return N;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count) {
    if (FPosition < 0 || Count == 0) {
        return 0;
    }
    const auto Start = static_cast<std::size_t>(FPosition);
    if (Start > FData.max_size() || Count > FData.max_size() - Start) {
        return 0;  // the buffer cannot grow that far
    }
    if (Start + Count > FData.size()) {
        FData.resize(Start + Count);
    }
    std::memcpy(FData.data() + Start, Buffer, Count);
    FPosition += static_cast<std::int64_t>(Count);
    return Count;
}

}  // namespace bcd
