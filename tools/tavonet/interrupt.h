// SPDX-License-Identifier: GPL-2.0-or-later
// SIGINT and SIGTERM in the commands that must end cleanly: Interrupts for burn, StopSignals for
// watch. A process installs one of them.
#ifndef TAVONET_TOOLS_TAVONET_INTERRUPT_H
#define TAVONET_TOOLS_TAVONET_INTERRUPT_H

namespace tavonet::tool {

// list, info, burn and job: the first signal asks the command to stop at its next step (it
// aborts an upload, ends the progress line and says "tavonet: interrupted"), or ends it at once
// inside an InterruptibleWait; a second one ends the process at once with the same line.
class Interrupts {
 public:
  // Installs the handlers (once).
  static void Install();
  // Whether a signal came since Install.
  static bool Requested();
  // Throws ToolError(kExitInterrupted, "interrupted") when a signal came.
  static void Check();
};

// While one lives, the first signal ends the process at once with "tavonet: interrupted" and
// status 130: a wait inside the plug-in (opening, the connect probe, discovery, login, a status
// query) or between status queries has no step at which the command could look. Scopes nest.
class InterruptibleWait {
 public:
  // Throws ToolError(kExitInterrupted) when a signal came before.
  InterruptibleWait();
  ~InterruptibleWait();
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;
};

// watch: signals counted by a handler that also wakes the hot folder's waits; the command
// decides what each count means. SIGHUP is counted apart: a reload, never a stop.
class StopSignals {
 public:
  // Installs the handlers (once); throws ToolError when the wake pipe cannot be made.
  static void Install();
  // SIGINT and SIGTERM received so far.
  static int Count();
  // SIGHUP received so far.
  static int Reloads();
  // The read end of the pipe the handler writes to; -1 before Install.
  static int WakeFd();
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_INTERRUPT_H
