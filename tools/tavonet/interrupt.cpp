// The SIGINT and SIGTERM handlers of burn and watch, and the SIGHUP of watch.
#include "interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "tool_error.h"

namespace tavonet::tool {
namespace {

std::atomic<int> gCount{0};
// Open InterruptibleWait scopes.
std::atomic<int> gWaits{0};
bool gInstalled = false;
// Whether standard error is a terminal, where a progress bar may be mid-line.
bool gErrIsTerminal = false;

extern "C" void OnInterrupt(int) {
  const int saved = errno;
  const bool waiting = gWaits.load() > 0;
  if (gCount.fetch_add(1) >= 1 || waiting) {
    // Outside a wait an upload's bar may be mid-line on the terminal: end its line first.
    static const char kEndBar[] = "\ntavonet: interrupted\n";
    const bool endBar = gErrIsTerminal && !waiting;
    const char* text = endBar ? kEndBar : kEndBar + 1;
    (void)!::write(STDERR_FILENO, text, endBar ? sizeof kEndBar - 1 : sizeof kEndBar - 2);
    ::_exit(kExitInterrupted);
  }
  errno = saved;
}

std::atomic<int> gStopSignals{0};
std::atomic<int> gReloadSignals{0};
int gWakePipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
  const int saved = errno;
  (signal == SIGHUP ? gReloadSignals : gStopSignals).fetch_add(1);
  if (gWakePipe[1] >= 0) (void)!::write(gWakePipe[1], "x", 1);
  errno = saved;
}

// SA_RESTART: the calls the signal interrupts go on; the commands look at the counts between
// their steps.
void InstallHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void Interrupts::Install() {
  if (gInstalled) return;
  gInstalled = true;
  gErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  InstallHandler(OnInterrupt);
}

bool Interrupts::Requested() { return gCount.load() > 0; }

void Interrupts::Check() {
  if (Requested()) throw ToolError(kExitInterrupted, "interrupted");
}

InterruptibleWait::InterruptibleWait() {
  // Counted first: a signal from here on ends the process; one that came before is seen below.
  gWaits.fetch_add(1);
  if (Interrupts::Requested()) {
    gWaits.fetch_sub(1);
    Interrupts::Check();
  }
}

InterruptibleWait::~InterruptibleWait() { gWaits.fetch_sub(1); }

void StopSignals::Install() {
  if (gWakePipe[0] >= 0) return;
  if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw ToolError(kExitInternal, std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  InstallHandler(OnStopSignal);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &action, nullptr);
}

int StopSignals::Count() { return gStopSignals.load(); }

int StopSignals::Reloads() { return gReloadSignals.load(); }

int StopSignals::WakeFd() { return gWakePipe[0]; }

}  // namespace tavonet::tool
