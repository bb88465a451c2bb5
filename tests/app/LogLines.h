#pragma once
// Reading the lines of the window's log back in tests.

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace bcd::test {

// One entry line of the contents report.
struct TEntryLine {
    std::string Key;
    int Kilobytes = 0;
    int Hits = 0;
    int Life = 0;
};

// Parses "%16s：%8d KB : %3d HIT : %4d LIFE"; nullopt for any other line.
inline std::optional<TEntryLine> ParseEntryLine(const std::string& Line) {
    static const std::regex Pattern(R"(^ *([^ ].*)：( *)(-?\d+) KB : ( *)(-?\d+) HIT : ( *)(-?\d+) LIFE$)");
    std::smatch Match;
    if (!std::regex_match(Line, Match, Pattern)) return std::nullopt;
    return TEntryLine{Match[1].str(), std::stoi(Match[3].str()), std::stoi(Match[5].str()), std::stoi(Match[7].str())};
}

// The number of milliseconds in "所要時間：N ms"; nullopt for any other line.
inline std::optional<long long> ParseTimeLine(const std::string& Line) {
    static const std::regex Pattern(R"(^所要時間：(-?\d+) ms$)");
    std::smatch Match;
    if (!std::regex_match(Line, Match, Pattern)) return std::nullopt;
    return std::stoll(Match[1].str());
}

// The entries of the last contents report in Lines (the lines after its memory line).
inline std::vector<TEntryLine> LastReport(const std::vector<std::string>& Lines, std::string* MemoryLine = nullptr) {
    std::size_t Heading = Lines.size();
    for (std::size_t I = Lines.size(); I-- > 0;) {
        if (Lines[I] == "■キャッシュ情報") {
            Heading = I;
            break;
        }
    }
    std::vector<TEntryLine> Entries;
    if (Heading + 1 >= Lines.size()) return Entries;
    if (MemoryLine != nullptr) *MemoryLine = Lines[Heading + 1];
    for (std::size_t I = Heading + 2; I < Lines.size(); ++I) {
        const auto Entry = ParseEntryLine(Lines[I]);
        if (!Entry) break;
        Entries.push_back(*Entry);
    }
    return Entries;
}

}  // namespace bcd::test
