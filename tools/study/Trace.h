#pragma once
// Request traces: text, one request a line. A line is "NAME SIZE" (SIZE in bytes, with an optional
// K, M or G suffix) or just "NAME" when an earlier line gave its size or a directory gives it (the
// bitmap cache's charge for the file NAME in it, from its header). "#" starts a comment; blank
// lines are skipped; a line may end in CR LF. A name keeps one size: a later line that gives it
// another is an error.

#include <istream>
#include <string>

#include "tools/study/Workload.h"

namespace bcd::study {

// Reads the trace file File; Dir, when not empty, is where names without a size are looked up.
// Errors of the text are TStudyInputError with "File:LINE: " and what is wrong; a file that
// cannot be opened or read is TStudyIoError.
[[nodiscard]] TWorkload ReadTrace(const std::string& File, const std::string& Dir);

// The same on a stream; File only names the trace in messages.
[[nodiscard]] TWorkload ParseTrace(std::istream& In, const std::string& File, const std::string& Dir);

}  // namespace bcd::study
