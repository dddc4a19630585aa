// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's standard output, kept apart from the plug-in's.
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace tavonet::tool {
namespace {
FILE* gOut = nullptr;
std::atomic<bool> gErrorLineOpen{false};
}

void DivertLibraryOutput(bool libraryToStderr) {
  if (gOut != nullptr) return;
  std::fflush(stdout);
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;
  gOut = ::fdopen(saved, "w");
  if (gOut == nullptr) {
    ::close(saved);
    return;
  }
  const int target = libraryToStderr ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY);
  if (target >= 0) {
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
  }
}

FILE* Out() { return gOut != nullptr ? gOut : stdout; }

void MarkErrorLineOpen() { gErrorLineOpen.store(true); }

void EndErrorLine() {
  if (gErrorLineOpen.exchange(false)) (void)!::write(STDERR_FILENO, "\n", 1);
}

void ErrorLineEnded() { gErrorLineOpen.store(false); }

}  // namespace tavonet::tool
