// SPDX-License-Identifier: GPL-2.0-or-later
// Events: text or JSON lines, and a closed output said once on standard error while the
// watcher goes on.
#include "hotfolder/events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tavonet::hotfolder {
namespace {

// The flush pushes buffered writes out before the rewind to the start. The file must be one that
// can be both read and rewound, as tmpfile gives; the pipe below would not do.
std::string ReadBack(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

TEST(HotFolderEvents, JsonLinesCarryTheEventAndItsFields) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  // The last argument picks JSON lines for out; err gets plain text either way.
  Events events(out, err, true);
  events.Say("done", "disc.iso: done", {{"image", "disc.iso"}});
  events.Warn("failed", "disc.iso failed: why", {{"image", "disc.iso"}});
  const std::string text = ReadBack(out);
  // Say and Warn each write one line to out, so the first newline splits the two objects. The
  // parser skips the second one's closing newline as white space.
  const size_t first = text.find('\n');
  ASSERT_NE(first, std::string::npos);
  const nlohmann::json done = nlohmann::json::parse(text.substr(0, first));
  EXPECT_EQ(done["event"], "done");
  EXPECT_EQ(done["image"], "disc.iso");
  EXPECT_TRUE(done.contains("time"));
  EXPECT_EQ(nlohmann::json::parse(text.substr(first + 1))["message"], "disc.iso failed: why");
  EXPECT_EQ(ReadBack(err), "tavonet: disc.iso failed: why\n");
  std::fclose(out);
  std::fclose(err);
}

TEST(HotFolderEvents, AClosedOutputIsSaidOnceAndTheWarningsGoOn) {
  // With the default action a write to the closed pipe would end the test process; with the signal
  // ignored the write fails with EPIPE, which Events can notice.
  void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);  // as `| head -n 1` does once it has its line
  // The stream now owns the descriptor, and fclose closes both.
  FILE* out = ::fdopen(pipeFds[1], "w");
  FILE* err = std::tmpfile();
  Events events(out, err, false);
  // Three events meet the closed pipe, but one notice is expected.
  for (int i = 0; i < 3; ++i) events.Say("status", "disc.iso: job 1: 2 (burning)");
  events.Warn("failed", "other.iso failed: why");
  EXPECT_TRUE(events.OutputClosed());
  EXPECT_EQ(ReadBack(err),
            "tavonet: standard output was closed; events are no longer printed, the receipts "
            "still are\ntavonet: other.iso failed: why\n");
  std::fclose(out);
  std::fclose(err);
  ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace tavonet::hotfolder
