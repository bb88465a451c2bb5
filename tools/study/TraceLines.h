#pragma once
// The engine under the line-based trace formats (text and CSV): it reads the lines in large
// segments and spreads the work over threads, each segment in two steps. First the segment is cut
// into pieces at line ends and each piece's lines are parsed; then each thread takes the names of
// one shard (by a hash of the cache's key, so that spellings the cache folds together meet) and
// numbers them. At the end the names are put in the order of their first request, so the result
// is exactly that of reading the lines one by one, errors included: the error reported is the one
// on the earliest line.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/study/TraceSource.h"
#include "tools/study/Workload.h"

namespace bcd::study {

// Lines longer than this are refused rather than buffered: no file name comes near it.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;

// What a parser may keep between lines of one thread: unquoted fields live here.
struct TLineScratch {
    std::string Text[3];              // text fields
    std::deque<std::string> Columns;  // CSV fields (a deque, so that growing it moves none)
    std::vector<std::string_view> Fields;
};

// A line's request: its name and, when the line gives it, its size.
struct TLineRequest {
    std::string_view Name;
    std::optional<std::int32_t> Size;
};

// Parses one line (without its line feed): nothing for a line without a request (blank, a
// comment); throws TStudyInputError naming the line for a bad one. Called from several threads
// at once, each with its own Scratch.
using TLineParser =
    std::function<std::optional<TLineRequest>(std::string_view Line, std::uint64_t LineNumber, TLineScratch& Scratch)>;

// Called for the first lines, in order and on one thread, until it returns true (a header it has
// taken); these lines are no requests. Empty: no header.
using THeaderTaker = std::function<bool(std::string_view Line, std::uint64_t LineNumber)>;

// Reads the lines of Source into Workload (which must be empty) with Threads threads (at least 1).
// Names without a size on their first line are charged from the bitmap of that name in Dir.
// Errors: TStudyInputError naming the line ("FILE:LINE: ...").
void ReadTraceLines(TTraceSource& Source, const std::string& File, const std::string& Dir, unsigned Threads,
                    const THeaderTaker& TakeHeader, const TLineParser& Parse, TWorkload& Workload);

// "FILE:LINE: " with the file's name made printable.
[[nodiscard]] std::string LinePosition(const std::string& File, std::uint64_t Line);

}  // namespace bcd::study
