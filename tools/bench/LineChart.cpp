#include "tools/bench/LineChart.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/Exceptions.h"

namespace bcd::bench {
namespace {

// Passes on Qt's critical and fatal messages, drops its debug, info and warning messages (such as
// the note that XDG_RUNTIME_DIR is unset) while a chart is drawn, and restores the previous
// handler when it goes.
class TQuietQt {
public:
    TQuietQt() : FPrevious(qInstallMessageHandler(&Handle)) {}
    ~TQuietQt() { qInstallMessageHandler(FPrevious); }
    TQuietQt(const TQuietQt&) = delete;
    TQuietQt& operator=(const TQuietQt&) = delete;

private:
    static void Handle(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
        if (Type == QtCriticalMsg || Type == QtFatalMsg) {
            std::fprintf(stderr, "bitmap-cache-bench: Qt: %s\n", qPrintable(Message));
        }
    }
    QtMessageHandler FPrevious;
};

// A light fill between S.Floor and S.Points, under the line itself and without a legend entry.
void AddBand(QChart& Chart, QAbstractAxis& X, QAbstractAxis& Y, const TChartSeries& S) {
    auto* Upper = new QLineSeries;
    auto* Lower = new QLineSeries;
    for (const auto& [PX, PY] : S.Points) Upper->append(PX, PY);
    for (const auto& [PX, PY] : S.Floor) Lower->append(PX, PY);
    auto* Band = new QAreaSeries(Upper, Lower);  // takes neither; the chart takes all three below
    Upper->setParent(Band);
    Lower->setParent(Band);
    QColor Fill = S.Colour ? QColor::fromRgb(static_cast<QRgb>(*S.Colour)) : QColor(128, 128, 128);
    Fill.setAlpha(50);
    Band->setBrush(Fill);
    Band->setPen(Qt::NoPen);
    Chart.addSeries(Band);
    Band->attachAxis(&X);
    Band->attachAxis(&Y);
    Chart.legend()->markers(Band).front()->setVisible(false);
}

// A linear axis with ticks every Step from Min, or a logarithmic one with a tick at each power of
// Base. Top: leave room above Max for the markers of data on it.
QAbstractAxis* MakeAxis(const std::string& Title, bool Log, double Min, double Max, double Step,
                        const std::string& Format, bool Top, double Base) {
    if (Log) {
        auto* Axis = new QLogValueAxis;
        Axis->setTitleText(QString::fromStdString(Title));
        Axis->setBase(Base);
        // A little room below, so that a tick on the minimum keeps its label.
        Axis->setRange(Min * 0.97, Top ? Max * 1.05 : Max);
        Axis->setLabelFormat("%g");
        Axis->setMinorTickCount(8);
        return Axis;
    }
    auto* Axis = new QValueAxis;
    Axis->setTitleText(QString::fromStdString(Title));
    Axis->setRange(Min, Top ? Max + (Max - Min) * 0.03 : Max);
    Axis->setTickType(QValueAxis::TicksDynamic);
    Axis->setTickAnchor(Min);
    Axis->setTickInterval(Step);
    Axis->setLabelFormat(QString::fromStdString(Format));
    return Axis;
}

void Draw(const TLineChart& Wanted, QImage& Image) {
    QGraphicsScene Scene;  // owns the chart, which owns its series and axes
    auto* Chart = new QChart;
    Scene.addItem(Chart);
    // The title is rich text: a bold first line, a smaller second one.
    QString Title =
        "<b><span style='font-size:large'>" + QString::fromStdString(Wanted.Title).toHtmlEscaped() + "</span></b>";
    if (!Wanted.Subtitle.empty()) Title += "<br>" + QString::fromStdString(Wanted.Subtitle).toHtmlEscaped();
    Chart->setTitle(Title);
    // Below the plot while the entries fit on one line; beside it, one entry a line, when they are
    // too many (a swept setting of the cache adds a line per value).
    const std::size_t Entries = Wanted.Series.size() + Wanted.Markers.size();
    Chart->legend()->setAlignment(Entries > 7 ? Qt::AlignRight : Qt::AlignBottom);
    QFont LegendFont = Chart->legend()->font();
    LegendFont.setPointSizeF(LegendFont.pointSizeF() * 0.9);  // room for the limits of note too
    Chart->legend()->setFont(LegendFont);
    Chart->setBackgroundRoundness(0);

    QAbstractAxis* X =
        MakeAxis(Wanted.XTitle, Wanted.XLog, Wanted.XMin, Wanted.XMax, Wanted.XStep, "%g", false, Wanted.XLogBase);
    // A little room above the top tick, so that markers and lines on it are not cut in half.
    QAbstractAxis* Y =
        MakeAxis(Wanted.YTitle, Wanted.YLog, Wanted.YMin, Wanted.YMax, Wanted.YStep, Wanted.YFormat, true, 10);
    Chart->addAxis(X, Qt::AlignBottom);
    Chart->addAxis(Y, Qt::AlignLeft);
    const double YTop = Wanted.YLog ? Wanted.YMax * 1.05 : Wanted.YMax + (Wanted.YMax - Wanted.YMin) * 0.03;

    // Markers first, so that the data is drawn over them.
    for (const TChartMarker& M : Wanted.Markers) {
        auto* Line = new QLineSeries;
        Line->setName(QString::fromStdString(M.Name));
        Line->append(M.X, Wanted.YMin);
        Line->append(M.X, YTop);
        Chart->addSeries(Line);
        Line->attachAxis(X);
        Line->attachAxis(Y);
        QPen Pen(QColor::fromRgb(static_cast<QRgb>(M.Colour)));
        Pen.setWidthF(1.5);
        Pen.setStyle(Qt::DotLine);
        Line->setPen(Pen);
    }

    // Lines drawn earlier are wider, so that where two coincide both stay visible, one as the
    // other's border.
    int Solid = static_cast<int>(
        std::count_if(Wanted.Series.begin(), Wanted.Series.end(), [](const TChartSeries& S) { return !S.Dashed; }));
    for (const TChartSeries& S : Wanted.Series) {
        const int Later = S.Dashed ? 0 : --Solid;  // solid lines drawn after this one
        if (!S.Floor.empty()) AddBand(*Chart, *X, *Y, S);
        auto* Line = new QLineSeries;
        Line->setName(QString::fromStdString(S.Name));
        for (const auto& [PX, PY] : S.Points) Line->append(PX, PY);
        Chart->addSeries(Line);
        Line->attachAxis(X);
        Line->attachAxis(Y);
        if (S.Dashed) {
            Line->setColor(S.Colour ? QColor::fromRgb(static_cast<QRgb>(*S.Colour)) : QColor(110, 110, 110));
        } else {
            if (S.Colour) Line->setColor(QColor::fromRgb(static_cast<QRgb>(*S.Colour)));  // line and markers
            Line->setPointsVisible(true);
            Line->setMarkerSize(6 + 3 * Later);
        }
        QPen Pen = Line->pen();
        Pen.setWidthF(2.0 + 2.0 * Later);
        if (S.Dashed) Pen.setStyle(Qt::DashLine);
        Line->setPen(Pen);
    }

    Chart->setGeometry(0, 0, Wanted.Width, Wanted.Height);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    Painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    Scene.render(&Painter, QRectF(0, 0, Wanted.Width, Wanted.Height), QRectF(0, 0, Wanted.Width, Wanted.Height));
}

}  // namespace

bool CanDrawCharts() noexcept { return true; }

std::vector<std::uint8_t> RenderChartPng(const TLineChart& Wanted) {
    const TQuietQt Quiet;
    // Qt keeps references to the arguments for the application's lifetime: they live here, above it.
    int Argc = 3;
    char Program[] = "bitmap-cache-bench";
    char PlatformFlag[] = "-platform";
    char Platform[] = "offscreen";
    char* Argv[] = {Program, PlatformFlag, Platform, nullptr};
    std::optional<QApplication> Application;
    if (QCoreApplication::instance() == nullptr) Application.emplace(Argc, Argv);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw Exception("cannot draw the chart: the process runs a Qt application without widgets");
    }

    QImage Image(Wanted.Width, Wanted.Height, QImage::Format_RGB32);
    if (Image.isNull()) throw Exception("cannot draw the chart: no memory for its image");
    Draw(Wanted, Image);

    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    if (!Image.save(&Buffer, "PNG")) throw Exception("cannot encode the chart as PNG");
    return {Png.begin(), Png.end()};
}

}  // namespace bcd::bench
