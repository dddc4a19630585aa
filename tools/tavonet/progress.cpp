// SPDX-License-Identifier: GPL-2.0-or-later
// Upload progress reports.
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "console.h"
#include "label/job_label.h"

namespace tavonet::tool {

// Measures an upload against a steady clock and reports it as a redrawn bar or as separate lines.
// Update stores the byte count and draws when enough time has passed, Finish draws the last state
// regardless of the time, and both go through Draw, which has Describe compose the text. The
// destructor ends a bar line that Finish never closed. Describe takes its whole state as
// arguments, so it depends on no meter.
std::string FormatBytes(uint64_t bytes) { return label::SizeText(bytes); }

std::string FormatDuration(double seconds) {
  // An unknown time left arrives here as NAN and shows as dashes.
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  // Rounding comes before the split into units, so 59.6 gives "1:00" and not "0:60"; 3725 gives
  // "1:02:05".
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

ProgressMeter::ProgressMeter(std::string what, uint64_t total, Mode mode, FILE* stream)
    : what_(std::move(what)), total_(total), mode_(mode), stream_(stream),
      start_(Clock::now()), lastDraw_(start_) {}

ProgressMeter::~ProgressMeter() {
  // A bar left mid-line (the upload failed or was interrupted) gets its line ended so that the
  // failure line that follows starts at the left margin; a "^C" echoed after it is on that
  // line too.
  if (mode_ == Mode::kBar && drawn_ && !finished_) {
    std::fputc('\n', stream_);
    if (stream_ == stderr) ErrorLineEnded();
  }
}

ProgressMeter::Mode ProgressMeter::ModeFor(FILE* stream, bool quiet) {
  if (quiet) return Mode::kOff;
  return ::isatty(::fileno(stream)) ? Mode::kBar : Mode::kLines;
}

double ProgressMeter::Elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

double ProgressMeter::Rate() const {
  const double elapsed = Elapsed();
  return elapsed > 0 ? static_cast<double>(done_) / elapsed : 0.0;
}

int ProgressMeter::Columns(FILE* stream) {
  winsize size {};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string ProgressMeter::Describe(const std::string& what, uint64_t done, uint64_t total,
                                    double elapsed, bool bar, int columns) {
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  // Clamped so that a count beyond the total still shows 100%; an unknown total (0) shows 0%.
  const double fraction =
      total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0.0;
  // The done <= total test also keeps the unsigned subtraction from wrapping.
  const double left =
      rate > 0 && total >= done ? static_cast<double>(total - done) / rate : NAN;
  char line[160];
  std::snprintf(line, sizeof line, "%3d%%  %s of %s  %s/s  %s left",
                static_cast<int>(fraction * 100.0), FormatBytes(done).c_str(),
                FormatBytes(total).c_str(), FormatBytes(static_cast<uint64_t>(rate)).c_str(),
                FormatDuration(left).c_str());
  const std::string plain = what + " " + line;
  // The last column stays free: a line that fills it wraps on some terminals.
  const int room = columns > 0 ? columns - 1 : 0;
  int width = 30;
  if (room > 0) {
    constexpr int kMinBar = 10, kMaxBar = 50;
    // With 80 columns room is 79; a plain text of 50 leaves 79 - 50 - 3 = 26 marks. A plain text
    // of 70 leaves 6, below the minimum, so the bar is dropped.
    width = std::min(kMaxBar, room - static_cast<int>(plain.size()) - 3);  // "[", "] "
    if (width < kMinBar) bar = false;
  }
  std::string text = plain;
  if (bar) {
    const int filled = static_cast<int>(fraction * width);
    text = what + " [" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + line;
  }
  if (room > 0 && text.size() > static_cast<size_t>(room)) text.resize(static_cast<size_t>(room));
  return text;
}

void ProgressMeter::Update(uint64_t done) {
  done_ = done;
  if (mode_ == Mode::kOff) return;
  const auto now = Clock::now();
  const auto period = mode_ == Mode::kBar ? std::chrono::milliseconds(100) : linePeriod;
  // The first call draws at once because drawn_ is still false. A skipped call has already stored
  // done_, so Finish reports the latest count.
  if (drawn_ && now - lastDraw_ < period) return;
  lastDraw_ = now;
  Draw(false);
}

void ProgressMeter::Finish() {
  if (finished_) return;
  if (mode_ != Mode::kOff) Draw(true);
  finished_ = true;
}

void ProgressMeter::Draw(bool final) {
  const bool bar = mode_ == Mode::kBar;
  const std::string text = Describe(what_, done_, total_, Elapsed(), bar, bar ? Columns(stream_) : 0);
  if (mode_ == Mode::kBar) {
    // The carriage return goes back over the old bar, and the escape sequence erases what a longer
    // earlier text left behind.
    std::fprintf(stream_, "\r%s\x1b[K%s", text.c_str(), final ? "\n" : "");
  } else {
    std::fprintf(stream_, "%s\n", text.c_str());
  }
  std::fflush(stream_);
  drawn_ = true;
}

}  // namespace tavonet::tool
