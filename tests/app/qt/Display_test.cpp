// The program's check for a window system, made before Qt would abort without one, and the one
// line that the program prints instead.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "app/qt/Application.h"
#include "tests/tools/ToolTestSupport.h"

namespace bcd {
namespace {

const std::string kProgram = BCD_PROGRAM;

// Sets the display variables for one test and puts them back afterwards.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : Names) {
            const char* Value = std::getenv(Name);
            Saved.emplace_back(Name, Value != nullptr ? std::optional<std::string>(Value) : std::nullopt);
            ::unsetenv(Name);
        }
    }
    void TearDown() override {
        EndDisplayCheck();  // a connection kept by a check of this test
        for (const auto& [Name, Value] : Saved) {
            if (Value)
                ::setenv(Name, Value->c_str(), 1);
            else
                ::unsetenv(Name);
        }
    }
    static void Use(const std::string& Display, const std::string& Authority) {
        if (Display.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", Display.c_str(), 1);
        ::setenv("XAUTHORITY", Authority.c_str(), 1);
    }
    static constexpr const char* Names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> Saved;
};

// An Xvfb on a display number of its own choosing that lets in only the clients that hold its
// cookie. CookieFile is an Xauthority file whose one entry fits every display; NoCookieFile is
// an empty one.
class TGuardedXvfb {
public:
    explicit TGuardedXvfb(const test::TempDir& Dir)
        : CookieFile(Dir.File("cookie")), NoCookieFile(Dir.File("no-cookie")) {
        test::WriteBytes(NoCookieFile, {});
        test::WriteBytes(CookieFile, CookieEntry());
        int Pipe[2];
        if (::pipe2(Pipe, O_CLOEXEC) != 0) return;
        ::fcntl(Pipe[1], F_SETFD, 0);  // the server writes its display number here
        const std::string Fd = std::to_string(Pipe[1]);
        std::vector<std::string> Words{"Xvfb",      "-displayfd", Fd,        "-auth", CookieFile,
                                       "-nolisten", "tcp",        "-screen", "0",     "64x64x24"};
        std::vector<char*> Argv;
        Argv.reserve(Words.size());
        for (std::string& W : Words) Argv.push_back(W.data());
        Argv.push_back(nullptr);
        ::posix_spawn_file_actions_t Actions;
        ::posix_spawn_file_actions_init(&Actions);
        ::posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&FPid, "Xvfb", &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
        ::posix_spawn_file_actions_destroy(&Actions);
        ::close(Pipe[1]);
        std::string Number;
        pollfd Wait{Pipe[0], POLLIN, 0};
        char C = 0;
        while (FPid > 0 && ::poll(&Wait, 1, 30000) == 1 && ::read(Pipe[0], &C, 1) == 1 && C != '\n') Number += C;
        ::close(Pipe[0]);
        if (C == '\n' && !Number.empty()) Display = ":" + Number;
    }
    ~TGuardedXvfb() {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TGuardedXvfb(const TGuardedXvfb&) = delete;
    TGuardedXvfb& operator=(const TGuardedXvfb&) = delete;

    const std::string CookieFile;
    const std::string NoCookieFile;
    std::string Display;  // ":N" once the server is ready; empty when it did not start

private:
    // One Xauthority entry: family FamilyWild, empty address and display number (so it fits
    // every display), MIT-MAGIC-COOKIE-1 with 16 random bytes; lengths are big-endian.
    static std::vector<std::uint8_t> CookieEntry() {
        std::vector<std::uint8_t> Entry{0xFF, 0xFF, 0, 0, 0, 0};
        const std::string Name = "MIT-MAGIC-COOKIE-1";
        Entry.insert(Entry.end(), {0, static_cast<std::uint8_t>(Name.size())});
        Entry.insert(Entry.end(), Name.begin(), Name.end());
        Entry.insert(Entry.end(), {0, 16});
        std::random_device Random;
        for (int I = 0; I < 16; ++I) Entry.push_back(static_cast<std::uint8_t>(Random()));
        return Entry;
    }
    ::pid_t FPid = -1;
};

// A display number that no server of this test uses: nothing listens on its socket or its port.
std::string UnusedNumber() { return std::to_string(30000 + ::getpid() % 20000); }

TEST_F(DisplayTest, NoVariableMeansNoDisplay) { EXPECT_FALSE(HasDisplay()); }

TEST_F(DisplayTest, APlatformOrAWaylandDisplayIsTakenAsGiven) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(HasDisplay());
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(HasDisplay());
}

TEST_F(DisplayTest, AnXDisplayCountsOnlyWhenItsServerLetsUsIn) {
    const test::TempDir Dir;
    const TGuardedXvfb Server(Dir);
    ASSERT_FALSE(Server.Display.empty()) << "Xvfb did not start";
    struct Case {
        const char* Name;
        std::string Display;
        const std::string& Authority;
        bool Expected;
    };
    const Case Cases[] = {
        {"Malformed", "no display here", Server.CookieFile, false},
        {"NoServerOnThatNumber", ":" + UnusedNumber(), Server.CookieFile, false},
        {"NoServerOnThatPort", "127.0.0.1:" + UnusedNumber(), Server.CookieFile, false},
        {"ServerRefusesUsWithoutItsCookie", Server.Display, Server.NoCookieFile, false},
        {"ServerLetsUsIn", Server.Display, Server.CookieFile, true},
        {"ScreenNumberForm", Server.Display + ".0", Server.CookieFile, true},
        {"UnixForm", "unix" + Server.Display, Server.CookieFile, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Use(C.Display, C.Authority);
        EXPECT_EQ(HasDisplay(), C.Expected) << C.Display;
    }
}

// Descriptors open in this process.
int OpenDescriptors() {
    int N = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) ++N;
    return N;
}

// An X server whose last client leaves resets itself, and a connection made during the reset
// fails: Qt's, made right after the check, would abort the program. So the check's connection
// stays open until the program ends the check, one at a time however often it runs.
TEST_F(DisplayTest, TheCheckKeepsItsConnectionOpenUntilItIsEnded) {
    const test::TempDir Dir;
    const TGuardedXvfb Server(Dir);
    ASSERT_FALSE(Server.Display.empty()) << "Xvfb did not start";
    const int Before = OpenDescriptors();
    Use(Server.Display, Server.CookieFile);
    ASSERT_TRUE(HasDisplay());
    EXPECT_EQ(OpenDescriptors(), Before + 1) << "the connection was closed at once";
    ASSERT_TRUE(HasDisplay());
    EXPECT_EQ(OpenDescriptors(), Before + 1) << "a second check keeps one connection, not two";
    Use(Server.Display, Server.NoCookieFile);
    ASSERT_FALSE(HasDisplay());
    EXPECT_EQ(OpenDescriptors(), Before + 1) << "a refused check leaves the open connection alone";
    EndDisplayCheck();
    EXPECT_EQ(OpenDescriptors(), Before);
}

// The program itself, where Qt would otherwise print seven lines and abort.
TEST_F(DisplayTest, WithoutADisplayTheProgramSaysWhatToDoInOneLine) {
    const test::TempDir Dir;
    const TGuardedXvfb Server(Dir);
    ASSERT_FALSE(Server.Display.empty()) << "Xvfb did not start";
    struct Case {
        const char* Name;
        std::string Display;
    };
    const Case Cases[] = {
        {"DisplayUnset", ""},
        {"NoServer", ":" + UnusedNumber()},
        {"ServerRefusesUs", Server.Display},
    };
    std::set<std::string> Messages;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Use(C.Display, Server.NoCookieFile);
        const test::ToolResult R = test::RunTool(kProgram, {}, Dir);
        EXPECT_EQ(R.ExitCode, 1);
        EXPECT_EQ(R.Out, "");
        ASSERT_FALSE(R.Err.empty());
        EXPECT_EQ(R.Err.find('\n'), R.Err.size() - 1) << R.Err;
        EXPECT_EQ(R.Err.rfind("bitmap-cache-demo: ", 0), 0u) << R.Err;
        EXPECT_NE(
            R.Err.find("; run it in a desktop session or under a virtual X server: xvfb-run -a " + kProgram + "\n"),
            std::string::npos)
            << R.Err;
        Messages.insert(R.Err);
    }
    EXPECT_EQ(Messages.size(), 1u) << "the cases got different messages";
}

// --help and --version answer on standard output without a display and without Qt's arguments.
TEST_F(DisplayTest, HelpAndVersionAnswerWithoutOpeningTheWindow) {
    const test::TempDir Dir;
    for (const char* Help : {"--help", "-h"}) {
        SCOPED_TRACE(Help);
        const test::ToolResult R = test::RunTool(kProgram, {Help}, Dir);
        EXPECT_EQ(R.ExitCode, 0) << R.Err;
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(R.Out.rfind("Usage: bitmap-cache-demo", 0), 0u) << R.Out;
        EXPECT_NE(R.Out.find("--version"), std::string::npos) << R.Out;
    }
    const test::ToolResult Version = test::RunTool(kProgram, {"--version"}, Dir);
    EXPECT_EQ(Version.ExitCode, 0) << Version.Err;
    EXPECT_EQ(Version.Out, std::string("bitmap-cache-demo ") + BCD_VERSION + "\n");
    EXPECT_EQ(Version.Err, "");

    // An answer that cannot be written is a failure, not a silent success.
    for (const char* Answer : {"--help", "--version"}) {
        SCOPED_TRACE(Answer);
        const test::ToolResult Full =
            test::RunTool("/bin/sh", {"-c", R"(exec "$0" "$1" >/dev/full)", kProgram, Answer}, Dir);
        EXPECT_EQ(Full.ExitCode, 1);
        EXPECT_EQ(Full.Err, "bitmap-cache-demo: cannot write to standard output: No space left on device\n");
    }
}

// The command of the message works where the user types it: a path relative to a folder is
// preceded by a change to the folder that the program runs in, which also holds its samples.
TEST(NoDisplayMessage, NamesTheProgramAsItWasStartedAsOneShellWord) {
    struct Case {
        const char* Name;
        const char* Argv0;
        std::string CurrentDir;
        std::string Tail;
    };
    const Case Cases[] = {
        {"FoundOnThePath", "bitmap-cache-demo", "/home/me", ": xvfb-run -a bitmap-cache-demo\n"},
        {"RelativeToAFolder", "../build/release/app/bitmap-cache-demo", "/src/demo/run",
         ": cd /src/demo/run && xvfb-run -a ../build/release/app/bitmap-cache-demo\n"},
        {"RelativeInAFolderThatNeedsQuotes", "./bitmap-cache-demo", "/home/me/my 'pics'",
         ": cd '/home/me/my '\\''pics'\\''' && xvfb-run -a ./bitmap-cache-demo\n"},
        {"RelativeInAnUnknownFolder", "./bitmap-cache-demo", "", ": xvfb-run -a ./bitmap-cache-demo\n"},
        {"Absolute", "/opt/my apps/it's/bitmap-cache-demo", "/home/me",
         ": xvfb-run -a '/opt/my apps/it'\\''s/bitmap-cache-demo'\n"},
        {"Empty", "", "/home/me", ": xvfb-run -a bitmap-cache-demo\n"},
        {"Null", nullptr, "/home/me", ": xvfb-run -a bitmap-cache-demo\n"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Message = NoDisplayMessage(C.Argv0, C.CurrentDir);
        ASSERT_GE(Message.size(), C.Tail.size()) << Message;
        EXPECT_EQ(Message.substr(Message.size() - C.Tail.size()), C.Tail) << Message;
    }
}

}  // namespace
}  // namespace bcd
