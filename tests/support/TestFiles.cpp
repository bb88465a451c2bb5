#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/system/TempFolder.h"

namespace bcd::test {

TempDir::TempDir() {
    int Error = 0;
    const std::string Path = sys::MakeTemporaryFolder("bcd-test-", Error);
    if (Path.empty()) {
        throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(Error));
    }
    FPath = Utf8Path(Path);
}

TempDir::~TempDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(FPath)) {
        Names.push_back(Utf8Name(E.path().filename()));
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

TCurrentDir::TCurrentDir(const std::filesystem::path& Dir) : FPrevious(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir);
}

TCurrentDir::~TCurrentDir() {
    std::error_code Ignored;
    std::filesystem::current_path(FPrevious, Ignored);
}

std::vector<std::uint8_t> ReadBytes(const std::string& Name) {
    std::ifstream In(Utf8Path(Name), std::ios::binary);
    if (!In) {
        throw std::runtime_error("cannot open " + Name);
    }
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream Out(Utf8Path(Name), std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) {
        throw std::runtime_error("cannot write " + Name);
    }
}

}  // namespace bcd::test
