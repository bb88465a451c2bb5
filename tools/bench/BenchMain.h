#pragma once
// bitmap-cache-bench from its arguments to its exit status: parses the command line, runs the
// subcommand, writes its output and turns every error into one line on standard error.
//
// Exit status: 0 on success (help and version included), 2 for a usage error (a bad option or
// value, a bad trace line, a bitmap header the reader refuses), 1 for a failure (a directory or
// file that cannot be read or written, a sample that cannot be loaded).

#include <string>
#include <vector>

namespace bcd::bench {

// Args: the arguments after the program name.
[[nodiscard]] int RunBitmapCacheBench(const std::vector<std::string>& Args);

}  // namespace bcd::bench
