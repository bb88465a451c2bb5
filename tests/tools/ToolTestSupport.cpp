/*
 * Runs a tool as a child process and hands back what it wrote, captured in two files that are read
 * and then removed. Standard output comes back both as raw bytes and as text from one capture, so
 * a test can compare whichever form it needs. The remaining functions pick lines and little-endian
 * numbers out of such data.
 */
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestSystem.h"

namespace bcd::test {

namespace {

// The text as a reader of the stream sees it: the CR LF that Windows' C run-time writes for each
// line break in text mode is read as LF.
std::string ReadText(const std::string& Name) {
    const std::vector<std::uint8_t> Bytes = ReadBytes(Name);
    std::string Text;
    Text.reserve(Bytes.size());
    for (std::size_t I = 0; I < Bytes.size(); ++I) {
        // A CR goes only when an LF follows it directly: "a\r\r\n" becomes "a\r\n", and a CR at
        // the very end stays.
        if (!(Bytes[I] == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n')) {
            Text += static_cast<char>(Bytes[I]);
        }
    }
    return Text;
}

}  // namespace

ToolResult RunTool(const std::string& Program, const std::vector<std::string>& Args, const TempDir& Scratch) {
    static int Counter = 0;
    ++Counter;
    const std::string OutName = Scratch.File("stdout-" + std::to_string(Counter));
    const std::string ErrName = Scratch.File("stderr-" + std::to_string(Counter));

    ToolResult Result;
    Result.ExitCode = RunProcess(Program, Args, OutName, ErrName);
    Result.OutBytes = ReadBytes(OutName);
    Result.Out = ReadText(OutName);
    Result.Err = ReadText(ErrName);
    std::filesystem::remove(OutName);
    std::filesystem::remove(ErrName);
    return Result;
}

std::uint32_t Get16(const std::vector<std::uint8_t>& B, std::size_t At) {
    // at() throws std::out_of_range past the end instead of reading stray memory; the bytes 0x28
    // 0x01 give 0x128.
    return std::uint32_t{B.at(At)} | (std::uint32_t{B.at(At + 1)} << 8);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
    return Result;
}

std::uint32_t Get32(const std::vector<std::uint8_t>& B, std::size_t At) {
    return Get16(B, At) | (Get16(B, At + 2) << 16);
}

}  // namespace bcd::test
