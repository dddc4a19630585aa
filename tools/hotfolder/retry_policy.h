// SPDX-License-Identifier: GPL-2.0-or-later
// What the server's answer (or its absence) to one request means for an image: every outcome
// of every step is classified here, and a temporary one waits with a doubling back-off (as a
// mail queue defers a message).
#ifndef TAVONET_TOOLS_HOTFOLDER_RETRY_POLICY_H
#define TAVONET_TOOLS_HOTFOLDER_RETRY_POLICY_H

#include <string>

namespace tavonet::hotfolder {

// The outcome of one request through the server seam.
enum class Outcome {
  kOk,
  kUnreachable,        // not opened, connection refused or lost before a reply: nothing arrived
  kTimedOutBeforeBody, // the connection failed or timed out while the body was still going out
  kBusy,               // the server said "not now": 503, burn right 4, burn right 5 (repeated)
  kServerError,        // a 5xx reply, or a reply without the value asked for (a status query)
  kChallenged,         // the server answered an upload with a Digest challenge: send it again
  kNoAnswerAfterBody,  // every byte sent, then no answer (time-out, reset, close)
  kLoginRefused,       // user name or password refused
  kNoRights,           // the user may not burn on this server (burn right 1, no rights)
  kImageRefused,       // the server answered the image (or its job request) with a refusal
  kLabelRefused,       // the label was refused, or the server prints no labels
  kUnusable,           // the image or label cannot be read here, or is not what it must be
};

// What to do after an outcome.
enum class Verdict {
  kGoOn,       // kOk
  kRetry,      // temporary: wait (RetryPolicy), then make the same request again
  kSendAgain,  // send the same upload again at once (a challenge; the server kept nothing)
  kUncertain,  // the server may hold a job: never sent again by itself (unless resending)
  kFail,       // permanent: the image ends in failed/
};

// kOk: go on; unreachable, time-out before the body, busy and server errors: retry; a challenge:
// send again; no answer after the body: uncertain; refusals and unusable input: fail.
Verdict Classify(Outcome outcome);
// "unreachable", "busy", ... for journals and JSON events.
const char* OutcomeName(Outcome outcome);

// The waits between attempts: first, then doubled up to longest; Reset after a success.
class RetryPolicy {
 public:
  RetryPolicy(double firstSeconds, double longestSeconds);
  // The wait before the next attempt, and the one after it doubled (capped).
  double NextWait();
  void Reset();
  // Attempts waited for since the last Reset.
  int Waits() const { return waits_; }

 private:
  double first_;
  double longest_;
  double next_;
  int waits_ = 0;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_RETRY_POLICY_H
