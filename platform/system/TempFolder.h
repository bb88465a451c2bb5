#pragma once
// A new, empty, private folder under the system's folder for temporary files.

#include <string>

namespace bcd::sys {

// Creates the folder, its name starting with Prefix, and returns its UTF-8 path; 0 in Error,
// or an empty path and the errno value.
[[nodiscard]] std::string MakeTemporaryFolder(const std::string& Prefix, int& Error);

}  // namespace bcd::sys
