// Detailed pictures' RLE8 data is mostly runs of one to five pixels and literal runs of three to
// eight. Runs take a short path of their own: the run's colour broadcast from the palette, one
// store of 16 pixels (a fixed 64 or 256 for longer runs), and the data two bytes on, which the
// processor can run ahead with. Literal runs look their indices up 16 at a time from the palette
// held in registers, and check them against the palette's length with one comparison per block.
// The choice between the two is a branch, mispredicted at about every literal run: a version
// without it (the indices chosen with a mask, the data's next code chosen with a conditional
// move) was slower, as every code then waits for the one before it to be read (about 2.0 against
// 1.5 ms for the detailed quarter of bmp_bench's RLE8 picture).
//
// In rows of long runs, decoded into a row buffer, each run also streams out a few lines of the
// row buffered before, so that the memory writes the one while the core decodes the other.

#include "platform/graphics/BmpRle8Avx512.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define BCD_RLE8_AVX512 1
#endif

namespace bcd {

namespace {

std::atomic<bool> GAllowed{true};

}  // namespace

#if defined(BCD_RLE8_AVX512)

namespace {

bool CpuHasAvx512() noexcept {
    static const bool Has = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                            __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("bmi2") != 0;
    return Has;
}

// The palette in registers, Groups of 32 entries (1, 2 or 8, for palettes of up to 32, 64 or 256
// colours), looked up with two-register permutes: cheaper than a gather from memory, even for
// the whole palette.
template <int Groups>
struct TPaletteLookup {
    static constexpr std::size_t kTables = 2 * static_cast<std::size_t>(Groups);
    __m512i T[kTables];  // (a std::array would drop the vector type's alignment)

    __attribute__((target("avx512f"))) explicit TPaletteLookup(const std::array<std::uint32_t, 256>& Palette) noexcept {
        for (std::size_t I = 0; I < kTables; ++I) {
            T[I] = _mm512_loadu_si512(Palette.data() + 16 * I);
        }
    }

    // The colours of 16 indices below 32 * Groups (8: any index).
    __attribute__((target("avx512f"), always_inline)) inline __m512i operator()(__m512i Indices) const noexcept {
        if constexpr (Groups == 1) {
            return Pair(Indices, 0);
        } else if constexpr (Groups == 2) {
            return _mm512_mask_mov_epi32(Pair(Indices, 0), Bit(Indices, 5), Pair(Indices, 1));
        } else {
            const __mmask16 B5 = Bit(Indices, 5);
            const __mmask16 B6 = Bit(Indices, 6);
            const __m512i Low = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(Pair(Indices, 0), B5, Pair(Indices, 1)), B6,
                                                      _mm512_mask_mov_epi32(Pair(Indices, 2), B5, Pair(Indices, 3)));
            const __m512i High =
                _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(Pair(Indices, 4), B5, Pair(Indices, 5)), B6,
                                      _mm512_mask_mov_epi32(Pair(Indices, 6), B5, Pair(Indices, 7)));
            return _mm512_mask_mov_epi32(Low, Bit(Indices, 7), High);
        }
    }

private:
    // Entries 32 * G to 32 * G + 31, chosen by each index's low five bits.
    __attribute__((target("avx512f"), always_inline)) inline __m512i Pair(__m512i Indices,
                                                                          std::size_t G) const noexcept {
        return _mm512_permutex2var_epi32(T[2 * G], Indices, T[2 * G + 1]);
    }

    __attribute__((target("avx512f"), always_inline)) static inline __mmask16 Bit(__m512i Indices, int B) noexcept {
        return _mm512_test_epi32_mask(Indices, _mm512_set1_epi32(1 << B));
    }
};

// 16 byte indices as 32-bit lanes. (The zero-masked form: GCC 12's plain one starts from an
// uninitialised vector, which its warnings take for a fault.)
__attribute__((target("avx512f"), always_inline)) inline __m512i Widen(__m128i Bytes) noexcept {
    return _mm512_maskz_cvtepu8_epi32(0xFFFF, Bytes);
}

// Whether one of the first Count indices of a block lies at Limit (in every byte of LimitBytes) or
// past it.
__attribute__((target("avx512bw,avx512vl,bmi2"), always_inline)) inline bool Past(__m128i Indices, unsigned Count,
                                                                                  __m128i LimitBytes) noexcept {
    const auto Used = static_cast<__mmask16>(_bzhi_u32(0xFFFFu, Count));
    return _mm_mask_cmpge_epu8_mask(Used, Indices, LimitBytes) != 0;
}

// Lines of the row before streamed out after each run: rows of long runs (those that are
// buffered) have about one run per 200 pixels, so this streams most of a row while the next one
// is decoded, and what is left when that row ends.
constexpr std::size_t kStreamLinesPerRun = 16;

// Checked: Limit is below 256, and every index a code shows is compared with it.
template <int Groups, bool Checked>
__attribute__((target("avx512f,avx512bw,avx512vl,bmi2"))) TRle8Stop DecodeCodes(
    const std::uint8_t* Code, const std::uint8_t* LastCode, std::uint32_t* Out, std::uint32_t* RowEnd,
    const std::array<std::uint32_t, 256>& Palette, unsigned Limit, TRle8Stream& Stream) noexcept {
    const TPaletteLookup<Groups> Lookup(Palette);
    std::uint32_t* StreamDest = Stream.Dest;
    const std::uint32_t* StreamSrc = Stream.Src;
    std::size_t StreamLeft = Stream.Pixels;
    const __m128i LimitBytes = _mm_set1_epi8(static_cast<char>(Limit));  // below 256 where it counts
    while (Code <= LastCode) {
        const unsigned C = Code[0];
        const unsigned V = Code[1];
        if (__builtin_expect(C != 0, 1)) {
            std::uint32_t* const Next = Out + C;
            if (Next > RowEnd || (Checked && V >= Limit)) {
                break;
            }
            const __m512i Pixels = _mm512_set1_epi32(static_cast<int>(Palette[V]));
            _mm512_storeu_si512(Out, Pixels);
            if (C > 16) {
                // A fixed 64 or 256 pixels, as the portable path stores them.
                for (unsigned I = 16; I < 64; I += 16) {
                    _mm512_storeu_si512(Out + I, Pixels);
                }
                if (C > 64) {
                    for (unsigned I = 64; I < 256; I += 16) {
                        _mm512_storeu_si512(Out + I, Pixels);
                    }
                }
            }
            if (StreamLeft != 0) {
                const std::size_t Chunk = std::min(StreamLeft, 16 * kStreamLinesPerRun);  // in pixels
                for (std::size_t I = 0; I < Chunk; I += 16) {
                    _mm512_stream_si512(reinterpret_cast<__m512i*>(StreamDest + I), _mm512_load_si512(StreamSrc + I));
                }
                StreamDest += Chunk;
                StreamSrc += Chunk;
                StreamLeft -= Chunk;
            }
            Code += 2;
            Out = Next;
            continue;
        }
        // End of line, end of bitmap and delta (0 followed by 0, 1 or 2) stop the loop, and so
        // does a literal run that leaves the row.
        std::uint32_t* const Next = Out + V;
        if ((V < 3) | (Next > RowEnd)) {
            break;
        }
        // Blocks of 16 indices: those past the literal run's end take part in nothing but the
        // store, which later codes overwrite.
        const __m128i First = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Code + 2));
        if (Checked && Past(First, V, LimitBytes)) {
            break;
        }
        _mm512_storeu_si512(Out, Lookup(Widen(First)));
        bool Bad = false;
        for (unsigned I = 16; I < V; I += 16) {
            const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Code + 2 + I));
            if (Checked && Past(Block, V - I, LimitBytes)) {
                Bad = true;
                break;
            }
            _mm512_storeu_si512(Out + I, Lookup(Widen(Block)));
        }
        if (Bad) {
            break;
        }
        // The literal run's indices are padded to an even number of bytes.
        Code += (V + 3u) & ~1u;
        Out = Next;
    }
    Stream = {StreamDest, StreamSrc, StreamLeft};
    return {Code, Out};
}

template <int Groups>
TRle8Stop DecodeWith(const std::uint8_t* Code, const std::uint8_t* LastCode, std::uint32_t* Out, std::uint32_t* RowEnd,
                     const std::array<std::uint32_t, 256>& Palette, unsigned Limit, TRle8Stream& Stream) noexcept {
    return Limit < 256 ? DecodeCodes<Groups, true>(Code, LastCode, Out, RowEnd, Palette, Limit, Stream)
                       : DecodeCodes<Groups, false>(Code, LastCode, Out, RowEnd, Palette, Limit, Stream);
}

}  // namespace

bool UseRle8Avx512() noexcept { return GAllowed.load(std::memory_order_relaxed) && CpuHasAvx512(); }

bool AllowRle8Avx512(bool Allow) noexcept {
    GAllowed.store(Allow, std::memory_order_relaxed);
    return UseRle8Avx512();
}

TRle8Stop DecodeRle8Avx512(const std::uint8_t* Code, const std::uint8_t* LastCode, std::uint32_t* Out,
                           std::uint32_t* RowEnd, const std::array<std::uint32_t, 256>& Palette, unsigned Limit,
                           TRle8Stream& Stream) noexcept {
    // Indices below Limit are checked, so a palette of 64 colours or fewer needs no more entries.
    if (Limit <= 32) {
        return DecodeWith<1>(Code, LastCode, Out, RowEnd, Palette, Limit, Stream);
    }
    if (Limit <= 64) {
        return DecodeWith<2>(Code, LastCode, Out, RowEnd, Palette, Limit, Stream);
    }
    return DecodeWith<8>(Code, LastCode, Out, RowEnd, Palette, Limit, Stream);
}

__attribute__((target("avx512f"))) void StreamPixelsAvx512(std::uint32_t* Dest, const std::uint32_t* Src,
                                                           std::size_t Pixels) noexcept {
    for (std::size_t I = 0; I < Pixels; I += 16) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(Dest + I), _mm512_load_si512(Src + I));
    }
}

#else

bool UseRle8Avx512() noexcept { return false; }

bool AllowRle8Avx512(bool Allow) noexcept {
    GAllowed.store(Allow, std::memory_order_relaxed);
    return false;
}

TRle8Stop DecodeRle8Avx512(const std::uint8_t* Code, const std::uint8_t* /*LastCode*/, std::uint32_t* Out,
                           std::uint32_t* /*RowEnd*/, const std::array<std::uint32_t, 256>& /*Palette*/,
                           unsigned /*Limit*/, TRle8Stream& /*Stream*/) noexcept {
    return {Code, Out};
}

void StreamPixelsAvx512(std::uint32_t* /*Dest*/, const std::uint32_t* /*Src*/, std::size_t /*Pixels*/) noexcept {}

#endif

}  // namespace bcd
