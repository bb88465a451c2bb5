#include "platform/Files.h"

#include <sys/stat.h>

namespace bcd {

bool FileExists(const std::string& Name) {
    if (Name.empty()) {
        return false;
    }
    struct stat St {};
    return ::stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

}  // namespace bcd
