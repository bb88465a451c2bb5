#include "tools/CommandLine.h"

#include <algorithm>
#include <cstdio>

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
    if (Line.Has("--help") || Line.Has("-h")) {
        std::fputs(Help, stdout);
        return kExitSuccess;
    }
    if (Line.Has("--version")) {
        std::printf("%s %s\n", Tool, BCD_VERSION);
        return kExitSuccess;
    }
    return std::nullopt;
}

int UsageError(const char* Tool, const std::string& Problem) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", Tool, Problem.c_str(), Tool);
    return kExitUsage;
}

}  // namespace bcd
