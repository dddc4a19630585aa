// SPDX-License-Identifier: GPL-2.0-or-later
// ProgressMeter: upload progress on standard error, a redrawn bar on a terminal and plain
// periodic lines otherwise (bytes, percentage, rate, time left).
#ifndef TAVONET_TOOLS_TAVONET_PROGRESS_H
#define TAVONET_TOOLS_TAVONET_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavonet::tool {

// Human-readable sizes and durations ("12.5 MiB", "1:05").
std::string FormatBytes(uint64_t bytes);
std::string FormatDuration(double seconds);

class ProgressMeter {
 public:
  enum class Mode { kOff, kBar, kLines };
  using Clock = std::chrono::steady_clock;

  // what names the upload ("image"); total is its size in bytes (0 when unknown).
  ProgressMeter(std::string what, uint64_t total, Mode mode, FILE* stream = stderr);
  ~ProgressMeter();

  // Mode kBar when stream is a terminal, else kLines; kOff when quiet.
  static Mode ModeFor(FILE* stream, bool quiet);

  // Records that done bytes in all have been sent; redraws at most 10 times a second on a
  // terminal and writes a line every linePeriod otherwise.
  void Update(uint64_t done);
  // Writes the final state (once) and ends the bar's line.
  void Finish();
  // Seconds since the meter was made, and the average rate in bytes per second.
  double Elapsed() const;
  double Rate() const;

  // The text of one progress report (no line end), for a given state; used by Update. With
  // columns (a terminal's width; 0: unknown) the text stays narrower than the terminal: the bar
  // grows or shrinks with it (10 to 50 marks), goes when there is no room, and the text is cut
  // last.
  static std::string Describe(const std::string& what, uint64_t done, uint64_t total,
                              double elapsed, bool bar, int columns = 0);
  // The width of the terminal stream is on, asked at each redraw so that the bar follows a
  // resize; 0 when it is no terminal.
  static int Columns(FILE* stream);

  std::chrono::milliseconds linePeriod{2000};

 private:
  void Draw(bool final);

  std::string what_;
  uint64_t total_;
  uint64_t done_ = 0;
  Mode mode_;
  FILE* stream_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
  bool finished_ = false;
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_PROGRESS_H
