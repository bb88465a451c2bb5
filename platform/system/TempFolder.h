#pragma once
// A new, empty, private folder under the system's folder for temporary files.

#include <string>
#include "platform/Export.h"

namespace bcd::sys {

// Creates the folder, its name starting with Prefix, and returns its UTF-8 path; 0 in Error,
// or an empty path and the errno value.
[[nodiscard]] BCD_PLATFORM_API std::string MakeTemporaryFolder(const std::string& Prefix, int& Error);

}  // namespace bcd::sys
