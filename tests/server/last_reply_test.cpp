// SPDX-License-Identifier: MIT
// GetLastReplyStatus: what the server said to the request behind the last error (status code and
// reason phrase as sent, a time-out, or nothing), for logins, uploads and queries; and a busy
// server at login. A failure that sends nothing never shows an earlier request's reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "burn_peer.h"
#include "scripted_http_peer.h"
#include "server/properties.h"
#include "server/remote_server.h"

namespace tavonet::server {
namespace {

using testing::Ok;
using testing::PeerReply;
using testing::ScriptedHttpPeer;

constexpr uint32_t kReceiveFailed = 0x10100003u;
constexpr uint32_t kBusy = 0x20600004u;  // "The server does not actually accept new burn request."

PeerReply Raw(const std::string& text) {
  PeerReply reply;
  reply.text = text;
  return reply;
}

// Holds the reason as a copy, so an answer can still be compared after the server has handled
// further requests.
struct Said {
  int status;
  std::string reason;
};

// Asks twice, with and without a place for the reason, since a caller may pass null and must get
// the same status. A null reason fails the check and becomes "(null)", because building a
// std::string from a null pointer is undefined.
Said WhatWasSaid(const RemoteServerImpl& server) {
  const char* reason = nullptr;
  const int status = server.GetLastReplyStatus(&reason);
  EXPECT_NE(reason, nullptr);
  EXPECT_EQ(status, server.GetLastReplyStatus(nullptr));
  return {status, reason != nullptr ? reason : "(null)"};
}

class LastReply : public ::testing::Test {
 protected:
  // Tests also call this once per table row to start with a fresh peer and server. The members are
  // declared peer first, so at the end the server is destroyed before the peer it talks to.
  void SetUp() override {
    peer_ = std::make_unique<ScriptedHttpPeer>();
    testing::ScriptGoodServer(*peer_);
    server_ = testing::OpenOn(peer_->port(), 1);
  }

  std::unique_ptr<ScriptedHttpPeer> peer_;
  std::unique_ptr<RemoteServerImpl> server_;
};

// kLoginFailed alone does not tell the causes apart. Refused credentials and HTTP errors such as
// 403 leave GetLastError at 0, and only the reply status separates 200 from 403; a lost connection
// sets an error and has no HTTP status.
TEST_F(LastReply, LoginSaysWhatTheServerAnswered) {
  struct Case {
    const char* name;
    PeerReply reply;
    int result;
    uint32_t error;
    int status;
    // Null stands for the cut reason: the check then expects the first 64 of the 100 characters in
    // longReason.
    const char* reason;
  };
  const std::string longReason(100, 'x');
  const Case cases[] = {
      {"granted", Ok("tn_ext_burn_right: 0\r\n"), kLoginDone, 0, 200, "OK"},
      {"credentials refused", Ok("tn_ext_burn_right: 2\r\n"), kLoginFailed, 0, 200, "OK"},
      {"busy twice", Ok("tn_ext_burn_right: 5\r\n"), kLoginFailed, kBusy, 200, "OK"},
      {"forbidden by a proxy", PeerReply::Http("403 Forbidden", ""), kLoginFailed, 0, 403,
       "Forbidden"},
      // The server's own words, not a table's.
      {"reason of the server's own", PeerReply::Http("500 Disk On Fire", ""), kLoginFailed, 0, 500,
       "Disk On Fire"},
      {"no reason phrase", Raw("HTTP/1.1 503 \r\nContent-Length: 0\r\n\r\n"), kLoginFailed, 0, 503,
       ""},
      {"control bytes in the reason",
       Raw("HTTP/1.1 502 Bad\x1b[2JGate\x80way\r\nContent-Length: 0\r\n\r\n"), kLoginFailed, 0, 502,
       "Bad?[2JGate?way"},
      {"reason longer than 64", PeerReply::Http("500 " + longReason, ""), kLoginFailed, 0, 500,
       nullptr},
      {"silent past the time-out", PeerReply::Stall(), kLoginFailed, kReceiveFailed,
       kReplyTimedOut, ""},
      {"closed without reply", PeerReply::Close(), kLoginFailed, kReceiveFailed, kReplyNone, ""},
      {"reset", PeerReply::Reset(), kLoginFailed, kReceiveFailed, kReplyNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    peer_->On(testing::kUserResourceMatch, c.reply);
    EXPECT_EQ(server_->Login(u"alice", u"secret"), c.result);
    EXPECT_EQ(server_->GetLastError(), c.error);
    const Said said = WhatWasSaid(*server_);
    EXPECT_EQ(said.status, c.status);
    EXPECT_EQ(said.reason, c.reason != nullptr ? c.reason : longReason.substr(0, 64));
  }
  // Burn right 5 once, then 0: the retry logs in and nothing is left of the busy answer.
  SetUp();
  // Once answers a single request, after which the good reply scripted in SetUp applies again. In
  // the "busy twice" row On keeps answering 5, so the retry is busy as well and the login ends
  // with kBusy.
  peer_->Once(testing::kUserResourceMatch, Ok("tn_ext_burn_right: 5\r\n"));
  EXPECT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
  EXPECT_EQ(server_->GetLastError(), 0u);
  // Two requests for one Login call show that the retry happens inside Login and not in the
  // caller.
  EXPECT_EQ(peer_->CountMatching(testing::kUserResourceMatch), 2u);
}

TEST_F(LastReply, ImageUploadRefusalIsTheServersStatusLine) {
  struct Case {
    const char* name;
    PeerReply reply;
    int status;
    const char* reason;
  };
  // EndData gives kSinkUploadFailed for each of these rows, even for a 200 that lacks the job id,
  // so the status line is what tells a host why the upload failed.
  const Case cases[] = {
      {"too large", PeerReply::Http("413 Request Entity Too Large", ""), 413,
       "Request Entity Too Large"},
      {"forbidden", PeerReply::Http("403 Forbidden", ""), 403, "Forbidden"},
      {"server error", PeerReply::Http("500 Internal Server Error", ""), 500,
       "Internal Server Error"},
      {"success without a job id", Ok(""), 200, "OK"},
      {"silent past the time-out", PeerReply::Stall(), kReplyTimedOut, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
    ASSERT_EQ(server_->GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
    // Scripted after the login, so that only the image upload meets the bad reply.
    peer_->On(testing::kImageMatch, c.reply);
    std::unique_ptr<DataSink> image(server_->CreateDataSink(kDataSinkImage));
    ASSERT_NE(image, nullptr);
    // The result is not checked here; the verdict on the upload is taken from EndData.
    image->WriteData("img", 3);
    EXPECT_EQ(image->EndData(), kSinkUploadFailed);
    const Said said = WhatWasSaid(*server_);
    EXPECT_EQ(said.status, c.status);
    EXPECT_EQ(said.reason, c.reason);
  }
}

// A good exchange, then failures: each shows its own request's reply, and one that sends
// nothing shows none.
TEST_F(LastReply, EachFailureShowsItsOwnRequestOnly) {
  ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
  EXPECT_EQ(WhatWasSaid(*server_).status, 200);

  // No upload has run, so the job id is set by hand. With the id still at -1 the query would
  // return -1 without sending anything, and the 404 would never be seen.
  server_->Properties().SetJobId(17);
  peer_->On(testing::kJobResourceMatch, PeerReply::Http("404 Not Found", ""));
  EXPECT_EQ(server_->QueryJobStatus(), -1);
  EXPECT_EQ(WhatWasSaid(*server_).status, 404);

  // The null argument fails before any request goes out, so the 404 from the job query must be
  // gone and not be shown as this failure's reply.
  EXPECT_FALSE(server_->BuildUploadUrl(nullptr, "tvg"));
  const Said nothingSent = WhatWasSaid(*server_);
  EXPECT_EQ(nothingSent.status, kReplyNone);
  EXPECT_EQ(nothingSent.reason, "");

  // A time-out has a status of its own, distinct from kReplyNone: here a request was sent and no
  // answer came in time.
  peer_->On(testing::kStatusResourceMatch, PeerReply::Stall());
  EXPECT_FALSE(server_->RefreshServerStatus());
  EXPECT_EQ(WhatWasSaid(*server_).status, kReplyTimedOut);

  // A request that is answered after the time-out must replace it with its own 200. The address is
  // built at run time because the port belongs to the peer.
  EXPECT_TRUE(server_->SendGet(("http://127.0.0.1:" + std::to_string(peer_->port()) +
                                "/user/dyn_server_protocol_version.html").c_str(),
                               "", true));
  const Said answered = WhatWasSaid(*server_);
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.reason, "OK");
}

}  // namespace
}  // namespace tavonet::server
