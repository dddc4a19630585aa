// SPDX-License-Identifier: GPL-2.0-or-later
// A scripted burn server for the hot folder's state machine, after curl's scripted test servers:
// each request takes the next answer scripted for its kind (an empty script answers well), and
// the fake records what reached it, above all how many jobs it holds for each image body.
#ifndef TAVONET_TESTS_TOOLS_HOTFOLDER_FAKE_SERVER_H
#define TAVONET_TESTS_TOOLS_HOTFOLDER_FAKE_SERVER_H

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hotfolder/burn_server.h"
#include "hotfolder/watched_folder.h"

namespace tavonet::hotfolder::testing {

Answer Fails(Outcome outcome, const std::string& why = "scripted");
StatusAnswer Status(int status);
StatusAnswer StatusFails(Outcome outcome, const std::string& why = "scripted");

class FakeServer : public BurnServer {
 public:
  std::deque<Answer> connects;
  std::deque<Answer> begins;     // a non-ok answer refuses BeginImage
  std::deque<Answer> writes;     // one per Write
  std::deque<Answer> finishes;   // one per Finish; kOk gives the next job id
  std::deque<Answer> labels;
  std::deque<StatusAnswer> statuses;  // one per QueryStatus; empty: the job's status is done (4)
  std::function<void(int piece)> onWrite;  // before the piece-th Write (0, 1, ...) is answered
  std::function<void()> onConnect;
  std::function<void()> onBegin;   // before BeginImage takes its answer
  std::function<void()> onFinish;
  std::function<void(int jobId)> onStatus;  // before a status query of jobId is answered

  int nextJobId = 1;
  // Jobs the server holds, each with the body it was made from: every Finish of a whole body
  // except those answered with a refusal, a challenge or a failure to send the body's end.
  std::vector<std::string> jobs;
  int uploadsBegun = 0;
  std::vector<std::string> labelsSent;  // the bytes of each label that went up, in order
  std::vector<std::string> log;  // "connect", "begin", "write", "finish", "label 7", "status 7", "disconnect"

  std::string Label() const override { return "fake (127.0.0.1:1)"; }
  Answer Connect() override;
  std::unique_ptr<ImageUpload> BeginImage(uint64_t size, int copies, bool withLabel,
                                          Answer* why) override;
  Answer SendLabel(const std::string& path, int jobId) override;
  StatusAnswer QueryStatus(int jobId) override;
  void Disconnect() override;

  // Called by the upload object.
  Answer OnWrite(const char* data, size_t length, std::string& body, int piece);
  UploadAnswer OnFinish(const std::string& body);
};

// A seam that passes every request to target (not owned): the seams a dispatcher makes per worker
// all reach one scripted server (for a dispatcher with one worker, as FakeServer is not
// thread-safe).
class ForwardingServer : public BurnServer {
 public:
  explicit ForwardingServer(BurnServer& target) : target_(target) {}
  std::string Label() const override { return target_.Label(); }
  Answer Connect() override { return target_.Connect(); }
  std::unique_ptr<ImageUpload> BeginImage(uint64_t size, int copies, bool withLabel,
                                          Answer* why) override {
    return target_.BeginImage(size, copies, withLabel, why);
  }
  Answer SendLabel(const std::string& path, int jobId) override {
    return target_.SendLabel(path, jobId);
  }
  StatusAnswer QueryStatus(int jobId) override { return target_.QueryStatus(jobId); }
  void Disconnect() override { target_.Disconnect(); }

 private:
  BurnServer& target_;
};

// Waits that return at once, recorded; a stop and an abort that tests set.
// Its boot clock runs only as the waits and the tests move it.
class FakePause : public Pause {
 public:
  bool Sleep(double seconds) override {
    waits.push_back(seconds);
    now += seconds;
    if (onSleep) onSleep(static_cast<int>(waits.size()));
    return !stop;
  }
  bool StopRequested() const override { return stop; }
  bool AbortRequested() const override { return abort; }
  double BootSeconds() const override { return now; }

  double now = 1000;
  std::vector<double> waits;
  std::function<void(int count)> onSleep;
  bool stop = false;
  bool abort = false;
};

}  // namespace tavonet::hotfolder::testing

#endif  // TAVONET_TESTS_TOOLS_HOTFOLDER_FAKE_SERVER_H
