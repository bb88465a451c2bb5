#pragma once
// Numbers as the reports print them.

#include <cstdint>
#include <string>

namespace bcd::bench {

// Bytes with the suffix the command line takes (powers of 1024): a whole multiple as "32M",
// "512K" or "1G"; anything else below 1K as plain bytes, and above it with two decimals in the
// largest unit it reaches ("3.12M"). Negative values never occur in reports and print as bytes.
[[nodiscard]] std::string HumanBytes(std::int64_t Bytes);

// Value with Decimals digits after the point ("%.*f"); "inf" and "nan" as the C library writes them.
[[nodiscard]] std::string Fixed(double Value, int Decimals);

// Value rounded to Decimals digits after the point, for machine-readable output that should not
// carry the noise of binary fractions (812.345 rather than 812.34500000000003).
[[nodiscard]] double Rounded(double Value, int Decimals);

}  // namespace bcd::bench
