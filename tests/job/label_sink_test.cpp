// SPDX-License-Identifier: MIT
// The label sink against a scripted peer: its PUT head, the job id it needs, label results.
#include "job/label_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "burn_peer.h"
#include "expect_bytes.h"
#include "scripted_http_peer.h"
#include "server/properties.h"
#include "server/remote_server.h"
#include "upload_oracle.h"

namespace tavonet::job {
namespace {

using testing::Ok;
using testing::PeerReply;
using testing::ScriptedHttpPeer;

// Drives a label sink through a logged-in server object against a scripted HTTP peer. SetUp
// scripts the good replies, opens the server on the peer's port and logs in, since a label sink
// needs that session. A test then gets a job id from an image upload, from SetJobId or as an
// argument, writes the label data, and calls EndData to finish the upload before CheckLabelReply
// reads its result. What went over the wire is checked afterwards in the peer's recorded requests.
class LabelSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ScriptGoodServer(peer_);
    server_ = testing::OpenOn(peer_.port());
    ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
  }
  std::unique_ptr<LabelSink> CreateLabel() {
    // The caller owns the sink. A refused sink comes back as null, and the cast keeps it null, so
    // tests can check for it.
    return std::unique_ptr<LabelSink>(
        static_cast<LabelSink*>(server_->CreateDataSink(kDataSinkLabel)));
  }
  ScriptedHttpPeer peer_;
  // Declared after peer_ so that it is destroyed first, while the peer it talks to still exists.
  std::unique_ptr<server::RemoteServerImpl> server_;
};

TEST_F(LabelSinkTest, NeedsTheJobIdOfAnImageUpload) {
  EXPECT_EQ(CreateLabel(), nullptr);
  // Built directly, past the null that CreateDataSink gives, to see the state behind the refusal.
  LabelSinkImpl direct(server_.get());
  EXPECT_EQ(direct.GetState(), kSinkMissingInput);
}

TEST_F(LabelSinkTest, HeadCarriesTheJobIdOfTheImageAndOneCopy) {
  // Four copies are set for the job, yet the label's head below must still say one.
  ASSERT_EQ(server_->GetProperties()->SetInt(kPropNumberOfCopies, 4), kPropertyDone);
  std::unique_ptr<DataSink> image(server_->CreateDataSink(kDataSinkImage));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->WriteData("img", 3), 3);
  ASSERT_EQ(image->EndData(), kSinkOpen);
  // A server allows one live sink at a time, so the image sink has to go before the label sink is
  // made.
  image.reset();

  auto label = CreateLabel();
  ASSERT_NE(label, nullptr);
  // The part of the name after the user is not fixed, so the test checks the 12 characters of
  // "label/alice_" and takes the rest from the server object.
  const std::string target = server_->GetRequestUrl();
  EXPECT_EQ(target.compare(0, 12, "label/alice_"), 0) << target;
  ASSERT_EQ(label->WriteData("BM..", 4), 4);
  EXPECT_EQ(label->EndData(), kSinkOpen);
  EXPECT_EQ(label->CheckLabelReply(), kLabelAdded);

  testing::RecordedRequest put;
  for (const auto& r : peer_.Requests()) {
    // The image upload was a PUT as well; the target prefix keeps it out.
    if (r.method == "PUT" && r.target.compare(0, 6, "label/") == 0) put = r;
  }
  // The second PUT of this client: nonce count 2.
  const std::string expected = testing::ExpectedPutHead(
      {peer_.port(), target, "image/bmp", "tn_ext_job_id: 17\r\n", "alice", "secret",
       "00000002", 1, "burner"},
      put.head);
  TAVONET_EXPECT_BYTES(expected, put.head);
  EXPECT_EQ(put.body, "BM..");
}

// A job named by its id (one accepted before the host restarted) is labelled without an image
// upload of this server object, which keeps its own job id.
TEST_F(LabelSinkTest, ALabelSinkForAJobIdNeedsNoImageUpload) {
  EXPECT_EQ(server_->CreateLabelSinkFor(-1), nullptr);
  {
    std::unique_ptr<LabelSink> label(server_->CreateLabelSinkFor(41));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(server_->CreateLabelSinkFor(42), nullptr);  // one live sink per server
    EXPECT_EQ(server_->CreateDataSink(kDataSinkImage), nullptr);
    ASSERT_EQ(label->WriteData("BM..", 4), 4);
    EXPECT_EQ(label->EndData(), kSinkOpen);
    EXPECT_EQ(label->CheckLabelReply(), kLabelAdded);
  }
  // Starts at 0 so that the -1 below must have been written by GetInt.
  int jobId = 0;
  ASSERT_EQ(server_->GetProperties()->GetInt(kPropUserJobId, &jobId), kPropertyDone);
  EXPECT_EQ(jobId, -1);
  EXPECT_EQ(server_->QueryJobStatus(), -1);
  testing::RecordedRequest put;
  for (const auto& r : peer_.Requests()) {
    if (r.method == "PUT") put = r;
  }
  EXPECT_NE(put.head.find("\r\ntn_ext_job_id: 41\r\n"), std::string::npos) << put.head;
  EXPECT_NE(put.head.find("\r\nCopies: 1\r\n"), std::string::npos) << put.head;

  // This server has had no Login call, so even a valid job id gives no sink.
  EXPECT_EQ(testing::OpenOn(peer_.port())->CreateLabelSinkFor(41), nullptr);
}

TEST_F(LabelSinkTest, LabelResultsAndTheStateTheyGive) {
  struct Case {
    const char* name;
    PeerReply reply;
    int label;
    int state;
  };
  // Only the LABEL_ADDED row leaves the sink open; a successful status with another label reply,
  // or with none, still counts as a failed upload.
  const Case cases[] = {
      {"added", Ok("tn_ext_label_reply: LABEL_ADDED\r\n"), kLabelAdded, kSinkOpen},
      {"wrong id", Ok("tn_ext_label_reply: WRONG_LABEL_ID\r\n"), kLabelWrongId,
       kSinkUploadFailed},
      {"2xx without label reply", Ok("Server: x\r\n"), kLabelNoReply, kSinkUploadFailed},
      {"not added with server status",
       Ok("tn_ext_label_reply: LABEL_NOT_ADDED\r\ntn_ext_server_status: 4\r\n"), 4,
       kSinkUploadFailed},
      {"401", PeerReply::Http("401 Unauthorized",
                              "WWW-Authenticate: Digest realm=\"u@h\",nonce=\"abc\",qop=\"auth\"\r\n"),
       kLabelUnauthorized, kSinkUploadFailed},
      {"412 with server status", PeerReply::Http("412 Precondition Failed",
                                                 "tn_ext_server_status: 6\r\n"),
       6, kSinkUploadFailed},
      {"500 without server status", PeerReply::Http("500 Internal Server Error", ""), -1,
       kSinkUploadFailed},
      {"404", PeerReply::Http("404 Not Found", ""), kLabelOtherReply, kSinkUploadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for an image upload and is set again for each row, so no row depends on what the
    // failed one before it left behind.
    server_->Properties().SetJobId(17);
    peer_.Once(testing::kLabelMatch, c.reply);
    auto label = CreateLabel();
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->WriteData("BM", 2), 2);
    EXPECT_EQ(label->EndData(), c.state);
    EXPECT_EQ(label->CheckLabelReply(), c.label);
  }
}

TEST_F(LabelSinkTest, JobStatusReadDuringTheUploadLeavesItIntact) {
  server_->Properties().SetJobId(17);
  auto label = CreateLabel();
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->WriteData("BM", 2), 2);
  int jobStatus = 0;
  // The value is not checked; what matters is that the call comes between two writes. It must send
  // no jobstatus request, and the body must still be both parts joined, "BM" and "..".
  server_->GetProperties()->GetInt(kPropJobStatus, &jobStatus);
  ASSERT_EQ(label->WriteData("..", 2), 2);
  EXPECT_EQ(label->EndData(), kSinkOpen);
  EXPECT_EQ(peer_.CountMatching("jobstatus/"), 0u);
  testing::RecordedRequest put;
  for (const auto& r : peer_.Requests()) {
    if (r.method == "PUT") put = r;
  }
  EXPECT_EQ(put.body, "BM..");
}

TEST_F(LabelSinkTest, DetachedLabelSinkReportsNoLabelAdded) {
  server_->Properties().SetJobId(17);
  auto label = CreateLabel();
  ASSERT_NE(label, nullptr);
  // The sink outlives its server here, and the calls below must answer without it.
  server_.reset();
  EXPECT_EQ(label->GetState(), kSinkMissingInput);
  EXPECT_EQ(label->EndData(), kSinkMissingInput);
  EXPECT_EQ(label->CheckLabelReply(), kLabelOtherReply);
}

}  // namespace
}  // namespace tavonet::job
