#pragma once
// Request traces, in three formats:
//
//   text           one request a line: "NAME SIZE" (SIZE in bytes, with an optional K, M or G
//                  suffix) or just "NAME" when an earlier line gave its size or a directory gives
//                  it (the bitmap cache's charge for the file NAME in it, from its header). Fields
//                  are separated by spaces, or by tabs on a line that holds a tab (spaces around
//                  the tab-separated fields are dropped), so "IMG 0001.bmp<TAB>100" names
//                  "IMG 0001.bmp". A field in double quotes may hold spaces, tabs and "#"; ""
//                  inside it stands for one quote. "#" outside quotes starts a comment; blank
//                  lines are skipped; a line may end in CR LF.
//   csv            comma-separated values (RFC 4180 quoting); chosen columns give the name and,
//                  optionally, the size. Columns named by their header take the first line as the
//                  header; columns given by number (from 1) take every line as data.
//   oracleGeneral  libCacheSim's binary records, 24 bytes each, little-endian: uint32 time,
//                  uint64 object id, uint32 size, int64 next access. The id, in decimal, is the
//                  name; an object keeps the size of its first record. Time and next access are
//                  not used (the replays find the next access themselves).
//
// Any of them may be zstd-compressed (TraceSource.h). In text and CSV a name keeps one size: a
// later line that gives it another is an error. Every error of the data is a TStudyInputError
// that names the file and the line ("FILE:LINE: ...") or the record ("FILE: record N: ...").

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/study/Workload.h"

namespace bcd::study {

enum class TTraceFormat : std::uint8_t { Text, Csv, OracleGeneral };

// "text", "csv", "oracleGeneral".
[[nodiscard]] std::string_view TraceFormatName(TTraceFormat Format) noexcept;
// The inverse of TraceFormatName; TStudyInputError naming the text otherwise.
[[nodiscard]] TTraceFormat ParseTraceFormat(std::string_view Text);
// The format a file name suggests, a final .zst aside: .csv is csv; .oracleGeneral, .bin and
// names with ".oracleGeneral." in them are oracleGeneral (libCacheSim names its files
// w44.oracleGeneral.bin.zst); anything else is text.
[[nodiscard]] TTraceFormat TraceFormatOf(std::string_view File) noexcept;

// A CSV column: a number from 1, or the name in the header line.
struct TCsvColumn {
    std::size_t Number = 0;  // 0 when Header names it
    std::string Header;
    friend bool operator==(const TCsvColumn&, const TCsvColumn&) = default;
};
struct TCsvColumns {
    TCsvColumn Name{1, {}};
    std::optional<TCsvColumn> Size = TCsvColumn{2, {}};  // empty: sizes from the directory
    [[nodiscard]] bool NeedsHeader() const noexcept { return Name.Number == 0 || (Size && Size->Number == 0); }
    friend bool operator==(const TCsvColumns&, const TCsvColumns&) = default;
};
// "NAME[,SIZE]": each a column number from 1 or a header name, e.g. "2,3" or "key,bytes".
[[nodiscard]] TCsvColumns ParseCsvColumns(std::string_view Text);

struct TTraceOptions {
    std::optional<TTraceFormat> Format;  // empty: TraceFormatOf the file's name
    TCsvColumns Columns;                 // csv only
    std::string Dir;                     // where names without a size are looked up; may be empty
    unsigned Threads = 0;                // threads that read text and CSV; 0: one per core
};

// Reads the trace file File, its name taken byte for byte. A file that cannot be opened or read is
// TStudyIoError; errors of its data are TStudyInputError.
[[nodiscard]] TWorkload ReadTrace(const std::string& File, const TTraceOptions& Options);
[[nodiscard]] TWorkload ReadTrace(const std::string& File, const std::string& Dir);

// A text trace on a stream; File only names the trace in messages.
[[nodiscard]] TWorkload ParseTrace(std::istream& In, const std::string& File, const std::string& Dir);

}  // namespace bcd::study
