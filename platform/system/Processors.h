#pragma once
// How many processors this process may run on (its affinity, not the machine's count), at least 1.

#include "platform/Export.h"

namespace bcd::sys {

[[nodiscard]] BCD_PLATFORM_API unsigned UsableProcessorCount() noexcept;

}  // namespace bcd::sys
