#include "tools/bench/JsonText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace bcd::bench {
namespace {

// Whole numbers up to 2^53 are written as integers: each of them is exactly a double.
constexpr double kLargestExactWhole = 9007199254740992.0;

std::string Shortest(double Value, std::chars_format Format) {
    std::array<char, 400> Buffer{};  // the fixed form of the largest double has 309 digits
    const auto Result = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value, Format);
    return {Buffer.data(), Result.ptr};
}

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
            if (Object) Out += TJson(It.key()).dump(-1, ' ', false, TJson::error_handler_t::replace) + ": ";
            Write(It.value(), Depth + 1, Out);
        }
        if (!First) Out += "\n";
        Out += Indent + (Object ? "}" : "]");
        break;
    }
    case TJson::value_t::number_float:
        Out += JsonNumber(Value.get<double>());
        break;
    default:  // strings, integers, booleans and null as the library writes them
        Out += Value.dump(-1, ' ', false, TJson::error_handler_t::replace);
        break;
    }
}

}  // namespace

std::string JsonNumber(double Value) {
    if (!std::isfinite(Value)) return "null";
    if (Value == std::trunc(Value) && std::fabs(Value) <= kLargestExactWhole) {
        return std::to_string(static_cast<std::int64_t>(Value));
    }
    const std::string Fixed = Shortest(Value, std::chars_format::fixed);
    std::string Scientific = Shortest(Value, std::chars_format::scientific);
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
