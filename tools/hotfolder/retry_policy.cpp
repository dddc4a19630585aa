// SPDX-License-Identifier: GPL-2.0-or-later
// Outcome classes and the back-off between attempts.
#include "retry_policy.h"

#include <algorithm>

namespace tavonet::hotfolder {

// Maps each request outcome to a verdict and a name, and separately keeps the back-off between
// attempts. RetryPolicy neither sleeps nor looks at verdicts: its caller does the waiting and
// decides when to call Reset. Both switches have no default, so a compiler can warn when a new
// outcome is missing from one of them.
Verdict Classify(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return Verdict::kGoOn;
    case Outcome::kUnreachable:
    case Outcome::kTimedOutBeforeBody:
    case Outcome::kBusy:
    case Outcome::kServerError:
      return Verdict::kRetry;
    case Outcome::kChallenged:
      return Verdict::kSendAgain;
    case Outcome::kNoAnswerAfterBody:
      return Verdict::kUncertain;
    case Outcome::kLoginRefused:
    case Outcome::kNoRights:
    case Outcome::kImageRefused:
    case Outcome::kLabelRefused:
    case Outcome::kUnusable:
      return Verdict::kFail;
  }
  // Reached only by a value outside the enum, which ends as a permanent failure and not in endless
  // retries.
  return Verdict::kFail;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return "ok";
    case Outcome::kUnreachable: return "unreachable";
    case Outcome::kTimedOutBeforeBody: return "timed-out-before-body";
    case Outcome::kBusy: return "busy";
    case Outcome::kServerError: return "server-error";
    case Outcome::kChallenged: return "challenged";
    case Outcome::kNoAnswerAfterBody: return "no-answer-after-body";
    case Outcome::kLoginRefused: return "login-refused";
    case Outcome::kNoRights: return "no-rights";
    case Outcome::kImageRefused: return "image-refused";
    case Outcome::kLabelRefused: return "label-refused";
    case Outcome::kUnusable: return "unusable";
  }
  return "?";
}

// The cap is never below the first wait: with 10 and 5, each wait is 10 seconds.
RetryPolicy::RetryPolicy(double firstSeconds, double longestSeconds)
    : first_(firstSeconds), longest_(std::max(longestSeconds, firstSeconds)), next_(firstSeconds) {}

// Returns the current wait and prepares the next: with 5 and 30 the waits are 5, 10, 20, 30, 30.
double RetryPolicy::NextWait() {
  const double wait = next_;
  next_ = std::min(next_ * 2, longest_);
  ++waits_;
  return wait;
}

void RetryPolicy::Reset() {
  next_ = first_;
  waits_ = 0;
}

}  // namespace tavonet::hotfolder
