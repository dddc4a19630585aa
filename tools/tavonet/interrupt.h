// SIGINT and SIGTERM during a command that must end cleanly (burn): the first asks the command
// to stop at its next step (it aborts an upload, ends the progress line and says
// "tavonet: interrupted"); a second one ends the process at once with the same line.
#ifndef TAVONET_TOOLS_TAVONET_INTERRUPT_H
#define TAVONET_TOOLS_TAVONET_INTERRUPT_H

namespace tavonet::tool {

class Interrupts {
 public:
  // Installs the handlers (once).
  static void Install();
  // Whether a signal came since Install.
  static bool Requested();
  // Throws ToolError(kExitInterrupted, "interrupted") when a signal came.
  static void Check();
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_INTERRUPT_H
