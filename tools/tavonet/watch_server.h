// SPDX-License-Identifier: GPL-2.0-or-later
// The hot folder's server seam on the plug-in: one opened server and its login, image and label
// uploads through its data sinks, and job status queries, each outcome classified from what the
// public interface reports (result codes, sink states, GetLastError).
#ifndef TAVONET_TOOLS_TAVONET_WATCH_SERVER_H
#define TAVONET_TOOLS_TAVONET_WATCH_SERVER_H

#include "fleet/tracked_server.h"
#include "hotfolder/burn_server.h"

#include <optional>
#include <string>

#include "credentials.h"
#include "session.h"

namespace tavonet::tool {

class PluginBurnServer : public hotfolder::BurnServer, public fleet::ServerFacts {
 public:
  // server: the --server text; waitSeconds: how long a bare name waits for discovery;
  // replyFile: where a job status page is written (a name the hot folder never takes). None of
  // the references is owned.
  PluginBurnServer(Session& session, std::string server, double waitSeconds,
                   const Credentials& credentials, std::string replyFile);
  ~PluginBurnServer() override;

  std::string Label() const override;
  hotfolder::Answer Connect() override;
  std::unique_ptr<hotfolder::ImageUpload> BeginImage(uint64_t size, int copies, bool withLabel,
                                                     hotfolder::Answer* why) override;
  hotfolder::Answer SendLabel(const std::string& path, int jobId) override;
  hotfolder::StatusAnswer QueryStatus(int jobId) override;
  void Disconnect() override;
  // RO_INT_FREE_USER_DISC_SPACE (MiB) in bytes, once logged in; nullopt when not reported.
  std::optional<uint64_t> FreeDiskBytes() override;

  // A reply read whole that grants no login (or an upload answered without a job) is, through
  // the plug-in's interface, the same for refused credentials (or a refused image) as for a
  // server that is busy (503, burn right 5 twice): it counts as busy until it came this many
  // times in a row.
  static constexpr int kRefusalsBeforePermanent = 3;

 private:
  friend class PluginImageUpload;
  hotfolder::Answer Failure(hotfolder::Outcome outcome, const std::string& why,
                            nlohmann::json codes = nlohmann::json::object()) const;

  Session& session_;
  std::string serverText_;
  double waitSeconds_;
  const Credentials& credentials_;
  std::string replyFile_;
  std::optional<OpenedServer> open_;
  bool loggedIn_ = false;
  int uploadedJob_ = -1;  // the job this server object's own image upload created
  int loginRefusals_ = 0;
  int imageRefusals_ = 0;
};

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_WATCH_SERVER_H
