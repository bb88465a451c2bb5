#include "tools/bench/JsonText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "tools/Printable.h"

namespace bcd::bench {
namespace {

// Whole numbers up to 2^53 are written as integers: each of them is exactly a double.
constexpr double kLargestExactWhole = 9007199254740992.0;

std::string Shortest(double Value, std::chars_format Format) {
    std::array<char, 400> Buffer{};  // the fixed form of the largest double has 309 digits
    const auto Result = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value, Format);
    return {Buffer.data(), Result.ptr};
}

// The whole number that Scientific ("-d.ddde+XX", its exponent at least the count of its digits
// after the point) stands for, written out.
std::string ShortestDigitsFixed(const std::string& Scientific) {
    const std::size_t E = Scientific.find('e');
    std::string Digits;
    for (const char C : Scientific.substr(0, E)) {
        if (C != '.') Digits += C;
    }
    const std::size_t Sign = Digits.front() == '-' ? 1 : 0;
    const std::size_t Exponent = static_cast<std::size_t>(std::stoi(Scientific.substr(E + 1)));
    const std::size_t Wanted = Sign + Exponent + 1;
    if (Digits.size() < Wanted) Digits.append(Wanted - Digits.size(), '0');
    return Digits;
}

// Text with each byte that starts no well-formed UTF-8 character replaced by U+FFFD, one for
// each such byte (a cut-off character gives one per byte), as the reports have always had them.
std::string WellFormed(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    std::size_t I = 0;
    while (I < Text.size()) {
        const std::size_t Length = study::Utf8CharLength(Text.substr(I));
        if (Length == 0) {
            Out += "\xEF\xBF\xBD";
            ++I;
        } else {
            Out.append(Text.substr(I, Length));
            I += Length;
        }
    }
    return Out;
}

std::string StringText(const std::string& Text) { return TJson(WellFormed(Text)).dump(-1, ' ', false); }

// Each call goes one level deeper into Value, which the reports build a few levels deep.
// NOLINTNEXTLINE(misc-no-recursion)
void Write(const TJson& Value, int Depth, std::string& Out) {
    const std::string Indent(static_cast<std::size_t>(Depth) * 4, ' ');
    const std::string Inner(static_cast<std::size_t>(Depth + 1) * 4, ' ');
    switch (Value.type()) {
    case TJson::value_t::object:
    case TJson::value_t::array: {
        const bool Object = Value.is_object();
        Out += Object ? "{\n" : "[\n";
        bool First = true;
        for (auto It = Value.begin(); It != Value.end(); ++It) {
            if (!First) Out += ",\n";
            First = false;
            Out += Inner;
            if (Object) Out += StringText(It.key()) + ": ";
            Write(It.value(), Depth + 1, Out);
        }
        if (!First) Out += "\n";
        Out += Indent + (Object ? "}" : "]");
        break;
    }
    case TJson::value_t::string:
        Out += StringText(Value.get_ref<const std::string&>());
        break;
    case TJson::value_t::number_float:
        Out += JsonNumber(Value.get<double>());
        break;
    default:  // integers, booleans and null as the library writes them
        Out += Value.dump(-1, ' ', false);
        break;
    }
}

}  // namespace

std::string JsonNumber(double Value) {
    if (!std::isfinite(Value)) return "null";
    if (Value == std::trunc(Value) && std::fabs(Value) <= kLargestExactWhole) {
        return std::to_string(static_cast<std::int64_t>(Value));
    }
    std::string Scientific = Shortest(Value, std::chars_format::scientific);
    // Beyond 2^53 the fixed form is the shortest digits and then zeros (5.2048505510999090e+16 as
    // 52048505510999090), not every digit of the double (52048505510999088).
    const std::string Fixed = std::fabs(Value) > kLargestExactWhole ? ShortestDigitsFixed(Scientific)
                                                                    : Shortest(Value, std::chars_format::fixed);
    // The exponent gets at least two digits, as printf's %e writes it.
    const std::size_t E = Scientific.find('e');
    if (E != std::string::npos && Scientific.size() - E == 3) Scientific.insert(E + 2, "0");
    return Scientific.size() < Fixed.size() ? Scientific : Fixed;
}

std::string JsonText(const TJson& Value) {
    std::string Out;
    Write(Value, 0, Out);
    return Out + "\n";
}

}  // namespace bcd::bench
