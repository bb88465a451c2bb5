// Fuzz target of the BMP reader: any bytes either load or raise EInvalidGraphic (or EOutOfMemory
// past the pixel-buffer limit below); a loaded image converts to 24 and 32 bits and every row can
// be read. Anything else (another exception, a sanitizer report, a write past a pixel buffer's
// end) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/Exceptions.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/PixelBuffer.h"

namespace {

// Reading every row and converting touch all of an image's memory. A few bytes of RLE can
// describe a blank image of half a gigabyte; beyond this many pixels (256 KiB at 32 bits) touching
// it would only spend the fuzzer's time and memory on more of the same rows.
constexpr std::uint64_t kMaxConvertedPixels = std::uint64_t{1} << 16;

std::uint32_t Touch(const bcd::TBitmap& B) {
    std::uint32_t Sum = 0;
    const auto Bytes = static_cast<std::size_t>(B.Stride() < 0 ? -B.Stride() : B.Stride());
    for (int Y = 0; Y < B.Height(); ++Y) {
        const std::uint8_t* Row = B.ScanLine(Y);
        Sum += Row[0] + Row[Bytes - 1];
    }
    return Sum;
}

// A few bytes of RLE8 describe a blank image of 2 GiB, which the reader fills with the colour of
// index 0 as it decodes it at 32 bits: more than the fuzzer's memory limit. Larger images are
// refused as the system would refuse them (EOutOfMemory), which is the reader's sound answer.
constexpr std::size_t kMaxPixelBuffer = std::size_t{256} << 20;

bool Load(bcd::TBitmap& B, std::span<const std::uint8_t> Data) {
    try {
        B.LoadFromMemory(Data, "fuzz.bmp");
        return true;
    } catch (const bcd::EInvalidGraphic&) {
        return false;
    } catch (const bcd::EOutOfMemory&) {
        return false;
    }
}

// Kept buffers would have the next huge blank image filled with the tests' junk pattern (see
// SetPixelGuards) where fresh memory costs nothing, so every input starts without them; the unit
// tests cover reused memory.
struct TDropPoolOnExit {
    TDropPoolOnExit() = default;
    TDropPoolOnExit(const TDropPoolOnExit&) = delete;
    TDropPoolOnExit& operator=(const TDropPoolOnExit&) = delete;
    ~TDropPoolOnExit() { bcd::ReleasePixelBufferPool(); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*Argc*/, char*** /*Argv*/) {
    bcd::SetPixelGuards(true);
    bcd::SetPixelBufferLimit(kMaxPixelBuffer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const TDropPoolOnExit DropPool;
    const std::span<const std::uint8_t> Input(Data, Size);
    volatile std::uint32_t Sink = 0;
    {
        bcd::TBitmap B;
        if (!Load(B, Input)) {
            return 0;
        }
        if (static_cast<std::uint64_t>(B.Width()) * static_cast<std::uint64_t>(B.Height()) <= kMaxConvertedPixels) {
            Sink = Sink + (B.Width() != 0 ? Touch(B) : 0);
            B.SetPixelFormat(bcd::pf32bit);
            Sink = Sink + (B.Width() != 0 ? Touch(B) : 0);
            bcd::TBitmap C;
            Load(C, Input);
            C.SetPixelFormat(bcd::pf24bit);
            Sink = Sink + (C.Width() != 0 ? Touch(C) : 0);
        }
    }
    if (bcd::PixelGuardFaults() != 0) {
        std::abort();  // a decoder or conversion wrote past a pixel buffer
    }
    return 0;
}
