// SPDX-License-Identifier: GPL-2.0-or-later
// The SIGINT and SIGTERM handlers of burn and watch, and the SIGHUP of watch.
#include "interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "console.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

std::atomic<int> gCount{0};
// Open InterruptibleWait scopes.
std::atomic<int> gWaits{0};
bool gInstalled = false;
// Whether standard error is a terminal, where a progress bar may be mid-line.
bool gErrIsTerminal = false;
// Whether that terminal echoes Ctrl-C as "^C" after whatever the line holds.
bool gEchoesControl = false;

extern "C" void OnInterrupt(int, siginfo_t* info, void*) {
  const int saved = errno;
  // The terminal's driver sent it (Ctrl-C), and echoed "^C" on the line.
  if (gEchoesControl && info != nullptr && info->si_code == SI_KERNEL) MarkErrorLineOpen();
  const bool waiting = gWaits.load() > 0;
  if (gCount.fetch_add(1) >= 1 || waiting) {
    // Outside a wait an upload's bar may be mid-line on the terminal: its line ends first.
    if (gErrIsTerminal && !waiting) MarkErrorLineOpen();
    EndErrorLine();
    static const char kLine[] = "tavonet: interrupted\n";
    (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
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
void InstallHandler(struct sigaction action) {
  sigemptyset(&action.sa_mask);
  action.sa_flags |= SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void Interrupts::Install() {
  if (gInstalled) return;
  gInstalled = true;
  gErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  termios terminal {};
  gEchoesControl = gErrIsTerminal && ::tcgetattr(STDERR_FILENO, &terminal) == 0 &&
                   (terminal.c_lflag & ECHO) != 0 && (terminal.c_lflag & ECHOCTL) != 0;
  struct sigaction action {};
  action.sa_sigaction = OnInterrupt;
  action.sa_flags = SA_SIGINFO;
  InstallHandler(action);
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
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  InstallHandler(action);
  // SIGHUP asks for a reload, on the same handler.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &action, nullptr);
}

int StopSignals::Count() { return gStopSignals.load(); }

int StopSignals::Reloads() { return gReloadSignals.load(); }

int StopSignals::WakeFd() { return gWakePipe[0]; }

}  // namespace tavonet::tool
