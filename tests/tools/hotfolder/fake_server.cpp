// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted burn server.
#include "fake_server.h"

#include <fstream>
#include <iterator>

namespace tavonet::hotfolder::testing {
namespace {

// Plays the server's side of one image upload from scripted answers. BeginImage hands out a
// FakeUpload, which gathers the body and passes each Write and the Finish back to its FakeServer,
// so the server must outlive it. The piece number goes up even when a Write is refused.
class FakeUpload : public ImageUpload {
 public:
  explicit FakeUpload(FakeServer& server) : server_(server) {}
  Answer Write(const char* data, size_t length) override {
    return server_.OnWrite(data, length, body_, pieces_++);
  }
  UploadAnswer Finish() override { return server_.OnFinish(body_); }

 private:
  FakeServer& server_;
  std::string body_;
  int pieces_ = 0;
};

// Uses up one scripted answer per call, in order; once the script is empty, every further call
// gets the fallback.
template <class T>
T Take(std::deque<T>& script, T fallback) {
  if (script.empty()) return fallback;
  T next = script.front();
  script.pop_front();
  return next;
}

}  // namespace

Answer Fails(Outcome outcome, const std::string& why) {
  Answer answer;
  answer.outcome = outcome;
  answer.why = why;
  return answer;
}

StatusAnswer Status(int status) {
  StatusAnswer answer;
  answer.status = status;
  return answer;
}

StatusAnswer StatusFails(Outcome outcome, const std::string& why) {
  StatusAnswer answer;
  answer.outcome = outcome;
  answer.why = why;
  return answer;
}

Answer FakeServer::Connect() {
  log.push_back("connect");
  // The hook runs before the answer is taken, so it can still change the script for this very
  // call.
  if (onConnect) onConnect();
  return Take(connects, Answer{});
}

std::unique_ptr<ImageUpload> FakeServer::BeginImage(uint64_t, int, bool, Answer* why) {
  log.push_back("begin");
  if (onBegin) onBegin();
  const Answer answer = Take(begins, Answer{});
  if (!answer.ok()) {
    *why = answer;
    return nullptr;
  }
  ++uploadsBegun;
  return std::make_unique<FakeUpload>(*this);
}

Answer FakeServer::OnWrite(const char* data, size_t length, std::string& body, int piece) {
  if (onWrite) onWrite(piece);
  const Answer answer = Take(writes, Answer{});
  // A refused piece adds nothing to the body.
  if (answer.ok()) body.append(data, length);
  return answer;
}

UploadAnswer FakeServer::OnFinish(const std::string& body) {
  log.push_back("finish");
  if (onFinish) onFinish();
  const Answer scripted = Take(finishes, Answer{});
  UploadAnswer out;
  // Copies only the Answer part; jobId keeps its default unless set below.
  static_cast<Answer&>(out) = scripted;
  switch (scripted.outcome) {
    case Outcome::kImageRefused:
    case Outcome::kBusy:
    case Outcome::kChallenged:
    case Outcome::kTimedOutBeforeBody:
      return out;  // no job
    default:
      // Any other outcome, even a failed one such as kNoAnswerAfterBody, leaves a job behind.
      jobs.push_back(body);
      if (scripted.ok()) out.jobId = nextJobId;
      // An unreported job uses up its id too: if job 1's answer is lost, the next good Finish
      // returns 2.
      ++nextJobId;
      return out;
  }
}

Answer FakeServer::SendLabel(const std::string& path, int jobId) {
  log.push_back("label " + std::to_string(jobId));
  const Answer answer = Take(labels, Answer{});
  if (answer.ok()) {
    // Read now, as the file may be moved or deleted later; one that cannot be opened is recorded
    // as an empty label.
    std::ifstream in(path, std::ios::binary);
    labelsSent.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return answer;
}

StatusAnswer FakeServer::QueryStatus(int jobId) {
  log.push_back("status " + std::to_string(jobId));
  if (onStatus) onStatus(jobId);
  return Take(statuses, Status(4));
}

void FakeServer::Disconnect() { log.push_back("disconnect"); }

}  // namespace tavonet::hotfolder::testing
