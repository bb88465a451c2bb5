#pragma once
// A line chart drawn with Qt Charts and encoded as PNG, without a display: it runs Qt's offscreen
// platform when the process has no Qt application yet (the usual case for a command-line tool),
// so it works with DISPLAY unset, over ssh and in CI. The chart's description and its axes are
// plain data that every build has; drawing needs a build with Qt Charts (CanDrawCharts).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bcd::bench {

struct TChartSeries {
    std::string Name;                               // the legend's entry
    std::vector<std::pair<double, double>> Points;  // (x, y) in axis units, in the order to join them
    bool Dashed = false;                            // a reference line (drawn dashed, without markers)
    std::optional<std::uint32_t> Colour;            // 0xRRGGBB; empty: the theme's next colour (grey if dashed)
    // When given (at the same x as Points): the area between these and Points is shaded lightly in
    // the line's colour, a band with the line as one edge.
    std::vector<std::pair<double, double>> Floor;
};

// A vertical line across the plot at X, with its meaning in the legend: a limit of note.
struct TChartMarker {
    double X = 0;
    std::string Name;
    std::uint32_t Colour = 0x7F7F7F;
};

struct TLineChart {
    std::string Title;
    std::string Subtitle;  // a second, smaller line under the title; may be empty
    std::string XTitle;
    std::string YTitle;
    // Each axis: its range and the distance of its labelled ticks, which start at the range's
    // minimum. Data may reach the range's edges: the plot leaves a margin above YMax for markers.
    // A logarithmic axis (XLog, YLog) has a tick at each power of ten (of XLogBase for x) and
    // ignores its step; its range must be above 0.
    double XMin = 0;
    double XMax = 1;
    double XStep = 0.125;
    double YMin = 0;
    double YMax = 1;
    double YStep = 0.1;
    bool XLog = false;
    bool YLog = false;
    double XLogBase = 10;          // 2 suits sizes
    std::string YFormat = "%.1f";  // printf format of the y labels
    std::vector<TChartSeries> Series;
    std::vector<TChartMarker> Markers;
    int Width = 1000;  // pixels of the image
    int Height = 620;
};

// A "nice" axis for data from 0 to Max: a step of 1, 2, 2.5 or 5 times a power of ten such that
// at most MaxTicks steps reach Max, and the axis' end (a whole number of steps, at least Max).
// Max <= 0 gives the axis 0 to 1.
struct TNiceAxis {
    double Max = 1;
    double Step = 1;
};
[[nodiscard]] TNiceAxis NiceAxis(double Max, int MaxTicks);

// Whether this build can draw charts: false where it was built without Qt Charts (Windows).
[[nodiscard]] bool CanDrawCharts() noexcept;

// The chart as the bytes of a PNG file. Raises bcd::Exception when Qt cannot draw or encode it.
// Call it from the thread that runs main; Qt's own warnings while it draws (about the session's
// environment, not the chart) are not shown. Without Qt Charts it raises bcd::Exception.
[[nodiscard]] std::vector<std::uint8_t> RenderChartPng(const TLineChart& Chart);

}  // namespace bcd::bench
