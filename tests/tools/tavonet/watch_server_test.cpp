// SPDX-License-Identifier: GPL-2.0-or-later
// The hot folder's server seam on the plug-in, against a scripted fake plug-in: what each result
// code, sink state and client error of the public interface means for an image. Above all a
// failed job status query is a failure, never the status an earlier reply left behind, and an
// upload whose answer was lost after its body ended is never taken as "send it again".
#include "watch_server.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_plugin.h"

namespace tavonet::tool {
namespace {

using hotfolder::Outcome;
using testing::FakePluginScript;
using testing::FakeResult;

constexpr uint32_t kUnreachable = 0x10100001, kSendFailed = 0x10100002,
                   kReceiveFailed = 0x10100003, kLost = 0x10100004,
                   kChallenge = 0x20700007;

class WatchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>(TAVONET_TEST_FAKE_PLUGIN);
    void* handle = ::dlopen(TAVONET_TEST_FAKE_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    script_ = reinterpret_cast<testing::FakePluginScriptProc>(::dlsym(handle, "FakePlugin_Script"))();
    ::dlclose(handle);
    *script_ = FakePluginScript();
    char pattern[] = "/tmp/tvn-watch-server-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    server_ = std::make_unique<PluginBurnServer>(*session_, "127.0.0.1:1", 0.0, credentials_,
                                                 dir_ + "/reply.html");
  }
  void TearDown() override {
    server_.reset();
    ::unlink((dir_ + "/reply.html").c_str());
    ::rmdir(dir_.c_str());
  }
  // An image upload of one piece, to its answer.
  hotfolder::UploadAnswer Upload() {
    hotfolder::Answer why;
    std::unique_ptr<hotfolder::ImageUpload> upload = server_->BeginImage(4, 1, false, &why);
    if (!upload) {
      hotfolder::UploadAnswer out;
      static_cast<hotfolder::Answer&>(out) = why;
      return out;
    }
    const hotfolder::Answer written = upload->Write("data", 4);
    if (!written.ok()) {
      hotfolder::UploadAnswer out;
      static_cast<hotfolder::Answer&>(out) = written;
      return out;
    }
    return upload->Finish();
  }

  Credentials credentials_{"alice", "secret"};
  std::unique_ptr<Session> session_;
  FakePluginScript* script_ = nullptr;
  std::string dir_;
  std::unique_ptr<PluginBurnServer> server_;
};

TEST_F(WatchServerTest, LoginResultsAreClassified) {
  struct Case {
    const char* name;
    std::vector<FakeResult> logins;  // one per Connect
    std::vector<Outcome> outcomes;
  };
  const Case cases[] = {
      {"granted", {{kLoginDone, 0}}, {Outcome::kOk}},
      {"burn right 4: not now", {{kLoginBurnRight4, 0}}, {Outcome::kBusy}},
      {"burn right 1: never", {{kLoginBurnRight1, 0}}, {Outcome::kNoRights}},
      {"no answer", {{kLoginFailed, kUnreachable}}, {Outcome::kUnreachable}},
      // A reply without burn right 0 (refused credentials, 503, burn right 5 twice) is busy
      // until it came three times in a row; a grant in between starts the count again.
      {"a reply that grants nothing, three times",
       {{kLoginFailed, 0}, {kLoginFailed, 0}, {kLoginFailed, 0}},
       {Outcome::kBusy, Outcome::kBusy, Outcome::kLoginRefused}},
      {"busy, granted, then refused once",
       {{kLoginFailed, 0}, {kLoginDone, 0}, {kLoginFailed, 0}},
       {Outcome::kBusy, Outcome::kOk, Outcome::kBusy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *script_ = FakePluginScript();
    server_ = std::make_unique<PluginBurnServer>(*session_, "127.0.0.1:1", 0.0, credentials_,
                                                 dir_ + "/reply.html");
    for (const FakeResult& r : c.logins) script_->logins.push_back(r);
    for (Outcome expected : c.outcomes) {
      const hotfolder::Answer answer = server_->Connect();
      EXPECT_EQ(hotfolder::OutcomeName(answer.outcome), std::string(hotfolder::OutcomeName(expected)))
          << answer.why;
      EXPECT_EQ(answer.why.find("secret"), std::string::npos);
      server_->Disconnect();
    }
  }
}

TEST_F(WatchServerTest, AnUploadsEndIsClassifiedByWhetherTheBodyEnded) {
  struct Case {
    const char* name;
    FakeResult write;  // value < 0: the piece failed
    FakeResult end;    // EndData's state and error
    Outcome outcome;
    int jobId;
  };
  const Case cases[] = {
      {"accepted", {4, 0}, {kSinkOpen, 0}, Outcome::kOk, 7},
      {"cut while the body went out", {-1, kSendFailed}, {kSinkOpen, 0}, Outcome::kTimedOutBeforeBody, -1},
      {"the body's end could not be sent", {4, 0}, {kSinkUploadFailed, kSendFailed},
       Outcome::kTimedOutBeforeBody, -1},
      {"no answer within the reply time-out", {4, 0}, {kSinkUploadFailed, kReceiveFailed},
       Outcome::kNoAnswerAfterBody, -1},
      {"the connection lost after the body", {4, 0}, {kSinkUploadFailed, kLost},
       Outcome::kNoAnswerAfterBody, -1},
      {"a Digest challenge", {4, 0}, {kSinkUploadFailed, kChallenge}, Outcome::kChallenged, -1},
      {"an answer without a job (503 or a refusal)", {4, 0}, {kSinkUploadFailed, 0}, Outcome::kBusy, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *script_ = FakePluginScript();
    script_->writes.push_back(c.write);
    script_->imageEnds.push_back(c.end);
    ASSERT_TRUE(server_->Connect().ok());
    const hotfolder::UploadAnswer answer = Upload();
    EXPECT_EQ(hotfolder::OutcomeName(answer.outcome), std::string(hotfolder::OutcomeName(c.outcome)))
        << answer.why;
    EXPECT_EQ(answer.jobId, c.jobId);
  }
}

// The plug-in's properties keep the status of an earlier reply after a failed query; the seam
// must see the failure, not the value.
TEST_F(WatchServerTest, AFailedStatusQueryIsAFailureNeverTheEarlierStatus) {
  ASSERT_TRUE(server_->Connect().ok());
  ASSERT_TRUE(Upload().ok());
  struct Case {
    const char* name;
    FakeResult query;
    Outcome outcome;
    int status;
  };
  const Case cases[] = {
      {"a status", {2, 0}, Outcome::kOk, 2},
      {"the earlier status, with the request's failure", {2, kUnreachable}, Outcome::kUnreachable, -1},
      {"no reply read whole", {-1, kReceiveFailed}, Outcome::kUnreachable, -1},
      {"a reply without a status (a 5xx)", {-1, 0}, Outcome::kServerError, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_->queries.push_back(c.query);
    const hotfolder::StatusAnswer answer = server_->QueryStatus(7);
    EXPECT_EQ(hotfolder::OutcomeName(answer.outcome), std::string(hotfolder::OutcomeName(c.outcome)))
        << answer.why;
    if (c.outcome == Outcome::kOk) {
      EXPECT_EQ(answer.status, c.status);
    }
  }
}

// After a restart the job is asked for by its id (the job status page) and labelled by its id.
TEST_F(WatchServerTest, AJobFromBeforeARestartIsAskedForAndLabelledByItsId) {
  ASSERT_TRUE(server_->Connect().ok());
  struct Case {
    const char* name;
    FakePluginScript::Get get;
    Outcome outcome;
    int status;
  };
  const Case cases[] = {
      {"the page states it", {true, 0, "JobStatus=3\n"}, Outcome::kOk, 3},
      {"no answer", {false, kUnreachable, ""}, Outcome::kUnreachable, -1},
      {"a page without it", {true, 0, "<html>no such job</html>"}, Outcome::kServerError, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_->gets.push_back(c.get);
    const hotfolder::StatusAnswer answer = server_->QueryStatus(41);
    EXPECT_EQ(hotfolder::OutcomeName(answer.outcome), std::string(hotfolder::OutcomeName(c.outcome)))
        << answer.why;
    if (c.outcome == Outcome::kOk) {
      EXPECT_EQ(answer.status, c.status);
    }
  }
  const std::string label = dir_ + "/label.bmp";
  FILE* file = std::fopen(label.c_str(), "wb");
  std::fputs("BM....", file);
  std::fclose(file);
  // A job accepted before a restart is labelled by its id.
  EXPECT_TRUE(server_->SendLabel(label, 41).ok());
  EXPECT_EQ(script_->labelsEnded, 1);
  EXPECT_EQ(script_->lastLabelJob, "41");
  // The job this object uploaded is labelled, and its server object outlives a retry.
  ASSERT_TRUE(Upload().ok());
  server_->Disconnect();
  ASSERT_TRUE(server_->Connect().ok());
  EXPECT_TRUE(server_->SendLabel(label, 7).ok());
  EXPECT_EQ(script_->lastLabelJob, "7");
  ::unlink(label.c_str());
}

}  // namespace
}  // namespace tavonet::tool
