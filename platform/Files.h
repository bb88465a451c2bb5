#pragma once
// File-system queries of the run-time layer.

#include <string>

#include "platform/Export.h"

namespace bcd {

// True only when Name names a regular file (a symbolic link to one counts). False for a
// directory, a device, a missing path or an empty name.
[[nodiscard]] BCD_PLATFORM_API bool FileExists(const std::string& Name);

// Name as an error message shows it: in double quotes and, when it is relative, followed by the
// full path it stands for in the current directory, so that a message read elsewhere (a message
// box, a log) says which folder was searched: "sample1.bmp" (full path "/home/me/sample1.bmp").
[[nodiscard]] BCD_PLATFORM_API std::string FileNameForMessage(const std::string& Name);

}  // namespace bcd
