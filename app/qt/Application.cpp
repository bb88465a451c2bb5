#include "app/qt/Application.h"

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace bcd {

void HandleException(const std::exception& Error) {
    QMessageBox Box(QMessageBox::Critical, QString::fromUtf8(TApplication::Name), QString::fromUtf8(Error.what()),
                    QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

void InstallFontSubstitutes() {
    QFont::insertSubstitutions(
        QString::fromUtf8("ＭＳ Ｐゴシック"),
        {QStringLiteral("IPAPGothic"), QString::fromUtf8("IPA Pゴシック"), QStringLiteral("VL PGothic"),
         QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Droid Sans Fallback")});
    QFont::insertSubstitutions(
        QString::fromUtf8("ＭＳ ゴシック"),
        {QStringLiteral("IPAGothic"), QString::fromUtf8("IPAゴシック"), QStringLiteral("VL Gothic"),
         QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("Droid Sans Fallback")});
}

namespace {

const char* Variable(const char* Name) {
    const char* Value = std::getenv(Name);  // NOLINT(concurrency-mt-unsafe): read before any thread
    return Value != nullptr && *Value != '\0' ? Value : nullptr;
}

// The connection of the last check that found the server open; see HasDisplay.
struct TXcbDisconnect {
    void operator()(xcb_connection_t* Connection) const noexcept { xcb_disconnect(Connection); }
};
std::unique_ptr<xcb_connection_t, TXcbDisconnect>& HeldConnection() {
    static std::unique_ptr<xcb_connection_t, TXcbDisconnect> Connection;
    return Connection;
}

// Whether the X server that DISPLAY names lets us in: the same connection, with the same
// authorisation from XAUTHORITY or ~/.Xauthority, that Qt's xcb platform makes and aborts on when
// it fails. Covers an unset or malformed DISPLAY, a server that is not running and one that
// refuses us. An open connection is kept (HeldConnection), replacing the one kept before.
bool XServerLetsUsIn() {
    // libxcb writes the reason a server gives for a refusal straight to standard error; the
    // program says what to do in its own one line instead.
    const int SavedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool Muted = SavedError >= 0 && Null >= 0 && ::dup2(Null, STDERR_FILENO) >= 0;
    if (Null >= 0) ::close(Null);

    // xcb_connect always returns an object, also for a failed connection; xcb_disconnect frees it.
    std::unique_ptr<xcb_connection_t, TXcbDisconnect> Connection(xcb_connect(nullptr, nullptr));
    const bool Connected = xcb_connection_has_error(Connection.get()) == 0;
    if (Connected) HeldConnection() = std::move(Connection);  // the old one closes after the new one opened

    if (Muted) ::dup2(SavedError, STDERR_FILENO);
    if (SavedError >= 0) ::close(SavedError);
    return Connected;
}

// Argument as a shell word: unchanged when it needs no quoting, else in single quotes.
std::string ShellWord(const std::string& Argument) {
    const bool Plain = !Argument.empty() && Argument.find_first_not_of(
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789_./+-:=@%,") == std::string::npos;
    if (Plain) return Argument;
    std::string Quoted = "'";
    for (const char C : Argument) {
        Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    }
    return Quoted + "'";
}

}  // namespace

bool HasDisplay() {
    if (Variable("QT_QPA_PLATFORM") != nullptr || Variable("WAYLAND_DISPLAY") != nullptr) {
        return true;
    }
    return XServerLetsUsIn();
}

void EndDisplayCheck() noexcept { HeldConnection().reset(); }

std::string NoDisplayMessage(const char* Argv0, const std::string& CurrentDir) {
    const std::string Program = Argv0 != nullptr && *Argv0 != '\0' ? Argv0 : TApplication::Name;
    const bool Relative = Program.front() != '/' && Program.find('/') != std::string::npos;
    const std::string ChangeDir = Relative && !CurrentDir.empty() ? "cd " + ShellWord(CurrentDir) + " && " : "";
    return std::string(TApplication::Name) +
           ": no display to open the window on (DISPLAY unset, or its X server not running or "
           "refusing the connection); run it in a desktop session or under a virtual X server: " +
           ChangeDir + "xvfb-run -a " + ShellWord(Program) + "\n";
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
