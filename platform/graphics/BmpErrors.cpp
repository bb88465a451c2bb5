#include "platform/graphics/BmpErrors.h"

#include <iterator>
#include <new>

#include "platform/Exceptions.h"
#include "platform/PlatformCast.h"

namespace bcd {

void ThrowInvalid(const std::string& Name, const std::string& What) {
    throw EInvalidGraphic("Cannot load bitmap \"" + Name + "\": " + What);
}

void ThrowIndexPastPalette(const std::string& Name, unsigned Index, int Count, std::size_t Row) {
    ThrowInvalid(Name, "palette index " + std::to_string(Index) + " past the " + std::to_string(Count) +
                           "-entry palette at row " + std::to_string(Row));
}

std::string FormatBytes(std::uint64_t Bytes) {
    if (Bytes < 1024) {
        return std::to_string(Bytes) + (Bytes == 1 ? " byte" : " bytes");
    }
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t U = 0;
    while (U + 1 < std::size(kUnits) && Bytes >> (10 * (U + 2)) != 0) {
        ++U;
    }
    // Tenths of the unit, rounded; computed without overflow for every 64-bit count.
    const unsigned Shift = 10 * PlatformCast<unsigned>(U + 1);
    const std::uint64_t Whole = Bytes >> Shift;
    const std::uint64_t Rest = Bytes - (Whole << Shift);
    const std::uint64_t Tenths = Whole * 10 + ((Rest * 10 + (std::uint64_t{1} << (Shift - 1))) >> Shift);
    return std::to_string(Tenths / 10) + "." + std::to_string(Tenths % 10) + " " + kUnits[U];
}

void ThrowOutOfMemory(const std::string& Name, int Width, int Height, const std::string& Amount) {
    throw EOutOfMemory("Cannot load bitmap \"" + Name + "\": not enough memory for " + std::to_string(Width) + " x " +
                       std::to_string(Height) + " pixels (" + Amount + ")");
}

TPixelBuffer AllocatePixels(std::size_t Bytes, bool Zeroed, int Width, int Height, const std::string& Name) {
    try {
        return {Bytes, Zeroed};
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(Name, Width, Height, FormatBytes(Bytes));
    }
}

}  // namespace bcd
