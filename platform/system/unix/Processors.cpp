#include "platform/system/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace bcd::sys {

unsigned UsableProcessorCount() noexcept {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
        const int Count = CPU_COUNT(&Set);
        if (Count > 0) return static_cast<unsigned>(Count);
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace bcd::sys
