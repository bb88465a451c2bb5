#include "tools/study/Trace.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "tools/study/BitmapDir.h"
#include "tools/study/Printable.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"
#include "tools/study/TraceSource.h"

namespace bcd::study {
namespace {

// Lines longer than this are refused rather than buffered: no file name comes near it.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kRecordBytes = 24;

std::string Position(const std::string& File, std::uint64_t Line) {
    return PrintableName(File) + ":" + std::to_string(Line) + ": ";
}

std::string RecordPosition(const std::string& File, std::uint64_t Record) {
    return PrintableName(File) + ": record " + std::to_string(Record) + ": ";
}

std::string TooManyRequests(const std::string& File) {
    return PrintableName(File) + ": more than " + std::to_string(kMaxRequests) +
           " requests, the most a sweep takes (each request holds 4 bytes, 8 with opt, in every replay)";
}

std::uint64_t Mix(std::uint64_t H) noexcept {
    H ^= H >> 33;
    H *= 0xFF51AFD7ED558CCDULL;
    H ^= H >> 33;
    H *= 0xC4CEB9FE1A85EC53ULL;
    return H ^ (H >> 33);
}

std::uint64_t HashBytes(std::string_view S) noexcept {
    std::uint64_t H = 0x9E3779B97F4A7C15ULL ^ S.size();
    std::size_t I = 0;
    for (; I + 8 <= S.size(); I += 8) {
        std::uint64_t Word = 0;
        std::memcpy(&Word, S.data() + I, 8);
        H = std::rotl((H ^ Word) * 0x9E3779B97F4A7C15ULL, 29);
    }
    std::uint64_t Tail = 0;
    std::memcpy(&Tail, S.data() + I, S.size() - I);
    return Mix(H ^ Tail);
}

// An open-addressing map from the exact bytes of a name, or from an object id, to its index: the
// reader's one lookup per request, so it keeps its keys in one block and probes without
// allocating.
template <typename TKey>
class TFlatIndex {
public:
    static constexpr std::uint32_t kMissing = 0xFFFFFFFF;

    [[nodiscard]] std::uint32_t Find(TKey Key, std::uint64_t Hash) const noexcept {
        if (FSlots.empty()) return kMissing;
        for (std::size_t At = Hash & FMask;; At = (At + 1) & FMask) {
            const TSlot& Slot = FSlots[At];
            if (Slot.Index == kMissing) return kMissing;
            if (Slot.Hash == Hash && KeyOf(Slot) == Key) return Slot.Index;
        }
    }
    // Key must not be in the map yet.
    void Insert(TKey Key, std::uint64_t Hash, std::uint32_t Index) {
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        TSlot Slot{Hash, 0, Index, 0};
        if constexpr (std::is_same_v<TKey, std::uint64_t>) {
            Slot.Key = Key;
        } else {
            Slot.Key = FNames.size();
            Slot.Length = static_cast<std::uint32_t>(Key.size());  // a line's part, below kMaxLineBytes
            FNames.append(Key);
        }
        Place(Slot);
        ++FCount;
    }

private:
    struct TSlot {
        std::uint64_t Hash = 0;
        std::uint64_t Key = 0;  // the id, or where the name starts in FNames
        std::uint32_t Index = kMissing;
        std::uint32_t Length = 0;  // names only
    };
    void Place(const TSlot& Slot) {
        std::size_t At = Slot.Hash & FMask;
        while (FSlots[At].Index != kMissing) At = (At + 1) & FMask;
        FSlots[At] = Slot;
    }
    void Grow() {
        std::vector<TSlot> Old(std::max<std::size_t>(1024, FSlots.size() * 2));
        Old.swap(FSlots);
        FMask = FSlots.size() - 1;
        for (const TSlot& Slot : Old) {
            if (Slot.Index != kMissing) Place(Slot);
        }
    }
    [[nodiscard]] TKey KeyOf(const TSlot& Slot) const noexcept {
        if constexpr (std::is_same_v<TKey, std::uint64_t>) {
            return Slot.Key;
        } else {
            return std::string_view(FNames).substr(Slot.Key, Slot.Length);
        }
    }

    std::vector<TSlot> FSlots;
    std::size_t FMask = 0;
    std::size_t FCount = 0;
    std::string FNames;  // names only: the keys, one after the other
};

// The workload as the lines arrive: names by their exact bytes first (one probe per request), by
// the cache's key only for spellings not seen before, so that "A.bmp" and "a.bmp" are one name.
class TNameTable {
public:
    TNameTable(TWorkload& Workload, const std::string& Dir) : FWorkload(Workload), FDir(Dir) {}

    // The request of Name with the size Size (empty when the line gives none); Where prefixes
    // messages ("FILE:LINE: ").
    template <typename TWhere>
    void Request(std::string_view Name, std::optional<std::int32_t> Size, std::uint64_t Line, const TWhere& Where) {
        const std::uint64_t Hash = HashBytes(Name);
        std::uint32_t Index = FBySpelling.Find(Name, Hash);
        if (Index == TFlatIndex<std::string_view>::kMissing) {
            Index = NewSpelling(Name, Size, Line, Where);
            FBySpelling.Insert(Name, Hash, Index);
        } else if (Size && *Size != FWorkload.Sizes[Index]) {
            Conflict(Name, *Size, Index, Where);
        }
        if (FWorkload.Requests.size() == kMaxRequests) throw TStudyInputError(Where() + "more than " + std::to_string(kMaxRequests) + " requests, the most a sweep takes");
        FWorkload.Requests.push_back(Index);
    }

private:
    template <typename TWhere>
    std::uint32_t NewSpelling(std::string_view Name, std::optional<std::int32_t> Size, std::uint64_t Line,
                              const TWhere& Where) {
        const std::string Spelling(Name);
        auto [It, New] = FByKey.try_emplace(FKeyRule.MakeKey(Spelling), 0);
        if (!New) {
            if (Size && *Size != FWorkload.Sizes[It->second]) Conflict(Name, *Size, It->second, Where);
            return It->second;
        }
        if (!Size) {
            if (FDir.empty()) {
                throw TStudyInputError(Where() + QuotedName(Name) +
                                       " has no size, and there is no directory to read it from (expected NAME SIZE)");
            }
            try {
                Size = ChargedSize((std::filesystem::path(FDir) / Spelling).string());
            } catch (const TStudyInputError& E) {
                throw TStudyInputError(Where() + E.what());
            }
        }
        if (FWorkload.Names.size() == kMaxNames) {
            throw TStudyInputError(Where() + "more than " + std::to_string(kMaxNames) + " distinct names");
        }
        It->second = static_cast<std::uint32_t>(FWorkload.Names.size());
        FWorkload.Names.push_back(Spelling);
        FWorkload.Sizes.push_back(*Size);
        FSizeLines.push_back(Line);
        return It->second;
    }

    template <typename TWhere>
    [[noreturn]] void Conflict(std::string_view Name, std::int32_t Size, std::uint32_t Index, const TWhere& Where) {
        throw TStudyInputError(Where() + QuotedName(Name) + " is " + std::to_string(Size) + " bytes here but " +
                               std::to_string(FWorkload.Sizes[Index]) + " bytes on line " +
                               std::to_string(FSizeLines[Index]));
    }

    TWorkload& FWorkload;
    const std::string& FDir;
    const TSizeCache FKeyRule;
    TFlatIndex<std::string_view> FBySpelling;
    std::unordered_map<std::string, std::uint32_t> FByKey;
    std::vector<std::uint64_t> FSizeLines;  // per name: the line that gave its size
};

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

// The lines of a source, without their line feed (a CR before it stays; the splitters drop it).
class TLineReader {
public:
    explicit TLineReader(TTraceSource& Source) : FSource(Source), FBuffer(kBlockBytes) {}

    // The next line, or nothing at the end. Fail(What) is called, and must throw, for a line
    // longer than kMaxLineBytes and for data the source cannot decode.
    template <typename TFail>
    std::optional<std::string_view> Next(const TFail& Fail) {
        for (;;) {
            const char* Begin = FBuffer.data() + FAt;
            const void* End = std::memchr(Begin, '\n', FFilled - FAt);
            if (End != nullptr) {
                const auto Length = static_cast<std::size_t>(static_cast<const char*>(End) - Begin);
                FAt += Length + 1;
                return std::string_view(Begin, Length);
            }
            if (FEnd) {
                if (FAt == FFilled) return std::nullopt;
                const std::string_view Last(Begin, FFilled - FAt);
                FAt = FFilled;
                return Last;
            }
            if (FFilled - FAt > kMaxLineBytes) Fail("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
            std::memmove(FBuffer.data(), Begin, FFilled - FAt);
            FFilled -= FAt;
            FAt = 0;
            std::size_t Got = 0;
            try {
                Got = FSource.Read(std::span(FBuffer).subspan(FFilled));
            } catch (const TTraceDataError& E) {
                Fail(E.what());
            }
            FFilled += Got;
            FEnd = Got == 0;
        }
    }

private:
    TTraceSource& FSource;
    std::vector<char> FBuffer;  // kBlockBytes, more than kMaxLineBytes
    std::size_t FAt = 0;
    std::size_t FFilled = 0;
    bool FEnd = false;
};

// One field of a line: its text, unquoted. Quoted fields with "" in them are unquoted into
// Scratch, all others point into the line.
struct TFieldSplitter {
    std::string_view Line;
    std::size_t At = 0;
    std::string Scratch[3];

    static bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }

    // A quoted field starting at At (on the quote); leaves At after the closing quote.
    template <typename TFail>
    std::string_view Quoted(std::string& Into, const TFail& Fail) {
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
};

// The text format's fields of a line (at most Max + 1 are returned, the extra one for the error).
template <typename TFail>
std::size_t TextFields(std::string_view Line, std::string_view (&Fields)[3], TFieldSplitter& S, const TFail& Fail) {
    S.Line = Line;
    S.At = 0;
    const bool Tabs = Line.find('\t') != std::string_view::npos;
    const auto Separates = [&](char C) { return Tabs ? C == '\t' : TFieldSplitter::IsSpace(C); };
    std::size_t Count = 0;
    while (Count < 3) {
        while (S.At < Line.size() && TFieldSplitter::IsSpace(Line[S.At])) ++S.At;
        if (S.At == Line.size() || Line[S.At] == '#') break;
        std::string_view Field;
        if (Line[S.At] == '"') {
            Field = S.Quoted(S.Scratch[Count], Fail);
            while (S.At < Line.size() && TFieldSplitter::IsSpace(Line[S.At]) && !Separates(Line[S.At])) ++S.At;
            if (S.At < Line.size() && !Separates(Line[S.At]) && Line[S.At] != '#') {
                Fail("unexpected text after the closing quote of " + QuotedName(Field));
            }
        } else {
            const std::size_t Start = S.At;
            while (S.At < Line.size() && !Separates(Line[S.At]) && Line[S.At] != '#') ++S.At;
            Field = Line.substr(Start, S.At - Start);
            while (!Field.empty() && TFieldSplitter::IsSpace(Field.back())) Field.remove_suffix(1);
        }
        Fields[Count++] = Field;
        if (S.At < Line.size() && Separates(Line[S.At])) ++S.At;
    }
    return Count;
}

void ParseText(TTraceSource& Source, const std::string& File, TWorkload& Workload, const std::string& Dir) {
    TNameTable Names(Workload, Dir);
    TLineReader Reader(Source);
    TFieldSplitter Splitter;
    std::uint64_t LineNumber = 0;
    const auto Where = [&] { return Position(File, LineNumber); };
    const auto Fail = [&](const std::string& What) { throw TStudyInputError(Where() + What); };
    // Errors of the reader are errors of the line it was reading.
    const auto ReaderFail = [&](const std::string& What) {
        ++LineNumber;
        Fail(What);
    };
    while (const std::optional<std::string_view> Line = Reader.Next(ReaderFail)) {
        ++LineNumber;
        std::string_view Fields[3];
        const std::size_t Count = TextFields(*Line, Fields, Splitter, Fail);
        if (Count == 0) continue;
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
        Names.Request(Fields[0], Size, LineNumber, Where);
    }
}

// The CSV fields of a line, up to and including Wanted (1-based); fewer when the line has fewer.
template <typename TFail>
void CsvFields(std::string_view Line, std::size_t Wanted, std::vector<std::string_view>& Fields, TFieldSplitter& S,
               std::vector<std::string>& Scratch, const TFail& Fail) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Fields.clear();
    S.Line = Line;
    S.At = 0;
    for (;;) {
        std::string_view Field;
        if (S.At < Line.size() && Line[S.At] == '"') {
            if (Scratch.size() <= Fields.size()) Scratch.resize(Fields.size() + 1);
            Field = S.Quoted(Scratch[Fields.size()], Fail);
            if (S.At < Line.size() && Line[S.At] != ',') {
                Fail("unexpected text after the closing quote of field " + std::to_string(Fields.size() + 1));
            }
        } else {
            const std::size_t Comma = Line.find(',', S.At);
            const std::size_t End = Comma == std::string_view::npos ? Line.size() : Comma;
            Field = Line.substr(S.At, End - S.At);
            S.At = End;
        }
        Fields.push_back(Field);
        if (Fields.size() == Wanted || S.At >= Line.size()) return;
        ++S.At;  // the comma
        if (S.At == Line.size()) {
            Fields.emplace_back();  // a trailing comma ends in an empty field
            return;
        }
    }
}

std::string_view TrimSpaces(std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
    return S;
}

void ParseCsv(TTraceSource& Source, const std::string& File, const TCsvColumns& Columns, TWorkload& Workload,
              const std::string& Dir) {
    TNameTable Names(Workload, Dir);
    TLineReader Reader(Source);
    TFieldSplitter Splitter;
    std::vector<std::string_view> Fields;
    std::vector<std::string> Scratch;
    std::uint64_t LineNumber = 0;
    const auto Where = [&] { return Position(File, LineNumber); };
    const auto Fail = [&](const std::string& What) { throw TStudyInputError(Where() + What); };
    // Errors of the reader are errors of the line it was reading.
    const auto ReaderFail = [&](const std::string& What) {
        ++LineNumber;
        Fail(What);
    };
    std::size_t NameColumn = Columns.Name.Number;
    std::size_t SizeColumn = Columns.Size ? Columns.Size->Number : 0;
    bool NeedHeader = Columns.NeedsHeader();
    while (const std::optional<std::string_view> Line = Reader.Next(ReaderFail)) {
        ++LineNumber;
        if (TrimSpaces(*Line).empty() || *Line == "\r") continue;
        if (NeedHeader) {
            CsvFields(*Line, 0, Fields, Splitter, Scratch, Fail);
            const auto Find = [&](const TCsvColumn& Column) {
                if (Column.Number != 0) return Column.Number;
                for (std::size_t I = 0; I < Fields.size(); ++I) {
                    if (TrimSpaces(Fields[I]) == Column.Header) return I + 1;
                }
                throw TStudyInputError(Where() + "no column " + QuotedName(Column.Header) + " in the header line");
            };
            NameColumn = Find(Columns.Name);
            if (Columns.Size) SizeColumn = Find(*Columns.Size);
            NeedHeader = false;
            continue;
        }
        const std::size_t Wanted = std::max(NameColumn, SizeColumn);
        CsvFields(*Line, Wanted, Fields, Splitter, Scratch, Fail);
        if (Fields.size() < Wanted) {
            Fail("no column " + std::to_string(Wanted) + " (the line has " + std::to_string(Fields.size()) +
                 (Fields.size() == 1 ? " column)" : " columns)"));
        }
        std::optional<std::int32_t> Size;
        if (SizeColumn != 0) {
            try {
                Size = SizeField(TrimSpaces(Fields[SizeColumn - 1]));
            } catch (const TStudyInputError& E) {
                Fail(std::string("column ") + std::to_string(SizeColumn) + ": " + E.what());
            }
        }
        const std::string_view Name = Fields[NameColumn - 1];
        if (Name.empty()) Fail("the name in column " + std::to_string(NameColumn) + " is empty");
        Names.Request(Name, Size, LineNumber, Where);
    }
}

template <typename T>
T LittleEndian(const char* Bytes) noexcept {
    T Value = 0;
    for (std::size_t I = sizeof(T); I-- > 0;) Value = static_cast<T>((Value << 8) | static_cast<unsigned char>(Bytes[I]));
    return Value;
}

void ParseOracleGeneral(TTraceSource& Source, const std::string& File, TWorkload& Workload) {
    if (const auto Plain = Source.PlainSize()) {
        // Known before reading: refuse a trace too long for a sweep without reading it.
        if (*Plain / kRecordBytes > kMaxRequests) throw TStudyInputError(TooManyRequests(File));
        Workload.Requests.reserve(*Plain / kRecordBytes);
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
            std::uint32_t Index = ById.Find(Id, Hash);
            if (Index == TFlatIndex<std::uint64_t>::kMissing) {
                if (Size > static_cast<std::uint32_t>(kMaxBytes)) {
                    throw TStudyInputError(RecordPosition(File, Record) + "object " + std::to_string(Id) + " has " +
                                           std::to_string(Size) + " bytes, above the cache's " +
                                           std::to_string(kMaxBytes));
                }
                if (Workload.Names.size() == kMaxNames) {
                    throw TStudyInputError(RecordPosition(File, Record) + "more than " + std::to_string(kMaxNames) +
                                           " distinct objects");
                }
                Index = static_cast<std::uint32_t>(Workload.Names.size());
                ById.Insert(Id, Hash, Index);
                Workload.Names.push_back(std::to_string(Id));
                Workload.Sizes.push_back(static_cast<std::int32_t>(Size));
            }
            if (Workload.Requests.size() == kMaxRequests) throw TStudyInputError(TooManyRequests(File));
            Workload.Requests.push_back(Index);
        }
        if (Got % kRecordBytes != 0) {
            // Read fills the whole buffer unless the data ends, so a partial record is the last.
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
    [[nodiscard]] bool Compressed() const noexcept override { return false; }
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
        ParseText(*Source, File, Workload, Options.Dir);
        break;
    case TTraceFormat::Csv:
        ParseCsv(*Source, File, Options.Columns, Workload, Options.Dir);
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
    ParseText(Source, File, Workload, Dir);
    return Finish(std::move(Workload), File);
}

}  // namespace bcd::study
