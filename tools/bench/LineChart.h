#pragma once
// A line chart drawn with Qt Charts and encoded as PNG, without a display: it runs Qt's offscreen
// platform when the process has no Qt application yet (the usual case for a command-line tool),
// so it works with DISPLAY unset, over ssh and in CI.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bcd::bench {

struct TChartSeries {
    std::string Name;                               // the legend's entry
    std::vector<std::pair<double, double>> Points;  // (x, y) in axis units, in the order to join them
    bool Dashed = false;                            // a reference line (drawn dashed, in grey, without markers)
    std::optional<std::uint32_t> Colour;            // 0xRRGGBB; empty: the theme's next colour
    // When given (at the same x as Points): the area from these up to Points is shaded lightly in
    // the line's colour, a band whose top is the line.
    std::vector<std::pair<double, double>> Floor;
};

struct TLineChart {
    std::string Title;
    std::string Subtitle;  // a second, smaller line under the title; may be empty
    std::string XTitle;
    std::string YTitle;
    // Each axis: its range and the distance of its labelled ticks, which start at the range's
    // minimum. Data may reach the range's edges: the plot leaves a margin above YMax for markers.
    double XMin = 0;
    double XMax = 1;
    double XStep = 0.125;
    double YMin = 0;
    double YMax = 1;
    double YStep = 0.1;
    std::vector<TChartSeries> Series;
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

// The chart as the bytes of a PNG file. Raises bcd::Exception when Qt cannot draw or encode it.
// Call it from the thread that runs main; Qt's own warnings while it draws (about the session's
// environment, not the chart) are not shown.
[[nodiscard]] std::vector<std::uint8_t> RenderChartPng(const TLineChart& Chart);

}  // namespace bcd::bench
