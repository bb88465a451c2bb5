#include "platform/system/BinaryStream.h"

namespace bcd::sys {

bool SetBinaryMode(std::FILE* /*Stream*/) noexcept { return true; }

}  // namespace bcd::sys
