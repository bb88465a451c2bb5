#pragma once
// The reports' JSON objects as text. The objects are nlohmann/json values; their text has the
// layout and number forms that the reports have always had, so that scripts reading them see no
// change: four-space indents, keys in byte order, an empty array or object over two lines, whole
// numbers without a point, and other numbers in their shortest exact form, fixed or with an
// exponent of at least two digits, whichever is shorter (0.000123, 1e-04, 1.5e+20).

#include <nlohmann/json.hpp>

#include <string>

namespace bcd::bench {

using TJson = nlohmann::json;

// Value as text, ending in a newline. Strings are UTF-8; ill-formed sequences become U+FFFD.
[[nodiscard]] std::string JsonText(const TJson& Value);

// One number as JsonText writes it ("null" for infinities and NaN, which JSON cannot hold).
[[nodiscard]] std::string JsonNumber(double Value);

}  // namespace bcd::bench
