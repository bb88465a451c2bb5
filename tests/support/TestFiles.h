#pragma once
// Files for tests: a private temporary directory, a scope that makes a directory the current one,
// and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Utf8Path.h"

namespace bcd::test {

using bcd::Utf8Name;
using bcd::Utf8Path;

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return FPath; }
    [[nodiscard]] std::string File(const std::string& Name) const { return Utf8Name(FPath / Utf8Path(Name)); }
    // The names of the directory's entries, sorted.
    [[nodiscard]] std::vector<std::string> Entries() const;

private:
    std::filesystem::path FPath;
};

// Makes Dir the current directory for its lifetime, so that relative names resolve in it; the
// previous current directory comes back when it goes.
class TCurrentDir {
public:
    explicit TCurrentDir(const std::filesystem::path& Dir);
    ~TCurrentDir();
    TCurrentDir(const TCurrentDir&) = delete;
    TCurrentDir& operator=(const TCurrentDir&) = delete;

private:
    std::filesystem::path FPrevious;
};

// A temporary directory that is the current directory while it exists.
class TempCurrentDir {
public:
    TempCurrentDir() : FCurrent(FDir.Path()) {}
    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return FDir.Path(); }

private:
    TempDir FDir;
    TCurrentDir FCurrent;  // after FDir: restored before the directory is removed
};

[[nodiscard]] std::vector<std::uint8_t> ReadBytes(const std::string& Name);
// Writes the whole file, replacing what was there; throws when it cannot.
void WriteBytes(const std::string& Name, const std::vector<std::uint8_t>& Bytes);

}  // namespace bcd::test
