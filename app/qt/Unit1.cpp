#include "app/qt/Unit1.h"

#include <QFont>
#include <QGroupBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTextCursor>

#include <exception>

#include "app/qt/Application.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "ui_Unit1.h"

namespace bcd {
namespace {

std::unique_ptr<Ui::Form1> BuildUi(QWidget* Form) {
    auto Result = std::make_unique<Ui::Form1>();
    Result->setupUi(Form);
    return Result;
}

QFont WithPixelSize(QFont Font, int PixelSize) {
    Font.setPixelSize(PixelSize);
    return Font;
}

}  // namespace

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent),
      FUi(BuildUi(this)),
      Memo1(FUi->Memo1),
      GroupBox1(FUi->GroupBox1),
      Button1(FUi->Button1),
      Button2(FUi->Button2),
      Button3(FUi->Button3),
      Button4(FUi->Button4) {
    // A form file holds font sizes in points only; the window's sizes are pixels. A pixel size
    // is the em height, the character height without internal leading.
    setFont(WithPixelSize(font(), FontPixelSize));
    Memo1->setFont(WithPixelSize(Memo1->font(), MemoFontPixelSize));

    // The window has the colour of button faces; the log keeps the window background colour
    // (the palette's Base), which it has by default.
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, Palette.color(QPalette::Button));
    setPalette(Palette);
    setAutoFillBackground(true);

    move(DesignLeft, DesignTop);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::FormCreate() {
    timeBeginPeriod(1);
    Randomize();
    FCache = std::make_unique<TBitmapCache>();
    FCache->SetMaxSize(TBenchmarkCommands::CacheLimit);
    FCommands = std::make_unique<TBenchmarkCommands>(*FCache, [this](const std::string& Line) { AppendLine(Line); });
}

void TForm1::FormDestroy() {
    if (!FCache) return;  // already run
    FCommands.reset();
    FCache.reset();  // frees every cached bitmap
    timeEndPeriod(1);
}

void TForm1::AppendLine(const std::string& Line) {
    // The log is a list of lines, each ending with a line break, so the first line appended to an
    // empty log (also an empty one) becomes its first line. Text typed after the last break is
    // ended first, so that Line starts a line of its own.
    QTextCursor Cursor = Memo1->textCursor();
    Cursor.movePosition(QTextCursor::End);
    if (!Memo1->document()->isEmpty() && !Cursor.atBlockStart()) {
        Cursor.insertText(QStringLiteral("\n"));
    }
    Cursor.insertText(QString::fromStdString(Line) + QLatin1Char('\n'));
    Memo1->setTextCursor(Cursor);
    Memo1->ensureCursorVisible();
}

void TForm1::RunCommand(const std::function<void(TBenchmarkCommands&)>& Command) {
    // Qt must not be unwound by exceptions, so errors stop at this boundary and go to the
    // application's handler from here.
    try {
        Command(*FCommands);
    } catch (const std::exception& Error) {
        HandleException(Error);
    }
}

void TForm1::Button1Click() {
    RunCommand([](TBenchmarkCommands& Commands) { Commands.NormalRead(); });
}

void TForm1::Button2Click() {
    RunCommand([](TBenchmarkCommands& Commands) { Commands.CacheRead(); });
}

void TForm1::Button3Click() {
    RunCommand([](TBenchmarkCommands& Commands) { Commands.ShowCacheContents(); });
}

void TForm1::Button4Click() {
    RunCommand([](TBenchmarkCommands& Commands) { Commands.ClearCache(); });
}

}  // namespace bcd
