// Fixtures of the two compressions OS/2 2.x headers define: Huffman 1D (compression 3) and RLE24
// (compression 4). The Huffman data is written bit by bit from the code tables of ITU-T T.4, so
// that each row's runs are known; the decoder under test is libtiff's.

#include <map>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/graphics/HuffmanCodes.h"
#include "tests/graphics/BmpFixtures.h"

namespace bcd::test {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// Bits given as text ("0011 0101", spaces ignored), most significant bit first, the last byte
// filled up with 0s.
TBytes Bits(const std::string& Text) {
    TBytes Out;
    int Count = 0;
    for (const char C : Text) {
        if (C == ' ') {
            continue;
        }
        if (C != '0' && C != '1') {
            throw std::invalid_argument("not a bit: " + std::string(1, C));
        }
        if (Count % 8 == 0) {
            Out.push_back(0);
        }
        if (C == '1') {
            Out.back() = static_cast<std::uint8_t>(Out.back() | (0x80u >> (Count % 8)));
        }
        ++Count;
    }
    return Out;
}

// The codes of T.4's tables that the fixtures use: terminating codes (runs of 0 to 63) and
// make-up codes (multiples of 64), white and black, and the end-of-line code.
const std::string kEol = "000000000001 ";
const std::map<int, std::string> kWhiteCodes = {{0, "00110101"}, {1, "000111"}, {3, "1000"},  {6, "1110"},
                                                {8, "10011"},    {10, "00111"}, {64, "11011"}};
const std::map<int, std::string> kBlackCodes = {{1, "010"}, {2, "11"}, {6, "0010"}, {8, "000101"}, {64, "0000001111"}};

std::string White(int Run) { return kWhiteCodes.at(Run) + " "; }
std::string Black(int Run) { return kBlackCodes.at(Run) + " "; }

// Six EOLs end a page (the return-to-control sequence).
std::string Rtc() {
    std::string S;
    for (int I = 0; I < 6; ++I) {
        S += kEol;
    }
    return S;
}

// A Huffman 1D file: an OS/2 2.x header, the palette (white, black unless given) and the code.
TBmpFields Huffman(std::int32_t Width, std::int32_t Height, const std::string& Code,
                   std::vector<std::uint32_t> Palette = {kWhite, kBlack}, std::uint32_t HeaderSize = 64) {
    TBmpFields S = Fields(HeaderSize, Width, Height, 1, 3);
    S.Palette = std::move(Palette);
    S.Pixels = Bits(Code);
    return S;
}

// The code of one run as T.4 writes it: make-up codes of 2560 while more than 2623 is left, then
// the largest make-up code that fits (if the run is 64 or more), then a terminating code.
std::string RunCode(bool IsWhite, int Run) {
    const auto Find = [IsWhite](int Length) -> std::string {
        for (const t4::TCode& C :
             IsWhite ? std::span<const t4::TCode>(t4::kWhiteCodes) : std::span<const t4::TCode>(t4::kBlackCodes)) {
            if (C.Run == Length) {
                return C.Bits;
            }
        }
        for (const t4::TCode& C : t4::kExtendedMakeUpCodes) {
            if (C.Run == Length) {
                return C.Bits;
            }
        }
        throw std::invalid_argument("no T.4 code for a run of " + std::to_string(Length));
    };
    std::string S;
    for (; Run >= 2624; Run -= 2560) {
        S += Find(2560) + " ";
    }
    if (Run >= 64) {
        S += Find(Run / 64 * 64) + " ";
    }
    return S + Find(Run % 64) + " ";
}

TBmpFields Rle24(std::uint32_t HeaderSize, std::int32_t Width, std::int32_t Height, TBytes Data) {
    TBmpFields S = Fields(HeaderSize, Width, Height, 24, 4);
    S.Pixels = std::move(Data);
    return S;
}

}  // namespace

TBmpFields HuffmanFile(std::int32_t Width, const std::vector<std::vector<int>>& StoredRows) {
    std::string Code;
    for (const auto& Runs : StoredRows) {
        Code += kEol;
        bool IsWhite = true;
        for (const int Run : Runs) {
            Code += RunCode(IsWhite, Run);
            IsWhite = !IsWhite;
        }
    }
    return Huffman(Width, static_cast<std::int32_t>(StoredRows.size()), Code + Rtc());
}

std::vector<TValidCase> Os2ValidCases() {
    std::vector<TValidCase> V;
    const auto Add = [&V](const char* Name, TBmpFields S, TPixelFormat F, int Bits, TPicture Want) {
        V.push_back({Name, std::move(S), F, Bits, std::move(Want)});
    };
    {
        // 70 pixels a row, bottom row first: all white (a make-up code for 64 and a terminating
        // code for 6); all black (every row starts white: a white run of 0); runs of one pixel
        // each; then white 3, black 2, white 65 (make-up 64 and terminating 1). Every row is
        // preceded by an EOL, the last one also by fill bits, and six EOLs end the page.
        std::string Alternating;
        for (int I = 0; I < 35; ++I) {
            Alternating += White(1) + Black(1);
        }
        const std::string Code = kEol + White(64) + White(6) +              // row 0
                                 kEol + White(0) + Black(64) + Black(6) +   // row 1
                                 kEol + Alternating +                       // row 2
                                 "0000000 " + kEol + White(3) + Black(2) +  // row 3
                                 White(64) + White(1) + Rtc();
        std::vector<std::uint32_t> AlternatingRow;
        for (int I = 0; I < 35; ++I) {
            AlternatingRow.insert(AlternatingRow.end(), {0, 1});
        }
        std::vector<std::uint32_t> Top = {0, 0, 0, 1, 1};
        Top.resize(70, 0);
        const std::vector<std::uint32_t> Palette = {kWhite, kBlack};
        Add("os2-huffman-runs", Huffman(70, 4, Code), pf1bit, 1,
            Through(Palette,
                    {Top, AlternatingRow, std::vector<std::uint32_t>(70, 1), std::vector<std::uint32_t>(70, 0)}));
        // A cut OS/2 header that still holds the compression field; a row narrower than a byte,
        // a palette whose first entry is not white (white runs are index 0 whatever its colour).
        const std::vector<std::uint32_t> Colours = {0x3366CC, 0xFFEE00};
        Add("os2-20-huffman-narrow",
            Huffman(5, 2,
                    kEol + White(1) + Black(2) + White(1) + Black(1) + kEol + White(0) + Black(1) + White(3) + Black(1),
                    Colours, 20),
            pf1bit, 1, Through(Colours, {{1, 0, 0, 0, 1}, {0, 1, 1, 0, 1}}));
    }
    {
        // 5 x 4, bottom row first: a run of 2 and a literal of 3 (9 bytes, padded); a literal of
        // 4 (12 bytes) and a run of 1; a delta that skips the third row and two pixels of the top
        // row; one pixel, then end of bitmap. Skipped pixels are black.
        const TBytes Data = {2,    0x33, 0x22, 0x11,                                                  // run
                             0,    3,    0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0,     // literal
                             0,    0,                                                                 // end of line
                             0,    4,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // literal
                             0x0B, 0x0C, 1,    0x33, 0x22, 0x11,                                      // run
                             0,    0,                                                                 // end of line
                             0,    2,    2,    1,                                                     // delta
                             1,    0xFF, 0xEE, 0xDD,                                                  // run
                             0,    1};                                                                // end
        Add("os2-24-rle24", Rle24(24, 5, 4, Data), pf24bit, 24,
            Opaque({{0, 0, 0xDDEEFF, 0, 0},
                    {0, 0, 0, 0, 0},
                    {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x112233},
                    {0x112233, 0x112233, 0x445566, 0x778899, 0xAABBCC}}));
        // The full OS/2 header; data ending after the last pixel without closing codes.
        Add("os2-64-rle24-no-end-code", Rle24(64, 3, 1, {3, 0x10, 0x20, 0x30}), pf24bit, 24,
            Opaque({{0x302010, 0x302010, 0x302010}}));
    }
    return V;
}

std::vector<TBadCase> Os2BadCases() {
    std::vector<TBadCase> V;
    const auto Add = [&V](const char* Name, TBmpFields S, const char* Expected) {
        V.push_back({Name, std::move(S), 0, Expected});
    };
    // Huffman 1D, 8 pixels a row.
    const std::string Row8 = kEol + White(3) + Black(2) + White(3);
    Add("huffman-cut", Huffman(8, 3, Row8 + Row8), "truncated Huffman 1D data at row 2");
    Add("huffman-cut-in-row", Huffman(8, 1, kEol + White(3) + "0"), "Huffman 1D data at row 0");
    Add("huffman-bad-code", Huffman(8, 1, kEol + "0000 0000 1000" + Rtc()), "bad Huffman 1D data at row 0");
    Add("huffman-run-past-row", Huffman(8, 1, kEol + White(10) + Rtc()), "bad Huffman 1D data at row 0");
    Add("huffman-row-ends-early", Huffman(8, 2, kEol + White(3) + Row8 + Rtc()), "bad Huffman 1D data at row 0");
    Add("huffman-black-past-palette", Huffman(8, 1, Row8 + Rtc(), {kWhite}),
        "palette index 1 past the 1-entry palette");
    Add("huffman-no-data", Huffman(8, 1, ""), "truncated Huffman 1D data at row 0");
    Add("huffman-no-eol", Huffman(8, 2, White(8) + Row8 + Rtc()), "Huffman 1D data at row 1");
    // Only fill (0 bits) may come before an EOL: not a code after a complete row, nor garbage
    // between rows, nor codes before the first EOL, each of which libtiff would skip.
    Add("huffman-code-after-row", Huffman(8, 2, kEol + White(8) + Black(8) + kEol + White(8) + Rtc()),
        "bits other than fill between the end of row 0 and the next EOL");
    {
        std::string Garbage;
        for (int I = 0; I < 256; ++I) {
            Garbage += "10100101 ";
        }
        Add("huffman-garbage-between-rows", Huffman(8, 2, Row8 + Garbage + Row8 + Rtc()),
            "bits other than fill between the end of row 0 and the next EOL");
        std::string Codes;
        for (int I = 0; I < 8; ++I) {
            Codes += White(8);  // 5 bits each
        }
        Add("huffman-codes-before-first-eol", Huffman(8, 1, Codes + Row8 + Rtc()),
            "bits other than fill before the first EOL");
    }
    Add("huffman-8-bit", Fields(64, 8, 1, 8, 3), "bad bit count 8 for Huffman 1D (needs 1)");
    Add("huffman-top-down", Huffman(8, -1, Row8), "top-down rows with compression 3");
    Add("huffman-too-wide", Huffman((1 << 24) + 1, 1, Row8), "Huffman 1D rows of 16777217 pixels are too wide");
    // RLE24.
    Add("rle24-run-leaves", Rle24(64, 4, 1, {5, 1, 2, 3, 0, 1}), "RLE24 run of 5 pixels leaves the image at row 0");
    Add("rle24-literal-leaves", Rle24(64, 4, 1, {0, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}),
        "RLE24 literal run of 5 pixels leaves the image at row 0");
    Add("rle24-delta-leaves", Rle24(64, 4, 2, {0, 2, 0, 2}), "RLE24 delta (0, 2) leaves the image at row 0");
    Add("rle24-run-cut", Rle24(64, 4, 1, {2, 1, 2}), "truncated RLE24 run at row 0");
    Add("rle24-literal-cut", Rle24(64, 4, 1, {0, 3, 1, 2, 3, 4, 5, 6}), "truncated RLE24 literal run at row 0");
    Add("rle24-ends-early", Rle24(64, 4, 2, {4, 1, 2, 3, 0, 0}), "truncated RLE24 data at row 1");
    Add("rle24-8-bit", Rle24(64, 4, 1, {0, 1}), "");
    V.back().Fields.BitCount = 8;
    V.back().Expected = "bad bit count 8 for RLE24 (needs 24)";
    Add("rle24-top-down", Rle24(64, 4, -1, {0, 1}), "top-down rows with compression 4");
    // With a Windows header the codes keep their Windows meaning: 3 is bit fields, 4 JPEG.
    Add("windows-code-3-is-bit-fields", Huffman(8, 1, Row8, {kWhite, kBlack}, 40), "bad bit count 1 for bit fields");
    Add("windows-code-4-is-jpeg", Rle24(40, 1, 1, {1, 1, 2, 3, 0, 1}), "bad JPEG payload");
    return V;
}

}  // namespace bcd::test
