// The burn command's SIGINT and SIGTERM handlers.
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "tool_error.h"

namespace tavonet::tool {
namespace {

std::atomic<int> gCount{0};
bool gInstalled = false;
// Whether standard error is a terminal, where a progress bar may be mid-line.
bool gErrIsTerminal = false;

extern "C" void OnInterrupt(int) {
  const int saved = errno;
  if (gCount.fetch_add(1) >= 1) {
    static const char kEndBar[] = "\ntavonet: interrupted\n";
    const char* text = gErrIsTerminal ? kEndBar : kEndBar + 1;
    (void)!::write(STDERR_FILENO, text, gErrIsTerminal ? sizeof kEndBar - 1 : sizeof kEndBar - 2);
    ::_exit(kExitInterrupted);
  }
  errno = saved;
}

}  // namespace

void Interrupts::Install() {
  if (gInstalled) return;
  gInstalled = true;
  gErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool Interrupts::Requested() { return gCount.load() > 0; }

void Interrupts::Check() {
  if (Requested()) throw ToolError(kExitInterrupted, "interrupted");
}

}  // namespace tavonet::tool
