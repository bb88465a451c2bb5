#pragma once
// std::filesystem paths from the program's UTF-8 names and back. A path's narrow strings are in
// the ANSI code page on Windows, which cannot hold most names outside it (サンプル.bmp); its
// UTF-8 strings are the same bytes on every platform.

#include <filesystem>
#include <string>

namespace bcd {

[[nodiscard]] inline std::filesystem::path Utf8Path(const std::string& Name) {
    return {std::u8string(Name.begin(), Name.end())};
}

[[nodiscard]] inline std::string Utf8Name(const std::filesystem::path& Path) {
    const std::u8string Name = Path.u8string();
    return {Name.begin(), Name.end()};
}

}  // namespace bcd
