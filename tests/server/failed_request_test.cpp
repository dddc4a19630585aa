// SPDX-License-Identifier: MIT
// One request, one result: a good exchange, then the server stops, resets, closes, stalls or
// lies, for every value a reply carries (job status, server status, burn right, job id, label
// reply). A failed request reports its error and never an earlier reply's value; the properties
// keep their last known values.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "burn_peer.h"
#include "scripted_http_peer.h"
#include "server/properties.h"
#include "server/remote_server.h"
#include "server/server_status.h"

namespace tavonet::server {
namespace {

using testing::Ok;
using testing::PeerReply;
using testing::ScriptedHttpPeer;

// One way a server fails a request; no reply (nullopt) stands for a server that stopped.
struct Fault {
  const char* name;
  std::optional<PeerReply> reply;
  uint32_t code;  // GetLastError after the failed request
};

PeerReply Raw(const std::string& text) {
  PeerReply reply;
  reply.text = text;
  return reply;
}

constexpr uint32_t kUnreachable = 0x10100001u;
constexpr uint32_t kReceiveFailed = 0x10100003u;
constexpr uint32_t kReplyVersion = 0x10200002u;

const Fault kFaults[] = {
    {"stopped", std::nullopt, kUnreachable},
    {"reset", PeerReply::Reset(), kReceiveFailed},
    {"closed without reply", PeerReply::Close(), kReceiveFailed},
    {"silent past the time-out", PeerReply::Stall(), kReceiveFailed},
    {"body shorter than announced",
     Raw("HTTP/1.1 200 OK\r\ntn_ext_job_status: 9\r\ntn_ext_burn_right: 4\r\n"
         "tn_ext_server_status: 0\r\ntn_ext_job_id: 99\r\n"
         "tn_ext_label_reply: WRONG_LABEL_ID\r\nContent-Length: 100\r\n\r\nshort"),
     kReceiveFailed},
    {"not a reply", Raw("HTTP/7.0 200 OK\r\ntn_ext_job_status: 9\r\n\r\n"), kReplyVersion},
};

class FailedRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<ScriptedHttpPeer>();
    testing::ScriptGoodServer(*peer_);
    server_ = testing::OpenOn(peer_->port(), 1);
  }
  // From now on the server fails every request whose target contains match.
  void Break(const Fault& fault, const char* match) {
    if (fault.reply) {
      peer_->On(match, *fault.reply);
    } else {
      peer_.reset();
    }
  }
  void LogIn() { ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone); }
  // An image upload of a few bytes; the sink's EndData result.
  int UploadImage() {
    std::unique_ptr<DataSink> image(server_->CreateDataSink(kDataSinkImage));
    if (image == nullptr) return -1;
    image->WriteData("img", 3);
    return image->EndData();
  }

  std::unique_ptr<ScriptedHttpPeer> peer_;
  std::unique_ptr<RemoteServerImpl> server_;
};

TEST_F(FailedRequest, JobStatusIsMinusOneAndThePropertyKeepsItsLastValue) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    SetUp();
    LogIn();
    server_->Properties().SetJobId(17);
    ASSERT_EQ(server_->QueryJobStatus(), 3);
    Break(fault, testing::kJobResourceMatch);
    EXPECT_EQ(server_->QueryJobStatus(), -1);
    EXPECT_EQ(server_->GetLastError(), fault.code);
    int status = 0;
    EXPECT_EQ(server_->GetProperties()->GetInt(kPropJobStatus, &status), kPropertyDone);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(server_->GetLastError(), fault.code);
  }
}

TEST_F(FailedRequest, ServerStatusIsNotAnsweredAndTheFlagsKeepTheirLastValue) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    SetUp();
    ASSERT_EQ(server_->ProbeServer(), kOpenDone);
    ASSERT_TRUE(server_->Status().TestFlag(kFlagPrintsLabel));
    Break(fault, testing::kStatusResourceMatch);
    EXPECT_EQ(server_->ProbeServer(), fault.reply ? kOpenNoProtocol : kOpenUnreachable);
    EXPECT_EQ(server_->GetLastError(), fault.code);
    EXPECT_FALSE(server_->RefreshServerStatus());
    EXPECT_TRUE(server_->Status().TestFlag(kFlagPrintsLabel));
    EXPECT_EQ(server_->Status().Location(), "Room 4");
    EXPECT_EQ(server_->Status().BurnRight(), 0);
  }
}

TEST_F(FailedRequest, LoginGrantsNothingAndTheBurnRightKeepsItsLastValue) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    SetUp();
    LogIn();
    Break(fault, testing::kUserResourceMatch);
    EXPECT_EQ(server_->Login(u"bob", u"secret"), kLoginFailed);
    EXPECT_EQ(server_->GetLastError(), fault.code);
    EXPECT_FALSE(server_->IsLoggedIn());
    EXPECT_EQ(server_->Status().BurnRight(), 0);
  }
}

// An image upload whose reply never came leaves no job: the host gets no label sink for the
// earlier job, and no job status of it; the job id is -1, as the host reads it.
TEST_F(FailedRequest, ImageUploadFailsAndLeavesNoJob) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    SetUp();
    LogIn();
    RemoteServer& host = *server_;
    ASSERT_EQ(host.GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
    peer_->On(testing::kImageMatch, Ok("tn_ext_job_id: 101\r\n"));
    ASSERT_EQ(UploadImage(), kSinkOpen);
    ASSERT_EQ(host.QueryJobStatus(), 3);
    Break(fault, testing::kImageMatch);
    EXPECT_NE(UploadImage(), kSinkOpen);
    EXPECT_NE(host.GetLastError(), 0u);
    int jobId = 0;
    EXPECT_EQ(host.GetProperties()->GetInt(kPropUserJobId, &jobId), kPropertyDone);
    EXPECT_EQ(jobId, -1);
    std::unique_ptr<DataSink> label(host.CreateDataSink(kDataSinkLabel));
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(host.QueryJobStatus(), -1);
    if (peer_) {
      EXPECT_EQ(peer_->CountMatching(testing::kJobResourceMatch), 1u);
      EXPECT_EQ(peer_->CountMatching(testing::kLabelMatch), 0u);
    }
  }
}

TEST_F(FailedRequest, LabelReplyOfAFailedUploadIsNotTheLastOne) {
  for (const Fault& fault : kFaults) {
    if (!fault.reply) continue;  // a stopped server hands out no sink at all
    SCOPED_TRACE(fault.name);
    SetUp();
    LogIn();
    ASSERT_EQ(server_->GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
    ASSERT_EQ(UploadImage(), kSinkOpen);
    {
      std::unique_ptr<LabelSink> label(
          static_cast<LabelSink*>(server_->CreateDataSink(kDataSinkLabel)));
      ASSERT_NE(label, nullptr);
      label->WriteData("BM", 2);
      ASSERT_EQ(label->EndData(), kSinkOpen);
      ASSERT_EQ(label->CheckLabelReply(), kLabelAdded);
    }
    Break(fault, testing::kLabelMatch);
    std::unique_ptr<LabelSink> label(
        static_cast<LabelSink*>(server_->CreateDataSink(kDataSinkLabel)));
    ASSERT_NE(label, nullptr);
    label->WriteData("BM", 2);
    EXPECT_EQ(label->EndData(), kSinkUploadFailed);
    EXPECT_EQ(label->CheckLabelReply(), kLabelOtherReply);
    // Which step of an upload meets the fault depends on timing; that it is reported does not.
    EXPECT_NE(server_->GetLastError(), 0u);
  }
}

}  // namespace
}  // namespace tavonet::server
