#pragma once
// A C stream that carries bytes rather than text, for an image written to standard output. In
// text mode, Windows' C run-time writes CR LF for every LF byte, which corrupts binary data; on
// Linux every stream is bytes already.

#include <cstdio>
#include "platform/Export.h"

namespace bcd::sys {

// Makes Stream write and read its bytes unchanged, from now on. False when the system refuses.
[[nodiscard]] BCD_PLATFORM_API bool SetBinaryMode(std::FILE* Stream) noexcept;

}  // namespace bcd::sys
