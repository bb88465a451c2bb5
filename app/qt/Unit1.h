#pragma once
// TForm1: the benchmark window. A log (Memo1) above a group of four command buttons; each button
// runs one of the commands of TBenchmarkCommands and appends the lines it gives to the log.
//
// The window owns the one bitmap cache of the program from FormCreate (run by the constructor,
// once every control exists and before the window is first shown) to FormDestroy (run by the
// destructor).

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "app/BenchmarkCommands.h"
#include "app/BitmapCache.h"

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class Form1;
}

namespace bcd {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The window's place on the screen when it opens.
    static constexpr int DesignLeft = 354;
    static constexpr int DesignTop = 249;
    // Character heights (em heights) in pixels of the window's font and of the log's font.
    static constexpr int FontPixelSize = 12;
    static constexpr int MemoFontPixelSize = 13;

    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;
    TForm1(TForm1&&) = delete;
    TForm1& operator=(TForm1&&) = delete;

    // The window's cache; nullptr outside FormCreate ... FormDestroy.
    [[nodiscard]] TBitmapCache* Cache() const noexcept { return FCache.get(); }

    // Appends Line at the end of the log as a line of its own.
    void AppendLine(const std::string& Line);

private:
    // Created first, so that the controls exist when the fields below are initialised.
    std::unique_ptr<Ui::Form1> FUi;

public:
    // The controls, owned by the window (Qt's parent-child ownership).
    QPlainTextEdit* const Memo1;
    QGroupBox* const GroupBox1;
    QPushButton* const Button1;
    QPushButton* const Button2;
    QPushButton* const Button3;
    QPushButton* const Button4;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    // Run once each, by the constructor and the destructor.
    void FormCreate();
    void FormDestroy();

    // Runs one command; an error that leaves it goes to the application's handler, which shows it.
    void RunCommand(const std::function<void(TBenchmarkCommands&)>& Command);

    std::unique_ptr<TBitmapCache> FCache;
    std::unique_ptr<TBenchmarkCommands> FCommands;
};

// The program's main window, while it exists (set and cleared by the program entry).
inline TForm1* Form1 = nullptr;

}  // namespace bcd
