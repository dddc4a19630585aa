// SPDX-License-Identifier: MIT
// ReplyOutcome: what the server said to one request, kept apart from the connection that read it.
#ifndef TAVONET_HTTP_REPLY_OUTCOME_H
#define TAVONET_HTTP_REPLY_OUTCOME_H

#include <string>

namespace tavonet::http {

// The status code of the reply once its status line was read (0 when none came), the reason
// phrase as sent (printable, at most 64 characters), and whether the wait for the reply head ran
// out of time.
struct ReplyOutcome {
  int statusCode = 0;
  std::string reason;
  bool timedOut = false;
};

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_REPLY_OUTCOME_H
