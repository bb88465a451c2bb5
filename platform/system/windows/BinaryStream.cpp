#include "platform/system/BinaryStream.h"

#include <fcntl.h>
#include <io.h>

namespace bcd::sys {

bool SetBinaryMode(std::FILE* Stream) noexcept {
    // What the stream holds so far was written in its old mode.
    std::fflush(Stream);
    return ::_setmode(::_fileno(Stream), _O_BINARY) != -1;
}

}  // namespace bcd::sys
