// SPDX-License-Identifier: GPL-2.0-or-later
// What the hot folder tells its operator: one line per event on the output, as text or as JSON
// lines, and warnings on standard error. A closed output (EPIPE) is said once on standard error
// and the watcher goes on with its images: the journal, not the output, is the record.
#ifndef TAVONET_TOOLS_HOTFOLDER_EVENTS_H
#define TAVONET_TOOLS_HOTFOLDER_EVENTS_H

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace tavonet::hotfolder {

// Events, each a line: "watching", "taken", "queued" (waiting for its server's upload slot),
// "planned" (a folder divided into discs), "note" (an entry of a folder left out or shortened),
// "uploading", "uploaded", "label", "status", "unobserved" (a followed job not looked at for a
// while), "retry", "resumed", "disc-done" (a folder's disc done, the next one goes), "done",
// "failed", "uncertain", "held" (kept in .work/, said why), "refused" (a name not taken, said
// why), "joined", "draining", "rejoined" (a fleet's servers), "reload", "reloaded", "stopping",
// "stopped". Names in JSON fields are NameText; events about a disc of a set carry "disc" and
// "discs".
class Events {
 public:
  // out: the event stream (text or JSON lines); err: warnings ("tavonet: ..." lines). Neither
  // is owned. SIGPIPE must be ignored by the caller so that a closed out gives EPIPE.
  Events(FILE* out, FILE* err, bool json);

  // An event: text is its line; fields go into the JSON line with "event" and "time".
  void Say(const std::string& event, const std::string& text,
           nlohmann::json fields = nlohmann::json::object());
  // A warning: "tavonet: " text on err, and, with JSON, the event with "message" on out.
  void Warn(const std::string& event, const std::string& text,
            nlohmann::json fields = nlohmann::json::object());
  // Text from a file name or a server made safe for one terminal line (the command passes its
  // sanitiser; none: as it is).
  void SetPrintable(std::function<std::string(const std::string&)> printable) {
    printable_ = std::move(printable);
  }
  std::string P(const std::string& text) const { return printable_ ? printable_(text) : text; }
  // Upload progress (a terminal's bar): called after each piece with the bytes sent of total,
  // and once with finished set at the upload's end, whatever its outcome. None: not shown.
  using ProgressFunction =
      std::function<void(const std::string& image, uint64_t sent, uint64_t total, bool finished)>;
  void SetProgress(ProgressFunction progress) { progress_ = std::move(progress); }
  void Progress(const std::string& image, uint64_t sent, uint64_t total, bool finished) {
    if (progress_) progress_(image, sent, total, finished);
  }
  // Whether out was found closed (said once on err, by this object and every copy of it).
  bool OutputClosed() const { return *outClosed_; }

 private:
  void Write(FILE* stream, const std::string& line, bool isOut);

  FILE* out_;
  FILE* err_;
  bool json_;
  // Shared by the copies that the workers of a fleet make, so that the notice comes once.
  std::shared_ptr<std::atomic<bool>> outClosed_ = std::make_shared<std::atomic<bool>>(false);
  std::function<std::string(const std::string&)> printable_;
  ProgressFunction progress_;
};

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_EVENTS_H
