#include "platform/system/Arguments.h"

namespace bcd::sys {

std::vector<std::string> ProgramArguments(int Argc, const char* const* Argv) { return {Argv, Argv + Argc}; }

}  // namespace bcd::sys
