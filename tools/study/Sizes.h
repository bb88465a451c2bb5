#pragma once
// Byte sizes and cache limits as the study tool takes them on its command line and in traces:
// whole numbers of bytes with an optional suffix K, M or G (powers of 1024, so 32M = 33554432,
// the window's limit), object sizes as one value or a MIN:MAX range, and lists of limits.
// Every error is a TStudyInputError whose message quotes the offending text.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace bcd::study {

// The cache holds limits and object sizes in 32-bit signed integers.
inline constexpr std::int32_t kMaxBytes = std::numeric_limits<std::int32_t>::max();
// The largest limit a sweep takes (256 PiB): far above any working set (at most 2^24 names of
// 2^31 bytes). Only the cache is held to kMaxBytes.
inline constexpr std::int64_t kMaxLimit = std::int64_t{1} << 58;
// The most limits one sweep takes: each limit is a full replay per policy, and a range with a
// tiny step would otherwise ask for millions of them.
inline constexpr std::size_t kMaxLimits = 4096;

// Text: decimal digits, then optionally K, M or G (either case). The value must lie in
// 0..kMaxBytes. What names the quantity in messages ("size", "limit", "step").
[[nodiscard]] std::int32_t ParseBytes(std::string_view Text, std::string_view What);
// The same for a sweep's limits and steps, in 0..kMaxLimit.
[[nodiscard]] std::int64_t ParseLimit(std::string_view Text, std::string_view What);

// A size for generated names: "BYTES" (every name that size) or "MIN:MAX" (each name's size drawn
// once, uniformly from MIN to MAX inclusive; MIN <= MAX).
struct TSizeRange {
    std::int32_t Min = 0;
    std::int32_t Max = 0;
    friend bool operator==(const TSizeRange&, const TSizeRange&) = default;
};
[[nodiscard]] TSizeRange ParseSizeRange(std::string_view Text);

// A comma list whose items are limits ("32M") or ranges "FROM:TO:STEP" (FROM, FROM + STEP, ...
// up to TO inclusive; FROM <= TO, STEP > 0). Spaces around items are ignored. The result is
// sorted ascending without duplicates, never empty and at most kMaxLimits long.
// Each limit and step in 0..kMaxLimit.
[[nodiscard]] std::vector<std::int64_t> ParseLimits(std::string_view Text);

}  // namespace bcd::study
