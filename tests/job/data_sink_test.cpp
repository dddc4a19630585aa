// SPDX-License-Identifier: MIT
// The image sink against a scripted peer: PUT heads, chunk framing, body integrity, job id,
// every sink state, one sink at a time, detaching, and memory that does not grow with the image.
#include "job/data_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/wide_text.h"
#include "burn_peer.h"
#include "expect_bytes.h"
#include "http/connection.h"
#include "loopback_server.h"
#include "scripted_http_peer.h"
#include "server/properties.h"
#include "server/remote_server.h"
#include "upload_oracle.h"

namespace tavonet::job {
namespace {

using testing::Ok;
using testing::PeerReply;
using testing::ScriptedHttpPeer;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The request line target of the last upload name ("image/..." without the leading "/").
std::string Target(server::RemoteServerImpl& server) { return server.GetRequestUrl(); }

class ImageSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ScriptGoodServer(peer_);
    server_ = testing::OpenOn(peer_.port());
    ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
    props_ = server_->GetProperties();
  }
  std::unique_ptr<DataSink> Create(int type = kDataSinkImage) {
    return std::unique_ptr<DataSink>(server_->CreateDataSink(type));
  }
  // The one recorded upload (PUT) request.
  testing::RecordedRequest Upload() {
    for (const auto& request : peer_.Requests()) {
      if (request.method == "PUT") return request;
    }
    ADD_FAILURE() << "no PUT recorded";
    return {};
  }

  ScriptedHttpPeer peer_;
  std::unique_ptr<server::RemoteServerImpl> server_;
  ServerProperties* props_ = nullptr;
};

TEST(ImageSinkHead, ExactPerSizeAndLabelAnnouncement) {
  struct Case {
    const char* name;
    uint32_t approxLow;
    uint32_t approxHigh;
    const char* sinkTypes;  // null: not set
    int copies;
    std::string extra;
  };
  const Case cases[] = {
      {"no size, no label", 0, 0, nullptr, 1, "tn_ext_burn_setting: 0\r\n"},
      {"size above 4 GiB", 0x2345ABCDu, 0x1u, nullptr, 2,
       "tn_ext_appr_img_size: 12345ABCD\r\ntn_ext_burn_setting: 0\r\n"},
      {"label announced", 0x1000u, 0, "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1", 3,
       "tn_ext_appr_img_size: 1000\r\ntn_ext_burn_setting: 1\r\n"},
      {"label list with no label", 0, 0, "TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:0", 1,
       "tn_ext_burn_setting: 0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpPeer peer;
    testing::ScriptGoodServer(peer);
    auto server = testing::OpenOn(peer.port());
    ASSERT_EQ(server->Login(u"alice", u"secret"), kLoginDone);
    ServerProperties* props = server->GetProperties();
    ASSERT_EQ(props->SetInt(kPropNumberOfCopies, c.copies), kPropertyDone);
    ASSERT_EQ(props->SetInt64(kPropApproxTransferDataSize, c.approxLow, c.approxHigh),
              kPropertyDone);
    if (c.sinkTypes != nullptr) {
      base::WideTextImpl list(c.sinkTypes);
      ASSERT_EQ(props->SetString(kPropDataSinkTypes, &list), kPropertyDone);
    }
    std::unique_ptr<DataSink> sink(server->CreateDataSink(kDataSinkImage));
    ASSERT_NE(sink, nullptr);
    const std::string target = Target(*server);
    ASSERT_EQ(sink->WriteData("abc", 3), 3);
    ASSERT_EQ(sink->EndData(), kSinkOpen);
    ASSERT_TRUE(peer.WaitForRequests(peer.RequestCount(), 2));
    testing::RecordedRequest put;
    for (const auto& r : peer.Requests()) {
      if (r.method == "PUT") put = r;
    }
    const std::string expected = testing::ExpectedPutHead(
        {peer.port(), target, "application/tavo", c.extra, "alice", "secret", "00000001",
         c.copies, "burner"},
        put.head);
    TAVONET_EXPECT_BYTES(expected, put.head);
  }
}

// The sink connects to the descriptor's address and names the server by its name in Host, the
// realm and HA1; a name that is not a host text gives way to the address.
TEST(ImageSinkHead, NameOnTheWireAddressForTheConnection) {
  struct Case {
    const char* name;
    std::string descriptorName;
    std::string written;
  };
  const Case cases[] = {
      {"name and address differ", "127.0.0.1", "127.0.0.1"},
      {"a host name", "burner-3", "burner-3"},
      {"a name that would add a header line", "burner\r\nX-Evil: 1", "127.0.0.2"},
      {"an empty name", "", "127.0.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpPeer peer("127.0.0.2");  // listening on 127.0.0.1 and 127.0.0.2
    ASSERT_TRUE(peer.ok());
    testing::ScriptGoodServer(peer);
    const base::ServerInfoImpl descriptor(c.descriptorName, "127.0.0.2", peer.port(), false, 7);
    server::RemoteServerImpl server(descriptor, 2);
    ASSERT_EQ(server.Login(u"alice", u"secret"), kLoginDone);
    ASSERT_EQ(server.GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
    std::unique_ptr<DataSink> sink(server.CreateDataSink(kDataSinkImage));
    ASSERT_NE(sink, nullptr);
    const std::string target = Target(server);
    ASSERT_EQ(sink->WriteData("abc", 3), 3);
    ASSERT_EQ(sink->EndData(), kSinkOpen);
    ASSERT_TRUE(peer.WaitForRequests(peer.RequestCount(), 2));
    testing::RecordedRequest put;
    for (const auto& r : peer.Requests()) {
      EXPECT_EQ(r.local, "127.0.0.2") << r.head;
      if (r.method == "PUT") put = r;
    }
    const std::string expected = testing::ExpectedPutHead(
        {peer.port(), target, "application/tavo", "tn_ext_burn_setting: 0\r\n", "alice",
         "secret", "00000001", 1, c.written},
        put.head);
    TAVONET_EXPECT_BYTES(expected, put.head);
  }
}

TEST_F(ImageSinkTest, EachPieceIsOneChunkAndTheBodyArrivesIntact) {
  // 8 MiB of random bytes in uneven pieces: the digest of what the peer decoded must match.
  const std::string image = RandomBytes(8 * 1024 * 1024 + 7, 42);
  std::vector<size_t> pieces;
  for (size_t at = 0, i = 0; at < image.size(); ++i) {
    const size_t n = std::min<size_t>(image.size() - at, i % 3 == 0 ? 1 : (i % 3 == 1 ? 65536 : 200000));
    pieces.push_back(n);
    at += n;
  }
  peer_.SetBodyCap(0);
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  size_t at = 0;
  for (size_t n : pieces) {
    ASSERT_EQ(sink->WriteData(image.data() + at, static_cast<int>(n)), static_cast<int>(n));
    at += n;
  }
  ASSERT_EQ(sink->EndData(), kSinkOpen);
  const testing::RecordedRequest put = Upload();
  EXPECT_TRUE(put.bodyComplete);
  EXPECT_EQ(put.bodyBytes, image.size());
  EXPECT_EQ(put.bodyMd5, testing::OpensslMd5Hex(image));
  std::vector<uint64_t> expectedChunks(pieces.begin(), pieces.end());
  expectedChunks.push_back(0);
  EXPECT_EQ(put.chunkSizes, expectedChunks);
}

TEST_F(ImageSinkTest, ChunkBytesOnTheWire) {
  // The framing itself: size line with an empty extension, data, CRLF; then the last chunk.
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->WriteData("hello", 5), 5);
  ASSERT_EQ(sink->WriteData(std::string(4096, 'x').data(), 4096), 4096);
  ASSERT_EQ(sink->EndData(), kSinkOpen);
  const testing::RecordedRequest put = Upload();
  EXPECT_EQ(put.body, "hello" + std::string(4096, 'x'));
  EXPECT_EQ(put.chunkSizes, (std::vector<uint64_t>{5, 0x1000, 0}));
}

TEST_F(ImageSinkTest, JobIdOfTheReplyBecomesTheUserJobId) {
  int jobId = 0;
  EXPECT_EQ(props_->GetInt(kPropUserJobId, &jobId), kPropertyDone);
  EXPECT_EQ(jobId, -1);
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->WriteData("x", 1), 1);
  EXPECT_EQ(sink->EndData(), kSinkOpen);
  EXPECT_EQ(props_->GetInt(kPropUserJobId, &jobId), kPropertyDone);
  EXPECT_EQ(jobId, 17);
}

TEST_F(ImageSinkTest, OneSinkAtATime) {
  EXPECT_EQ(Create(2), nullptr);
  EXPECT_EQ(Create(-1), nullptr);
  auto first = Create();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(Create(kDataSinkLabel), nullptr);
  first.reset();
  auto second = Create();
  EXPECT_NE(second, nullptr);

  auto notLoggedIn = testing::OpenOn(peer_.port());
  EXPECT_EQ(notLoggedIn->CreateDataSink(kDataSinkImage), nullptr);
}

TEST_F(ImageSinkTest, StatesOfWriteData) {
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->GetState(), kSinkOpen);
  EXPECT_EQ(sink->WriteData("abc", 0), -1);
  EXPECT_EQ(sink->GetState(), kSinkMissingInput);
  EXPECT_EQ(sink->WriteData(nullptr, 3), -1);
  EXPECT_EQ(sink->GetState(), kSinkMissingInput);
  EXPECT_EQ(sink->WriteData("abc", -5), -1);
  EXPECT_EQ(sink->WriteData("abc", 3), 3);
  EXPECT_EQ(sink->GetState(), kSinkOpen);
  EXPECT_EQ(sink->CloseConnection(), 0);
  EXPECT_EQ(sink->CloseConnection(), -1);
  EXPECT_EQ(sink->WriteData("abc", 3), -1);
  EXPECT_EQ(sink->GetState(), kSinkConnectFailed);
  sink.reset();
  // The peer publishes the PUT once its head is read; wait for that, then for its body.
  for (int i = 0; i < 300 && peer_.CountMatching("image/") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(peer_.WaitForRequests(peer_.RequestCount(), 3));
  // Only the piece of 3 bytes went out: the refused writes sent nothing.
  EXPECT_EQ(Upload().body, "abc");

  // Abort ends an upload the same way.
  auto again = Create();
  ASSERT_NE(again, nullptr);
  again->Abort();
  EXPECT_EQ(again->WriteData("abc", 3), -1);
  EXPECT_EQ(again->GetState(), kSinkConnectFailed);
}

TEST_F(ImageSinkTest, SinksThatCouldNotStart) {
  // Never connected: the connection was refused, so writing reports state 5.
  auto unreachable = testing::OpenOn(testing::UnusedPort());
  ImageSink never(unreachable.get());
  EXPECT_EQ(never.GetState(), kSinkConnectFailed);
  EXPECT_EQ(never.WriteData("abc", 3), -1);
  EXPECT_EQ(never.GetState(), kSinkNeverConnected);

  // No copies (the copies property needs a login): state 4, connection closed again.
  auto loggedOut = testing::OpenOn(peer_.port());
  ImageSink noCopies(loggedOut.get());
  EXPECT_EQ(noCopies.GetState(), kSinkMissingInput);
  EXPECT_FALSE(loggedOut->LoginConnection().IsConnected());

  // No server at all.
  ImageSink orphan(nullptr);
  EXPECT_EQ(orphan.GetState(), kSinkMissingInput);
  EXPECT_EQ(orphan.WriteData("abc", 3), -1);
  EXPECT_EQ(orphan.EndData(), kSinkMissingInput);
  EXPECT_EQ(orphan.Connect(), -1);
  EXPECT_EQ(orphan.CloseConnection(), -1);
  EXPECT_FALSE(orphan.SendJobRequest(1, ""));
  EXPECT_FALSE(orphan.ReadReply());
  EXPECT_FALSE(orphan.OpenUpload(1));
}

TEST_F(ImageSinkTest, WithoutApproximateSizeAConnectionWithALengthIsRefused) {
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  // The login client now announces a body length, so a chunked image head cannot follow.
  ASSERT_TRUE(
      server_->LoginConnection().Connect("127.0.0.1", peer_.port(), 1000, "alice", "secret"));
  const size_t before = peer_.RequestCount();
  EXPECT_FALSE(sink->OpenUpload(1));
  EXPECT_EQ(server_->GetLastError(), 0x1000000Bu);
  server_->LoginConnection().Close();
  peer_.WaitForRequests(before, 2);
  EXPECT_EQ(peer_.CountMatching(testing::kImageMatch), 1u);
}

TEST_F(ImageSinkTest, PeerResetMidUploadGivesState6AndTheNextSinkWorks) {
  peer_.Once(testing::kImageMatch, PeerReply::ResetInBody(256 * 1024));
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  const std::string piece(64 * 1024, 'r');
  int result = 0;
  for (int i = 0; i < 4000 && result != -1; ++i) {
    result = sink->WriteData(piece.data(), static_cast<int>(piece.size()));
  }
  ASSERT_EQ(result, -1);
  EXPECT_EQ(sink->GetState(), kSinkSendFailed);
  EXPECT_EQ(sink->EndData(), kSinkUploadFailed);
  sink.reset();

  auto next = Create();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->WriteData("ok", 2), 2);
  EXPECT_EQ(next->EndData(), kSinkOpen);
}

// A GET on the first connection while an image goes up cuts the upload. The job of an earlier
// upload is not the current one any more once the image upload started: a job status query
// then sends nothing and leaves the upload alone, and a failed upload leaves no job id.
TEST_F(ImageSinkTest, RequestOnTheFirstConnectionCutsTheUpload) {
  const std::string statusUrl =
      "http://127.0.0.1:" + std::to_string(peer_.port()) + "/status/dyn_serverstatus_serverstatus.html";
  server_->Properties().SetJobId(17);
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(server_->JobId(), -1);
  ASSERT_EQ(sink->WriteData("part", 4), 4);
  const size_t before = peer_.RequestCount();
  EXPECT_EQ(server_->QueryJobStatus(), -1);
  EXPECT_EQ(peer_.RequestCount(), before);
  ASSERT_EQ(sink->WriteData("more", 4), 4);
  EXPECT_TRUE(server_->SendGet(statusUrl.c_str(), "", true));
  EXPECT_EQ(sink->WriteData("last", 4), -1);
  EXPECT_EQ(sink->GetState(), kSinkConnectFailed);
  EXPECT_EQ(sink->EndData(), kSinkUploadFailed);
  sink.reset();
  ASSERT_TRUE(peer_.WaitForRequests(before + 1, 2));
  const testing::RecordedRequest put = Upload();
  EXPECT_FALSE(put.bodyComplete);
  EXPECT_EQ(server_->JobId(), -1);
}

TEST_F(ImageSinkTest, EndWithoutReplyOrWithoutJobIdGivesState3) {
  struct Case {
    const char* name;
    PeerReply reply;
  };
  const Case cases[] = {
      {"closed without a reply", PeerReply::Close()},
      {"reply without job id", Ok("Server: x\r\n")},
      {"garbage reply", [] {
         PeerReply r;
         r.text = "NOT HTTP AT ALL\r\n\r\n";
         return r;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.Once(testing::kImageMatch, c.reply);
    auto sink = Create();
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(sink->WriteData("abc", 3), 3);
    EXPECT_EQ(sink->EndData(), kSinkUploadFailed);
    EXPECT_EQ(sink->GetState(), kSinkUploadFailed);
    EXPECT_FALSE(server_->LoginConnection().IsConnected());
  }
}

// A server that checks nonces answers the first upload after a login with a challenge: the host
// learns so from GetLastError, and the next upload answers the challenge.
TEST_F(ImageSinkTest, ChallengedUploadIsReportedAndTheNextOneAnswersIt) {
  PeerReply challenge;
  challenge.text =
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"TavoNETUser@burner\", "
      "qop=\"auth\", nonce=\"fresh\"\r\nContent-Length: 0\r\n\r\n";
  peer_.Once(testing::kImageMatch, challenge);
  {
    auto sink = Create();
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(sink->WriteData("abc", 3), 3);
    EXPECT_EQ(sink->EndData(), kSinkUploadFailed);
  }
  // "A connected client is trying to access a protected mountpoint. Authentication will be
  // requested."
  EXPECT_EQ(server_->GetLastError(), 0x20700007u);
  peer_.ClearRequests();
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->WriteData("abc", 3), 3);
  EXPECT_EQ(sink->EndData(), kSinkOpen);
  EXPECT_EQ(server_->GetLastError(), 0u);
  const testing::RecordedRequest put = Upload();
  EXPECT_NE(put.head.find(",nonce=\"fresh\","), std::string::npos) << put.head;
  // A new nonce counts from 1 again.
  EXPECT_NE(put.head.find(",nc=00000001,"), std::string::npos) << put.head;
}

TEST_F(ImageSinkTest, DeletingTheServerFirstDetachesTheSink) {
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(sink->WriteData("abc", 3), 3);
  server_.reset();
  EXPECT_EQ(sink->GetState(), kSinkMissingInput);
  EXPECT_EQ(sink->WriteData("abc", 3), -1);
  EXPECT_EQ(sink->GetState(), kSinkMissingInput);
  EXPECT_EQ(sink->EndData(), kSinkMissingInput);
  EXPECT_FALSE(sink->FinishUpload());
  sink->Abort();
  sink.reset();  // must not touch the freed server (checked under the sanitizer build)
}

// Peak resident memory of this process in KiB (VmHWM is reset by writing 5 to clear_refs).
long ResidentKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::stol(line.substr(length + 1));
  }
  return -1;
}

TEST_F(ImageSinkTest, MemoryDoesNotGrowWithTheImage) {
  // 192 MiB generated piece by piece (1 MiB, rewritten in place) to a peer that only counts.
  peer_.SetBodyCap(0);
  constexpr size_t kPiece = 1 << 20;
  constexpr int kPieces = 192;
  std::vector<char> piece(kPiece);
  auto sink = Create();
  ASSERT_NE(sink, nullptr);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = ResidentKib("VmRSS:");
  long peak = before;
  for (int i = 0; i < kPieces; ++i) {
    std::memset(piece.data(), i & 0xFF, piece.size());
    ASSERT_EQ(sink->WriteData(piece.data(), static_cast<int>(kPiece)), static_cast<int>(kPiece));
    if (i % 16 == 0) peak = std::max(peak, ResidentKib("VmRSS:"));
  }
  ASSERT_EQ(sink->EndData(), kSinkOpen);
  peak = std::max(peak, ResidentKib("VmHWM:"));
  const testing::RecordedRequest put = Upload();
  EXPECT_EQ(put.bodyBytes, uint64_t{kPiece} * kPieces);
  // The image is 192 MiB; the process may grow by a few buffers, never by the image.
  EXPECT_LT(peak - before, 16 * 1024) << "before " << before << " KiB, peak " << peak << " KiB";
}

}  // namespace
}  // namespace tavonet::job
