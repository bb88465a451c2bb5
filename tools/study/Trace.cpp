#include "tools/study/Trace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/PlatformCast.h"
#include "tools/Printable.h"
#include "tools/study/BitmapDir.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"
#include "tools/study/TraceLines.h"
#include "tools/study/TraceSource.h"

namespace bcd::study {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kRecordBytes = 24;
// Records whose slot is fetched ahead of its lookup (see TFlatIndex).
constexpr std::size_t kPrefetchAhead = 16;

std::string RecordPosition(const std::string& File, std::uint64_t Record) {
    return PrintableName(File) + ": record " + std::to_string(Record) + ": ";
}

std::string TooManyRequests(const std::string& File) {
    return PrintableName(File) + ": more than " + std::to_string(kMaxRequests) +
           " requests, the most a sweep takes (each request holds 4 bytes, 8 with opt, in every replay)";
}

// A size field: plain digits on the fast path, everything else (suffixes, errors) by ParseBytes.
std::int32_t SizeField(std::string_view Text) {
    if (!Text.empty() && Text.size() <= 9) {
        std::int32_t Value = 0;
        bool Digits = true;
        for (const char C : Text) {
            if (C < '0' || C > '9') {
                Digits = false;
                break;
            }
            Value = Value * 10 + (C - '0');
        }
        if (Digits) return Value;  // at most 999999999
    }
    return ParseBytes(Text, "size");
}

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }

std::string_view TrimSpaces(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
    return S;
}

// A quoted field of Line starting at At (on its opening quote); leaves At after the closing
// quote. "" inside stands for one quote: such a field is unquoted into Into, any other is a view
// of the line.
template <typename TFail>
std::string_view QuotedField(std::string_view Line, std::size_t& At, std::string& Into, const TFail& Fail) {
    ++At;
    const std::size_t Start = At;
    bool Doubled = false;
    for (;;) {
        const std::size_t Quote = Line.find('"', At);
        if (Quote == std::string_view::npos) Fail("a quote that is not closed on its line");
        if (Quote + 1 < Line.size() && Line[Quote + 1] == '"') {
            Doubled = true;
            At = Quote + 2;
            continue;
        }
        At = Quote + 1;
        const std::string_view Inner = Line.substr(Start, Quote - Start);
        if (!Doubled) return Inner;
        Into.clear();
        for (std::size_t I = 0; I < Inner.size(); ++I) {
            Into += Inner[I];
            if (Inner[I] == '"') ++I;
        }
        return Into;
    }
}

// The text format's fields of a line, at most three (the third only for the error).
template <typename TFail>
std::size_t TextFields(std::string_view Line, std::string_view (&Fields)[3], TLineScratch& Scratch, const TFail& Fail) {
    std::size_t At = 0;
    const bool Tabs = Line.find('\t') != std::string_view::npos;
    const auto Separates = [&](char C) { return Tabs ? C == '\t' : IsSpace(C); };
    std::size_t Count = 0;
    while (Count < 3) {
        while (At < Line.size() && IsSpace(Line[At])) ++At;
        if (At == Line.size() || Line[At] == '#') break;
        std::string_view Field;
        if (Line[At] == '"') {
            Field = QuotedField(Line, At, Scratch.Text[Count], Fail);
            while (At < Line.size() && IsSpace(Line[At]) && !Separates(Line[At])) ++At;
            if (At < Line.size() && !Separates(Line[At]) && Line[At] != '#') {
                Fail("unexpected text after the closing quote of " + QuotedName(Field));
            }
        } else {
            const std::size_t Start = At;
            while (At < Line.size() && !Separates(Line[At]) && Line[At] != '#') ++At;
            Field = Line.substr(Start, At - Start);
            while (!Field.empty() && IsSpace(Field.back())) Field.remove_suffix(1);
        }
        Fields[Count++] = Field;
        if (At < Line.size() && Separates(Line[At])) ++At;
    }
    return Count;
}

std::optional<TLineRequest> TextLine(std::string_view Line, std::uint64_t LineNumber, TLineScratch& Scratch,
                                     const std::string& File) {
    const auto Fail = [&](const std::string& What) { throw TStudyInputError(LinePosition(File, LineNumber) + What); };
    std::string_view Fields[3];
    const std::size_t Count = TextFields(Line, Fields, Scratch, Fail);
    if (Count == 0) return std::nullopt;
    if (Count > 2) {
        Fail("unexpected " + QuotedName(Fields[2]) +
             " after the size (expected NAME [SIZE]; a name with spaces goes in quotes or before a tab)");
    }
    std::optional<std::int32_t> Size;
    if (Count == 2) {
        try {
            Size = SizeField(Fields[1]);
        } catch (const TStudyInputError& E) {
            Fail(E.what());
        }
    }
    return TLineRequest{Fields[0], Size};
}

// The CSV fields of a line, up to and including Wanted (from 1; 0 for all); fewer when the line
// has fewer.
template <typename TFail>
void CsvFields(std::string_view Line, std::size_t Wanted, TLineScratch& Scratch, const TFail& Fail) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    std::vector<std::string_view>& Fields = Scratch.Fields;
    Fields.clear();
    std::size_t At = 0;
    for (;;) {
        std::string_view Field;
        if (At < Line.size() && Line[At] == '"') {
            if (Scratch.Columns.size() <= Fields.size()) Scratch.Columns.resize(Fields.size() + 1);
            Field = QuotedField(Line, At, Scratch.Columns[Fields.size()], Fail);
            if (At < Line.size() && Line[At] != ',') {
                Fail("unexpected text after the closing quote of column " + std::to_string(Fields.size() + 1));
            }
        } else {
            const std::size_t Comma = Line.find(',', At);
            const std::size_t End = Comma == std::string_view::npos ? Line.size() : Comma;
            Field = Line.substr(At, End - At);
            At = End;
        }
        Fields.push_back(Field);
        if (Fields.size() == Wanted || At >= Line.size()) return;
        ++At;  // the comma
        if (At == Line.size()) {
            Fields.emplace_back();  // a trailing comma ends in an empty field
            return;
        }
    }
}

unsigned ReaderThreads(unsigned Threads) {
    return Threads != 0 ? Threads : std::max(1U, std::thread::hardware_concurrency());
}

void ParseText(TTraceSource& Source, const std::string& File, TWorkload& Workload, const std::string& Dir,
               unsigned Threads) {
    ReadTraceLines(
        Source, File, Dir, ReaderThreads(Threads), {},
        [&](std::string_view Line, std::uint64_t LineNumber, TLineScratch& Scratch) {
            return TextLine(Line, LineNumber, Scratch, File);
        },
        Workload);
}

void ParseCsv(TTraceSource& Source, const std::string& File, const TCsvColumns& Columns, TWorkload& Workload,
              const std::string& Dir, unsigned Threads) {
    std::size_t NameColumn = Columns.Name.Number;
    std::size_t SizeColumn = Columns.Size ? Columns.Size->Number : 0;
    const auto Blank = [](std::string_view Line) { return TrimSpaces(Line).empty() || Line == "\r"; };
    // Set on one thread before the lines are parsed on several.
    THeaderTaker TakeHeader;
    if (Columns.NeedsHeader()) {
        TakeHeader = [&](std::string_view Line, std::uint64_t LineNumber) {
            if (Blank(Line)) return false;
            const auto Fail = [&](const std::string& What) {
                throw TStudyInputError(LinePosition(File, LineNumber) + What);
            };
            TLineScratch Scratch;
            CsvFields(Line, 0, Scratch, Fail);
            const auto Find = [&](const TCsvColumn& Column) {
                if (Column.Number != 0) return Column.Number;
                for (std::size_t I = 0; I < Scratch.Fields.size(); ++I) {
                    if (TrimSpaces(Scratch.Fields[I]) == Column.Header) return I + 1;
                }
                throw TStudyInputError(LinePosition(File, LineNumber) + "no column " + QuotedName(Column.Header) +
                                       " in the header line");
            };
            NameColumn = Find(Columns.Name);
            if (Columns.Size) SizeColumn = Find(*Columns.Size);
            return true;
        };
    }
    ReadTraceLines(
        Source, File, Dir, ReaderThreads(Threads), TakeHeader,
        [&](std::string_view Line, std::uint64_t LineNumber, TLineScratch& Scratch) -> std::optional<TLineRequest> {
            const auto Fail = [&](const std::string& What) {
                throw TStudyInputError(LinePosition(File, LineNumber) + What);
            };
            if (Blank(Line)) return std::nullopt;
            const std::size_t Wanted = std::max(NameColumn, SizeColumn);
            CsvFields(Line, Wanted, Scratch, Fail);
            const std::vector<std::string_view>& Fields = Scratch.Fields;
            if (Fields.size() < Wanted) {
                Fail("no column " + std::to_string(Wanted) + " (the line has " + std::to_string(Fields.size()) +
                     (Fields.size() == 1 ? " column)" : " columns)"));
            }
            std::optional<std::int32_t> Size;
            if (SizeColumn != 0) {
                try {
                    Size = SizeField(TrimSpaces(Fields[SizeColumn - 1]));
                } catch (const TStudyInputError& E) {
                    Fail("column " + std::to_string(SizeColumn) + ": " + E.what());
                }
            }
            const std::string_view Name = Fields[NameColumn - 1];
            if (Name.empty()) Fail("the name in column " + std::to_string(NameColumn) + " is empty");
            return TLineRequest{Name, Size};
        },
        Workload);
}

template <typename T>
T LittleEndian(const char* Bytes) noexcept {
    T Value = 0;
    for (std::size_t I = sizeof(T); I-- > 0;)
        Value = static_cast<T>((Value << 8) | static_cast<unsigned char>(Bytes[I]));
    return Value;
}

void ParseOracleGeneral(TTraceSource& Source, const std::string& File, TWorkload& Workload) {
    if (const auto Plain = Source.PlainSize()) {
        // Known before reading: refuse a trace too long for a sweep without reading it.
        if (*Plain / kRecordBytes > kMaxRequests) throw TStudyInputError(TooManyRequests(File));
        Workload.Requests.reserve(PlatformCast<std::size_t>(*Plain / kRecordBytes));  // checked just above
    }
    TFlatIndex<std::uint64_t> ById;
    std::vector<char> Buffer(kBlockBytes / kRecordBytes * kRecordBytes);
    std::uint64_t Record = 0;
    for (;;) {
        std::size_t Got = 0;
        try {
            Got = Source.Read(Buffer);
        } catch (const TTraceDataError& E) {
            throw TStudyInputError(RecordPosition(File, Record + 1) + E.what());
        }
        if (Got == 0) break;
        const std::size_t Whole = Got / kRecordBytes;
        for (std::size_t I = 0; I < Whole; ++I) {
            const char* At = Buffer.data() + I * kRecordBytes;
            ++Record;
            const auto Id = LittleEndian<std::uint64_t>(At + 4);
            const auto Size = LittleEndian<std::uint32_t>(At + 12);
            const std::uint64_t Hash = Mix(Id);
            if (I + kPrefetchAhead < Whole) {
                ById.PrefetchSlot(Mix(LittleEndian<std::uint64_t>(At + kPrefetchAhead * kRecordBytes + 4)));
            }
            std::uint32_t Index = 0;
            if (const auto* Slot = ById.Find(Id, Hash)) {
                Index = Slot->Index;
            } else {
                if (Size > static_cast<std::uint32_t>(kMaxBytes)) {
                    throw TStudyInputError(RecordPosition(File, Record) + "object " + std::to_string(Id) + " has " +
                                           std::to_string(Size) + " bytes, above the cache's " +
                                           std::to_string(kMaxBytes));
                }
                if (Workload.Names.size() == kMaxNames) {
                    throw TStudyInputError(RecordPosition(File, Record) + "more than " + std::to_string(kMaxNames) +
                                           " distinct objects");
                }
                Index = PlatformCast<std::uint32_t>(Workload.Names.size());
                ById.Insert(Id, Hash, Index, static_cast<std::int32_t>(Size));
                Workload.Names.push_back(std::to_string(Id));
                Workload.Sizes.push_back(static_cast<std::int32_t>(Size));
            }
            if (Workload.Requests.size() == kMaxRequests) throw TStudyInputError(TooManyRequests(File));
            Workload.Requests.push_back(Index);
        }
        if (Got % kRecordBytes != 0) {
            // Read fills the whole buffer unless the data ends or breaks, so a partial record is
            // the last; a broken stream says so on the next read.
            try {
                (void)Source.Read(std::span(Buffer).first(1));
            } catch (const TTraceDataError& E) {
                throw TStudyInputError(RecordPosition(File, Record + 1) + E.what());
            }
            throw TStudyInputError(RecordPosition(File, Record + 1) + "cut off after " +
                                   std::to_string(Got % kRecordBytes) + " of its " + std::to_string(kRecordBytes) +
                                   " bytes");
        }
    }
}

// A text trace handed over as a stream.
class TStreamSource final : public TTraceSource {
public:
    TStreamSource(std::istream& In, const std::string& File) : FIn(In), FFile(File) {}
    std::size_t Read(std::span<char> Buffer) override {
        FIn.read(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
        if (FIn.bad()) throw TStudyIoError("cannot read trace " + QuotedName(FFile));
        return static_cast<std::size_t>(FIn.gcount());
    }
    [[nodiscard]] std::optional<std::uint64_t> PlainSize() const noexcept override { return std::nullopt; }

private:
    std::istream& FIn;
    const std::string& FFile;
};

TWorkload Finish(TWorkload Workload, const std::string& File) {
    if (Workload.Requests.empty()) {
        throw TStudyInputError(PrintableName(File) + ": no requests in the trace");
    }
    Workload.Requests.shrink_to_fit();
    return Workload;
}

}  // namespace

std::string_view TraceFormatName(TTraceFormat Format) noexcept {
    switch (Format) {
    case TTraceFormat::Text:
        return "text";
    case TTraceFormat::Csv:
        return "csv";
    case TTraceFormat::OracleGeneral:
        return "oracleGeneral";
    }
    return "text";
}

TTraceFormat ParseTraceFormat(std::string_view Text) {
    for (const TTraceFormat F : {TTraceFormat::Text, TTraceFormat::Csv, TTraceFormat::OracleGeneral}) {
        if (Text == TraceFormatName(F)) return F;
    }
    throw TStudyInputError("unknown trace format " + QuotedName(Text) + ": expected text, csv or oracleGeneral");
}

TTraceFormat TraceFormatOf(std::string_view File) noexcept {
    const auto EndsWith = [](std::string_view S, std::string_view Tail) {
        if (S.size() < Tail.size()) return false;
        return std::equal(Tail.begin(), Tail.end(), S.end() - static_cast<std::ptrdiff_t>(Tail.size()),
                          [](char A, char B) { return A == (B >= 'A' && B <= 'Z' ? B - 'A' + 'a' : B); });
    };
    if (EndsWith(File, ".zst")) File.remove_suffix(4);
    if (EndsWith(File, ".csv")) return TTraceFormat::Csv;
    if (EndsWith(File, ".oraclegeneral") || EndsWith(File, ".bin") ||
        File.find(".oracleGeneral.") != std::string_view::npos) {
        return TTraceFormat::OracleGeneral;
    }
    return TTraceFormat::Text;
}

TCsvColumns ParseCsvColumns(std::string_view Text) {
    const auto Column = [&](std::string_view Item) {
        Item = TrimSpaces(Item);
        if (Item.empty()) {
            throw TStudyInputError("empty column in " + QuotedName(Text) + ": expected NAME[,SIZE]");
        }
        TCsvColumn C;
        if (std::all_of(Item.begin(), Item.end(), [](char Ch) { return Ch >= '0' && Ch <= '9'; })) {
            if (Item.size() > 6 || std::stoul(std::string(Item)) == 0) {
                throw TStudyInputError("column " + QuotedName(Item) + " is out of range (1 to 999999)");
            }
            C.Number = std::stoul(std::string(Item));
        } else {
            C.Header = std::string(Item);
        }
        return C;
    };
    TCsvColumns Columns;
    const std::size_t Comma = Text.find(',');
    Columns.Name = Column(Text.substr(0, Comma));
    Columns.Size.reset();
    if (Comma != std::string_view::npos) {
        const std::string_view Rest = Text.substr(Comma + 1);
        if (Rest.find(',') != std::string_view::npos) {
            throw TStudyInputError("too many columns in " + QuotedName(Text) + ": expected NAME[,SIZE]");
        }
        Columns.Size = Column(Rest);
    }
    return Columns;
}

TWorkload ReadTrace(const std::string& File, const TTraceOptions& Options) {
    const std::unique_ptr<TTraceSource> Source = OpenTraceSource(File);
    const TTraceFormat Format = Options.Format.value_or(TraceFormatOf(File));
    TWorkload Workload;
    switch (Format) {
    case TTraceFormat::Text:
        ParseText(*Source, File, Workload, Options.Dir, Options.Threads);
        break;
    case TTraceFormat::Csv:
        ParseCsv(*Source, File, Options.Columns, Workload, Options.Dir, Options.Threads);
        break;
    case TTraceFormat::OracleGeneral:
        ParseOracleGeneral(*Source, File, Workload);
        break;
    }
    return Finish(std::move(Workload), File);
}

TWorkload ReadTrace(const std::string& File, const std::string& Dir) {
    TTraceOptions Options;
    Options.Dir = Dir;
    return ReadTrace(File, Options);
}

TWorkload ParseTrace(std::istream& In, const std::string& File, const std::string& Dir) {
    TStreamSource Source(In, File);
    TWorkload Workload;
    ParseText(Source, File, Workload, Dir, 0);
    return Finish(std::move(Workload), File);
}

}  // namespace bcd::study
