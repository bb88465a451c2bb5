#include "platform/system/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace bcd::sys {

std::string MakeTemporaryFolder(const std::string& Prefix, int& Error) {
    std::error_code Code;
    const std::filesystem::path Base = std::filesystem::temp_directory_path(Code);
    if (Code) {
        Error = Code.value();
        return {};
    }
    std::string Template = (Base / (Prefix + "XXXXXX")).string();
    if (::mkdtemp(Template.data()) == nullptr) {
        Error = errno;
        return {};
    }
    Error = 0;
    return Template;
}

}  // namespace bcd::sys
