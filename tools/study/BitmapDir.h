#pragma once
// The bitmaps of a directory as the bitmap cache would charge them: its .bmp files, and for each
// the bytes of its 32-bit form (width x height x 4), taken from the file's header by the program's
// own BMP reader. No pixels are read.

#include <cstdint>
#include <string>
#include <vector>

namespace bcd::study {

// The names (not paths) of the regular files in Dir whose extension is .bmp in any letter case,
// sorted. TStudyIoError when Dir cannot be read.
[[nodiscard]] std::vector<std::string> ListBitmaps(const std::string& Dir);

// What the bitmap cache charges for the file Path: width x height x 4 from the header, 0 for an
// empty file (which loads as an empty bitmap). TStudyInputError when Path is not a regular file or
// its header is not one the reader accepts (the reader's message, which names the file);
// TStudyIoError when it cannot be opened or read.
[[nodiscard]] std::int32_t ChargedSize(const std::string& Path);

}  // namespace bcd::study
