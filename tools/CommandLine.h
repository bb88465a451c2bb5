#pragma once
// The command-line conventions that the tools share.
//
// --help (or -h) prints the tool's usage on standard output and --version its name and version;
// both exit 0. A usage error prints one line on standard error and exits 2; a failure of the work
// itself prints one line and exits 1. "--" ends the options, so that an operand may begin with '-'
// ("-" alone is always an operand). docs/cli.md describes the style these follow.

#include <optional>
#include <string>
#include <vector>

namespace bcd {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CommandLine {
    std::vector<std::string> Options;   // the words before "--" that begin with '-', in order
    std::vector<std::string> Operands;  // every other word, in order

    // Splits the program's arguments (Argv[1] to Argv[Argc - 1]) as main received them, in UTF-8
    // (on Windows read again from the wide command line).
    CommandLine(int Argc, const char* const* Argv);

    // Whether Name is among the options.
    [[nodiscard]] bool Has(const std::string& Name) const;
};

// Answers --help / -h (Help on standard output) and --version (Tool and the project's version)
// when the command line holds either, wherever it stands; returns the exit code then, nothing
// otherwise.
[[nodiscard]] std::optional<int> AnswerHelpOrVersion(const CommandLine& Line, const char* Tool, const char* Help);

// Prints "TOOL: PROBLEM (see TOOL --help)" on standard error and returns kExitUsage.
[[nodiscard]] int UsageError(const char* Tool, const std::string& Problem);

// Message as the clause after "TOOL: ": the run-time layer's messages are sentences for a message
// box ("Cannot open file ..."), the tools' lines begin in lower case ("bmp2pam: cannot open file
// ..."). Only a capitalised first word is lowered; "BM", "PNG" or "--dir" stay as they are.
[[nodiscard]] std::string MessageClause(std::string Message);

// Prints "TOOL: MESSAGE" (MessageClause's form) on standard error and returns kExitFailure.
[[nodiscard]] int Failure(const char* Tool, const std::string& Message);

}  // namespace bcd
