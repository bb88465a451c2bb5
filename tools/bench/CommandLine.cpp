/*
 * Turns the words after the program name into a TCommandLine that says what to do, or throws
 * TUsageError with the reason. ParseCommandLine picks the command and passes the remaining words
 * through WithHelpHint to ParseTime or ParseSweep. There a TOptionParser first sorts the words
 * into a map of raw strings by the command's option table, and the command's function then
 * converts the strings and checks them against each other. Parse must therefore run before IsSet
 * and ValueOf, and help and version are answered before any value is converted. An option that is
 * not given mostly leaves its field as TCommandLine was constructed.
 */
#include "tools/bench/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>

#include "tools/Printable.h"
#include "tools/bench/LineChart.h"
#include "tools/study/StudyErrors.h"

#ifndef BCD_VERSION
#error "BCD_VERSION must be defined by the build (the project's version)"
#endif

namespace bcd::bench {
namespace {

// These upper bounds go to ParseWhole as Max. They fit the int and unsigned fields that the
// results are cast to, so the casts lose nothing; a larger bound has to keep to that.
constexpr int kMaxRounds = 1'000'000;
constexpr int kMaxLoads = 100'000'000;
constexpr unsigned kMaxThreads = 1024;

// Requests of a generated sweep when --requests is not given: enough for stable ratios, a fraction
// of a second per replay.
constexpr std::uint64_t kDefaultRequests = 100'000;

// One row of an option table. ValueName does two jobs: Parse takes a value for the option only
// when it is not nullptr, and Help prints it in angle brackets after the name. The rows hold bare
// pointers, so copies of a row share the texts, which have to outlive the parser; string literals
// do.
struct TOptionDef {
    const char* Name;
    const char* ValueName;  // nullptr for a flag
    const char* Description;
};

// The names here must match the strings that ParseTime asks for. A row that ParseTime never asks
// about would be accepted on the command line and then ignored, and a name asked for without a row
// could never be set. Help lists the rows in this order.
const TOptionDef kTimeOptions[] = {
    {"dir", "DIR",
     "Directory with sample0.bmp ... sample3.bmp (make-samples DIR writes them). Default: the current directory."},
    {"rounds", "N",
     "Rounds to run (default 15). A round clears the cache, then times one normal read, one cache read from cold and "
     "one warm cache read."},
    {"loads", "N", "Loads per read (default 200, as in the window)."},
    {"limit", "BYTES", "The cache's limit; suffixes K, M and G are powers of 1024 (default 32M, the window's)."},
    {"seed", "N",
     "Seed of the random draws, 0 to 4294967295 (default: from the clock; always printed, so a run can be repeated)."},
    {"json", nullptr, "Prints one JSON object instead of the table."},
};

// Read by ParseSweep and ParseCacheSettings under the same names. The word rounds means something
// else here than in the time command: an eviction bound of the cache, not a number of repetitions.
// Each command has its own parser and table, so the two do not meet.
const TOptionDef kSweepOptions[] = {
    {"trace", "FILE",
     "Requests from a trace file: text (one request a line: NAME SIZE, or NAME alone with --dir; # starts a "
     "comment; a name with spaces goes in double quotes or before a tab), CSV (see --columns) or libCacheSim's "
     "oracleGeneral binary records; any of them may be zstd-compressed (.zst)."},
    {"trace-format", "F",
     "The trace's format: text, csv or oracleGeneral (default: from the name: .csv is csv; .bin, .oracleGeneral "
     "and names with .oracleGeneral. in them are oracleGeneral; else text; a final .zst aside)."},
    {"columns", "NAME[,SIZE]",
     "CSV columns of the name and the size, by number from 1 or by the header line's names, e.g. 2,3 or key,bytes "
     "(default 1,2). Without SIZE the sizes come from --dir."},
    {"dir", "DIR",
     "Bitmaps whose sizes are read from their headers (width x height x 4): the names of a trace, or the names to "
     "generate requests over."},
    {"pattern", "P", "Generated requests: uniform, zipf:S (S > 0, e.g. zipf:0.8) or scan (default uniform)."},
    {"names", "N", "Generate requests over N names img0000.bmp ... (needs --size)."},
    {"requests", "N", "Generated requests (default 100000)."},
    {"size", "BYTES|MIN:MAX",
     "Size of each generated name: fixed, or drawn once per name from MIN to MAX (K, M, G suffixes)."},
    {"seed", "N", "Seed of the generator, 0 to 4294967295 (default: from the clock; always printed)."},
    {"limits", "LIST",
     "Limits: a comma list of sizes and FROM:TO:STEP ranges, e.g. 0,16M:64M:16M (default: 0 to twice the working set "
     "in 16 steps)."},
    {"policies", "LIST",
     "Comma list of cache (this project's TCache), lru, belady (evicts the entry wanted furthest ahead), opt (an "
     "upper bound on any policy's hits), fifo, sieve, s3fifo, wtinylfu, arc and gdsf, or all (default: "
     "cache,lru,belady,opt)."},
    {"life", "N", "The cache's entry life, in compactions (default 4096)."},
    {"threshold", "N",
     "The cache's entry threshold: the count from which it sorts and caps its entries (default 512)."},
    {"rounds", "N", "The most entries one compaction of the cache evicts over the limit (default 256)."},
    {"lives", "LIST", "Replays the cache once per life in the comma list, e.g. 1024,4096,16384: one line each."},
    {"thresholds", "LIST", "Replays the cache once per entry threshold in the list, e.g. 128,512,2048."},
    {"rounds-list", "LIST", "Replays the cache once per eviction bound in the list, e.g. 16,256,4096."},
    {"threads", "N", "Worker threads (default: one per usable core)."},
    {"csv", "FILE",
     "Also writes one CSV row per policy and limit to FILE (\"-\": to standard output, in place of the table)."},
    {"json", nullptr, "Prints one JSON object instead of the table."},
    {"plot", "FILE.png",
     "Also draws hit ratio against limit, one line per policy and the compulsory bound, as a PNG chart. The chart "
     "is drawn with Qt Charts: a build without them (the Windows one) refuses --plot as a bad option."},
    {"y", "AXIS",
     "The chart's y axis: hit (hit ratio, the default), miss (miss ratio) or logmiss (miss ratio on a "
     "logarithmic scale)."},
    {"x", "SCALE", "The chart's x axis: linear (the default) or log (a logarithmic scale; limit 0 is left out)."},
};

// Returned as it stands and not passed through WrapDescription, so the line breaks and the indents
// are set by hand.
const char* const kMainHelp =
    "Usage: bitmap-cache-bench COMMAND [OPTIONS]\n"
    "Measures the bitmap cache of bitmap-cache-demo beyond the window's one number.\n"
    "\n"
    "Commands:\n"
    "  time   Times the window's normal and cache reads over several rounds, with the window's own\n"
    "         code, and reports medians, minima, maxima, hits, misses and speed-ups.\n"
    "  sweep  Replays a sequence of requests through the cache, LRU and other policies at a range\n"
    "         of limits, bounds the optimum, and reports hits, misses and hit ratios (table, CSV,\n"
    "         JSON, chart).\n"
    "\"bitmap-cache-bench COMMAND --help\" describes the options of a command.\n"
    "\n"
    "Options:\n"
    "  -h, --help  Displays this help.\n"
    "  --version   Displays the version.\n"
    "\n"
    "Exit status:\n"
    "  0 on success, 1 when a file or directory cannot be read or written, 2 for a bad option or\n"
    "  value, a bad trace line or a bitmap header the reader refuses.\n";

// Help puts this between the usage line and the options and adds the line end and the blank line
// itself, so the text ends without a line break.
const char* const kTimeDescription =
    "Runs the window's two timed commands headless, with the window's own code, and times each\n"
    "read with a monotonic microsecond clock.";
// Help appends this directly after the last option. The leading line break makes the blank line
// between them, and the final one ends the whole text, as Help adds nothing after it.
const char* const kTimeEpilogue =
    "\n"
    "Reported per read (normal, cache cold, cache warm): median, minimum and maximum in ms over the\n"
    "rounds, time per load, hits and misses (totals over the rounds, from the cache's statistics),\n"
    "and the speed-ups of the two cache reads over the normal read. The normal read does not use the\n"
    "cache: each of its loads reads the file and counts as a miss. A progress bar is shown on\n"
    "standard error when it is a terminal.\n"
    "Exit status: 0 on success, 2 for a bad option or value or a sample whose bitmap header the\n"
    "reader refuses, 1 when a sample cannot be read.\n"
    "Example: bitmap-cache-bench time --dir run --rounds 5 --json\n";

// Has no line break at its end for the same reason as kTimeDescription: Help supplies it.
const char* const kSweepDescription =
    "Replays requests (acquire the name, release it, as the window does) through several policies\n"
    "at several limits, the limits in parallel.";
// Laid out by hand like kTimeEpilogue, with the line breaks at both ends that Help relies on. The
// limits and defaults quoted in it are plain text, so a change to the constants or to the engine
// has to be carried over here.
const char* const kSweepEpilogue =
    "\n"
    "Requests come from --trace FILE or are generated (--pattern over --names N or the .bmp files of\n"
    "--dir DIR). Reported per policy and limit: requests, hits, misses, hit ratio, bytes loaded,\n"
    "evictions, expiries and count-cap marks (cache only) and seconds of replay, and the compulsory\n"
    "bound 1 - distinct names / requests, which no policy exceeds. opt is not a replay but an upper\n"
    "bound on the hits of any policy that keeps the idle bytes within the limit after each release,\n"
    "at any limit and for any sizes (the flow bound PFOO-L or belady over the smallest size,\n"
    "whichever is lower); it equals belady when all sizes are equal, and its rows count hits only\n"
    "(bytes loaded: the first requests'; evictions 0). Limits take 64 bits; the cache holds 32,\n"
    "and its rows above 2147483647 bytes, replayed at that limit, say so.\n"
    "CSV header (life, threshold and rounds: the cache's settings, on its rows only):\n"
    "policy,limit,requests,hits,misses,hit_ratio,loaded_bytes,evictions,expired,capped,life,\n"
    "threshold,rounds,limit_beyond_cache,seconds\n"
    "All limits at or above the working set behave alike, so only the lowest of them is replayed and\n"
    "the rows of the others repeat its counts with seconds 0: the seconds column adds up to the time\n"
    "of the replays that ran.\n"
    "Memory: the requests take 4 bytes each, 4 more with lru, belady or opt (the next uses), 8 more\n"
    "with lru and 24 more with opt; each name its bytes and about 40 more; and each replay running\n"
    "at the same time (one per thread) about 320 bytes per name and twice its length. A sweep that\n"
    "would need more than the memory available (in a 32-bit build, no more than its free address\n"
    "space, under 4 GiB), or whose large arrays (opt's: 16 bytes a request; lru's below 256 names: 8)\n"
    "find no free runs of address space to hold it, is refused before its replays, with the figure.\n"
    "At most 268435456 requests and 16777216 names.\n"
    "Outputs are checked before the replays (a --csv and a --plot that are one file are refused) and\n"
    "written whole, all of them or none. A progress bar is shown on standard error when it is a\n"
    "terminal.\n"
    "Exit status: 0 on success, 2 for a bad option or value, a bad trace line or record (named with\n"
    "its file and line or record) or a bitmap header the reader refuses, 1 when a file or directory\n"
    "cannot be read or written or the memory is too small.\n"
    "Example: bitmap-cache-bench sweep --pattern zipf:0.9 --names 500 --size 100K:2M --requests 200000 \\\n"
    "           --plot zipf.png\n";

// Shared by the top-level --version and the --version of each command, so they give the same text.
// Kind has to be set here, while the help results leave it at its default.
TCommandLine VersionLine() {
    TCommandLine Line;
    Line.Kind = TCommandLine::TKind::Version;
    Line.Text = VersionText() + "\n";
    return Line;
}

// The options of a command, the two that every command has first. Words are parsed as the tools
// have always taken them: "--name VALUE", "--name=VALUE", and the same with one dash; the last of
// a repeated option counts; "--" ends the options.
class TOptionParser {
public:
    // The help row has to stay first, because Find answers "h" with the first element. FOptions is
    // not changed after this constructor, which keeps the pointers that Find returns valid.
    TOptionParser(const TOptionDef* Begin, const TOptionDef* End) {
        FOptions.push_back({"help", nullptr, "Displays this help."});
        FOptions.push_back({"version", nullptr, "Displays the version."});
        FOptions.insert(FOptions.end(), Begin, End);
    }

    // Takes Args in. An unknown option is reported before a missing or unwanted value, and both
    // before a word that is no option; each names the word as it was typed.
    void Parse(const std::vector<std::string>& Args) {
        // Errors are collected instead of thrown on the spot, so that the whole line is read
        // before one of them is chosen. Only the first of each kind is kept.
        std::string Unknown;
        std::string Error;
        std::vector<std::string> Operands;
        for (std::size_t I = 0; I < Args.size(); ++I) {
            const std::string& Word = Args[I];
            // What follows "--" is taken as operands without a look at its dashes. No command
            // accepts operands, so any word after it ends in the unexpected argument error below.
            if (Word == "--") {
                Operands.insert(Operands.end(), Args.begin() + static_cast<std::ptrdiff_t>(I) + 1, Args.end());
                break;
            }
            // An empty word and a lone "-" count as operands, not options. "--csv -" still works,
            // because the value is taken together with its option and does not reach this test.
            if (Word.size() < 2 || Word.front() != '-') {
                Operands.push_back(Word);
                continue;
            }
            // Only the first '=' splits the word, so a value may contain more of them.
            // "--limit=32M" gives Typed "--limit" and Name "limit", and "-limit=32M" gives the
            // same Name. Without '=' Equals is npos and Typed is the whole word.
            const std::size_t Equals = Word.find('=');
            const std::string Typed = Word.substr(0, Equals);
            const std::string Name = Typed.substr(Typed.compare(0, 2, "--") == 0 ? 2 : 1);
            const TOptionDef* Option = Find(Name);
            // It is not known whether an unknown option takes a value, so the next word is left
            // for the loop, where it may end up among the operands. That does no harm, as the
            // unknown option is reported first.
            if (Option == nullptr) {
                if (Unknown.empty()) Unknown = Typed;
                continue;
            }
            // The table's name is the key, not the typed one, so "-h" is stored as "help" and
            // IsSet("help") finds it.
            const std::string Key = Option->Name;
            if (Option->ValueName == nullptr) {
                if (Equals != std::string::npos && Error.empty()) Error = "unexpected value after \"" + Typed + "\"";
                // Indexing the map creates the entry with an empty list, and that presence is all
                // IsSet looks for in a flag.
                FValues[Key];
            } else if (Equals != std::string::npos) {
                FValues[Key].push_back(Word.substr(Equals + 1));
            } else if (I + 1 < Args.size()) {
                // The increment skips the value in the loop. Because a dash is no obstacle, "--csv
                // -" gets its "-", and "--dir --json" takes "--json" as the directory and does not
                // set the flag.
                FValues[Key].push_back(Args[++I]);  // whatever follows, also a word with dashes
            } else if (Error.empty()) {
                Error = "missing value after \"" + Typed + "\"";
            }
        }
        // These throws also apply when --help is among the words: a line with an unknown option
        // gets the error, not the help.
        if (!Unknown.empty()) throw TUsageError("unknown option \"" + Unknown + "\"");
        if (!Error.empty()) throw TUsageError(Error);
        if (!Operands.empty()) throw TUsageError("unexpected argument " + study::QuotedName(Operands.front()));
    }

    // True as soon as the option was seen, even with an empty value such as "--dir="; Value is
    // what refuses the empty one.
    [[nodiscard]] bool IsSet(const char* Name) const { return FValues.find(Name) != FValues.end(); }
    // The last value given to the option Name; empty when it was not given.
    [[nodiscard]] std::string ValueOf(const char* Name) const {
        // The empty result stands for three cases: not given, a flag, or given with an empty
        // value. Callers tell them apart by asking IsSet first.
        const auto It = FValues.find(Name);
        return It == FValues.end() || It->second.empty() ? std::string() : It->second.back();
    }

    // "Usage: ..." and Description, then the options, their descriptions in a column wrapped to the
    // width of a terminal, then Epilogue.
    [[nodiscard]] std::string Help(const std::string& Command, const char* Description, const char* Epilogue) const {
        // Two passes are needed: the first builds the left column and finds its widest entry, and
        // only then can the second place the descriptions. Names runs parallel to FOptions.
        std::vector<std::string> Names;
        std::size_t Width = 0;
        for (const TOptionDef& Option : FOptions) {
            std::string Left = std::string(Option.Name) == "help" ? "-h, --help" : std::string("--") + Option.Name;
            if (Option.ValueName != nullptr) Left += std::string(" <") + Option.ValueName + ">";
            Width = std::max(Width, Left.size());
            Names.push_back(std::move(Left));
        }
        std::string Text =
            std::string("Usage: ") + kProgramName + " " + Command + " [OPTIONS]\n" + Description + "\n\nOptions:\n";
        // Two spaces before the names and two after the widest one. For the time command the
        // widest is "--limit <BYTES>" with 15 characters, so the descriptions start after 19 and
        // have 79 - 19 = 60 left. The subtraction is unsigned, so an option name that pushed
        // Column past kHelpWidth would wrap to a huge width.
        const std::size_t Column = 2 + Width + 2;
        for (std::size_t I = 0; I < FOptions.size(); ++I) {
            bool First = true;
            for (const std::string& Line : WrapDescription(FOptions[I].Description, kHelpWidth - Column)) {
                const std::string Left = First ? Names[I] : std::string();
                // Continuation lines have an empty Left and are padded over the full width of the
                // column. The count cannot go below 2, since Width is the largest size in Names.
                Text.append("  ").append(Left).append(Width + 2 - Left.size(), ' ').append(Line).append("\n");
                First = false;
            }
        }
        return Text + Epilogue;
    }

private:
    // The help's lines reach this column at most (a line after the first one more; see below).
    static constexpr std::size_t kHelpWidth = 79;

    // Text (ASCII) in lines of at most Room characters, broken at spaces (a word longer than a
    // line is cut). A line after the first may take one character more: the space that it
    // starts after counts for it, as the help texts have always been laid out.
    static std::vector<std::string> WrapDescription(const std::string& Text, std::size_t Room) {
        // Example with Room 10 and "alpha beta gamma delta": the space at position 10 ends the
        // first line as "alpha beta". The rest, "gamma delta", has 11 characters and fits the
        // second line, which may take one more. An empty text gives no lines, and Help would then
        // leave the option out altogether.
        std::vector<std::string> Lines;
        std::size_t Start = 0;
        while (Start < Text.size()) {
            const std::size_t Fits = Room + (Lines.empty() ? 0 : 1);
            if (Text.size() - Start <= Fits) {
                Lines.push_back(Text.substr(Start));
                break;
            }
            // The last space at or before position Fits: a line may end just before it.
            std::size_t Break = Text.rfind(' ', Start + Fits);
            // A space at or before Start is no use: it belongs to an earlier line or would give an
            // empty one. Cutting the word instead moves Start forward, which keeps the loop from
            // standing still.
            if (Break == std::string::npos || Break <= Start) {
                Lines.push_back(Text.substr(Start, Fits));  // no space to break at: the word is cut
                Start += Fits;
                continue;
            }
            Lines.push_back(Text.substr(Start, Break - Start));
            // Steps over the one space at the break, so that it neither ends this line nor starts
            // the next.
            Start = Break + 1;
        }
        return Lines;
    }

    // Names have to match in full, so shortened forms such as "--lim" are unknown options. Parse
    // has already taken off the dashes, which makes "-h" and "--h" the same.
    [[nodiscard]] const TOptionDef* Find(const std::string& Name) const {
        if (Name == "h") return FOptions.data();
        for (const TOptionDef& Option : FOptions) {
            if (Name == Option.Name) return &Option;
        }
        return nullptr;
    }

    // Copies of the table rows, help and version first. Their order is the order of the help text.
    std::vector<TOptionDef> FOptions;
    std::map<std::string, std::vector<std::string>> FValues;  // a flag: an empty list
};

// Always throws, and the [[noreturn]] lets callers go on without a return or an else after the
// call.
[[noreturn]] void BadValue(const char* Option, const std::string& Value, const std::string& Expected) {
    throw TUsageError(std::string("--") + Option + " " + study::QuotedName(Value) + ": expected " + Expected);
}

// Accepts digits only: no sign, space, suffix or empty text, though leading zeros pass. Both
// bounds are inclusive. Max must be at least 9, because the overflow test subtracts a digit from
// it.
std::uint64_t ParseWhole(const char* Option, const std::string& Text, std::uint64_t Min, std::uint64_t Max) {
    const std::string Expected = "a whole number from " + std::to_string(Min) + " to " + std::to_string(Max);
    if (Text.empty() || !std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        BadValue(Option, Text, Expected);
    }
    std::uint64_t Value = 0;
    for (const char C : Text) {
        const auto Digit = static_cast<std::uint64_t>(C - '0');
        // Tests before multiplying, so Value cannot overflow even when Max is near the top of 64
        // bits. With Max 1024 and "1025", Value is 102 at the last digit and (1024 - 5) / 10 is
        // 101, so it is refused; for "1024" the bound is 102 and the digit is taken.
        if (Value > (Max - Digit) / 10) BadValue(Option, Text, Expected);  // Value * 10 + Digit > Max
        Value = Value * 10 + Digit;
    }
    // Min can only be checked at the end, since the first digits of a good number may be smaller
    // than it.
    if (Value < Min) BadValue(Option, Text, Expected);
    return Value;
}

// Meant to be called after IsSet. An empty string here then means that the user gave one, as in
// "--dir=", and it is refused for every option that is read through this function.
std::string Value(const TOptionParser& Parser, const char* Option) {
    std::string V = Parser.ValueOf(Option);
    if (V.empty()) throw TUsageError(std::string("--") + Option + " needs a value that is not empty");
    return V;
}

// The upper bound is the largest 32-bit value, so the cast keeps the number whole.
std::uint32_t ParseSeed(const TOptionParser& Parser) {
    return static_cast<std::uint32_t>(
        ParseWhole("seed", Value(Parser, "seed"), 0, std::numeric_limits<std::uint32_t>::max()));
}

// Runs one of the engine's parsers on the value of Option; its input errors become usage errors
// that name the option.
template <typename TParse>
auto ParseWith(const TOptionParser& Parser, const char* Option, TParse&& ParseText) {
    // The result type is that of the parser passed in. Only TStudyInputError is translated; other
    // exceptions pass through unchanged. The empty value is refused before the parser sees it.
    const std::string Text = Value(Parser, Option);
    try {
        return ParseText(Text);
    } catch (const study::TStudyInputError& E) {
        throw TUsageError(std::string("--") + Option + ": " + E.what());
    }
}

// Looks at the last four characters without regard to case, so "Chart.PNG" passes. The lambda
// takes unsigned char because std::tolower is undefined for negative values, which a plain char of
// a non-ASCII name may have.
bool EndsWithPng(const std::string& Name) {
    if (Name.size() < 4) return false;
    std::string Tail = Name.substr(Name.size() - 4);
    std::transform(Tail.begin(), Tail.end(), Tail.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Tail == ".png";
}

TCommandLine ParseTime(const std::vector<std::string>& Args) {
    TOptionParser Parser(std::begin(kTimeOptions), std::end(kTimeOptions));
    Parser.Parse(Args);
    TCommandLine Line;
    // Asked before any value is converted, so "time --rounds abc --help" shows the help. With both
    // flags given, help wins over version.
    if (Parser.IsSet("help")) {
        Line.Text = Parser.Help("time", kTimeDescription, kTimeEpilogue);
        return Line;
    }
    if (Parser.IsSet("version")) return VersionLine();
    Line.Kind = TCommandLine::TKind::Time;
    TTimeArgs& T = Line.Time;
    if (Parser.IsSet("dir")) T.Options.Dir = Value(Parser, "dir");
    // Each field is written only when its option was given, so the defaults live in the options
    // structure, and the ones quoted in kTimeOptions have to agree with them.
    if (Parser.IsSet("rounds"))
        T.Options.Rounds = static_cast<int>(ParseWhole("rounds", Value(Parser, "rounds"), 1, kMaxRounds));
    if (Parser.IsSet("loads"))
        T.Options.Loads = static_cast<int>(ParseWhole("loads", Value(Parser, "loads"), 1, kMaxLoads));
    if (Parser.IsSet("limit")) {
        T.Options.Limit =
            ParseWith(Parser, "limit", [](const std::string& V) { return study::ParseBytes(V, "limit"); });
    }
    if (Parser.IsSet("seed")) T.Seed = ParseSeed(Parser);
    T.Json = Parser.IsSet("json");
    return Line;
}

// The settings are stored as 32-bit signed numbers, and this bound makes the casts from
// ParseWhole's 64 bits exact.
constexpr std::uint64_t kMaxSetting = std::numeric_limits<std::int32_t>::max();

// The cache's settings: each given alone, or one of them as a list to sweep.
void ParseCacheSettings(const TOptionParser& Parser, TSweepArgs& W) {
    struct TSettingOption {
        const char* One;
        const char* List;
        study::TSetting Setting;
    };
    // The order is part of the code: the error below finds the list given earlier with Axis - 1 as
    // the index. So None has to be 0 and Life, Threshold and Rounds have to be 1, 2 and 3.
    const TSettingOption Options[] = {{"life", "lives", study::TSetting::Life},
                                      {"threshold", "thresholds", study::TSetting::Threshold},
                                      {"rounds", "rounds-list", study::TSetting::Rounds}};
    for (const TSettingOption& O : Options) {
        // A fixed value clashes only with the list of the same setting. "--life 1024 --thresholds
        // 128,512" is fine: the life is fixed and the threshold is swept.
        if (Parser.IsSet(O.One)) {
            if (Parser.IsSet(O.List)) {
                throw TUsageError(std::string("--") + O.One + " and --" + O.List + " both set the cache's " +
                                  std::string(study::SettingName(O.Setting)) + "; give one");
            }
            const auto Setting = static_cast<std::int32_t>(ParseWhole(O.One, Value(Parser, O.One), 1, kMaxSetting));
            W.Settings = study::WithSetting(W.Settings, O.Setting, Setting);
        }
        if (!Parser.IsSet(O.List)) continue;
        // Axis still holds the list taken in an earlier turn of the loop. For "--lives 1024
        // --rounds-list 16" the third turn finds Life there and names --lives in the error.
        if (W.Axis != study::TSetting::None) {
            throw TUsageError(std::string("--") + O.List + ": the cache's settings are swept one at a time; --" +
                              Options[static_cast<int>(W.Axis) - 1].List + " is given too");
        }
        W.Axis = O.Setting;
        const std::string Text = Value(Parser, O.List);
        // Splits at the commas and leaves the checking of each item to ParseWhole. A doubled or
        // trailing comma gives an empty item, which it refuses: in "1024," the second item starts
        // at the end of the text and is empty.
        std::size_t Begin = 0;
        for (;;) {
            const std::size_t Comma = Text.find(',', Begin);
            const std::string Item = Text.substr(Begin, Comma == std::string::npos ? std::string::npos : Comma - Begin);
            const auto V = static_cast<std::int32_t>(ParseWhole(O.List, Item, 1, kMaxSetting));
            // Repeated values are dropped and the order of first mention is kept: "4096,1024,4096"
            // gives 4096, 1024. The count limit below therefore applies to distinct values.
            if (std::find(W.AxisValues.begin(), W.AxisValues.end(), V) == W.AxisValues.end()) W.AxisValues.push_back(V);
            if (W.AxisValues.size() > study::kMaxLimits) {
                throw TUsageError(std::string("--") + O.List + " gives more than " + std::to_string(study::kMaxLimits) +
                                  " values");
            }
            if (Comma == std::string::npos) break;
            Begin = Comma + 1;
        }
    }
    // Reads W.Policies, so --policies has to be parsed before this function is called. Without the
    // cache among the policies there would be nothing to apply the swept setting to.
    if (W.Axis != study::TSetting::None &&
        std::find(W.Policies.begin(), W.Policies.end(), study::TPolicy::Cache) == W.Policies.end()) {
        throw TUsageError("the cache's settings are swept, but --policies leaves out cache");
    }
}

TCommandLine ParseSweep(const std::vector<std::string>& Args) {
    TOptionParser Parser(std::begin(kSweepOptions), std::end(kSweepOptions));
    Parser.Parse(Args);
    TCommandLine Line;
    if (Parser.IsSet("help")) {
        Line.Text = Parser.Help("sweep", kSweepDescription, kSweepEpilogue);
        return Line;
    }
    if (Parser.IsSet("version")) return VersionLine();
    Line.Kind = TCommandLine::TKind::Sweep;
    TSweepArgs& W = Line.Sweep;
    // A reference into Line.Sweep, so what is set through G is part of the returned result.
    study::TGeneratorOptions& G = W.Generated;

    // Read before the branch because both sides use it: with a trace it is where sizes can come
    // from, without one it supplies the names to generate requests over.
    if (Parser.IsSet("dir")) W.Dir = Value(Parser, "dir");
    if (Parser.IsSet("trace")) {
        W.Trace = Value(Parser, "trace");
        if (Parser.IsSet("trace-format")) {
            W.TraceFormat =
                ParseWith(Parser, "trace-format", [](const std::string& V) { return study::ParseTraceFormat(V); });
        }
        if (Parser.IsSet("columns")) {
            // An explicit --trace-format, stored just above, wins over the format told by the
            // file's name. A trace called "requests.txt" thus needs "--trace-format csv" before
            // its columns can be chosen.
            if (W.TraceFormat.value_or(study::TraceFormatOf(W.Trace)) != study::TTraceFormat::Csv) {
                throw TUsageError("--columns is for CSV traces; give --trace-format csv or a name ending in .csv");
            }
            W.Columns = ParseWith(Parser, "columns", [](const std::string& V) { return study::ParseCsvColumns(V); });
        }
        // Refused instead of ignored, so that nobody takes a replayed trace for one shaped by
        // these options.
        for (const char* Generator : {"pattern", "names", "requests", "size", "seed"}) {
            if (Parser.IsSet(Generator)) {
                throw TUsageError(std::string("--") + Generator + " is for generated requests; --trace gives them");
            }
        }
    } else {
        for (const char* TraceOnly : {"trace-format", "columns"}) {
            if (Parser.IsSet(TraceOnly)) throw TUsageError(std::string("--") + TraceOnly + " needs --trace FILE");
        }
        // The default goes through the same parser as a given pattern. PatternText is set only
        // from the command line.
        G.Pattern = study::ParsePattern("uniform");
        if (Parser.IsSet("pattern")) {
            W.PatternText = Value(Parser, "pattern");
            G.Pattern = ParseWith(Parser, "pattern", [](const std::string& V) { return study::ParsePattern(V); });
        }
        // The two sides are equal in exactly the two wrong cases: both true when --names and --dir
        // are given, both false when neither is. The message is then chosen by whether Dir is
        // empty.
        if (Parser.IsSet("names") == !W.Dir.empty()) {
            throw TUsageError(W.Dir.empty()
                                  ? "no requests: give --trace FILE, or --names N or --dir DIR to generate them"
                                  : "--names and --dir both name the names to generate requests over; give one");
        }
        if (Parser.IsSet("names")) G.NameCount = ParseWhole("names", Value(Parser, "names"), 1, study::kMaxNames);
        G.Dir = W.Dir;
        G.Requests = Parser.IsSet("requests")
                         ? ParseWhole("requests", Value(Parser, "requests"), 1, study::kMaxRequests)
                         : kDefaultRequests;
        // Generated names have no files to measure, so --names cannot do without --size. With
        // --dir it may be left out, because the bitmaps' headers give the sizes.
        if (Parser.IsSet("size")) {
            W.SizeText = Value(Parser, "size");
            G.Size = ParseWith(Parser, "size", [](const std::string& V) { return study::ParseSizeRange(V); });
        } else if (G.Dir.empty()) {
            throw TUsageError("--names needs --size BYTES or --size MIN:MAX for the generated names");
        }
        if (Parser.IsSet("seed")) W.Seed = ParseSeed(Parser);
    }
    if (Parser.IsSet("limits")) {
        W.Limits = ParseWith(Parser, "limits", [](const std::string& V) { return study::ParseLimits(V); });
    }
    if (Parser.IsSet("policies")) {
        W.Policies = ParseWith(Parser, "policies", [](const std::string& V) { return study::ParsePolicies(V); });
    }
    // Has to come after --policies, whose result it checks.
    ParseCacheSettings(Parser, W);
    if (Parser.IsSet("threads"))
        W.Threads = static_cast<unsigned>(ParseWhole("threads", Value(Parser, "threads"), 1, kMaxThreads));
    if (Parser.IsSet("csv")) W.Csv = Value(Parser, "csv");
    if (Parser.IsSet("plot")) {
        // Asked before the value is read, so a build without charts gives this reason whatever
        // file name follows.
        if (!CanDrawCharts()) {
            throw TUsageError("--plot: this build has no Qt Charts to draw the chart with; the other outputs work");
        }
        W.Plot = Value(Parser, "plot");
        if (!EndsWithPng(W.Plot)) {
            throw TUsageError("--plot " + study::QuotedName(W.Plot) +
                              ": the chart is a PNG image; give a name ending in .png");
        }
    }
    // Compares the names as typed. The test for an empty Csv keeps two options that were not given
    // from counting as the same file.
    if (!W.Csv.empty() && W.Csv == W.Plot) {
        throw TUsageError("--csv and --plot name the same file " + study::QuotedName(W.Csv));
    }
    // Uses W.Plot, so it has to follow the --plot block. An axis option without a chart would have
    // no effect and is refused.
    for (const char* ChartOnly : {"y", "x"}) {
        if (Parser.IsSet(ChartOnly) && W.Plot.empty()) {
            throw TUsageError(std::string("--") + ChartOnly + " is for the chart; give --plot FILE.png");
        }
    }
    if (Parser.IsSet("y")) {
        const std::string Y = Value(Parser, "y");
        if (Y == "hit") {
            W.ChartY = TChartY::Hit;
        } else if (Y == "miss") {
            W.ChartY = TChartY::Miss;
        } else if (Y == "logmiss") {
            W.ChartY = TChartY::LogMiss;
        } else {
            BadValue("y", Y, "hit, miss or logmiss");
        }
    }
    if (Parser.IsSet("x")) {
        const std::string X = Value(Parser, "x");
        // The value is checked first, so that a false ChartLogX below can only mean "linear" and
        // not a misspelt word.
        if (X != "linear" && X != "log") BadValue("x", X, "linear or log");
        W.ChartLogX = X == "log";
    }
    W.Json = Parser.IsSet("json");
    // Standard output can carry one format only. --plot needs no such test, since "-" already
    // fails the .png check.
    if (W.Json && W.Csv == "-") {
        throw TUsageError("--json and --csv \"-\" both write to standard output; give --csv a file name");
    }
    return Line;
}

// Every usage error of a command ends in the same pointer to that command's help.
TCommandLine WithHelpHint(const char* Command, TCommandLine (*Parse)(const std::vector<std::string>&),
                          const std::vector<std::string>& Args) {
    // Only TUsageError is caught. The engine's input errors have become usage errors in ParseWith
    // by then, so they get the hint too. The new exception carries the old message with, for
    // example, " (see bitmap-cache-bench time --help)" style wording after it, built from
    // kProgramName and Command.
    try {
        return Parse(Args);
    } catch (const TUsageError& E) {
        throw TUsageError(std::string(E.what()) + " (see " + kProgramName + " " + Command + " --help)");
    }
}

}  // namespace

// Has no line break at the end; VersionLine adds it for output.
std::string VersionText() { return std::string(kProgramName) + " " + BCD_VERSION; }

// "help COMMAND" is parsed as "COMMAND --help": one call deeper, never more.
// NOLINTNEXTLINE(misc-no-recursion)
TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
    // The pointer to the general help, for errors made before a command is known. Errors inside a
    // command get that command's hint from WithHelpHint instead.
    const std::string See = std::string(" (see ") + kProgramName + " --help)";
    if (Args.empty()) {
        throw TUsageError("no command given: expected time or sweep" + See);
    }
    const std::string& Command = Args.front();
    const std::vector<std::string> Rest(Args.begin() + 1, Args.end());
    // The nested call has time or sweep as its command and so cannot come back here. Any other
    // word after help, as in "help foo", falls through to the unexpected argument error below.
    if (Command == "help" && Rest.size() == 1 && (Rest.front() == "time" || Rest.front() == "sweep")) {
        return ParseCommandLine({Rest.front(), "--help"});
    }
    if (Command == "-h" || Command == "--help" || Command == "help") {
        if (!Rest.empty())
            throw TUsageError("unexpected argument " + study::QuotedName(Rest.front()) + " after " + Command + See);
        TCommandLine Line;
        Line.Text = kMainHelp;
        return Line;
    }
    if (Command == "--version") {
        if (!Rest.empty())
            throw TUsageError("unexpected argument " + study::QuotedName(Rest.front()) + " after --version" + See);
        return VersionLine();
    }
    if (Command == "time") return WithHelpHint("time", ParseTime, Rest);
    if (Command == "sweep") return WithHelpHint("sweep", ParseSweep, Rest);
    // A lone "-" is too short for this branch and is reported as an unknown command. Options
    // placed before the command, as in "--json time", end here, since the command has to be the
    // first word.
    if (Command.size() > 1 && Command.front() == '-') {
        throw TUsageError("unknown option " + study::QuotedName(Command) + ": expected a command, time or sweep" + See);
    }
    throw TUsageError("unknown command " + study::QuotedName(Command) + ": expected time or sweep" + See);
}

}  // namespace bcd::bench
