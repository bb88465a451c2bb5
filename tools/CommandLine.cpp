#include "tools/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system/Arguments.h"

namespace bcd {

CommandLine::CommandLine(int Argc, const char* const* Argv) {
    const std::vector<std::string> Words = sys::ProgramArguments(Argc, Argv);
    bool OptionsEnded = false;
    for (std::size_t I = 1; I < Words.size(); ++I) {
        const std::string& Word = Words[I];
        if (!OptionsEnded && Word == "--") {
            OptionsEnded = true;
        } else if (!OptionsEnded && Word.size() > 1 && Word[0] == '-') {
            Options.push_back(Word);
        } else {
            Operands.push_back(Word);
        }
    }
}

bool CommandLine::Has(const std::string& Name) const {
    return std::find(Options.begin(), Options.end(), Name) != Options.end();
}

std::optional<int> AnswerHelpOrVersion(const CommandLine& Line, const char* Tool, const char* Help) {
    std::string Text;
    if (Line.Has("--help") || Line.Has("-h")) {
        Text = Help;
    } else if (Line.Has("--version")) {
        Text = std::string(Tool) + " " + BCD_VERSION + "\n";
    } else {
        return std::nullopt;
    }
    // A help that did not arrive (a closed or full standard output) is a failure, as for any output.
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0) {
        const int Error = errno;
        std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", Tool, Error != 0 ? ": " : "",
                     Error != 0 ? std::strerror(Error) : "");
        return kExitFailure;
    }
    return kExitSuccess;
}

int UsageError(const char* Tool, const std::string& Problem) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", Tool, Problem.c_str(), Tool);
    return kExitUsage;
}

std::string MessageClause(std::string Message) {
    const auto Upper = [](char C) { return C >= 'A' && C <= 'Z'; };
    const auto Lower = [](char C) { return C >= 'a' && C <= 'z'; };
    if (Message.size() >= 2 && Upper(Message[0]) && Lower(Message[1])) {
        Message[0] = static_cast<char>(Message[0] - 'A' + 'a');
    }
    return Message;
}

int Failure(const char* Tool, const std::string& Message) {
    std::fprintf(stderr, "%s: %s\n", Tool, MessageClause(Message).c_str());
    return kExitFailure;
}

}  // namespace bcd
