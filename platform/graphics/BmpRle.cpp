// RLE8, RLE4 and RLE24 pixel data: a state machine over (count, value) pairs with a bounds check
// on every cursor move. An RLE24 value is a whole pixel (blue, green, red) and its literal runs
// hold three bytes per pixel, padded to 16 bits like the others.
//
// RLE8 and RLE4 indices go through the palette as they are decoded, straight into 32-bit pixels:
// the bitmap cache wants every image at 32 bits, and decoding into indices first and converting
// them afterwards writes and reads the whole image one more time. RLE24 keeps its 24-bit pixels.
//
// The cursor (Row, X) only moves forward; every pixel before it is final, every byte after it may
// hold anything (the buffer is not cleared first). Whatever the data skips (end of line, delta,
// end of bitmap, data ending after the last pixel) becomes index 0 (RLE24: black) as the cursor
// passes it. Runs are stored in whole blocks of 16 pixels (the longest in a fixed 256): the pixels
// past the run lie after the cursor, so the next run or the next skip rewrites them.
//
// RLE8 and RLE4 spend their time per run (a typical picture has a run every few pixels), so most
// of their data goes through a fast path that makes the same checks once per run and stops at
// anything else (end of line, delta, end of bitmap, a run that fails a check), which the general
// loop then handles and, where it is a fault, names. In large images, rows of long runs go
// through a row buffer written out with streaming stores (see NextRowCheap). Where the processor
// has AVX-512, RLE8's fast path is the loop of BmpRle8Avx512.cpp, which stops at the same codes.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/PlatformCast.h"
#include "platform/graphics/BmpDecoders.h"
#include "platform/graphics/BmpErrors.h"
#include "platform/graphics/BmpRle8Avx512.h"

namespace bcd {

namespace {

enum class TRleKind : std::uint8_t { Rle4, Rle8, Rle24 };

// Pixels as a compiler's generic vectors: 32 bytes for the functions compiled for AVX2, 16 bytes
// (what every x86-64 processor stores at once) for the others. Wider vectors than the target has
// would go through the stack.
using TPixels4 = std::uint32_t __attribute__((vector_size(16)));
using TPixels8 = std::uint32_t __attribute__((vector_size(32)));
using TPairs2 = std::uint64_t __attribute__((vector_size(16)));
using TPairs4 = std::uint64_t __attribute__((vector_size(32)));

// Sixteen 32-bit pixels from Out on, as the vector P repeated.
template <typename TVector>
inline void Store16(std::uint32_t* Out, const TVector& P) noexcept {
    constexpr std::size_t kStep = sizeof P / sizeof *Out;
    for (std::size_t I = 0; I < 16; I += kStep) {
        std::memcpy(Out + I, &P, sizeof P);
    }
}

// Sixteen pixels of the pattern A B A B ... (A == B for a run of one colour).
template <bool Wide>
inline void Store16(std::uint32_t* Out, std::uint32_t A, std::uint32_t B) noexcept {
    if constexpr (Wide) {
        Store16(Out, TPixels8{A, B, A, B, A, B, A, B});
    } else {
        Store16(Out, TPixels4{A, B, A, B});
    }
}

// The same with the pattern given as one pixel, or as two as they lie in memory.
template <bool Wide>
inline void Store16(std::uint32_t* Out, std::uint32_t A) noexcept {
    if constexpr (Wide) {
        Store16(Out, TPixels8{A, A, A, A, A, A, A, A});
    } else {
        Store16(Out, TPixels4{A, A, A, A});
    }
}

template <bool Wide>
inline void Store16(std::uint32_t* Out, std::uint64_t AB) noexcept {
    if constexpr (Wide) {
        Store16(Out, TPairs4{AB, AB, AB, AB});
    } else {
        Store16(Out, TPairs2{AB, AB});
    }
}

// Rows are streamed (see TRleDecoder::FlushRow) only in images this large: a smaller one may stay
// in the cache for whoever reads it next, which streaming stores would take from it.
constexpr std::size_t kStreamImageBytes = std::size_t{16} << 20;
// A row is decoded into the row buffer when the one before it took at most one data byte per
// this many pixels: long runs, whose stores would otherwise wait on the memory with nothing to do.
constexpr std::size_t kStreamPixelsPerByte = 16;
// The widest row that is streamed (its buffer stays in the core's first-level cache).
constexpr std::size_t kStreamMaxWidth = 8192;

#if defined(__SSE2__)
constexpr bool kCanStream = true;

// Pixels of whole 64-byte lines from Src to Dest (both aligned to 64 bytes) with streaming stores,
// which write the memory without reading it first.
inline void StreamPixels(std::uint32_t* Dest, const std::uint32_t* Src, std::size_t Pixels) noexcept {
    for (std::size_t I = 0; I < Pixels; I += 16) {
        auto* D = reinterpret_cast<__m128i*>(Dest + I);
        const auto* S = reinterpret_cast<const __m128i*>(Src + I);
        _mm_stream_si128(D, _mm_load_si128(S));
        _mm_stream_si128(D + 1, _mm_load_si128(S + 1));
        _mm_stream_si128(D + 2, _mm_load_si128(S + 2));
        _mm_stream_si128(D + 3, _mm_load_si128(S + 3));
    }
}

#if defined(__x86_64__)
// The same with 32-byte stores, for the decoders compiled for AVX2.
__attribute__((target("avx2"))) inline void StreamPixelsAvx2(std::uint32_t* Dest, const std::uint32_t* Src,
                                                             std::size_t Pixels) noexcept {
    for (std::size_t I = 0; I < Pixels; I += 16) {
        auto* D = reinterpret_cast<__m256i*>(Dest + I);
        const auto* S = reinterpret_cast<const __m256i*>(Src + I);
        _mm256_stream_si256(D, _mm256_load_si256(S));
        _mm256_stream_si256(D + 1, _mm256_load_si256(S + 1));
    }
}
#endif

// Streaming stores are weakly ordered: this makes them visible before anything stored after it.
inline void EndStreaming() noexcept { _mm_sfence(); }
#else
constexpr bool kCanStream = false;

inline void StreamPixels(std::uint32_t* Dest, const std::uint32_t* Src, std::size_t Pixels) noexcept {
    std::memcpy(Dest, Src, Pixels * sizeof *Dest);
}

inline void EndStreaming() noexcept {}
#endif

// Wide: compiled for AVX2, with its 32-byte vectors.
template <TRleKind Kind, bool Wide>
class TRleDecoder {
public:
    TRleDecoder(TBitmapImage& Image, const std::array<std::uint32_t, 256>& Palette, int PaletteCount,
                const std::string& Name)
        : FImage(Image),
          FPalette(Palette),
          FName(Name),
          FW(static_cast<std::size_t>(Image.Width)),
          FH(static_cast<std::size_t>(Image.Height)),
          FPaletteCount(PaletteCount),
          FCheck(!kRle24 && static_cast<unsigned>(PaletteCount) < (kRle4 ? 16u : 256u)),
          FFreshZero(Image.Pixels.KnownZero()),
          FAvx512(Kind == TRleKind::Rle8 && UseRle8Avx512()),
          FBase(reinterpret_cast<std::uint32_t*>(Image.Pixels.Data())),
          FLimit(FCheck  ? static_cast<unsigned>(PaletteCount)
                 : kRle4 ? 16u
                         : 256u) {
        if constexpr (kRle4) {
            for (unsigned V = 0; V < 256; ++V) {
                const std::array<std::uint32_t, 2> AB = {Palette[V >> 4], Palette[V & 0xFu]};
                std::memcpy(&FPairs[V], AB.data(), sizeof FPairs[V]);
            }
        }
        if (!kRle24 && kCanStream && FW * FH * sizeof *FBase >= kStreamImageBytes && FW % 16 == 0 &&
            FW <= kStreamMaxWidth && reinterpret_cast<std::uintptr_t>(FBase) % 64 == 0) {
            // Room for the fast path's stores past the row's end, and for aligning the start. Without
            // the memory every row is decoded straight into the image, as in smaller images.
            // The AVX-512 decoder keeps a second buffer: the row before, streamed out while this
            // one is decoded (see FlushRow). FW is a multiple of 16, so both stay aligned.
            const std::size_t Buffers = FAvx512 ? 2 : 1;
            FRowMemory.reset(new (std::nothrow) std::uint32_t[Buffers * (FW + kFastPixels + 16) + 16]);
            if (FRowMemory != nullptr) {
                const auto Misaligned = reinterpret_cast<std::uintptr_t>(FRowMemory.get()) % 64;
                FRowBuffer = FRowMemory.get() + (Misaligned == 0 ? 0 : (64 - Misaligned) / sizeof *FBase);
                if (FAvx512) {
                    FOtherBuffer = FRowBuffer + FW + kFastPixels + 16;
                }
            }
        }
    }

    void Decode(std::span<const std::uint8_t> In) {
        std::size_t P = 0;
        std::size_t RowStart = 0;  // where the current row's data began
        const std::size_t N = In.size();
        while (FRow < FH) {
            if constexpr (!kRle24) {
                P = FCheck ? Fast<true>(In, P) : Fast<false>(In, P);
            }
            if (N - P < 2) {
                // Data that stops right after the last pixel, without the closing codes, is complete.
                if (FRow == FH - 1 && FX == FW) {
                    break;
                }
                Fail(std::string("truncated ") + kName + " data");
            }
            const unsigned C = In[P];
            const unsigned V = In[P + 1];
            if (C != 0) {
                if (kRle24 && N - P < 4) {
                    Fail(std::string("truncated ") + kName + " run");
                }
                Run(C, In.data() + P + 1);
                P += 1 + kValueBytes;
                continue;
            }
            P += 2;
            if (V == 0) {  // end of line
                NextRowCheap(P - RowStart);
                RowStart = P;
                SkipTo(FRow + 1, 0);
            } else if (V == 1) {  // end of bitmap
                break;
            } else if (V == 2) {  // delta: move right and up
                if (N - P < 2) {
                    Fail(std::string("truncated ") + kName + " delta");
                }
                const std::size_t DX = In[P];
                const std::size_t DY = In[P + 1];
                P += 2;
                if (DX > FW - FX || DY >= FH - FRow) {
                    Fail(std::string(kName) + " delta (" + std::to_string(DX) + ", " + std::to_string(DY) +
                         ") leaves the image");
                }
                if (DY != 0) {
                    NextRowCheap(P - RowStart);
                    RowStart = P;
                }
                SkipTo(FRow + DY, FX + DX);
            } else {  // a literal run of V pixels, padded to an even number of bytes
                const std::size_t Bytes = kRle4 ? (V + 1) / 2 : V * kValueBytes;
                if (V > FW - FX) {
                    Fail(std::string(kName) + " literal run of " + std::to_string(V) + " pixels leaves the image");
                }
                if (N - P < Bytes) {
                    Fail(std::string("truncated ") + kName + " literal run");
                }
                Literal(In.data() + P, V);
                P += std::min(Bytes + (Bytes & 1), N - P);
            }
        }
        // Whatever is left after the end is index 0.
        if (FRow < FH) {
            ClearRowFrom(FRow, FX);
            FlushRow();
            ClearRows(FRow + 1, FH);
        }
        FinishStream();
        if (FStreamed) {
            EndStreaming();
        }
    }

private:
    static constexpr bool kRle4 = Kind == TRleKind::Rle4;
    static constexpr bool kRle24 = Kind == TRleKind::Rle24;
    // Bytes of a run's value in the data.
    static constexpr std::size_t kValueBytes = kRle24 ? 3 : 1;
    static constexpr const char* kName = kRle4 ? "RLE4" : kRle24 ? "RLE24" : "RLE8";

    // Bytes of data the fast path needs from a code on: a literal run of 255 pixels with its
    // padding, read 16 indices at a time; pixels of image it needs past a row's end: the most its
    // stores reach past it (a long run's fixed 256 pixels from a cursor inside the row).
    static constexpr std::size_t kFastBytes = 2 + 256 + 16;
    static constexpr std::size_t kFastPixels = 256;

    // Runs and literal runs, decoded while the data and the image have room for the widest of
    // them, from byte P on; returns where it stopped. It stops at every other code, and at a run
    // that would fail a check, leaving it to the general loop, which repeats the checks and names
    // the fault. All the checks are the same comparisons, made once per run.
    // Checked: the palette is shorter than the index range, so indices are compared with it.
    //
    // Each code costs one comparison with the row's end, wherever it leads, and stores of whole
    // blocks of 16 pixels, with no loop over a run's or a literal run's length: those lengths
    // change from one code to the next and a branch on them is mostly guessed wrong.
    template <bool Checked>
    std::size_t Fast(std::span<const std::uint8_t> In, std::size_t P) noexcept {
        // A run or literal run that stays in its row stores at most 255 pixels past the row's end:
        // those must lie in the image. So the last rows, and the data's last bytes, are left to
        // the general loop.
        if (In.size() < kFastBytes || P > In.size() - kFastBytes || (FH - FRow - 1) * FW < kFastPixels) {
            return P;
        }
        // Pointers, all within the data and the image, rather than indices: fewer registers.
        const std::uint8_t* Code = In.data() + P;
        const std::uint8_t* const LastCode = In.data() + (In.size() - kFastBytes);
        std::uint32_t* Out = Pixel32(FRow, FX);
        std::uint32_t* const RowEnd = Pixel32(FRow, FW);
        const unsigned Limit = FLimit;
        if constexpr (Kind == TRleKind::Rle8) {
            if (FAvx512) {
                const TRle8Stop Stop = DecodeRle8Avx512(Code, LastCode, Out, RowEnd, FPalette, Limit, FStream);
                FX = FW - static_cast<std::size_t>(RowEnd - Stop.Out);
                return static_cast<std::size_t>(Stop.Code - In.data());
            }
        }
        while (Code <= LastCode) {
            const unsigned C = Code[0];
            const unsigned V = Code[1];
            // Where the cursor goes: a run's length or a literal run's (for the other codes,
            // which stop the loop below, a value that is never past the image either).
            std::uint32_t* const Next = Out + (C != 0 ? C : V);
            if (Next > RowEnd) {
                break;
            }
            if (C != 0) {
                if (Checked && RunMaxIndex(C, V) >= Limit) {
                    break;
                }
                // RLE4's short runs, mostly of one to four pixels, go faster with 16-byte stores
                // even where 32-byte ones could be had (fewer of them straddle two cache lines).
                const auto Pattern = RunPattern(V);
                Store16<Wide && !kRle4>(Out, Pattern);
                if (C > 16) {
                    LongRun(Out, C, Pattern);
                }
                Code += 2;
            } else {
                if (V < 3 || !FastLiteral<Checked>(Code + 2, V, Out, Limit)) {
                    break;
                }
                const std::size_t Bytes = kRle4 ? (V + 1) / 2 : V;
                Code += 2 + Bytes + (Bytes & 1);
            }
            Out = Next;
        }
        FX = FW - static_cast<std::size_t>(RowEnd - Out);
        return static_cast<std::size_t>(Code - In.data());
    }

    // Pixels 16 on of a run of C (17 to 255) pixels: a fixed 48 or 240 more, whatever C is, so
    // that nothing but one guessable branch depends on C (most long runs are long indeed).
    template <typename TPattern>
    static void LongRun(std::uint32_t* Out, unsigned C, const TPattern& Pattern) noexcept {
        constexpr std::size_t kShort = 64;
        constexpr std::size_t kLong = 256;
        for (std::size_t I = 16; I < kShort; I += 16) {
            Store16<Wide>(Out + I, Pattern);
        }
        if (C > kShort) {
            for (std::size_t I = kShort; I < kLong; I += 16) {
                Store16<Wide>(Out + I, Pattern);
            }
        }
    }

    // A run's pattern A B A B ...: RLE4's two colours as they lie in memory, looked up once per
    // value byte; RLE8's one colour.
    [[nodiscard]] auto RunPattern(unsigned V) const noexcept {
        if constexpr (kRle4) {
            return FPairs[V];
        } else {
            return FPalette[V];
        }
    }

    // The largest index a run of C pixels shows: RLE4's second colour only from two pixels on,
    // chosen without a branch (runs of one pixel and of more alternate unpredictably).
    [[nodiscard]] static unsigned RunMaxIndex(unsigned C, unsigned V) noexcept {
        if constexpr (kRle4) {
            const unsigned Second = V & 0xFu & (0u - static_cast<unsigned>(C > 1));
            return std::max(V >> 4, Second);
        } else {
            return V;
        }
    }

    // V (3 to 255) indices from Data through the palette into Out, in blocks of 16: the pixels
    // past the run it writes lie after the cursor. False (with some pixels written) when an index
    // lies past the palette.
    template <bool Checked>
    bool FastLiteral(const std::uint8_t* Data, unsigned V, std::uint32_t* Out, unsigned Limit) const noexcept {
        unsigned I = 0;
        do {
            const std::uint8_t* Block = Data + (kRle4 ? I / 2 : I);
            if (Checked && Literal16Past(Block, std::min(V - I, 16u), Limit)) {
                return false;
            }
            Literal16(Block, Out + I);
            I += 16;
        } while (I < V);
        return true;
    }

    using TBytes16 = std::uint8_t __attribute__((vector_size(16)));

    // Whether one of the first Used (1 to 16) indices of a block lies at Limit or past it.
    static bool Literal16Past(const std::uint8_t* Block, unsigned Used, unsigned Limit) noexcept {
        constexpr TBytes16 kLanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const auto U = static_cast<std::uint8_t>(Used);
        const auto L = static_cast<std::uint8_t>(Limit);  // below 256 where indices are checked
        TBytes16 Bad{};
        if constexpr (kRle4) {
            // Byte K holds pixels 2K (high nibble) and 2K + 1; only the first 8 bytes count.
            constexpr TBytes16 kEven = {0, 2, 4, 6, 8, 10, 12, 14, 255, 255, 255, 255, 255, 255, 255, 255};
            constexpr TBytes16 kOdd = {1, 3, 5, 7, 9, 11, 13, 15, 255, 255, 255, 255, 255, 255, 255, 255};
            TBytes16 B{};
            std::memcpy(&B, Block, 8);
            const TBytes16 High = B >> 4;
            const TBytes16 Low = B & 0xF;
            Bad = ((High >= L) & (kEven < U)) | ((Low >= L) & (kOdd < U));
        } else {
            TBytes16 B;
            std::memcpy(&B, Block, sizeof B);
            Bad = (B >= L) & (kLanes < U);
        }
        std::uint64_t Half[2];
        std::memcpy(Half, &Bad, sizeof Half);
        return (Half[0] | Half[1]) != 0;
    }

    // Sixteen pixels of a literal run through the palette, whichever of them belong to it: the
    // others (padding, the next code, the data after it) take part in nothing but the store, and
    // every byte has a palette entry to read (the palette always has 256).
    void Literal16(const std::uint8_t* Block, std::uint32_t* Out) const noexcept {
        if constexpr (kRle4) {
            std::array<std::uint8_t, 8> B{};
            std::memcpy(B.data(), Block, B.size());
            std::array<std::uint64_t, 8> Pairs{};
            for (std::size_t K = 0; K < 8; ++K) {
                Pairs[K] = FPairs[B[K]];
            }
            std::memcpy(Out, Pairs.data(), sizeof Pairs);
        } else {
            for (std::size_t K = 0; K < 16; ++K) {
                Out[K] = FPalette[Block[K]];
            }
        }
    }

    [[noreturn]] void Fail(const std::string& What) const {
        ThrowInvalid(FName, What + " at row " + std::to_string(FRow));
    }

    void CheckIndex(unsigned V) const {
        if (FCheck && V >= static_cast<unsigned>(FPaletteCount)) {
            ThrowIndexPastPalette(FName, V, FPaletteCount, FRow);
        }
    }

    // The 32-bit pixel at (R, X): rows of 32-bit pixels have no padding. The row being decoded into
    // the row buffer lies there until it is complete.
    [[nodiscard]] std::uint32_t* Pixel32(std::size_t R, std::size_t X) const noexcept {
        return R == FBufferedRow ? FRowBuffer + X : FBase + R * FW + X;
    }

    // Large images of flat areas (long runs) spend their time waiting on the memory: every store
    // reads its cache line first, and a run's stores come faster than the memory takes them. Such
    // rows, told by the data the row before took, are decoded into a row buffer in the cache and
    // written out whole with streaming stores, which skip that read. Rows of short runs are
    // decoded straight into the image: there the decoding, not the memory, takes the time, and
    // streaming stores mixed with ordinary ones are slower than either.
    void NextRowCheap(std::size_t RowBytes) noexcept {
        FNextBuffered = FRowBuffer != nullptr && RowBytes * kStreamPixelsPerByte <= FW;
    }

    // Writes the row in the row buffer (complete) to its place in the image.
    void FlushRow() noexcept {
        if (FBufferedRow != kNoRow) {
#if defined(__x86_64__)
            if (FAvx512) {
                // Only started here: the decoder streams the row out a few lines per code while
                // it decodes the next one into the other buffer, so that the memory writes this
                // row while the core decodes that one.
                FinishStream();
                FStream = {FBase + FBufferedRow * FW, FRowBuffer, FW};
                std::swap(FRowBuffer, FOtherBuffer);
            } else if constexpr (Wide) {
                StreamPixelsAvx2(FBase + FBufferedRow * FW, FRowBuffer, FW);
            } else {
                StreamPixels(FBase + FBufferedRow * FW, FRowBuffer, FW);
            }
#else
            StreamPixels(FBase + FBufferedRow * FW, FRowBuffer, FW);
#endif
            FBufferedRow = kNoRow;
            FStreamed = true;
        }
    }

    // Streams out what is left of the row before (AVX-512 decoder).
    void FinishStream() noexcept {
        if (FStream.Pixels != 0) {
            StreamPixelsAvx512(FStream.Dest, FStream.Src, FStream.Pixels);
            FStream.Pixels = 0;
        }
    }

    // Count pixels of the pattern A B A B ... from (FRow, FX); Count <= FW - FX. Away from the end
    // of the image, whole stores of 16 pixels: fewer and more predictable branches than an exact
    // fill, and what they write past the run lies after the cursor.
    void Fill32(std::size_t Count, std::uint32_t A, std::uint32_t B) const noexcept {
        std::uint32_t* Out = Pixel32(FRow, FX);
        if ((FRow * FW + FX) + Count + 15 < FW * FH) {
            for (std::size_t I = 0; I < Count; I += 16) {
                Store16<Wide>(Out + I, A, B);
            }
            return;
        }
        if (A == B) {
            std::fill_n(Out, Count, A);
            return;
        }
        for (std::size_t I = 0; I + 1 < Count; I += 2) {
            Out[I] = A;
            Out[I + 1] = B;
        }
        if (Count % 2 != 0) {
            Out[Count - 1] = A;
        }
    }

    void Run(unsigned C, const std::uint8_t* Value) {
        if (C > FW - FX) {
            Fail(std::string(kName) + " run of " + std::to_string(C) + " pixels leaves the image");
        }
        const unsigned V = Value[0];
        if constexpr (kRle4) {
            CheckIndex(V >> 4);
            if (C > 1) {
                CheckIndex(V & 0xFu);
            }
            Fill32(C, FPalette[V >> 4], FPalette[V & 0xFu]);
        } else if constexpr (kRle24) {
            std::uint8_t* Out = FImage.Row(FRow) + 3 * FX;
            for (std::size_t I = 0; I < C; ++I) {
                std::memcpy(Out + 3 * I, Value, 3);
            }
        } else {
            CheckIndex(V);
            Fill32(C, FPalette[V], FPalette[V]);
        }
        FX += C;
    }

    // The indices are looked up and checked in one pass: every index has a palette entry to read
    // (the palette always has 256), and one past the file's palette is looked for again only to
    // name the first of them.
    void Literal(const std::uint8_t* Data, unsigned V) {
        unsigned Max = 0;
        if constexpr (kRle4) {
            std::uint32_t* Out = Pixel32(FRow, FX);
            for (unsigned I = 0; I < V; ++I) {
                const unsigned B = Data[I / 2];
                const unsigned Index = I % 2 == 0 ? B >> 4 : B & 0xFu;
                Max = std::max(Max, Index);
                Out[I] = FPalette[Index];
            }
        } else if constexpr (kRle24) {
            std::memcpy(FImage.Row(FRow) + 3 * FX, Data, 3 * std::size_t{V});
        } else {
            std::uint32_t* Out = Pixel32(FRow, FX);
            for (unsigned I = 0; I < V; ++I) {
                const unsigned Index = Data[I];
                Max = std::max(Max, Index);
                Out[I] = FPalette[Index];
            }
        }
        if (FCheck && Max >= static_cast<unsigned>(FPaletteCount)) {
            for (unsigned I = 0; I < V; ++I) {
                CheckIndex(kRle4 ? (I % 2 == 0 ? Data[I / 2] >> 4 : Data[I / 2] & 0xFu) : Data[I]);
            }
        }
        FX += V;
    }

    // Pixels From to To - 1 of stored row R become index 0 (RLE24: black). Fresh memory is already
    // black where the cursor has not been, but for the 16 bytes a run store may have reached past it.
    void Clear(std::size_t R, std::size_t From, std::size_t To) const noexcept {
        if (From >= To) {
            return;
        }
        if constexpr (kRle24) {
            std::memset(FImage.Row(R) + 3 * From, 0, 3 * (To - From));
        } else {
            std::fill(Pixel32(R, From), Pixel32(R, To), FPalette[0]);
        }
    }

    // Pixels X onwards of stored row R, RLE24's padding included.
    void ClearRowFrom(std::size_t R, std::size_t X) noexcept {
        if constexpr (kRle24) {
            const std::size_t Start = 3 * X;
            const std::size_t End = FFreshZero ? std::min(FImage.Stride, Start + 16) : FImage.Stride;
            std::memset(FImage.Row(R) + Start, 0, End - Start);
        } else {
            Clear(R, X, FW);
        }
    }

    // Whole rows From to To - 1; fresh memory already is black in RLE24.
    void ClearRows(std::size_t From, std::size_t To) noexcept {
        if (From >= To) {
            return;
        }
        if constexpr (kRle24) {
            if (!FFreshZero) {
                std::memset(FImage.Row(From), 0, (To - From) * FImage.Stride);
            }
        } else {
            // Never the buffered row: it is written out before the cursor leaves it.
            std::fill(FBase + From * FW, FBase + To * FW, FPalette[0]);
        }
    }

    // Moves the cursor forward to (Row, X), clearing what it passes over.
    void SkipTo(std::size_t Row, std::size_t X) noexcept {
        if (Row == FRow) {
            Clear(FRow, FX, X);
        } else {
            ClearRowFrom(FRow, FX);
            FlushRow();
            if (Row < FH) {
                ClearRows(FRow + 1, Row);
                if (FNextBuffered) {
                    FBufferedRow = Row;
                }
                // A row the cursor has not reached holds nothing written: fresh RLE24 memory is black.
                if (!kRle24 || !FFreshZero) {
                    Clear(Row, 0, X);
                }
            } else {
                ClearRows(FRow + 1, FH);
            }
        }
        FRow = Row;
        FX = X;
    }

    TBitmapImage& FImage;
    const std::array<std::uint32_t, 256>& FPalette;
    const std::string& FName;
    std::size_t FW;
    std::size_t FH;
    int FPaletteCount;
    bool FCheck;           // the palette is shorter than the index range
    bool FFreshZero;       // the buffer is fresh zeroed memory (RLE24: whole rows need no clearing)
    bool FAvx512;          // RLE8: runs and literal runs go through DecodeRle8Avx512
    std::uint32_t* FBase;  // RLE8 and RLE4: the 32-bit pixels
    unsigned FLimit;       // RLE8 and RLE4: the first index past the palette (or past the range)
    // RLE4: each value byte's two colours as they lie in memory.
    std::array<std::uint64_t, kRle4 ? 256 : 0> FPairs{};
    std::size_t FRow = 0;
    std::size_t FX = 0;
    // The row buffer (RLE8 and RLE4 in large images, see NextRowCheap), aligned to 64 bytes.
    static constexpr std::size_t kNoRow = ~std::size_t{0};
    std::unique_ptr<std::uint32_t[]> FRowMemory;
    std::uint32_t* FRowBuffer = nullptr;
    std::uint32_t* FOtherBuffer = nullptr;  // AVX-512 decoder: the row before, being streamed out
    TRle8Stream FStream;                    // what of it is left to stream
    std::size_t FBufferedRow = kNoRow;      // the row that lies in the buffer, or kNoRow
    bool FNextBuffered = false;             // the row the cursor enters next goes into the buffer
    bool FStreamed = false;                 // streaming stores were made
};

std::unique_ptr<TBitmapImage> NewRleImage(const TBmpInfo& Info, bool Rle24, const std::string& Name) {
    auto Image = std::make_unique<TBitmapImage>();
    Image->Width = Info.Width;
    Image->Height = Info.Height;
    Image->BottomUp = !Info.TopDown;
    Image->BitCount = Rle24 ? 24 : 32;
    Image->Layout = Rle24 ? TPixelLayout::Bgr24 : TPixelLayout::Bgra32;
    // The header's limit on the image keeps a row far below 4 GiB.
    Image->Stride = PlatformCast<std::size_t>(
        RowStride(static_cast<std::uint64_t>(Info.Width), static_cast<std::uint64_t>(Image->BitCount)));
    Image->Pixels =
        AllocatePixels(Image->Stride * static_cast<std::size_t>(Info.Height), false, Info.Width, Info.Height, Name);
    return Image;
}

// Each decoder is compiled twice, the second time for processors with AVX2 (their stores of
// 32 bytes halve the stores of RLE8's runs), and chosen at run time.
template <TRleKind Kind, bool Wide = false>
void Run(TBitmapImage& Image, std::span<const std::uint8_t> Data, const std::array<std::uint32_t, 256>& Palette,
         int PaletteCount, const std::string& Name) {
    TRleDecoder<Kind, Wide>(Image, Palette, PaletteCount, Name).Decode(Data);
}

#if defined(__x86_64__)
template <TRleKind Kind>
__attribute__((target("avx2"), flatten)) void RunAvx2(TBitmapImage& Image, std::span<const std::uint8_t> Data,
                                                      const std::array<std::uint32_t, 256>& Palette, int PaletteCount,
                                                      const std::string& Name) {
    Run<Kind, true>(Image, Data, Palette, PaletteCount, Name);
}

bool HasAvx2() noexcept {
    static const bool Has = __builtin_cpu_supports("avx2") != 0;
    return Has;
}
#endif

template <TRleKind Kind>
void Decode(TBitmapImage& Image, std::span<const std::uint8_t> Data, const std::array<std::uint32_t, 256>& Palette,
            int PaletteCount, const std::string& Name) {
#if defined(__x86_64__)
    if (Kind != TRleKind::Rle24 && HasAvx2()) {
        RunAvx2<Kind>(Image, Data, Palette, PaletteCount, Name);
        return;
    }
#endif
    Run<Kind>(Image, Data, Palette, PaletteCount, Name);
}

}  // namespace

std::unique_ptr<TBitmapImage> DecodeRle(const TBmpInfo& Info, std::span<const std::uint8_t> Data,
                                        const std::array<std::uint32_t, 256>& Palette, const std::string& Name) {
    auto Image = NewRleImage(Info, Info.Encoding == TBmpEncoding::Rle24, Name);
    switch (Info.Encoding) {
    case TBmpEncoding::Rle8:
        Decode<TRleKind::Rle8>(*Image, Data, Palette, Info.PaletteCount, Name);
        break;
    case TBmpEncoding::Rle4:
        Decode<TRleKind::Rle4>(*Image, Data, Palette, Info.PaletteCount, Name);
        break;
    default:
        Decode<TRleKind::Rle24>(*Image, Data, Palette, Info.PaletteCount, Name);
        break;
    }
    return Image;
}

}  // namespace bcd
