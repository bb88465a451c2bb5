#include "tools/bench/Progress.h"

#include <algorithm>
#include <utility>

#include "platform/PlatformCast.h"
#include "platform/system/Terminal.h"

namespace bcd::bench {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// The columns of the terminal on standard error, 80 when it does not say; asked at every
// redraw, so that a resized window gets a fitting bar.
int TerminalColumns() {
    const int Columns = sys::TerminalColumns(stderr);
    return Columns > 0 ? Columns : 80;
}

}  // namespace

std::string FittedProgressLine(const std::string& Label, double Share, int Columns) {
    Share = std::clamp(Share, 0.0, 1.0);
    auto Percent = static_cast<int>(Share * 100.0);
    if (Share < 1.0) Percent = std::min(Percent, 99);
    std::string Tail = std::to_string(Percent) + "%";
    Tail.insert(0, 5 - std::min<std::size_t>(5, Tail.size()), ' ');  // " 100%", "  50%"
    const auto Room = static_cast<std::size_t>(std::max(Columns - 1, 0));
    const std::size_t Frame = Label.size() + 3 + Tail.size();  // "LABEL [" "]" TAIL
    if (Frame + 1 <= Room) {
        const auto Cells = std::min<std::size_t>(kProgressCells, Room - Frame);
        auto Filled = static_cast<std::size_t>(Share * static_cast<double>(Cells));
        if (Share < 1.0 && Cells > 0) Filled = std::min(Filled, Cells - 1);
        return Label + " [" + std::string(Filled, '#') + std::string(Cells - Filled, '.') + "]" + Tail;
    }
    std::string Line = Label + Tail;
    Line.resize(std::min(Line.size(), Room));
    return Line;
}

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
    Line.append(PlatformCast<std::size_t>(Filled), '#');
    Line.append(PlatformCast<std::size_t>(Cells - Filled), '.');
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
    // As many cells as the terminal leaves room for, and the text cut if even that is too long.
    const auto Room = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 0));
    const std::size_t Frame = ProgressLine(FLabel, Done, Total, 0).size();
    const int Cells = Frame < Room ? static_cast<int>(std::min<std::size_t>(kProgressCells, Room - Frame)) : 0;
    std::string Line = ProgressLine(FLabel, Done, Total, Cells);
    Line.resize(std::min(Line.size(), Room));
    std::fprintf(FStream, "\r%s\033[K", Line.c_str());
    std::fflush(FStream);
}

void TProgressBar::Update(double Share) {
    if (!FEnabled) return;
    const std::lock_guard Guard(FLock);
    if (!FEnabled) return;
    const auto Now = std::chrono::steady_clock::now();
    const bool Last = Share >= 1.0;
    if (FDrawn && !Last && Now - FLastDraw < kRedrawInterval) return;
    FShown = std::max(FShown, Share);
    FLastDraw = Now;
    FDrawn = true;
    std::fprintf(FStream, "\r%s\033[K", FittedProgressLine(FLabel, FShown, TerminalColumns()).c_str());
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
