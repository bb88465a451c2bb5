#pragma once
// Decoding of UTF-8 text, shared by the string functions and the formatter.

#include <cstddef>
#include <string_view>

namespace bcd {

// Decodes the well-formed UTF-8 sequence that starts at S[I] (Unicode's table 3-7: no overlong
// forms, no surrogates, nothing past U+10FFFF) into Out. Returns its length in bytes, 1 for an
// ASCII byte, or 0 when the bytes there are not one (a stray continuation byte, a truncated
// sequence...). I must be below S.size().
[[nodiscard]] std::size_t DecodeUtf8(std::string_view S, std::size_t I, char32_t& Out) noexcept;

}  // namespace bcd
