#include "tools/bench/Progress.h"

#include <algorithm>
#include <utility>

#include "platform/system/Terminal.h"

namespace bcd::bench {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string ProgressLine(const std::string& Label, std::uint64_t Done, std::uint64_t Total, int Width) {
    Done = std::min(Done, Total);
    const auto Cells = static_cast<std::uint64_t>(std::max(Width, 0));
    // In floating point, as Done times Cells or 100 may not fit 64 bits; only a finished run
    // shows a full bar or 100 %.
    const double Share = Total == 0 ? 0.0 : static_cast<double>(Done) / static_cast<double>(Total);
    auto Filled = static_cast<std::uint64_t>(Share * static_cast<double>(Cells));
    auto Percent = static_cast<std::uint64_t>(Share * 100.0);
    if (Done < Total) {
        Filled = std::min(Filled, Cells == 0 ? 0 : Cells - 1);
        Percent = std::min<std::uint64_t>(Percent, 99);
    }
    std::string Line = Label + " [";
    Line.append(Filled, '#');
    Line.append(Cells - Filled, '.');
    Line += "] ";
    const std::string P = std::to_string(Percent);
    Line.append(3 - std::min<std::size_t>(3, P.size()), ' ');
    Line += P + "% (" + std::to_string(Done) + "/" + std::to_string(Total) + ")";
    return Line;
}

TProgressBar::TProgressBar(std::string Label, bool Enabled, std::FILE* Stream)
    : FLabel(std::move(Label)), FEnabled(Enabled), FStream(Stream) {}

bool TProgressBar::StandardErrorIsTerminal() noexcept { return sys::IsTerminal(stderr); }

TProgressBar::~TProgressBar() { Finish(); }

void TProgressBar::Update(std::uint64_t Done, std::uint64_t Total) {
    if (!FEnabled) return;
    const std::lock_guard Guard(FLock);
    if (!FEnabled) return;  // finished meanwhile
    const auto Now = std::chrono::steady_clock::now();
    if (FDrawn && Done < Total && Now - FLastDraw < kRedrawInterval) return;
    FLastDraw = Now;
    FDrawn = true;
    // \r back to the line's start, \033[K erases what a longer earlier line left.
    std::fprintf(FStream, "\r%s\033[K", ProgressLine(FLabel, Done, Total, kBarWidth).c_str());
    std::fflush(FStream);
}

void TProgressBar::Finish() {
    if (!FEnabled) return;
    const std::lock_guard Guard(FLock);
    if (FDrawn) {
        std::fputs("\r\033[K", FStream);
        std::fflush(FStream);
    }
    FEnabled = false;
}

}  // namespace bcd::bench
