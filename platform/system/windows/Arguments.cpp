#include "platform/system/Arguments.h"

#include "platform/system/windows/Win32.h"
// shellapi.h needs windows.h first.
#include <shellapi.h>

namespace bcd::sys {

std::vector<std::string> ProgramArguments(int Argc, const char* const* Argv) {
    int Count = 0;
    wchar_t** Words = ::CommandLineToArgvW(::GetCommandLineW(), &Count);
    std::vector<std::string> Result;
    // The two parsers agree on the number of words for every command line a caller can give; when
    // they do not, main's own words are the safer answer.
    if (Words != nullptr && Count == Argc) {
        Result.reserve(static_cast<std::size_t>(Count));
        for (int I = 0; I < Count; ++I) {
            Result.push_back(win::Utf8(Words[I]));
        }
    } else {
        // Word by word: the optimiser cannot see that main's words are never null, and a string
        // made from a null pointer would be undefined.
        for (int I = 0; I < Argc; ++I) {
            Result.emplace_back(Argv[I] != nullptr ? Argv[I] : "");
        }
    }
    if (Words != nullptr) {
        ::LocalFree(Words);
    }
    return Result;
}

}  // namespace bcd::sys
