#pragma once
// Number and string formatting of the run-time layer: IntToStr and a small, type-checked Format.
//
// Text is UTF-8. Field widths count display columns, not bytes: a character that a fixed-pitch
// Japanese font draws double-width (East Asian Wide or Fullwidth, such as kanji, kana and the
// full-width forms) takes two columns, every other character one. So a report formatted with
// widths lines up in the log's fixed-pitch font, as it did when these texts were Shift-JIS and
// such a character was two bytes. Half-width katakana take one column.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Exceptions.h"

namespace bcd {

// A format string that cannot be applied: bad syntax, too few arguments, or an argument of the
// wrong kind for its conversion.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

[[nodiscard]] std::string IntToStr(std::int32_t Value);
[[nodiscard]] std::string IntToStr(std::int64_t Value);

// Display columns of the UTF-8 text S (see above). Bytes that are not valid UTF-8 count one each.
[[nodiscard]] std::size_t DisplayWidth(std::string_view S) noexcept;

// One argument of Format: an integer or a string. Strings are viewed, not copied, so an argument
// lives only as long as the call it is passed to.
class TFormatArg {
public:
    enum class TKind { Integer, String };

    // Every integer that fits into 64 signed bits; bool and character types are left out, since
    // %d of a character or of a flag is almost certainly a mistake.
    template <typename T>
    requires std::integral<T> &&
        (!std::same_as<T, bool>)&&(!std::same_as<T, char>)&&(!std::same_as<T, char8_t>)&&(!std::same_as<T, char16_t>)&&(
            !std::same_as<T, char32_t>)&&(!std::same_as<T, wchar_t>)&&(std::signed_integral<T> ||
                                                                       sizeof(T) < sizeof(std::int64_t))
            TFormatArg(T Value) noexcept  // NOLINT(google-explicit-constructor): implicit by design
        : FKind(TKind::Integer), FInteger(static_cast<std::int64_t>(Value)) {}

    TFormatArg(std::string_view Value) noexcept : FKind(TKind::String), FString(Value) {}    // NOLINT
    TFormatArg(const std::string& Value) noexcept : FKind(TKind::String), FString(Value) {}  // NOLINT
    TFormatArg(const char* Value) noexcept : FKind(TKind::String), FString(Value) {}         // NOLINT

    [[nodiscard]] TKind Kind() const noexcept { return FKind; }
    [[nodiscard]] std::int64_t Integer() const noexcept { return FInteger; }
    [[nodiscard]] std::string_view String() const noexcept { return FString; }

private:
    TKind FKind;
    std::int64_t FInteger = 0;
    std::string_view FString;
};

// Applies the format string Fmt to Args. Fmt is copied as it is, except for:
//   %%             a single '%'
//   %[-][W]d       the next argument, an integer, in decimal
//   %[-][W]s       the next argument, a string
// W (at most 4096) is the least number of display columns: the value is padded with spaces on
// the left, or on the right with '-'. A longer value is never cut. Conversion letters may also
// be upper case. Arguments beyond those the conversions use are ignored.
// Throws EConvertError for any other '%' sequence, for a missing argument and for an argument
// whose kind does not match its conversion; nothing is formatted then.
[[nodiscard]] std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);

}  // namespace bcd
