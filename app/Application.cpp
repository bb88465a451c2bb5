#include "app/Application.h"

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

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

bool IsSet(const char* Variable) {
    const char* Value = std::getenv(Variable);  // NOLINT(concurrency-mt-unsafe): read before any thread
    return Value != nullptr && *Value != '\0';
}

}  // namespace

bool HasDisplay() { return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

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
