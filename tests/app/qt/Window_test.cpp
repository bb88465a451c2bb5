// The real window, driven with QTest on the offscreen platform: layout, fonts, and the four
// commands through their buttons, including the error box.

#include "app/qt/Unit1.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/qt/Application.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "tests/app/LogLines.h"
#include "tests/app/SampleFolder.h"

namespace bcd {
namespace {

// One application object for the whole test program, as in the real program.
class TQtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        FApplication = std::make_unique<TApplication>(FArgc, FArgv.data());
        InstallFontSubstitutes();
    }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[32] = "window_test";
    std::array<char*, 2> FArgv{FName, nullptr};
    std::unique_ptr<TApplication> FApplication;
};

[[maybe_unused]] const testing::Environment* const QtEnvironment =
    testing::AddGlobalTestEnvironment(new TQtEnvironment);

std::vector<std::string> LogLines(const TForm1& Form) {
    // Each line of the log ends with a line break, so the text after the last break is empty.
    const QStringList Parts = Form.Memo1->toPlainText().split(QLatin1Char('\n'));
    std::vector<std::string> Lines;
    for (const QString& Part : Parts) Lines.push_back(Part.toStdString());
    if (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
    return Lines;
}

void Click(QPushButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

class WindowTest : public testing::Test {
protected:
    WindowTest() {
        Form = std::make_unique<TForm1>();
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    test::TSampleFolder Folder;
    std::unique_ptr<TForm1> Form;
};

TEST_F(WindowTest, ObjectNamesAndCaptions) {
    EXPECT_EQ(Form->objectName(), "Form1");
    EXPECT_EQ(Form->windowTitle(), "Form1");
    struct TCase {
        QWidget* Widget;
        const char* Name;
        const char* Caption;
    };
    const TCase Cases[] = {
        {Form->GroupBox1, "GroupBox1", "操作"},           {Form->Button1, "Button1", "通常読込"},
        {Form->Button2, "Button2", "キャッシュ読み込み"}, {Form->Button3, "Button3", "キャッシュ内容表示"},
        {Form->Button4, "Button4", "キャッシュクリア"},
    };
    EXPECT_EQ(Form->Memo1->objectName(), "Memo1");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Case.Widget->objectName(), Case.Name);
        const auto* Button = qobject_cast<QPushButton*>(Case.Widget);
        const QString Caption = Button != nullptr ? Button->text() : qobject_cast<QGroupBox*>(Case.Widget)->title();
        EXPECT_EQ(Caption.toStdString(), Case.Caption);
        EXPECT_EQ(Case.Widget->window(), Form.get());
    }
    for (QPushButton* Button : {Form->Button1, Form->Button2, Form->Button3, Form->Button4}) {
        EXPECT_EQ(Button->parentWidget(), Form->GroupBox1);
    }
}

TEST_F(WindowTest, LayoutAtDesignSize) {
    EXPECT_EQ(Form->size(), QSize(509, 371));
    EXPECT_EQ(Form->Memo1->geometry(), QRect(0, 0, 509, 272));
    EXPECT_EQ(Form->GroupBox1->geometry(), QRect(0, 272, 509, 99));
    EXPECT_EQ(Form->Button1->geometry(), QRect(24, 24, 129, 25));
    EXPECT_EQ(Form->Button2->geometry(), QRect(176, 24, 129, 25));
    EXPECT_EQ(Form->Button3->geometry(), QRect(24, 56, 129, 25));
    EXPECT_EQ(Form->Button4->geometry(), QRect(176, 56, 129, 25));
}

TEST_F(WindowTest, ResizingGivesTheWholeChangeToTheLog) {
    Form->resize(700, 500);
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_EQ(Form->Memo1->geometry(), QRect(0, 0, 700, 401));
    EXPECT_EQ(Form->GroupBox1->geometry(), QRect(0, 401, 700, 99));
    EXPECT_EQ(Form->Button1->geometry(), QRect(24, 24, 129, 25));
    EXPECT_EQ(Form->Button4->geometry(), QRect(176, 56, 129, 25));
    Form->resize(400, 300);
    QApplication::processEvents();
    EXPECT_EQ(Form->Memo1->geometry(), QRect(0, 0, 400, 201));
    EXPECT_EQ(Form->GroupBox1->geometry(), QRect(0, 201, 400, 99));
}

TEST_F(WindowTest, TabOrder) {
    std::vector<QString> Order;
    QWidget* Widget = Form->Memo1;
    for (int I = 0; I < 5; ++I) {
        Order.push_back(Widget->objectName());
        do {
            Widget = Widget->nextInFocusChain();
        } while ((Widget->focusPolicy() & Qt::TabFocus) == 0);
    }
    EXPECT_EQ(Order, (std::vector<QString>{"Memo1", "Button1", "Button2", "Button3", "Button4"}));
    EXPECT_EQ(Widget, Form->Memo1) << "the chain closes after Button4";
    EXPECT_TRUE(Form->Memo1->tabChangesFocus());
}

TEST_F(WindowTest, LogSettingsAndColours) {
    const QPlainTextEdit* Memo = Form->Memo1;
    EXPECT_TRUE(Memo->toPlainText().isEmpty());
    EXPECT_FALSE(Memo->isReadOnly());
    EXPECT_EQ(Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(Form->palette().color(QPalette::Window), Form->palette().color(QPalette::Button));
    EXPECT_TRUE(Form->autoFillBackground());
    EXPECT_EQ(Memo->viewport()->backgroundRole(), QPalette::Base);
}

TEST_F(WindowTest, FontsResolveToTheJapaneseGothicFonts) {
    const QFontInfo WindowFont(Form->font());
    EXPECT_EQ(Form->font().families().value(0).toStdString(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(WindowFont.family(), "IPAPGothic");
    EXPECT_EQ(WindowFont.pixelSize(), 12);
    for (QWidget* Control : {static_cast<QWidget*>(Form->GroupBox1), static_cast<QWidget*>(Form->Button1),
                             static_cast<QWidget*>(Form->Button4)}) {
        SCOPED_TRACE(Control->objectName().toStdString());
        EXPECT_EQ(QFontInfo(Control->font()).family(), "IPAPGothic");
        EXPECT_EQ(QFontInfo(Control->font()).pixelSize(), 12);
    }

    const QFont LogFont = Form->Memo1->font();
    EXPECT_EQ(LogFont.families().value(0).toStdString(), "ＭＳ ゴシック");
    EXPECT_EQ(QFontInfo(LogFont).family(), "IPAGothic");
    EXPECT_EQ(QFontInfo(LogFont).pixelSize(), 13);
    // The report's columns line up only if a double-width character is exactly two ASCII cells
    // and every ASCII character one.
    const QFontMetricsF Metrics(LogFont);
    const qreal Cell = Metrics.horizontalAdvance(QLatin1Char('0'));
    EXPECT_GT(Cell, 0.0);
    EXPECT_DOUBLE_EQ(Metrics.horizontalAdvance(QStringLiteral("i")), Cell);
    EXPECT_DOUBLE_EQ(Metrics.horizontalAdvance(QStringLiteral("W")), Cell);
    EXPECT_DOUBLE_EQ(Metrics.horizontalAdvance(QString::fromUtf8("漢")), 2 * Cell);
    EXPECT_DOUBLE_EQ(Metrics.horizontalAdvance(QString::fromUtf8("：")), 2 * Cell);
    EXPECT_DOUBLE_EQ(Metrics.horizontalAdvance(QString::fromUtf8("キャッシュメモリ")), 16 * Cell);
}

TEST_F(WindowTest, CacheExistsFromCreationToDestruction) {
    const int Before = ActiveTimePeriods();
    auto Hidden = std::make_unique<TForm1>();
    EXPECT_FALSE(Hidden->isVisible());
    ASSERT_NE(Hidden->Cache(), nullptr) << "FormCreate runs before the window is first shown";
    EXPECT_EQ(Hidden->Cache()->MaxSize(), 33554432);
    EXPECT_EQ(ActiveTimePeriods(), Before + 1);
    Hidden.reset();
    EXPECT_EQ(ActiveTimePeriods(), Before);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheMessageLoop) {
    QTimer::singleShot(0, Form.get(), &QWidget::close);
    QTimer Watchdog;
    Watchdog.setSingleShot(true);
    QObject::connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    Watchdog.start(10'000);
    EXPECT_EQ(QApplication::exec(), 0) << "the loop ended by closing the window, not by the watchdog";
    EXPECT_FALSE(Form->isVisible());
    EXPECT_NE(Form->Cache(), nullptr) << "the cache lives until the window is destroyed";
}

TEST_F(WindowTest, ReportRightAfterStart) {
    Click(Form->Button3);
    EXPECT_EQ(LogLines(*Form), (std::vector<std::string>{"", "■キャッシュ情報", "キャッシュメモリ：0/32768 KB"}));
}

TEST_F(WindowTest, CommandsThroughTheButtons) {
    test::WriteAllSamples();
    Click(Form->Button1);
    auto Lines = LogLines(*Form);
    ASSERT_EQ(Lines.size(), 3U);
    EXPECT_EQ(Lines[0], "") << "the first command leaves the first line empty";
    EXPECT_EQ(Lines[1], "■通常読込");
    EXPECT_TRUE(test::ParseTimeLine(Lines[2]).has_value()) << Lines[2];

    Click(Form->Button2);
    Lines = LogLines(*Form);
    ASSERT_EQ(Lines.size(), 6U);
    EXPECT_EQ(Lines[3], "");
    EXPECT_EQ(Lines[4], "■キャッシュ読込");
    EXPECT_TRUE(test::ParseTimeLine(Lines[5]).has_value()) << Lines[5];

    Click(Form->Button3);
    Lines = LogLines(*Form);
    ASSERT_GE(Lines.size(), 9U);
    EXPECT_EQ(Lines[6], "");
    EXPECT_EQ(Lines[7], "■キャッシュ情報");
    const auto First = test::LastReport(Lines);
    ASSERT_FALSE(First.empty());
    EXPECT_LE(First.size(), 4U);
    EXPECT_EQ(Lines.size(), 9U + First.size());
    EXPECT_EQ(std::accumulate(First.begin(), First.end(), 0, [](int Sum, const auto& E) { return Sum + E.Hits; }), 200);
    EXPECT_EQ(First[0].Life, 4094);
    for (std::size_t I = 1; I < First.size(); ++I) EXPECT_LT(First[I].Life, 4094);

    Click(Form->Button3);
    const auto Second = test::LastReport(LogLines(*Form));
    ASSERT_EQ(Second.size(), First.size());
    for (std::size_t I = 0; I < First.size(); ++I) {
        SCOPED_TRACE(First[I].Key);
        EXPECT_EQ(Second[I].Key, First[I].Key);
        EXPECT_EQ(Second[I].Hits, First[I].Hits);
        EXPECT_EQ(Second[I].Life, First[I].Life - 1);
    }

    Click(Form->Button4);
    Click(Form->Button3);
    Lines = LogLines(*Form);
    ASSERT_GE(Lines.size(), 5U);
    EXPECT_EQ(std::vector<std::string>(Lines.end() - 5, Lines.end()),
              (std::vector<std::string>{"", "■キャッシュをクリアしました。", "", "■キャッシュ情報",
                                        "キャッシュメモリ：0/32768 KB"}));
}

TEST_F(WindowTest, TypedTextStaysAndTheNextLineStartsBelowIt) {
    QTest::keyClicks(Form->Memo1, "note");
    Click(Form->Button4);
    EXPECT_EQ(LogLines(*Form), (std::vector<std::string>{"note", "", "■キャッシュをクリアしました。"}));
}

TEST_F(WindowTest, CacheReadWithMissingAndEmptySamplesRaisesNoError) {
    test::WriteSample(0);
    test::WriteEmptySample(1);
    bool BoxShown = false;
    QTimer::singleShot(0, [&] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            BoxShown = true;
            Box->accept();
        }
    });
    Click(Form->Button2);
    Click(Form->Button3);
    QApplication::processEvents();
    EXPECT_FALSE(BoxShown);
    const auto Lines = LogLines(*Form);
    ASSERT_GE(Lines.size(), 6U);
    EXPECT_TRUE(test::ParseTimeLine(Lines[2]).has_value()) << Lines[2];
    std::vector<std::string> Keys;
    for (const auto& E : test::LastReport(Lines)) Keys.push_back(E.Key);
    std::sort(Keys.begin(), Keys.end());
    EXPECT_EQ(Keys, (std::vector<std::string>{"sample0.bmp", "sample1.bmp"}));
}

// Closes the error box that a command opens, after checking it; records what it saw.
struct TBoxWatcher {
    bool Seen = false;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QString Text;
    QString Title;
    bool HasOnlyOk = false;

    void Arm() {
        QTimer::singleShot(50, [this] { Check(); });
    }
    void Check() {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr) {
            Arm();  // the command has not got to its error yet
            return;
        }
        Seen = true;
        Icon = Box->icon();
        Text = Box->text();
        Title = Box->windowTitle();
        HasOnlyOk = Box->standardButtons() == QMessageBox::Ok;
        QTest::mouseClick(Box->button(QMessageBox::Ok), Qt::LeftButton);
    }
};

TEST_F(WindowTest, UnreadableSampleShowsTheErrorBoxAndTheWindowGoesOn) {
    // Cache samples 0 to 2, then make the missing sample 3 a corrupt file.
    test::WriteSample(0);
    test::WriteSample(1);
    test::WriteSample(2);
    Click(Form->Button2);
    ASSERT_EQ(Form->Cache()->Count(), 3);
    test::WriteCorruptSample(3);
    const auto LinesBefore = LogLines(*Form);

    struct TCase {
        const char* Name;
        QPushButton* Button;
    };
    const TCase Cases[] = {{"cache read", Form->Button2}, {"normal read", Form->Button1}};
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TBoxWatcher Watcher;
        Watcher.Arm();
        Click(Case.Button);
        EXPECT_TRUE(Watcher.Seen);
        EXPECT_EQ(Watcher.Icon, QMessageBox::Critical);
        EXPECT_TRUE(Watcher.Text.contains(QStringLiteral("sample3.bmp"))) << Watcher.Text.toStdString();
        EXPECT_EQ(Watcher.Title, QStringLiteral("bitmap-cache-demo"));
        EXPECT_TRUE(Watcher.HasOnlyOk);
        EXPECT_EQ(LogLines(*Form), LinesBefore) << "a failed command appends nothing";
        EXPECT_EQ(Form->Cache()->Count(), 3) << "the cache keeps its entries";
        EXPECT_EQ(Form->Cache()->IndexOf("sample3.bmp"), -1);
    }

    // The window is usable again.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Click(Form->Button3);
    EXPECT_EQ(test::LastReport(LogLines(*Form)).size(), 3U);
}

TEST_F(WindowTest, ErrorsOutsideTheCommandsReachTheSameHandler) {
    // An event handler that lets an error out: the application object catches it.
    class TThrower : public QObject {
    protected:
        bool event(QEvent* Event) override {
            if (Event->type() == QEvent::User) throw EInvalidGraphic("sample9.bmp: not a bitmap");
            return QObject::event(Event);
        }
    };
    TThrower Thrower;
    TBoxWatcher Watcher;
    Watcher.Arm();
    QEvent Event(QEvent::User);
    EXPECT_FALSE(QApplication::sendEvent(&Thrower, &Event));
    EXPECT_TRUE(Watcher.Seen);
    EXPECT_EQ(Watcher.Icon, QMessageBox::Critical);
    EXPECT_EQ(Watcher.Text, QStringLiteral("sample9.bmp: not a bitmap"));
}

}  // namespace
}  // namespace bcd
