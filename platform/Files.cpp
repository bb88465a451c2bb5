#include "platform/Files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace bcd {

bool FileExists(const std::string& Name) {
    if (Name.empty()) {
        return false;
    }
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

std::string FileNameForMessage(const std::string& Name) {
    std::string Text = "\"" + Name + "\"";
    const std::filesystem::path Path(Name);
    if (Name.empty() || Path.is_absolute()) {
        return Text;
    }
    std::error_code Error;
    const std::filesystem::path Full = std::filesystem::absolute(Path, Error);
    if (!Error) {
        Text += " (full path \"" + Full.lexically_normal().string() + "\")";
    }
    return Text;
}

}  // namespace bcd
