#pragma once
// How many processors this process may run on (its affinity, not the machine's count), at least 1.

namespace bcd::sys {

[[nodiscard]] unsigned UsableProcessorCount() noexcept;

}  // namespace bcd::sys
