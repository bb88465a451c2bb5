#pragma once
// Text from files and command lines as messages show it. Names and trace bytes are taken byte for
// byte and may hold anything: control characters (an escape sequence would reach the terminal)
// and bytes that are not UTF-8. Messages show such bytes as \xNN, and a backslash as \\, so that
// every message is one line of printable text from which the original bytes can be read off.

#include <string>
#include <string_view>

namespace bcd::study {

// Text with every byte that is not part of a printable UTF-8 character written as \xNN: the
// controls (below 0x20, 0x7F and U+0080 to U+009F), bytes of malformed UTF-8 (overlong forms,
// surrogates, beyond U+10FFFF, cut-off sequences) and a backslash as \\.
[[nodiscard]] std::string PrintableName(std::string_view Text);

// PrintableName in double quotes: "name".
[[nodiscard]] std::string QuotedName(std::string_view Text);

// The length of the well-formed UTF-8 character at the start of Text, or 0 when Text does not
// start with one (also for an empty Text).
[[nodiscard]] std::size_t Utf8CharLength(std::string_view Text) noexcept;

}  // namespace bcd::study
