#pragma once
// String functions of the run-time layer. Strings are byte strings; the text in them is UTF-8.

#include <string>
#include <string_view>

#include "platform/Export.h"

namespace bcd {

// Lower-cases S without looking at the process locale: ASCII 'A'-'Z' become 'a'-'z', the letters of
// every valid UTF-8 sequence take Unicode's simple lower-case mapping ("ÄÖ" -> "äö",
// "ΣΑΜΠΛ" -> "σαμπλ", "ＡＢ" -> "ａｂ"), and everything else (other ASCII bytes, letters without
// case such as kana and kanji, invalid or truncated sequences) is copied byte for byte.
[[nodiscard]] BCD_PLATFORM_API std::string AnsiLowerCase(std::string_view S);

}  // namespace bcd
