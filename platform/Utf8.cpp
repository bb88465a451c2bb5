#include "platform/Utf8.h"

namespace bcd {
namespace {

bool IsContinuation(unsigned char B) noexcept { return (B & 0xC0U) == 0x80U; }

}  // namespace

std::size_t DecodeUtf8(std::string_view S, std::size_t I, char32_t& Out) noexcept {
    const auto B0 = static_cast<unsigned char>(S[I]);
    const std::size_t Left = S.size() - I;
    auto At = [&](std::size_t K) { return static_cast<unsigned char>(S[I + K]); };
    if (B0 < 0x80) {
        Out = B0;
        return 1;
    }
    if (B0 >= 0xC2 && B0 <= 0xDF) {
        if (Left < 2 || !IsContinuation(At(1))) return 0;
        Out = (char32_t{B0} & 0x1FU) << 6 | (At(1) & 0x3FU);
        return 2;
    }
    if (B0 >= 0xE0 && B0 <= 0xEF) {
        if (Left < 3 || !IsContinuation(At(1)) || !IsContinuation(At(2))) return 0;
        if (B0 == 0xE0 && At(1) < 0xA0) return 0;  // overlong
        if (B0 == 0xED && At(1) > 0x9F) return 0;  // surrogate
        Out = (char32_t{B0} & 0x0FU) << 12 | (char32_t{At(1)} & 0x3FU) << 6 | (At(2) & 0x3FU);
        return 3;
    }
    if (B0 >= 0xF0 && B0 <= 0xF4) {
        if (Left < 4 || !IsContinuation(At(1)) || !IsContinuation(At(2)) || !IsContinuation(At(3))) return 0;
        if (B0 == 0xF0 && At(1) < 0x90) return 0;  // overlong
        if (B0 == 0xF4 && At(1) > 0x8F) return 0;  // past U+10FFFF
        Out = (char32_t{B0} & 0x07U) << 18 | (char32_t{At(1)} & 0x3FU) << 12 | (char32_t{At(2)} & 0x3FU) << 6 |
              (At(3) & 0x3FU);
        return 4;
    }
    return 0;
}

}  // namespace bcd
