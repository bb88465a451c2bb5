#pragma once
// Helpers for the tools' tests: a private temporary directory, whole-file reads and writes, and
// running a tool as a child process with its output captured.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bcd::test {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return FPath; }
    [[nodiscard]] std::string File(const std::string& Name) const { return (FPath / Name).string(); }
    // The names of the directory's entries, sorted.
    [[nodiscard]] std::vector<std::string> Entries() const;

private:
    std::filesystem::path FPath;
};

[[nodiscard]] std::vector<std::uint8_t> ReadBytes(const std::string& Name);
void WriteBytes(const std::string& Name, const std::vector<std::uint8_t>& Bytes);

struct ToolResult {
    int ExitCode = -1;  // -1 when the tool did not exit normally (killed by a signal)
    std::string Out;
    std::string Err;
};

// Runs Program with Args, waits for it and returns its exit code, standard output and standard
// error. Scratch receives the captured output files.
[[nodiscard]] ToolResult RunTool(const std::string& Program, const std::vector<std::string>& Args, const TempDir& Scratch);

// Little-endian fields of a byte buffer, for checking headers.
[[nodiscard]] std::uint32_t Get16(const std::vector<std::uint8_t>& B, std::size_t At);
[[nodiscard]] std::uint32_t Get32(const std::vector<std::uint8_t>& B, std::size_t At);

}  // namespace bcd::test
