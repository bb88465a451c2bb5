#include "platform/Files.h"

#include <filesystem>
#include <system_error>

#include "platform/Utf8Path.h"
#include "platform/system/InputFile.h"

namespace bcd {

bool FileExists(const std::string& Name) { return sys::FileKindOf(Name) == sys::TFileKind::Regular; }

std::string FileNameForMessage(const std::string& Name) {
    std::string Text = "\"" + Name + "\"";
    const std::filesystem::path Path = Utf8Path(Name);
    if (Name.empty() || Path.is_absolute()) {
        return Text;
    }
    std::error_code Error;
    const std::filesystem::path Full = std::filesystem::absolute(Path, Error);
    if (!Error) {
        Text += " (full path \"" + Utf8Name(Full.lexically_normal()) + "\")";
    }
    return Text;
}

}  // namespace bcd
