#pragma once
// File-system queries of the run-time layer.

#include <string>

#include "platform/Export.h"

namespace bcd {

// True only when Name names a regular file (a symbolic link to one counts). False for a
// directory, a device, a missing path or an empty name.
[[nodiscard]] BCD_PLATFORM_API bool FileExists(const std::string& Name);

}  // namespace bcd
