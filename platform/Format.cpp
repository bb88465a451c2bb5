#include "platform/Format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <system_error>

#include "platform/Utf8.h"

namespace bcd {
namespace {

// The code points that Unicode's East Asian Width property (UAX #11) gives the value Wide (W) or
// Fullwidth (F), as closed ranges in ascending order. The emoji ranges are folded into a few
// wide blocks; CJK, kana, hangul and the full-width forms follow the property exactly.
struct TRange {
    char32_t First;
    char32_t Last;
};

constexpr TRange WideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x2FFB},   {0x3000, 0x303E},
    {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},   {0x3190, 0x31E3},
    {0x31F0, 0x321E},   {0x3220, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA48C},   {0xA490, 0xA4C6},
    {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},
    {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF1}, {0x17000, 0x187F7}, {0x18800, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFFE},
    {0x1B000, 0x1B122}, {0x1B150, 0x1B152}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0},
    {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

constexpr bool RangesSorted() {
    for (std::size_t I = 1; I < std::size(WideRanges); ++I) {
        if (WideRanges[I - 1].Last >= WideRanges[I].First || WideRanges[I].First > WideRanges[I].Last) {
            return false;
        }
    }
    return true;
}
static_assert(RangesSorted());

bool IsWide(char32_t C) noexcept {
    const auto* It = std::upper_bound(std::begin(WideRanges), std::end(WideRanges), C,
                                      [](char32_t V, const TRange& R) { return V < R.First; });
    return It != std::begin(WideRanges) && C <= std::prev(It)->Last;
}

// Widths above this are refused: no format of this program needs more, and a typo such as
// "%99999999s" must not turn into a huge allocation.
constexpr std::size_t MaxWidth = 4096;

[[noreturn]] void Fail(std::string_view Fmt, const std::string& What) {
    throw EConvertError("Format \"" + std::string(Fmt) + "\": " + What);
}

const char* KindName(TFormatArg::TKind Kind) { return Kind == TFormatArg::TKind::Integer ? "an integer" : "a string"; }

void AppendPadded(std::string& Out, std::string_view Value, std::size_t Width, bool LeftAlign) {
    const std::size_t Columns = DisplayWidth(Value);
    const std::size_t Pad = Columns < Width ? Width - Columns : 0;
    if (!LeftAlign) Out.append(Pad, ' ');
    Out.append(Value);
    if (LeftAlign) Out.append(Pad, ' ');
}

}  // namespace

std::string IntToStr(std::int64_t Value) {
    std::array<char, 24> Buffer{};
    const auto Result = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value);
    // 24 characters hold every 64-bit value with its sign, so to_chars cannot run out of room.
    return {Buffer.data(), Result.ptr};
}

std::string IntToStr(std::int32_t Value) { return IntToStr(std::int64_t{Value}); }

std::size_t DisplayWidth(std::string_view S) noexcept {
    std::size_t Columns = 0;
    std::size_t I = 0;
    while (I < S.size()) {
        char32_t C = 0;
        const std::size_t Length = DecodeUtf8(S, I, C);
        if (Length == 0) {
            ++Columns;
            ++I;
            continue;
        }
        Columns += IsWide(C) ? 2U : 1U;
        I += Length;
    }
    return Columns;
}

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
    std::string Out;
    Out.reserve(Fmt.size() + 16 * Args.size());
    const TFormatArg* NextArg = Args.begin();
    std::size_t ArgNumber = 0;
    std::size_t I = 0;
    while (I < Fmt.size()) {
        const std::size_t Percent = Fmt.find('%', I);
        if (Percent == std::string_view::npos) {
            Out.append(Fmt.substr(I));
            break;
        }
        Out.append(Fmt.substr(I, Percent - I));
        I = Percent + 1;
        if (I < Fmt.size() && Fmt[I] == '%') {
            Out.push_back('%');
            ++I;
            continue;
        }
        bool LeftAlign = false;
        if (I < Fmt.size() && Fmt[I] == '-') {
            LeftAlign = true;
            ++I;
        }
        std::size_t Width = 0;
        while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') {
            Width = Width * 10 + static_cast<std::size_t>(Fmt[I] - '0');
            if (Width > MaxWidth) Fail(Fmt, "field width above " + std::to_string(MaxWidth));
            ++I;
        }
        if (I >= Fmt.size()) Fail(Fmt, "conversion at offset " + std::to_string(Percent) + " has no type letter");
        const char Type = Fmt[I];
        ++I;
        const bool IsInteger = Type == 'd' || Type == 'D';
        const bool IsString = Type == 's' || Type == 'S';
        if (!IsInteger && !IsString) {
            Fail(Fmt, "unsupported conversion '%" + std::string(Fmt.substr(Percent + 1, I - Percent - 1)) + "'");
        }
        ++ArgNumber;
        if (NextArg == Args.end()) {
            Fail(Fmt,
                 "argument " + std::to_string(ArgNumber) + " is missing (" + std::to_string(Args.size()) + " given)");
        }
        const TFormatArg& Arg = *NextArg++;
        const auto Wanted = IsInteger ? TFormatArg::TKind::Integer : TFormatArg::TKind::String;
        if (Arg.Kind() != Wanted) {
            Fail(Fmt, "argument " + std::to_string(ArgNumber) + " is " + KindName(Arg.Kind()) + ", but %" + Type +
                          " needs " + KindName(Wanted));
        }
        if (IsInteger) {
            AppendPadded(Out, IntToStr(Arg.Integer()), Width, LeftAlign);
        } else {
            AppendPadded(Out, Arg.String(), Width, LeftAlign);
        }
    }
    return Out;
}

}  // namespace bcd
