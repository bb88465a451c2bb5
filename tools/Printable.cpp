#include "tools/Printable.h"

#include <cstdint>

namespace bcd::study {

std::size_t Utf8CharLength(std::string_view Text) noexcept {
    if (Text.empty()) return 0;
    const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = Byte(0);
    if (Lead < 0x80) return 1;
    std::size_t Length = 0;
    std::uint32_t Code = 0;
    std::uint32_t Lowest = 0;  // below it the form is overlong
    if ((Lead & 0xE0) == 0xC0) {
        Length = 2, Code = Lead & 0x1FU, Lowest = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, Code = Lead & 0x0FU, Lowest = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Length = 4, Code = Lead & 0x07U, Lowest = 0x10000;
    } else {
        return 0;
    }
    if (Text.size() < Length) return 0;
    for (std::size_t I = 1; I < Length; ++I) {
        if ((Byte(I) & 0xC0) != 0x80) return 0;
        Code = (Code << 6) | (Byte(I) & 0x3FU);
    }
    if (Code < Lowest || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
    return Length;
}

std::string PrintableName(std::string_view Text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Text.size());
    const auto Escape = [&](unsigned char B) {
        Out += "\\x";
        Out += kHex[B >> 4];
        Out += kHex[B & 0xF];
    };
    std::size_t I = 0;
    while (I < Text.size()) {
        const auto B = static_cast<unsigned char>(Text[I]);
        const std::size_t Length = Utf8CharLength(Text.substr(I));
        if (B == '\\') {
            Out += "\\\\";
            ++I;
        } else if (Length == 0 || B < 0x20 || B == 0x7F) {
            Escape(B);
            ++I;
        } else if (Length == 2 && B == 0xC2 && static_cast<unsigned char>(Text[I + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, which terminals also obey.
            Escape(B);
            Escape(static_cast<unsigned char>(Text[I + 1]));
            I += 2;
        } else {
            Out.append(Text.substr(I, Length));
            I += Length;
        }
    }
    return Out;
}

std::string QuotedName(std::string_view Text) { return "\"" + PrintableName(Text) + "\""; }

}  // namespace bcd::study
