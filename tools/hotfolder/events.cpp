// SPDX-License-Identifier: GPL-2.0-or-later
// Event lines, text or JSON, and the one notice of a closed output.
#include "events.h"

#include <cerrno>

#include "journal.h"

namespace tavonet::hotfolder {

using nlohmann::json;

// Sends each event out as one flushed line. Say builds the text or JSON form and hands it to
// Write; Warn writes to err_ first, then in JSON mode goes on through Say. The first failed write
// to out_ sets outClosed_, and Write then drops further output lines.
Events::Events(FILE* out, FILE* err, bool json) : out_(out), err_(err), json_(json) {}

void Events::Write(FILE* stream, const std::string& line, bool isOut) {
  if (isOut && *outClosed_) return;
  errno = 0;
  const bool ok = std::fprintf(stream, "%s\n", line.c_str()) >= 0 && std::fflush(stream) == 0;
  if (ok || !isOut) return;
  const int error = errno;
  std::clearerr(stream);
  // exchange returns the old value, so when several copies fail together just one prints the
  // notice.
  if (outClosed_->exchange(true)) return;
  std::fprintf(err_, "tavonet: %s; events are no longer printed, the receipts still are\n",
               error == EPIPE ? "standard output was closed" : "standard output cannot be written");
  std::fflush(err_);
}

void Events::Say(const std::string& event, const std::string& text, json fields) {
  if (json_) {
    fields["event"] = event;
    fields["time"] = UtcNow();
    // Invalid UTF-8 is replaced; the default handler would throw.
    Write(out_, fields.dump(-1, ' ', false, json::error_handler_t::replace), true);
  } else {
    Write(out_, text, true);
  }
}

void Events::Warn(const std::string& event, const std::string& text, json fields) {
  if (!*outClosed_) std::fflush(out_);
  Write(err_, "tavonet: " + text, false);
  if (json_) {
    fields["message"] = text;
    Say(event, text, std::move(fields));
  }
}

}  // namespace tavonet::hotfolder
