#include "app/Application.h"

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bcd {

void HandleException(const std::exception& Error) {
    QMessageBox Box(QMessageBox::Critical, QString::fromUtf8(TApplication::Name), QString::fromUtf8(Error.what()),
                    QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QString::fromUtf8("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QString::fromUtf8("IPA Pゴシック"),
                                QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"),
                                QStringLiteral("Droid Sans Fallback")});
    QFont::insertSubstitutions(QString::fromUtf8("ＭＳ ゴシック"),
                               {QStringLiteral("IPAGothic"), QString::fromUtf8("IPAゴシック"),
                                QStringLiteral("VL Gothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                                QStringLiteral("Droid Sans Fallback")});
}

namespace {

const char* Variable(const char* Name) {
    const char* Value = std::getenv(Name);  // NOLINT(concurrency-mt-unsafe): read before any thread
    return Value != nullptr && *Value != '\0' ? Value : nullptr;
}

// For a local X display (":N", ":N.S", "unix:N"), whether its server answers on its socket;
// true for every other form, which Qt itself resolves.
bool LocalXServerAnswers(const std::string& Display) {
    std::string Rest;
    if (Display.rfind(':', 0) == 0) {
        Rest = Display.substr(1);
    } else if (Display.rfind("unix:", 0) == 0) {
        Rest = Display.substr(5);
    } else {
        return true;
    }
    const std::string Number = Rest.substr(0, Rest.find('.'));
    if (Number.empty() || Number.find_first_not_of("0123456789") != std::string::npos) {
        return true;
    }
    // An X server listens on the socket in /tmp/.X11-unix and, on Linux, on the abstract socket
    // of the same name.
    const std::string Path = "/tmp/.X11-unix/X" + Number;
    for (const bool Abstract : {false, true}) {
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        const std::size_t Offset = Abstract ? 1 : 0;
        if (Path.size() + Offset >= sizeof(Address.sun_path)) return true;
        std::memcpy(Address.sun_path + Offset, Path.data(), Path.size());
        const auto Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Offset + Path.size() + (Abstract ? 0 : 1));
        // Non-blocking, so that a server too busy to accept cannot hold the program up here.
        const int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (Socket < 0) return true;  // cannot tell: let Qt try
        const bool Connected = ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), Length) == 0 ||
                               errno == EAGAIN || errno == EINPROGRESS;  // listening, backlog full
        ::close(Socket);
        if (Connected) return true;
    }
    return false;
}

}  // namespace

bool HasDisplay() {
    if (Variable("QT_QPA_PLATFORM") != nullptr || Variable("WAYLAND_DISPLAY") != nullptr) {
        return true;
    }
    const char* Display = Variable("DISPLAY");
    return Display != nullptr && LocalXServerAnswers(Display);
}

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    setApplicationName(QString::fromUtf8(Name));
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Error) {
        HandleException(Error);
    }
    return false;
}

}  // namespace bcd
