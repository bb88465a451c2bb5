#pragma once
// The bytes of a trace file, read in large blocks and, when the file is a zstd stream (its name
// ends in .zst, or it starts with zstd's frame magic), decompressed on the way. The trace readers
// see only the plain bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace bcd::study {

// Thrown by Read for data that cannot be decompressed (corrupt or cut off). The message says what
// is wrong without the file or the position, which the reader that knows them adds.
class TTraceDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TTraceSource {
public:
    virtual ~TTraceSource() = default;
    TTraceSource() = default;
    TTraceSource(const TTraceSource&) = delete;
    TTraceSource& operator=(const TTraceSource&) = delete;

    // Fills Buffer from the start as far as the data goes; returns the bytes filled, 0 only at
    // the end. Raises TStudyIoError when the file cannot be read, TTraceDataError for bad data
    // (after handing out, in an earlier call, what could be decoded before it).
    [[nodiscard]] virtual std::size_t Read(std::span<char> Buffer) = 0;
    // The plain size when it is known before reading (an uncompressed file, or a zstd frame that
    // states its content size).
    [[nodiscard]] virtual std::optional<std::uint64_t> PlainSize() const noexcept = 0;
};

// Opens File (its name taken byte for byte). TStudyIoError when it cannot be opened or is a
// directory; TStudyInputError when its name ends in .zst and it is not a zstd stream.
[[nodiscard]] std::unique_ptr<TTraceSource> OpenTraceSource(const std::string& File);

}  // namespace bcd::study
