#include "platform/Random.h"

#include <chrono>
#include <random>

namespace bcd {
namespace {

std::mt19937& Generator() {
    static std::mt19937 Instance;  // default seed until Randomize or SetRandSeed
    return Instance;
}

}  // namespace

void Randomize() {
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    const auto Nanoseconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Now).count());
    std::seed_seq Seed{static_cast<std::uint32_t>(Nanoseconds & 0xFFFF'FFFFU),
                       static_cast<std::uint32_t>(Nanoseconds >> 32)};
    Generator().seed(Seed);
}

void SetRandSeed(std::uint32_t Seed) { Generator().seed(Seed); }

std::int32_t Random(std::int32_t Range) {
    if (Range <= 0) return 0;
    const auto Span = static_cast<std::uint32_t>(Range);
    // The largest multiple of Span that fits in 2^32 draws: (2^32 - Span) % Span is 2^32 % Span,
    // the number of draws at the top that would make the low values more likely.
    const std::uint32_t Reject = (0U - Span) % Span;
    std::uint32_t Draw = 0;
    do {
        Draw = Generator()() & 0xFFFF'FFFFU;  // the engine's type may be wider than its 32 bits
    } while (Draw < Reject);
    return static_cast<std::int32_t>(Draw % Span);
}

}  // namespace bcd
