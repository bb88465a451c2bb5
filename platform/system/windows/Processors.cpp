#include "platform/system/Processors.h"

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/system/windows/Win32.h"

namespace bcd::sys {

unsigned UsableProcessorCount() noexcept {
    DWORD_PTR Process = 0;
    DWORD_PTR System = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &Process, &System) != 0 && Process != 0) {
        return static_cast<unsigned>(std::popcount(Process));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace bcd::sys
