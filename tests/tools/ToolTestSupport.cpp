#include "tests/tools/ToolTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace bcd::test {

namespace {

std::string ReadText(const std::string& Name) {
    const std::vector<std::uint8_t> Bytes = ReadBytes(Name);
    return {Bytes.begin(), Bytes.end()};
}

}  // namespace

ToolResult RunTool(const std::string& Program, const std::vector<std::string>& Args, const TempDir& Scratch) {
    static int Counter = 0;
    ++Counter;
    const std::string OutName = Scratch.File("stdout-" + std::to_string(Counter));
    const std::string ErrName = Scratch.File("stderr-" + std::to_string(Counter));

    std::vector<std::string> Words{Program};
    Words.insert(Words.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    Argv.reserve(Words.size());
    for (std::string& W : Words) {
        Argv.push_back(W.data());
    }
    Argv.push_back(nullptr);

    ::posix_spawn_file_actions_t Actions;
    ::posix_spawn_file_actions_init(&Actions);
    ::posix_spawn_file_actions_addopen(&Actions, 1, OutName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&Actions, 2, ErrName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::pid_t Pid = 0;
    const int Spawned = ::posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) {
        throw std::runtime_error("cannot start " + Program + ": " + std::strerror(Spawned));
    }
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    ToolResult Result;
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Result.Out = ReadText(OutName);
    Result.Err = ReadText(ErrName);
    std::filesystem::remove(OutName);
    std::filesystem::remove(ErrName);
    return Result;
}

std::uint32_t Get16(const std::vector<std::uint8_t>& B, std::size_t At) {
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
