#include "tools/bench/TextTable.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace bcd::bench {
namespace {

constexpr std::size_t kGap = 2;

void Pad(std::string& Line, const std::string& Cell, std::size_t Width, TTextTable::TAlign Align) {
    const std::string Fill(Width - std::min(Width, DisplayWidth(Cell)), ' ');
    Line += Align == TTextTable::TAlign::Right ? Fill + Cell : Cell + Fill;
}

void EndLine(std::string& Out, std::string Line) {
    Line.erase(Line.find_last_not_of(' ') + 1);
    Out += Line;
    Out += '\n';
}

}  // namespace

std::size_t DisplayWidth(const std::string& Text) noexcept {
    return static_cast<std::size_t>(std::count_if(
        Text.begin(), Text.end(), [](char C) { return (static_cast<unsigned char>(C) & 0xC0U) != 0x80U; }));
}

TTextTable::TTextTable(std::vector<TColumn> Columns) : FColumns(std::move(Columns)) {}

void TTextTable::AddGroup(std::string Label, std::size_t First, std::size_t Span) {
    if (Span == 0 || First + Span > FColumns.size()) {
        throw std::invalid_argument("column group \"" + Label + "\" lies outside the table");
    }
    FGroups.push_back({std::move(Label), First, Span});
    std::sort(FGroups.begin(), FGroups.end(), [](const TGroup& A, const TGroup& B) { return A.First < B.First; });
}

void TTextTable::AddRow(std::vector<std::string> Cells) {
    if (Cells.size() > FColumns.size()) {
        throw std::invalid_argument("a table row has more cells than the table has columns");
    }
    Cells.resize(FColumns.size());
    FRows.push_back(std::move(Cells));
}

std::string TTextTable::Render() const {
    std::vector<std::size_t> Widths(FColumns.size());
    for (std::size_t C = 0; C < FColumns.size(); ++C) {
        Widths[C] = DisplayWidth(FColumns[C].Title);
        for (const auto& Row : FRows) Widths[C] = std::max(Widths[C], DisplayWidth(Row[C]));
    }
    // A group label wider than its columns widens the last of them.
    for (const TGroup& G : FGroups) {
        std::size_t Across = kGap * (G.Span - 1);
        for (std::size_t C = G.First; C < G.First + G.Span; ++C) Across += Widths[C];
        const std::size_t Needed = DisplayWidth(G.Label) + 2;  // a dash on either side at least
        if (Needed > Across) Widths[G.First + G.Span - 1] += Needed - Across;
    }
    const auto Start = [&](std::size_t Column) {
        std::size_t At = 0;
        for (std::size_t C = 0; C < Column; ++C) At += Widths[C] + kGap;
        return At;
    };

    std::string Out;
    if (!FGroups.empty()) {
        std::string Line;
        for (const TGroup& G : FGroups) {
            const std::size_t From = Start(G.First);
            const std::size_t To = Start(G.First + G.Span - 1) + Widths[G.First + G.Span - 1];
            Line.append(From - DisplayWidth(Line), ' ');
            const std::size_t Dashes = To - From - DisplayWidth(G.Label) - 2;
            Line += std::string(Dashes / 2, '-') + ' ' + G.Label + ' ' + std::string(Dashes - Dashes / 2, '-');
        }
        EndLine(Out, Line);
    }
    const auto RenderRow = [&](const auto& CellOf) {
        std::string Line;
        for (std::size_t C = 0; C < FColumns.size(); ++C) {
            if (C > 0) Line.append(kGap, ' ');
            Pad(Line, CellOf(C), Widths[C], FColumns[C].Align);
        }
        EndLine(Out, Line);
    };
    RenderRow([&](std::size_t C) -> const std::string& { return FColumns[C].Title; });
    for (const auto& Row : FRows) {
        RenderRow([&](std::size_t C) -> const std::string& { return Row[C]; });
    }
    return Out;
}

}  // namespace bcd::bench
