#pragma once
// The reader's errors, shared by every stage: the messages name the file and what is wrong, and
// memory an image needs but cannot have is EOutOfMemory, a kind of its own (the file may well be
// sound).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/graphics/PixelBuffer.h"

namespace bcd {

// The message prefix of every reader error: names the file.
[[noreturn]] void ThrowInvalid(const std::string& Name, const std::string& What);

// "palette index I past the N-entry palette at row R" (rows counted as the file stores them).
[[noreturn]] void ThrowIndexPastPalette(const std::string& Name, unsigned Index, int Count, std::size_t Row);

// A byte count for messages: "100 bytes", "1.5 KiB", "512.0 MiB", "2.0 GiB".
[[nodiscard]] std::string FormatBytes(std::uint64_t Bytes);

// Raises EOutOfMemory for a load of the Width x Height image of Name whose memory could not be
// had: "Cannot load bitmap "NAME": not enough memory for W x H pixels (AMOUNT)", Amount saying
// what was asked for.
[[noreturn]] void ThrowOutOfMemory(const std::string& Name, int Width, int Height, const std::string& Amount);

// Bytes of pixel memory for the Width x Height image of Name (see TPixelBuffer); EOutOfMemory
// when they cannot be had.
[[nodiscard]] TPixelBuffer AllocatePixels(std::size_t Bytes, bool Zeroed, int Width, int Height,
                                          const std::string& Name);

}  // namespace bcd
