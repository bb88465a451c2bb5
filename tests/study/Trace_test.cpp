// Trace formats: text with names that hold spaces, CSV with chosen columns, libCacheSim's binary
// records plain and zstd-compressed, every way their data can be wrong, and the parallel reader
// against the order of the lines.

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tools/Printable.h"
#include "tools/study/StudyErrors.h"
#include "tools/study/Trace.h"

namespace bcd::study {
namespace {

using TIndices = std::vector<std::uint32_t>;
using TNames = std::vector<std::string>;
using TSizes = std::vector<std::int32_t>;

std::vector<std::uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

// The message of the TStudyInputError that reading File with Options raises; "" when it reads.
std::string ReadError(const std::string& File, const TTraceOptions& Options = {}) {
    try {
        (void)ReadTrace(File, Options);
    } catch (const TStudyInputError& E) {
        return E.what();
    }
    return "";
}

struct TRecord {
    std::uint32_t Time;
    std::uint64_t Id;
    std::uint32_t Size;
    std::int64_t Next;
};

std::vector<std::uint8_t> OracleGeneral(const std::vector<TRecord>& Records) {
    std::vector<std::uint8_t> Out;
    const auto Put = [&](std::uint64_t Value, int Bytes) {
        for (int I = 0; I < Bytes; ++I) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * I)));
    };
    for (const TRecord& R : Records) {
        Put(R.Time, 4);
        Put(R.Id, 8);
        Put(R.Size, 4);
        Put(static_cast<std::uint64_t>(R.Next), 8);
    }
    return Out;
}

std::vector<std::uint8_t> Zstd(const std::vector<std::uint8_t>& Plain) {
    std::vector<std::uint8_t> Out(ZSTD_compressBound(Plain.size()));
    const std::size_t N = ZSTD_compress(Out.data(), Out.size(), Plain.data(), Plain.size(), 3);
    EXPECT_FALSE(ZSTD_isError(N));
    Out.resize(N);
    return Out;
}

const std::vector<TRecord> kRecords{
    {1, 7, 100, 3}, {2, 9, 50, -1}, {3, 7, 100, -1}, {4, 1ULL << 40, 0, -1}, {5, 7, 999, -1}};

TEST(Trace, NamesWithSpacesGoInQuotesOrBeforeATab) {
    std::istringstream In(
        "\"IMG 0001.bmp\" 100\n"
        "IMG 0002.bmp\t2K\n"
        "  spaced out.bmp  \t 7  \n"
        "\"say \"\"cheese\"\".bmp\" 5 # a quote in a name\n"
        "\"a#b.bmp\" 1\n"
        "\"IMG 0001.bmp\"\n");
    const TWorkload W = ParseTrace(In, "t.txt", "");
    EXPECT_EQ(W.Names, (TNames{"IMG 0001.bmp", "IMG 0002.bmp", "spaced out.bmp", "say \"cheese\".bmp", "a#b.bmp"}));
    EXPECT_EQ(W.Sizes, (TSizes{100, 2048, 7, 5, 1}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 2, 3, 4, 0}));

    const struct {
        const char* Case;
        const char* Text;
        const char* Expected;
    } Bad[] = {
        {"unquoted spaces", "IMG 0001.bmp 100\n",
         "t.txt:1: unexpected \"100\" after the size (expected NAME [SIZE]; a name with spaces goes in quotes or "
         "before a tab)"},
        {"open quote", "a 1\n\"IMG 0001.bmp 100\n", "t.txt:2: a quote that is not closed on its line"},
        {"text after the quote", "\"a\"b 1\n", "t.txt:1: unexpected text after the closing quote of \"a\""},
        {"control bytes are escaped", "a\x1b[2J 1 2\n", "t.txt:1: unexpected \"2\""},
        {"in the size too", "a 1\x1b[31m\n", R"(bad size "1\x1b[31m")"},
    };
    for (const auto& C : Bad) {
        SCOPED_TRACE(C.Case);
        std::istringstream Text(C.Text);
        try {
            (void)ParseTrace(Text, "t.txt", "");
            ADD_FAILURE() << "accepted";
        } catch (const TStudyInputError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
            EXPECT_EQ(std::string(E.what()).find('\x1b'), std::string::npos) << "raw escape in the message";
        }
    }
}

TEST(Trace, MessagesShowBytesThatAreNotPrintableAsEscapes) {
    const struct {
        const char* Case;
        std::string Text;
        const char* Shown;
    } Cases[] = {
        {"plain", "img 1.bmp", "img 1.bmp"},
        {"UTF-8", "caf\xc3\xa9.bmp", "caf\xc3\xa9.bmp"},
        {"Shift-JIS", "\x83\x65\x83\x58\x83\x67.bmp", R"(\x83e\x83X\x83g.bmp)"},
        {"escape sequence", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"C1 control",
         "a\xc2\x9b"
         "b",
         "a\\xc2\\x9bb"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
        {"cut off", "ab\xe2\x82", "ab\\xe2\\x82"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"nul", std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        EXPECT_EQ(PrintableName(C.Text), C.Shown);
    }
    EXPECT_EQ(QuotedName("x\ty"), "\"x\\x09y\"");
}

TEST(Trace, FormatsComeFromTheNameOrAreNamed) {
    const struct {
        const char* File;
        TTraceFormat Format;
    } Cases[] = {
        {"t.txt", TTraceFormat::Text},
        {"trace", TTraceFormat::Text},
        {"t.csv", TTraceFormat::Csv},
        {"T.CSV.zst", TTraceFormat::Csv},
        {"w44.oracleGeneral.bin.zst", TTraceFormat::OracleGeneral},
        {"c52.oracleGeneral.zst", TTraceFormat::OracleGeneral},
        {"x.bin", TTraceFormat::OracleGeneral},
        {"x.oracleGeneral", TTraceFormat::OracleGeneral},
        {"t.txt.zst", TTraceFormat::Text},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        EXPECT_EQ(TraceFormatOf(C.File), C.Format);
    }
    EXPECT_EQ(ParseTraceFormat("oracleGeneral"), TTraceFormat::OracleGeneral);
    EXPECT_EQ(ParseTraceFormat("csv"), TTraceFormat::Csv);
    EXPECT_THROW((void)ParseTraceFormat("binary"), TStudyInputError);

    // Filled in place rather than aggregate-initialised: g++ 12 at -O3 takes the temporaries'
    // strings for uninitialised.
    const auto Columns = [](TCsvColumn Name, std::optional<TCsvColumn> Size) {
        TCsvColumns C;
        C.Name = std::move(Name);
        C.Size = std::move(Size);
        return C;
    };
    EXPECT_EQ(ParseCsvColumns("2,3"), Columns({2, ""}, TCsvColumn{3, ""}));
    EXPECT_EQ(ParseCsvColumns("key, bytes"), Columns({0, "key"}, TCsvColumn{0, "bytes"}));
    EXPECT_EQ(ParseCsvColumns("4"), Columns({4, ""}, std::nullopt));
    for (const char* Bad : {"", "0,1", "1,", "1,2,3", ",2", "1234567"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW((void)ParseCsvColumns(Bad), TStudyInputError);
    }
}

TEST(Trace, CsvTakesTheChosenColumns) {
    const test::TempDir Dir;
    test::WriteBytes(Dir.File("by-number.csv"),
                     Bytes("1,a.bmp,100\r\n2,\"b, the second.bmp\",2K\n\n3,A.bmp, 100 \n4,a.bmp,100,extra\n"));
    TTraceOptions Options;
    Options.Columns = ParseCsvColumns("2,3");
    TWorkload W = ReadTrace(Dir.File("by-number.csv"), Options);
    EXPECT_EQ(W.Names, (TNames{"a.bmp", "b, the second.bmp"}));
    EXPECT_EQ(W.Sizes, (TSizes{100, 2048}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 0, 0}));

    test::WriteBytes(Dir.File("by-header.csv"), Bytes("time,bytes,key\n1,10,x\n2,20,y\n3,10,x\n"));
    Options.Columns = ParseCsvColumns("key,bytes");
    W = ReadTrace(Dir.File("by-header.csv"), Options);
    EXPECT_EQ(W.Names, (TNames{"x", "y"}));
    EXPECT_EQ(W.Sizes, (TSizes{10, 20}));
    EXPECT_EQ(W.Requests, (TIndices{0, 1, 0}));

    const struct {
        const char* Case;
        const char* Text;
        const char* Columns;
        const char* Expected;
    } Bad[] = {
        {"missing column", "a,1\nb\n", "1,2", "t.csv:2: no column 2 (the line has 1 column)"},
        {"not a number", "a,1\nb,many\n", "1,2", "t.csv:2: column 2: bad size \"many\""},
        {"negative", "a,-1\n", "1,2", "t.csv:1: column 2: size \"-1\" is negative"},
        {"empty name", ",1\n", "1,2", "t.csv:1: the name in column 1 is empty"},
        {"no such header", "\nkey,size\na,1\n", "name,size", "t.csv:2: no column \"name\" in the header line"},
        {"other size", "a,1\nb,2\na,3\n", "1,2", "t.csv:3: \"a\" is 3 bytes here but 1 bytes on line 1"},
        {"open quote", "\"a,1\n", "1,2", "t.csv:1: a quote that is not closed"},
        {"no size anywhere", "a\n", "1", "t.csv:1: \"a\" has no size"},
        {"nothing", "key,size\n", "key,size", "t.csv: no requests"},
    };
    for (const auto& C : Bad) {
        SCOPED_TRACE(C.Case);
        test::WriteBytes(Dir.File("t.csv"), Bytes(C.Text));
        Options.Columns = ParseCsvColumns(C.Columns);
        const std::string Message = ReadError(Dir.File("t.csv"), Options);
        EXPECT_NE(Message.find(C.Expected), std::string::npos) << Message;
        EXPECT_EQ(Message.rfind(PrintableName(Dir.File("t.csv")), 0), 0U) << Message;
    }
}

// A spreadsheet's CSV starts with a byte order mark; it must not become part of the first name or
// of the header's first column. A NUL byte in a name is binary data read as lines: refused, as a
// directory lookup of that name would stop at it.
TEST(Trace, AByteOrderMarkIsSkippedAndANulByteIsRefused) {
    const test::TempDir Dir;
    const std::string Mark = "\xEF\xBB\xBF";
    const struct {
        const char* Case;
        const char* File;
        std::string Text;
        const char* Columns;  // csv only
    } Marked[] = {
        {"text", "t.txt", Mark + "a 1\nb 2\na\n", nullptr},
        {"csv by header", "t.csv", Mark + "key,bytes\na,1\nb,2\na,1\n", "key,bytes"},
        {"csv by number", "n.csv", Mark + "a,1\nb,2\na,1\n", "1,2"},
    };
    for (const auto& C : Marked) {
        SCOPED_TRACE(C.Case);
        test::WriteBytes(Dir.File(C.File), Bytes(C.Text));
        TTraceOptions Options;
        if (C.Columns != nullptr) Options.Columns = ParseCsvColumns(C.Columns);
        const TWorkload W = ReadTrace(Dir.File(C.File), Options);
        EXPECT_EQ(W.Names, (TNames{"a", "b"}));
        EXPECT_EQ(W.Requests, (TIndices{0, 1, 0}));
    }
    test::WriteBytes(Dir.File("mark-inside.txt"), Bytes("a 1\n" + Mark + "a 1\n"));
    EXPECT_EQ(ReadTrace(Dir.File("mark-inside.txt"), "").Names.size(), 2U) << "only the file's first bytes";

    const struct {
        const char* File;
        std::string Text;
    } Nul[] = {{"zero.txt", std::string("a 1\nb\0c 2\n", 10)}, {"zero.csv", std::string("a,1\nb\0c,2\n", 10)}};
    for (const auto& [File, Text] : Nul) {
        SCOPED_TRACE(File);
        test::WriteBytes(Dir.File(File), Bytes(Text));
        const std::string Message = ReadError(Dir.File(File));
        EXPECT_NE(Message.find(std::string(File) + R"(:2: a NUL byte in the name "b\x00c")"), std::string::npos)
            << Message;
    }
}

TEST(Trace, OracleGeneralRecordsPlainOrCompressed) {
    const test::TempDir Dir;
    const std::vector<std::uint8_t> Plain = OracleGeneral(kRecords);
    test::WriteBytes(Dir.File("t.oracleGeneral.bin"), Plain);
    test::WriteBytes(Dir.File("t.oracleGeneral.bin.zst"), Zstd(Plain));
    test::WriteBytes(Dir.File("renamed"), Zstd(Plain));  // found by its magic, formatted as told
    TTraceOptions Binary;
    Binary.Format = TTraceFormat::OracleGeneral;
    for (const auto& [File, Options] :
         {std::pair{Dir.File("t.oracleGeneral.bin"), TTraceOptions{}},
          std::pair{Dir.File("t.oracleGeneral.bin.zst"), TTraceOptions{}}, std::pair{Dir.File("renamed"), Binary}}) {
        SCOPED_TRACE(File);
        const TWorkload W = ReadTrace(File, Options);
        // An object keeps the size of its first record.
        EXPECT_EQ(W.Names, (TNames{"7", "9", "1099511627776"}));
        EXPECT_EQ(W.Sizes, (TSizes{100, 50, 0}));
        EXPECT_EQ(W.Requests, (TIndices{0, 1, 0, 2, 0}));
    }
}

TEST(Trace, BrokenRecordsAndStreamsNameTheFileAndTheRecord) {
    const test::TempDir Dir;
    const std::vector<std::uint8_t> Plain = OracleGeneral(kRecords);
    const std::vector<std::uint8_t> Packed = Zstd(Plain);
    std::vector<std::uint8_t> Corrupt = Packed;
    for (std::size_t I = Corrupt.size() / 2; I < Corrupt.size(); ++I) Corrupt[I] ^= 0x5A;
    std::vector<std::uint8_t> Large = OracleGeneral({{1, 1, 0x80000000U, -1}});
    const struct {
        const char* Case;
        std::vector<std::uint8_t> Data;
        const char* Expected;
    } Cases[] = {
        {"cut record", {Plain.begin(), Plain.end() - 14}, ": record 5: cut off after 10 of its 24 bytes"},
        {"cut stream", {Packed.begin(), Packed.end() - 5}, ": record 1: the zstd stream is cut off"},
        {"corrupt stream", Corrupt, ": record 1: corrupt zstd data"},
        {"not zstd", Plain, ": not a zstd stream (its name ends in .zst)"},
        {"too large", Large, ": record 1: object 1 has 2147483648 bytes, above the cache's 2147483647"},
        {"empty", {}, ": no requests in the trace"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        const std::string File = Dir.File("t.oracleGeneral.bin.zst");
        test::WriteBytes(File, C.Data);
        TTraceOptions Options;
        if (std::string(C.Case) != "not zstd" && (C.Data.size() < 4 || C.Data[0] != 0x28)) {
            // Plain records under a name without .zst.
            test::WriteBytes(Dir.File("t.bin"), C.Data);
            const std::string Message = ReadError(Dir.File("t.bin"), Options);
            EXPECT_EQ(Message, PrintableName(Dir.File("t.bin")) + C.Expected);
            continue;
        }
        const std::string Message = ReadError(File, Options);
        EXPECT_EQ(Message.rfind(PrintableName(File) + C.Expected, 0), 0U) << Message;
    }
}

TEST(Trace, ACutCompressedTextTraceNamesTheLineItBreaksIn) {
    const test::TempDir Dir;
    std::string Text;
    for (int I = 0; I < 40000; ++I)
        Text += "name" + std::to_string(I * 7919 % 100003) + ".bmp " + std::to_string(I) + "\n";
    const std::vector<std::uint8_t> Packed = Zstd(Bytes(Text));
    test::WriteBytes(Dir.File("t.txt.zst"), Packed);
    EXPECT_EQ(ReadTrace(Dir.File("t.txt.zst"), TTraceOptions{}).Requests.size(), 40000U);

    test::WriteBytes(Dir.File("t.txt.zst"),
                     {Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(Packed.size() * 3 / 4)});
    const std::string Message = ReadError(Dir.File("t.txt.zst"));
    // zstd hands out whole blocks: the break lies after the lines of the blocks before it.
    const std::string Prefix = PrintableName(Dir.File("t.txt.zst")) + ":";
    ASSERT_EQ(Message.rfind(Prefix, 0), 0U) << Message;
    const std::size_t Line = std::stoul(Message.substr(Prefix.size()));
    EXPECT_GT(Line, 1U);
    EXPECT_LT(Line, 40000U);
    EXPECT_NE(Message.find(": the zstd stream is cut off"), std::string::npos) << Message;
}

// A text trace large enough for many pieces and shards: names in mixed case (one name for the
// cache), sizes on first lines only, comments and blank lines.
std::string LargeTrace(std::size_t Lines) {
    std::string Text;
    std::uint64_t X = 12345;
    for (std::size_t I = 0; I < Lines; ++I) {
        X = X * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::uint64_t N = (X >> 33) % 5000;
        std::string Name = "img" + std::to_string(N) + ".bmp";
        if ((X >> 20) % 3 == 0) Name[0] = 'I';
        Text += Name;
        if ((X >> 10) % 2 == 0) Text += " " + std::to_string(100 + N);
        if (I % 1000 == 0) Text += "  # a comment";
        Text += I % 777 == 0 ? "\n\n" : "\n";
    }
    return Text;
}

TEST(Trace, ThreadsGiveTheWorkloadAndTheErrorOfReadingLineByLine) {
    const test::TempDir Dir;
    // Every name's first line gives its size, so that the trace needs no directory.
    std::string Text;
    for (int N = 0; N < 5000; ++N) Text += "img" + std::to_string(N) + ".bmp " + std::to_string(100 + N) + "\n";
    Text += LargeTrace(400'000);
    test::WriteBytes(Dir.File("t.txt"), Bytes(Text));
    TTraceOptions One;
    One.Threads = 1;
    const TWorkload Serial = ReadTrace(Dir.File("t.txt"), One);
    std::istringstream In(Text);
    const TWorkload Stream = ParseTrace(In, "t.txt", "");
    EXPECT_EQ(Serial.Names, Stream.Names);
    EXPECT_EQ(Serial.Requests, Stream.Requests);
    ASSERT_EQ(Serial.Names.size(), 5000U);
    for (const unsigned Threads : {2U, 7U, 16U}) {
        SCOPED_TRACE(Threads);
        TTraceOptions Options;
        Options.Threads = Threads;
        const TWorkload W = ReadTrace(Dir.File("t.txt"), Options);
        EXPECT_EQ(W.Names, Serial.Names);
        EXPECT_EQ(W.Sizes, Serial.Sizes);
        EXPECT_EQ(W.Requests, Serial.Requests);
    }

    // Two errors far apart: a size conflict early, a bad line late; and the reverse. The earlier
    // one is reported, however the lines are spread over the threads.
    const std::size_t Lines = 5000 + 400'000 + 400'000 / 777 + 1;
    std::string Early = Text;
    Early.insert(Text.find('\n', Text.size() / 5) + 1, "img7.bmp 1\n");
    Early += "img1.bmp 5 6\n";
    std::string Late = Text;
    Late.insert(Text.find('\n', Text.size() / 5) + 1, "\"open\n");
    for (const auto& [Trace, Expected] :
         {std::pair{Early, std::string("\"img7.bmp\" is 1 bytes here but 107 bytes on line 8")},
          std::pair{Late, std::string("a quote that is not closed")}}) {
        test::WriteBytes(Dir.File("bad.txt"), Bytes(Trace));
        std::string First;
        for (const unsigned Threads : {1U, 3U, 16U}) {
            SCOPED_TRACE(Threads);
            TTraceOptions Options;
            Options.Threads = Threads;
            const std::string Message = ReadError(Dir.File("bad.txt"), Options);
            EXPECT_NE(Message.find(Expected), std::string::npos) << Message;
            if (First.empty()) First = Message;
            EXPECT_EQ(Message, First);
        }
    }
    (void)Lines;
}

}  // namespace
}  // namespace bcd::study
