#pragma once
// TPixelBuffer: the memory of one image's pixels.
//
// Large images are the program's main cost, and first touching fresh memory costs about as much as
// decoding into it. So large buffers are mapped on 2 MiB boundaries with transparent huge pages
// requested, and a few recently freed ones are kept for the next image of a similar size; small
// buffers come from the ordinary heap. Buffers are not cleared unless asked for.

#include <cstddef>
#include <cstdint>

namespace bcd {

class TPixelBuffer {
public:
    TPixelBuffer() = default;
    // Size bytes, all zero when Zeroed. Raises std::bad_alloc when the memory cannot be had.
    TPixelBuffer(std::size_t Size, bool Zeroed);
    ~TPixelBuffer();

    TPixelBuffer(TPixelBuffer&& Other) noexcept;
    TPixelBuffer& operator=(TPixelBuffer&& Other) noexcept;
    TPixelBuffer(const TPixelBuffer&) = delete;
    TPixelBuffer& operator=(const TPixelBuffer&) = delete;

    [[nodiscard]] std::uint8_t* Data() noexcept { return FData; }
    [[nodiscard]] const std::uint8_t* Data() const noexcept { return FData; }
    [[nodiscard]] std::size_t Size() const noexcept { return FSize; }
    // True when every byte was zero on allocation: asked for, or a fresh mapping. Writers that
    // leave parts blank clear them only when this is false.
    [[nodiscard]] bool KnownZero() const noexcept { return FKnownZero; }

private:
    void Free() noexcept;

    std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;      // bytes the owner may use
    std::size_t FCapacity = 0;  // bytes obtained (mapped buffers: a multiple of 2 MiB)
    bool FMapped = false;
    bool FGuarded = false;  // kGuardBytes of pattern follow FSize
    bool FKnownZero = false;
};

// Test support: while guards are on, every new buffer gets a few bytes past its end filled with a
// known pattern, checked when the buffer is freed, and buffers not known to be zero start filled
// with another. PixelGuardFaults counts the buffers whose guard had changed, i.e. code that wrote
// past the image.
void SetPixelGuards(bool On) noexcept;
[[nodiscard]] std::uint64_t PixelGuardFaults() noexcept;
// While set, every new buffer of more than Bytes fails with std::bad_alloc, as it would when the
// system has no memory left; SIZE_MAX (the start value) lifts the limit.
void SetPixelBufferLimit(std::size_t Bytes) noexcept;
// Drops the buffers kept for reuse (tests, and programs that want the memory back).
void ReleasePixelBufferPool() noexcept;

}  // namespace bcd
