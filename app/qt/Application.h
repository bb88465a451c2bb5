#pragma once
// The application object of the benchmark program and its handler of uncaught errors.

#include <QApplication>

#include <exception>
#include <string>

class QEvent;
class QObject;

namespace bcd {

// Shows the message of an error that left a command in a message box with an error icon and an
// OK button, and returns when the user has closed it. The program's one handler of uncaught
// errors: the window's commands and TApplication::notify both end here.
void HandleException(const std::exception& Error);

// Maps the window's two font names to installed Japanese fonts that share their metrics: the
// proportional "ＭＳ Ｐゴシック" to IPAPGothic and the fixed-pitch "ＭＳ ゴシック" to IPAGothic
// (Debian's fonts-ipafont-gothic), each followed by other CJK fonts as fall-backs.
void InstallFontSubstitutes();

// True when Qt can be expected to find a window system: QT_QPA_PLATFORM names one, WAYLAND_DISPLAY
// is set, or the X server that DISPLAY names accepts our connection (it runs and lets us in).
// Call it before any thread starts: it briefly redirects standard error.
//
// An X server whose last client leaves resets itself, and a connection made during the reset
// fails: so the connection that found the server open stays open until EndDisplayCheck, which
// the program calls once Qt has made its own. A later call replaces it.
[[nodiscard]] bool HasDisplay();

// Closes the connection that HasDisplay left open, if any.
void EndDisplayCheck() noexcept;

// The one line (ending in a newline) that the program prints when HasDisplay() is false: what is
// wrong and what to do, with the command to run it under Xvfb built from Argv0, the path it was
// started with. A path relative to a folder (one with a '/' that is not absolute) holds only
// there, and a script may have started the program in another folder than the user's: the
// command then first changes to CurrentDir, the folder the program runs in (when known, that is
// not empty), so that it works wherever it is typed and finds the same samples.
[[nodiscard]] std::string NoDisplayMessage(const char* Argv0, const std::string& CurrentDir);

class TApplication : public QApplication {
    Q_OBJECT

public:
    // The program's name, also the title of its message boxes.
    static constexpr const char* Name = "bitmap-cache-demo";

    // Argc must outlive the application object (Qt keeps a reference to it).
    TApplication(int& Argc, char** Argv);

    // Delivers an event; an error that an event handler lets out goes to HandleException instead
    // of through Qt, which must not be unwound by exceptions.
    bool notify(QObject* Receiver, QEvent* Event) override;
};

}  // namespace bcd
