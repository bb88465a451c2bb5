// The chart's axes, which every build computes (the chart's tests and description need them).
#include "tools/bench/LineChart.h"

#include <cmath>

namespace bcd::bench {

TNiceAxis NiceAxis(double Max, int MaxTicks) {
    if (!(Max > 0) || MaxTicks < 1) return {};
    const double Raw = Max / MaxTicks;
    const double Power = std::pow(10.0, std::floor(std::log10(Raw)));
    double Step = 10 * Power;
    for (const double M : {1.0, 2.0, 2.5, 5.0}) {
        if (M * Power >= Raw) {
            Step = M * Power;
            break;
        }
    }
    return {std::ceil(Max / Step - 1e-9) * Step, Step};
}

}  // namespace bcd::bench
