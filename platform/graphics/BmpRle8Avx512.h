#pragma once
// RLE8's runs and literal runs decoded with AVX-512, for the decoder in BmpRle.cpp: the same codes
// its portable fast path takes, stopping where that one stops, so that the general loop handles
// every other code and names every fault exactly as it does without it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace bcd {

// Where DecodeRle8Avx512 stopped: the first code it did not decode, and the cursor there.
struct TRle8Stop {
    const std::uint8_t* Code;
    std::uint32_t* Out;
};

// Pixels of a complete row still to be written from a row buffer (Src) to the image (Dest) with
// streaming stores, both aligned to 64 bytes, Pixels a multiple of 16.
struct TRle8Stream {
    std::uint32_t* Dest = nullptr;
    const std::uint32_t* Src = nullptr;
    std::size_t Pixels = 0;
};

// Whether this build has the AVX-512 loop and the processor runs it (x86-64 outside Windows;
// AVX-512 F, BW and VL, and BMI2), and the tests have not turned it off (AllowRle8Avx512).
[[nodiscard]] bool UseRle8Avx512() noexcept;

// Lets the decoder use the AVX-512 loop where it can (the default), or not, so that tests run
// both paths on one machine; returns whether it will.
bool AllowRle8Avx512(bool Allow) noexcept;

// Runs and literal runs of the RLE8 codes from Code on, into the row whose pixels end at RowEnd
// from Out on, while Code <= LastCode. It stops at the first end of line, delta or end of bitmap,
// at a run or literal run that would leave the row, and (Limit below 256) at one that shows an
// index of Limit or more. Before the call, as for the portable fast path: 274 bytes of data lie
// from LastCode on, and the image (or the row buffer) has 256 pixels past RowEnd, which the
// stores may reach and later codes rewrite. Palette has an entry for every index. After each run
// it streams a few lines of Stream out, and leaves Stream with what is left. Only to be called
// where UseRle8Avx512() holds.
[[nodiscard]] TRle8Stop DecodeRle8Avx512(const std::uint8_t* Code, const std::uint8_t* LastCode, std::uint32_t* Out,
                                         std::uint32_t* RowEnd, const std::array<std::uint32_t, 256>& Palette,
                                         unsigned Limit, TRle8Stream& Stream) noexcept;

// Pixels (a multiple of 16) from Src to Dest, both aligned to 64 bytes, with streaming stores of
// whole 64-byte lines. Only to be called where UseRle8Avx512() holds.
void StreamPixelsAvx512(std::uint32_t* Dest, const std::uint32_t* Src, std::size_t Pixels) noexcept;

}  // namespace bcd
