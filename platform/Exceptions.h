#pragma once
// The error kinds that platform pieces raise. Each carries a message meant for the user: it names
// the file concerned and what is wrong with it.

#include <stdexcept>
#include <string>

#include "Export.h"

namespace bcd {

class BCD_PLATFORM_API Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    [[nodiscard]] std::string Message() const { return what(); }
};

// A file could not be opened (missing, a directory, no permission...).
class BCD_PLATFORM_API EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// A file could be opened but reading it failed at the system level.
class BCD_PLATFORM_API EReadError : public Exception {
public:
    using Exception::Exception;
};

// The data is not a bitmap this program can read: malformed, truncated, unsupported or too large.
class BCD_PLATFORM_API EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Memory that the work needs could not be had: the message names what was asked for. The data may
// well be sound; the same work can succeed when more memory is free.
class BCD_PLATFORM_API EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// An operation that the image at hand does not allow: a pixel-format conversion that is not
// supported, a scan line outside the image.
class BCD_PLATFORM_API EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

}  // namespace bcd
