#include "tools/study/BitmapDir.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Utf8Path.h"
#include "platform/graphics/BmpReader.h"
#include "platform/system/InputFile.h"
#include "tools/Printable.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

namespace fs = std::filesystem;

bool HasBmpExtension(const std::string& Name) {
    if (Name.size() < 4) return false;
    std::string Ext = Name.substr(Name.size() - 4);
    std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                   [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; });
    return Ext == ".bmp";
}

}  // namespace

std::vector<std::string> ListBitmaps(const std::string& Dir) {
    std::error_code Error;
    fs::directory_iterator It(Utf8Path(Dir), Error);
    std::vector<std::string> Names;
    for (; !Error && It != fs::directory_iterator(); It.increment(Error)) {
        const std::string Name = Utf8Name(It->path().filename());
        if (HasBmpExtension(Name) && It->is_regular_file(Error) && !Error) {
            Names.push_back(Name);
        }
    }
    if (Error) {
        throw TStudyIoError("cannot read directory " + QuotedName(Dir) + ": " + Error.message());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::int32_t ChargedSize(const std::string& Path) {
    // The bitmap cache loads nothing for a name that is not a regular file.
    if (!FileExists(Path)) {
        throw TStudyInputError(QuotedName(Path) + " is not a bitmap file: no regular file of that name");
    }
    sys::TInputFile File;
    if (const int Error = File.Open(Path); Error != 0) {
        throw TStudyIoError("cannot open " + QuotedName(Path) + ": " + std::strerror(Error));
    }
    sys::TFileKind Kind = sys::TFileKind::Missing;
    std::uint64_t FileSize = 0;
    if (const int Error = File.Query(Kind, FileSize); Error != 0) {
        throw TStudyIoError("cannot read " + QuotedName(Path) + ": " + std::strerror(Error));
    }
    if (FileSize == 0) {
        return 0;
    }
    std::vector<std::uint8_t> Prefix(
        static_cast<std::size_t>(std::min<std::uint64_t>(FileSize, bmp_limits::kHeaderPrefixBytes)));
    std::size_t Filled = 0;
    while (Filled < Prefix.size()) {
        std::size_t Got = 0;
        if (const int Error = File.ReadAt(Filled, Prefix.data() + Filled, Prefix.size() - Filled, Got); Error != 0) {
            throw TStudyIoError("cannot read " + QuotedName(Path) + ": " + std::strerror(Error));
        }
        if (Got == 0) break;  // shorter than it was a moment ago: the header check names it
        Filled += Got;
    }
    Prefix.resize(Filled);
    try {
        const TBmpInfo Info = ParseBmpHeader(Prefix, FileSize, Path);
        // The reader refuses images whose 32-bit form exceeds the 32-bit limit; checked again here
        // so that the narrowing below is safe whatever the reader's limits become.
        const std::int64_t Bytes = std::int64_t{Info.Width} * Info.Height * 4;
        if (Bytes > 0x7FFFFFFF) {
            throw TStudyInputError(QuotedName(Path) + " is too large for the cache: " + std::to_string(Bytes) +
                                   " bytes at 32 bits per pixel");
        }
        return static_cast<std::int32_t>(Bytes);
    } catch (const EInvalidGraphic& E) {
        throw TStudyInputError(E.what());
    } catch (const EReadError& E) {
        throw TStudyIoError(E.what());
    }
}

}  // namespace bcd::study
