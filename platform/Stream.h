#pragma once
// Byte streams with a 64-bit position. The cache only moves a stream's position; TMemoryStream is
// the one concrete stream, enough for callers that keep their data in memory.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Export.h"
#include "Object.h"

namespace bcd {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class BCD_PLATFORM_API TStream : public TObject {
public:
    // Moves the position and returns the new one. An offset that would carry the position past
    // the range of a 64-bit signed integer stops at its end instead of wrapping.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    // Reads up to Count bytes at the position and advances it; returns the bytes read.
    virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
    // Writes Count bytes at the position and advances it; returns the bytes written.
    virtual std::size_t Write(const void* Buffer, std::size_t Count) = 0;

    [[nodiscard]] std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }
    [[nodiscard]] virtual std::int64_t Size() = 0;
};

// A stream over a growable byte buffer. The position may stand anywhere, also before the start or
// past the end (as a seek may leave it); reading there gives nothing, writing past the end grows
// the buffer with zero bytes, writing before the start writes nothing.
class BCD_PLATFORM_API TMemoryStream final : public TStream {
public:
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    [[nodiscard]] std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }

    [[nodiscard]] const std::vector<std::uint8_t>& Data() const { return FData; }

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

// Adds two 64-bit positions, stopping at the ends of the range instead of overflowing.
[[nodiscard]] BCD_PLATFORM_API std::int64_t SaturatingAdd(std::int64_t A, std::int64_t B) noexcept;

}  // namespace bcd
