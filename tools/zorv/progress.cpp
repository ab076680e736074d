/*
 * Redraws one terminal line by returning to its start, at most once per 100 ms. Callers report
 * bytes through advance, which counts them even when nothing is drawn. Once finish has cleared the
 * line, active_ is false, so later calls and the destructor print nothing.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace zorvtool {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

Progress::Progress(std::string label, uint64_t totalBytes)
    : label_(std::move(label)),
      total_(totalBytes),
      active_(totalBytes > 0 && ::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::finish() {
    if (!active_) return;
    active_ = false;
    std::fputs("\r\033[K", stderr);  // leave the terminal line clean for the report
    std::fflush(stderr);
}

void Progress::advance(uint64_t bytes) {
    done_ += bytes;
    if (active_) draw(false);
}

void Progress::draw(bool force) {
    auto now = std::chrono::steady_clock::now();
    // lastDraw_ begins at the start time, so a job shorter than 100 ms shows no bar.
    if (!force && now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    // Bytes beyond the total are capped at 100%. Half done gives 15 of 30 marks.
    double fraction = total_ == 0 ? 1.0 : double(done_ > total_ ? total_ : done_) / double(total_);
    int filled = int(fraction * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = 0;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double mibPerSecond = seconds > 0 ? double(done_) / seconds / (1 << 20) : 0.0;
    std::fprintf(stderr, "\r%s [%s] %3d%% %8.1f MiB/s", label_.c_str(), bar, int(fraction * 100), mibPerSecond);
    std::fflush(stderr);
}

}  // namespace zorvtool
