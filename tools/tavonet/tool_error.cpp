// The exit status table as help text.
#include "tool_error.h"

namespace tavonet::tool {

// Hands the caller the exit status table as one constant string, which the compiler joins from the
// adjacent literals; it lives as long as the program and must not be freed. The wording is typed
// by hand and not derived from the ExitStatus enum, so changing a status means editing both.
// Continuation lines start with six blanks to stay under the descriptions.
const char* ExitStatusHelp() {
  return "Exit status:\n"
         "  0   done\n"
         "  1   an unexpected failure inside the tool\n"
         "  2   bad arguments, or an input file that cannot be read or used\n"
         "  3   libTavoNET.so not found, not loadable, or not interface version 2\n"
         "  4   the server was not found or could not be opened\n"
         "  5   the login was refused or failed\n"
         "  6   no user name or password could be had\n"
         "  7   a property or job status could not be read or set\n"
         "  8   the image upload failed\n"
         "  9   the label was refused or its upload failed\n"
         "  10  the watched job ended as failed\n"
         "  11  the watched job did not end within the time limit\n"
         "  12  demo: tavonet-sim could not be found or started\n"
         "  130 interrupted: SIGINT or SIGTERM (list, info, burn, job, the password prompt), or\n"
         "      SIGHUP at the prompt; a wait on the server ends at once, an upload is aborted\n"
         "      first (a second signal ends at once)\n";
}

}  // namespace tavonet::tool
