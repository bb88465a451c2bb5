#pragma once
// A progress bar on standard error for long runs, drawn only when standard error is a terminal,
// so that redirected output and captured logs stay free of it. It redraws one line in place and
// erases it when the run ends, leaving the terminal as it was.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace bcd::bench {

// The bar's text for Done of Total steps: "LABEL [#####.....]  50% (5/10)", Width characters of
// bar. Done above Total counts as Total; a Total of 0 shows an empty bar at 0 %.
[[nodiscard]] std::string ProgressLine(const std::string& Label, std::uint64_t Done, std::uint64_t Total, int Width);

// The bar for a share (0 to 1) of the work, "LABEL [#####.....]  50%", fitted to a terminal of
// Columns columns: shorter than Columns (a full last column would wrap on some terminals), the bar
// at most kProgressCells wide and dropped, then the text cut, as the terminal narrows.
inline constexpr int kProgressCells = 30;
[[nodiscard]] std::string FittedProgressLine(const std::string& Label, double Share, int Columns);

class TProgressBar {
public:
    // Draws on Stream when Enabled (for standard error: StandardErrorIsTerminal()).
    TProgressBar(std::string Label, bool Enabled, std::FILE* Stream);
    [[nodiscard]] static bool StandardErrorIsTerminal() noexcept;
    // Erases the bar, also when the run ends in an error.
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // Done steps of Total. Safe to call from several threads; redraws at most ten times a second,
    // and always for the last step.
    void Update(std::uint64_t Done, std::uint64_t Total);
    // The same for a share of the work (1 for the end); the bar never moves back.
    void Update(double Share);
    // Erases the bar's line; later updates draw nothing.
    void Finish();

private:
    std::string FLabel;
    std::atomic<bool> FEnabled;
    std::FILE* FStream;
    std::mutex FLock;
    std::chrono::steady_clock::time_point FLastDraw{};
    bool FDrawn = false;
    double FShown = 0;  // the share drawn last
};

}  // namespace bcd::bench
