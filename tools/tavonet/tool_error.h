// SPDX-License-Identifier: GPL-2.0-or-later
// The tool's exit statuses and ToolError, the one-line failure that ends a command.
#ifndef TAVONET_TOOLS_TAVONET_TOOL_ERROR_H
#define TAVONET_TOOLS_TAVONET_TOOL_ERROR_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tavonet::tool {

// Exit statuses; --help and the manual pages list them (command_notes.cpp).
enum ExitStatus : int {
  kExitOk = 0,
  kExitInternal = 1,     // an unexpected failure inside the tool
  kExitUsage = 2,        // bad arguments, or an input file that cannot be read or is not usable
  kExitLibrary = 3,      // libTavoNET.so not found, not loadable, or not interface version 2
  kExitServer = 4,       // server not found, or it could not be opened; discovery could not send
  kExitLogin = 5,        // login refused or failed
  kExitCredentials = 6,  // no user name or password could be had
  kExitQuery = 7,        // a property or job status could not be read or set
  kExitImage = 8,        // the image upload failed
  kExitLabel = 9,        // the label was refused or its upload failed
  kExitJobFailed = 10,   // the watched job ended as failed
  kExitTimeLimit = 11,   // the watched job did not end within the time limit
  kExitSimulator = 12,   // demo: tavonet-sim could not be found or started
  kExitFolderChanged = 13,  // a folder's image could not be made whole: a file in it changed,
                            // vanished or could not be read while the image was made
  kExitInterrupted = 130,  // SIGINT or SIGTERM (list, info, burn, job, the prompt), SIGHUP at the prompt
};

// What a failed command says: one line for a person, and the exit status; with the plug-in's
// result code and client error code when a plug-in call failed (for --json).
class ToolError : public std::runtime_error {
 public:
  static constexpr int kNoResult = -1;

  ToolError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus Status() const { return status_; }

  // The result the failed plug-in call returned (kNoResult: none), and GetLastError after it
  // (0: none).
  ToolError& WithResult(int result) {
    result_ = result;
    return *this;
  }
  ToolError& WithErrorCode(uint32_t code) {
    errorCode_ = code;
    return *this;
  }
  int Result() const { return result_; }
  uint32_t ErrorCode() const { return errorCode_; }

  // Set once the failure has been printed as JSON with a partial report, so that it is not
  // printed again.
  void MarkReported() { reported_ = true; }
  bool Reported() const { return reported_; }

 private:
  ExitStatus status_;
  int result_ = kNoResult;
  uint32_t errorCode_ = 0;
  bool reported_ = false;
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_TOOL_ERROR_H
