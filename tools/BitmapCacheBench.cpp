// bitmap-cache-bench: the cache study tool. `time` measures the window's two timed commands over
// many rounds; `sweep` replays requests through the cache and other policies at many limits, with
// a bound on the optimum.
// bitmap-cache-bench --help describes both.

#include <string>
#include <vector>

#include "tools/bench/BenchMain.h"

int main(int argc, char** argv) {
    return bcd::bench::RunBitmapCacheBench(std::vector<std::string>(argv + 1, argv + argc));
}
