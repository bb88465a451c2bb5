#include "platform/Files.h"

#include "platform/system/InputFile.h"

namespace bcd {

bool FileExists(const std::string& Name) { return sys::FileKindOf(Name) == sys::TFileKind::Regular; }

}  // namespace bcd
