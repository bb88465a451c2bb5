// The program's check for a window system, made before Qt would abort without one.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/Application.h"

namespace bcd {
namespace {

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
        for (const auto& [Name, Value] : Saved) {
            if (Value) ::setenv(Name, Value->c_str(), 1); else ::unsetenv(Name);
        }
    }
    static constexpr const char* Names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> Saved;
};

// Listens where the X server of display Number would, on the abstract socket.
class TFakeXServer {
public:
    explicit TFakeXServer(int Number) : FSocket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const std::string Path = "/tmp/.X11-unix/X" + std::to_string(Number);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        std::memcpy(Address.sun_path + 1, Path.data(), Path.size());
        const auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Path.size());
        Listening = FSocket >= 0 && ::bind(FSocket, reinterpret_cast<const sockaddr*>(&Address), Length) == 0 &&
                    ::listen(FSocket, 0) == 0;  // a backlog that fills at once
    }
    ~TFakeXServer() {
        if (FSocket >= 0) ::close(FSocket);
    }
    TFakeXServer(const TFakeXServer&) = delete;
    TFakeXServer& operator=(const TFakeXServer&) = delete;
    bool Listening = false;

private:
    int FSocket;
};

TEST_F(DisplayTest, NoVariableMeansNoDisplay) { EXPECT_FALSE(HasDisplay()); }

TEST_F(DisplayTest, APlatformOrAWaylandDisplayIsTakenAsGiven) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(HasDisplay());
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(HasDisplay());
}

TEST_F(DisplayTest, ALocalXDisplayCountsOnlyWhenItsServerAnswers) {
    const int Number = 40000 + ::getpid() % 20000;
    const std::string Display = ":" + std::to_string(Number);
    ::setenv("DISPLAY", Display.c_str(), 1);
    EXPECT_FALSE(HasDisplay()) << "nobody listens for " << Display;
    TFakeXServer Server(Number);
    ASSERT_TRUE(Server.Listening);
    for (const std::string& Form : {Display, Display + ".0", "unix" + Display}) {
        ::setenv("DISPLAY", Form.c_str(), 1);
        EXPECT_TRUE(HasDisplay()) << Form;
    }
}

TEST_F(DisplayTest, ARemoteXDisplayIsLeftToTheToolkit) {
    ::setenv("DISPLAY", "otherhost:0", 1);
    EXPECT_TRUE(HasDisplay());
}

}  // namespace
}  // namespace bcd
