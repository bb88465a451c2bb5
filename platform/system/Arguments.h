#pragma once
// A program's command-line words in UTF-8, as every name in the program is.
//
// On Linux these are main's own. On Windows main's narrow words are in the ANSI code page, which
// cannot hold a name such as サンプル.bmp on most systems; there the words are read again from the
// wide command line.

#include <string>
#include <vector>

#include "platform/Export.h"

namespace bcd::sys {

// The words of main's Argc and Argv (the program's name first).
[[nodiscard]] BCD_PLATFORM_API std::vector<std::string> ProgramArguments(int Argc, const char* const* Argv);

}  // namespace bcd::sys
