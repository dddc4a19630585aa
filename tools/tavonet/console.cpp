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

void PrintJson(const nlohmann::json& value) {
  // Server texts may hold bytes that are not UTF-8; replace them rather than fail.
  const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(Out(), "%s\n", text.c_str());
  std::fflush(Out());
}

void PrintLine(const std::string& line) {
  std::fprintf(Out(), "%s\n", line.c_str());
  std::fflush(Out());
}

void MarkErrorLineOpen() { gErrorLineOpen.store(true); }

void EndErrorLine() {
  if (gErrorLineOpen.exchange(false)) (void)!::write(STDERR_FILENO, "\n", 1);
}

void ErrorLineEnded() { gErrorLineOpen.store(false); }

}  // namespace tavonet::tool
