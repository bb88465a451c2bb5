// The chart's half for builds without Qt Charts (Windows): the command line refuses --plot there
// before any work, so this is reached only by a caller that did not ask CanDrawCharts.

#include "platform/Exceptions.h"
#include "tools/bench/LineChart.h"

namespace bcd::bench {

bool CanDrawCharts() noexcept { return false; }

std::vector<std::uint8_t> RenderChartPng(const TLineChart& /*Chart*/) {
    throw Exception("cannot draw the chart: this build has no Qt Charts");
}

}  // namespace bcd::bench
