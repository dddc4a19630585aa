// SPDX-License-Identifier: GPL-2.0-or-later
// The fleet's wrapper around one worker's server seam: each request goes through to the real
// seam, and what its answer says goes into the server's record (health, its own name, burn
// right, free disk space, upload rate and counters). It also applies --lost-after: a job its
// server has not answered about for that long is lost from sight (uncertain), never sent
// elsewhere; and, where the fleet hands images on, a refused login counts as the server's fault
// (busy: the server goes down and the image to another), not the image's.
#ifndef TAVONET_TOOLS_FLEET_TRACKED_SERVER_H
#define TAVONET_TOOLS_FLEET_TRACKED_SERVER_H

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fleet/server_record.h"
#include "fleet/status_document.h"
#include "hotfolder/burn_server.h"
#include "hotfolder/server_workers.h"

namespace tavonet::fleet {

// What a server seam can tell beyond the requests: its free disk space after a login.
class ServerFacts {
 public:
  virtual ~ServerFacts() = default;
  // Free disk space in bytes as the server last reported it; nullopt when it does not.
  virtual std::optional<uint64_t> FreeDiskBytes() = 0;
};

// The limits a tracked seam applies, shared by the fleet's seams and changed by a reload.
struct TrackingRules {
  std::atomic<double> lostAfter{600.0};  // seconds
  std::atomic<bool> handsOn{false};      // images may go to another server
};

class TrackedServer : public hotfolder::BurnServer {
 public:
  // inner: the real seam (it may implement ServerFacts). record: in book. None of the
  // references is owned.
  TrackedServer(std::unique_ptr<hotfolder::BurnServer> inner, ServerBook& book,
                ServerRecord& record, StatusBoard& board, const TrackingRules& rules);

  std::string Label() const override { return inner_->Label(); }
  hotfolder::Answer Connect() override;
  std::unique_ptr<hotfolder::ImageUpload> BeginImage(uint64_t size, int copies, bool withLabel,
                                                     hotfolder::Answer* why) override;
  hotfolder::Answer SendLabel(const std::string& path, int jobId) override;
  hotfolder::StatusAnswer QueryStatus(int jobId) override;
  void Disconnect() override { inner_->Disconnect(); }
  void RunBegins(int jobId) override;

 private:
  class Upload;
  // Records the answer in the server's health; an answer about a held job unheard of for
  // --lost-after becomes kNoAnswerAfterBody (uncertain).
  hotfolder::Answer Note(hotfolder::Answer answer);
  void Uploaded(const hotfolder::UploadAnswer& end, uint64_t bytes, double seconds);

  std::unique_ptr<hotfolder::BurnServer> inner_;
  ServerBook& book_;
  ServerRecord& record_;
  StatusBoard& board_;
  const TrackingRules& rules_;
  bool jobHeld_ = false;  // the image of this run has a job on the server
  std::chrono::steady_clock::time_point lastAnswer_ = std::chrono::steady_clock::now();
};

// The factory of tracked seams: each seam inner makes, wrapped in a TrackedServer with the record
// of its server in book (made, up, when missing). None of the references is owned; all outlive
// the seams.
hotfolder::SeamFactory TrackedSeams(hotfolder::SeamFactory inner, ServerBook& book,
                                    StatusBoard& board, const TrackingRules& rules,
                                    const hotfolder::Settings& settings);

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_TRACKED_SERVER_H
