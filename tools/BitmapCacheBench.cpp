// bitmap-cache-bench: the cache study tool. `time` measures the window's two timed commands over
// many rounds; `sweep` replays requests through the cache and other policies at many limits, with
// a bound on the optimum.
// bitmap-cache-bench --help describes both.

#include <string>
#include <vector>

#include "platform/system/Arguments.h"
#include "tools/bench/BenchMain.h"

int main(int argc, char** argv) {
    // In UTF-8 on every system (on Windows read again from the wide command line).
    std::vector<std::string> Args = bcd::sys::ProgramArguments(argc, argv);
    Args.erase(Args.begin());
    return bcd::bench::RunBitmapCacheBench(Args);
}
