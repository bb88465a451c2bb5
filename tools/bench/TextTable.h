#pragma once
// A plain-text table for terminal reports: a header, optional column groups above it, rows, and
// columns padded to their widest cell (counted in characters of UTF-8 text, so "µs" is two wide),
// two spaces apart. Numbers align right, names left.

#include <cstddef>
#include <string>
#include <vector>

namespace bcd::bench {

class TTextTable {
public:
    enum class TAlign { Left, Right };
    struct TColumn {
        std::string Title;
        TAlign Align = TAlign::Right;
    };

    explicit TTextTable(std::vector<TColumn> Columns);

    // A label over Span columns from First on, drawn on a line above the titles with dashes that
    // reach across the columns it covers. Groups must not overlap.
    void AddGroup(std::string Label, std::size_t First, std::size_t Span);
    // Cells beyond the column count are an error (std::invalid_argument); missing ones are blank.
    void AddRow(std::vector<std::string> Cells);

    // The whole table, each line ending in '\n', without trailing spaces.
    [[nodiscard]] std::string Render() const;

private:
    struct TGroup {
        std::string Label;
        std::size_t First = 0;
        std::size_t Span = 0;
    };
    std::vector<TColumn> FColumns;
    std::vector<TGroup> FGroups;
    std::vector<std::vector<std::string>> FRows;
};

// Characters of UTF-8 text (bytes that do not continue a sequence).
[[nodiscard]] std::size_t DisplayWidth(const std::string& Text) noexcept;

}  // namespace bcd::bench
