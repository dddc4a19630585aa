// SPDX-License-Identifier: GPL-2.0-or-later
// The server seam of the hot folder: the few requests an image needs, each answered with an
// Outcome that the retry policy classifies. The command implements it through the plug-in's
// public header; tests through a scripted fake server.
#ifndef TAVONET_TOOLS_HOTFOLDER_BURN_SERVER_H
#define TAVONET_TOOLS_HOTFOLDER_BURN_SERVER_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "retry_policy.h"

namespace tavonet::hotfolder {

// An outcome with the words and result codes a person and a receipt need.
struct Answer {
  Outcome outcome = Outcome::kOk;
  std::string why;            // one line, "" for kOk
  nlohmann::json codes = nlohmann::json::object();  // login_result, client_error, exit_status ...

  bool ok() const { return outcome == Outcome::kOk; }
};

// The end of an image upload: kOk with the job id the server gave.
struct UploadAnswer : Answer {
  int jobId = -1;
};

// A job status query: kOk with the status the server reported for this job.
struct StatusAnswer : Answer {
  int status = -1;
};

// One image upload under way. Destroying it before Finish ends it unfinished (the server keeps
// nothing: the body never ended).
class ImageUpload {
 public:
  virtual ~ImageUpload() = default;
  // Sends one piece. kTimedOutBeforeBody or kUnreachable when it could not be sent.
  virtual Answer Write(const char* data, size_t length) = 0;
  // Ends the body and reads the answer: kOk with the job id, kChallenged, kNoAnswerAfterBody
  // when the answer did not come, kImageRefused or kBusy when the server answered without a job.
  virtual UploadAnswer Finish() = 0;
};

class BurnServer {
 public:
  virtual ~BurnServer() = default;
  // The server as a person reads it ("name (address:port)"), once connected; else the --server
  // text.
  virtual std::string Label() const = 0;
  // Opens the server (when not open) and logs in: kOk, kUnreachable, kBusy, kLoginRefused,
  // kNoRights.
  virtual Answer Connect() = 0;
  // Starts an image upload of size bytes (copies, a label to follow when withLabel): null with
  // *why set when it could not start (kUnreachable, kBusy, kLabelRefused for a server without a
  // label printer, kImageRefused, kServerError for a property that could not be set).
  virtual std::unique_ptr<ImageUpload> BeginImage(uint64_t size, int copies, bool withLabel,
                                                  Answer* why) = 0;
  // Uploads the label bitmap at path for job jobId: kOk once the server answered "LABEL_ADDED".
  virtual Answer SendLabel(const std::string& path, int jobId) = 0;
  // Asks for the status of job jobId: kOk with a status, kUnreachable (no answer), kServerError
  // (an answer without a status, a 5xx), kBusy.
  virtual StatusAnswer QueryStatus(int jobId) = 0;
  // Forgets the connection and the login (after an image ends, and before a retry).
  virtual void Disconnect() = 0;
  // A run of the state machine begins on this seam, for an image whose job the server holds
  // (jobId >= 0) or not yet (-1). Nothing by default; a seam that keeps books on its server may
  // note it.
  virtual void RunBegins(int jobId) { (void)jobId; }
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_BURN_SERVER_H
