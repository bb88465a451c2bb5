#include "tools/bench/ReportFormat.h"

#include <cmath>
#include <cstdio>

namespace bcd::bench {

std::string HumanBytes(std::int64_t Bytes) {
    static constexpr struct {
        std::int64_t Size;
        char Suffix;
    } kUnits[] = {{std::int64_t{1} << 30, 'G'}, {std::int64_t{1} << 20, 'M'}, {std::int64_t{1} << 10, 'K'}};
    if (Bytes <= 0) return std::to_string(Bytes);
    for (const auto& Unit : kUnits) {
        if (Bytes % Unit.Size == 0) return std::to_string(Bytes / Unit.Size) + Unit.Suffix;
    }
    for (const auto& Unit : kUnits) {
        if (Bytes >= Unit.Size) {
            return Fixed(static_cast<double>(Bytes) / static_cast<double>(Unit.Size), 2) + Unit.Suffix;
        }
    }
    return std::to_string(Bytes);
}

std::string Fixed(double Value, int Decimals) {
    char Buffer[64];
    const int N = std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
    // Values beyond 10^40 or so do not fit the buffer; no report has them, but stay well-formed.
    if (N < 0 || static_cast<std::size_t>(N) >= sizeof Buffer) return std::to_string(Value);
    return Buffer;
}

double Rounded(double Value, int Decimals) {
    const double Scale = std::pow(10.0, Decimals);
    return std::round(Value * Scale) / Scale;
}

}  // namespace bcd::bench
