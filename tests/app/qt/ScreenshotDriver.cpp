// window-screenshot OUT.png: opens the real window in the current directory (which holds the
// sample files), runs a normal read, two cache reads (the first fills the cache, the second is
// served from it) and a contents report through its buttons, saves a picture of the window to
// OUT.png and prints the log to standard output. Used by scripts/screenshot.sh under Xvfb.

#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <memory>

#include "app/qt/Application.h"
#include "app/qt/Unit1.h"

int main(int Argc, char* Argv[]) {
    if (Argc != 2) {
        std::fputs("Usage: window-screenshot OUT.png\n", stderr);
        return 2;
    }
    if (!bcd::HasDisplay()) {
        std::fputs("window-screenshot: no display found; run it under xvfb-run -a\n", stderr);
        return 1;
    }
    int QtArgc = 1;
    bcd::TApplication Application(QtArgc, Argv);
    bcd::InstallFontSubstitutes();

    auto Form = std::make_unique<bcd::TForm1>();
    Form->show();
    if (!QTest::qWaitForWindowExposed(Form.get())) {
        std::fputs("window-screenshot: the window was not shown\n", stderr);
        return 1;
    }
    for (QPushButton* Button : {Form->Button1, Form->Button2, Form->Button2, Form->Button3}) {
        QTest::mouseClick(Button, Qt::LeftButton);
        QTest::qWait(50);
    }
    // Move the caret back to the top, so that the picture shows the log from its first line.
    Form->Memo1->moveCursor(QTextCursor::Start);
    QTest::qWait(100);
    if (!Form->grab().save(QString::fromLocal8Bit(Argv[1]), "PNG")) {
        std::fprintf(stderr, "window-screenshot: cannot write \"%s\"\n", Argv[1]);
        return 1;
    }
    std::fputs(Form->Memo1->toPlainText().toUtf8().constData(), stdout);
    return 0;
}
