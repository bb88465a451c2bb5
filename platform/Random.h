#pragma once
// The run-time layer's pseudo-random numbers: one generator for the process (a 32-bit Mersenne
// Twister, whose output the C++ standard fixes, so a given seed gives the same numbers on every
// platform). Use it from one thread.

#include <cstdint>

namespace bcd {

// Seeds the generator from the clock (the time of day to the nanosecond). Call it once per run.
void Randomize();

// Seeds the generator with Seed, for reproducible sequences.
void SetRandSeed(std::uint32_t Seed);

// A pseudo-random integer from 0 to Range - 1, each with the same chance: draws that would favour
// the low values (the top, incomplete copy of the range in 2^32) are drawn again. A Range of 0 or
// below gives 0.
[[nodiscard]] std::int32_t Random(std::int32_t Range);

}  // namespace bcd
