#pragma once
// Helpers for the tools' tests: running a tool as a child process with its output captured, and
// reading header fields (temporary directories and whole files: tests/support/TestFiles.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

namespace bcd::test {

struct ToolResult {
    int ExitCode = -1;  // -1 when the tool did not exit normally (killed by a signal)
    std::string Out;
    std::string Err;
    std::vector<std::uint8_t> OutBytes;  // standard output as written, for tools that write binary data
};

// Runs Program with Args, waits for it and returns its exit code, standard output and standard
// error (as text: a CR LF line break, as Windows programs write them, reads as LF). Scratch receives the captured output files.
[[nodiscard]] ToolResult RunTool(const std::string& Program, const std::vector<std::string>& Args,
                                 const TempDir& Scratch);

// The lines of a tool's output, without their line breaks.
[[nodiscard]] std::vector<std::string> Lines(const std::string& Text);

// Little-endian fields of a byte buffer, for checking headers.
[[nodiscard]] std::uint32_t Get16(const std::vector<std::uint8_t>& B, std::size_t At);
[[nodiscard]] std::uint32_t Get32(const std::vector<std::uint8_t>& B, std::size_t At);

}  // namespace bcd::test
