// SPDX-License-Identifier: MIT
// What a host gets is this request's result, in every dialect a server may speak, each through
// the interfaces of tavonet.h against a scripted peer: logins that leave no credentials behind,
// a page's challenge that leaves the login alone, transfers bounded by silence and not by their
// length, empty downloads, folded header lines, Content-Length fields that differ, and uploads
// in every Digest algorithm.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <openssl/evp.h>

#include "burn_peer.h"
#include "digest_parameter.h"
#include "openssl_hex.h"
#include "scripted_http_peer.h"
#include "server/properties.h"
#include "tavonet/tavonet.h"

namespace tavonet {
namespace {

using testing::DigestParameter;
using testing::Ok;
using testing::OpensslHex;
using testing::OpensslMd5Hex;
using testing::PeerReply;
using testing::ScriptedHttpPeer;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Origin(const ScriptedHttpPeer& peer) {
  return "http://127.0.0.1:" + std::to_string(peer.port());
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PUT heads the peer recorded, in order.
std::vector<std::string> PutHeads(const ScriptedHttpPeer& peer) {
  std::vector<std::string> heads;
  for (const auto& request : peer.Requests()) {
    if (request.method == "PUT") heads.push_back(request.head);
  }
  return heads;
}

class RequestResults : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ScriptGoodServer(peer_);
    impl_ = testing::OpenOn(peer_.port(), 1);
    host_ = impl_.get();
  }
  // An image upload of `data`; the EndData result, or -1 when no sink was handed out.
  int UploadImage(const std::string& data = "image bytes") {
    std::unique_ptr<DataSink> sink(host_->CreateDataSink(kDataSinkImage));
    if (sink == nullptr) return -1;
    sink->WriteData(data.data(), static_cast<int>(data.size()));
    return sink->EndData();
  }

  ScriptedHttpPeer peer_;
  std::unique_ptr<server::RemoteServerImpl> impl_;
  RemoteServer* host_ = nullptr;  // what a host holds
};

// A login refused before anything was sent leaves the server logged out: the next login of that
// user asks the server, and an upload can only sign with credentials the server accepted.
TEST_F(RequestResults, LoginNotGrantedLeavesNoLogin) {
  ServerProperties& properties = *host_->GetProperties();
  ASSERT_EQ(host_->Login(u"alice", u"secret"), kLoginDone);
  ASSERT_TRUE(peer_.WaitForRequests(1, 2));
  EXPECT_EQ(host_->Login(u"bob", u""), kLoginFailed);  // nothing can be hashed: nothing sent
  EXPECT_EQ(peer_.RequestCount(), 1u);
  int copies = 0;
  EXPECT_EQ(properties.GetInt(kPropNumberOfCopies, &copies), kPropertyNeedsLogin);
  std::unique_ptr<DataSink> none(host_->CreateDataSink(kDataSinkImage));
  EXPECT_EQ(none, nullptr);
  // The server is asked again, and the upload signs as the user it accepted.
  ASSERT_EQ(host_->Login(u"bob", u"pw2"), kLoginDone);
  EXPECT_EQ(peer_.CountMatching(testing::kUserResourceMatch), 2u);
  ASSERT_EQ(properties.SetInt(kPropNumberOfCopies, 1), kPropertyDone);
  ASSERT_EQ(UploadImage(), kSinkOpen);
  const std::vector<std::string> puts = PutHeads(peer_);
  ASSERT_EQ(puts.size(), 1u);
  const std::string& put = puts[0];
  const std::string uri = DigestParameter(put, "uri");
  const std::string ha1 = OpensslMd5Hex("bob:TavoNETUser@burner:pw2");
  const std::string expected =
      OpensslMd5Hex(ha1 + ":" + DigestParameter(put, "nonce") + ":" + DigestParameter(put, "nc") + ":" +
                    DigestParameter(put, "cnonce") + ":auth:" + OpensslMd5Hex("PUT:" + uri));
  EXPECT_EQ(DigestParameter(put, "username"), "bob");
  EXPECT_EQ(DigestParameter(put, "response"), expected) << put;
  // A login the server refuses logs out too: the same name asks again.
  peer_.Once(testing::kUserResourceMatch, Ok("tn_ext_burn_right: 2\r\n"));
  EXPECT_EQ(host_->Login(u"carol", u"x"), kLoginFailed);
  EXPECT_EQ(properties.GetInt(kPropNumberOfCopies, &copies), kPropertyNeedsLogin);
  EXPECT_EQ(host_->Login(u"carol", u"x"), kLoginDone);
  EXPECT_EQ(peer_.CountMatching(testing::kUserResourceMatch), 4u);
}

// What a page the host fetches asks for never becomes the login's Digest state: the next login
// hashes the host it always did, and the next upload answers no challenge of that page.
TEST_F(RequestResults, PageChallengeLeavesTheLoginAlone) {
  PeerReply page = PeerReply::Http(
      "401 Unauthorized",
      "WWW-Authenticate: Digest realm=\"TavoNETUser@elsewhere\", nonce=\"pagenonce\", "
      "qop=\"auth\"\r\n");
  peer_.On("private/", page);
  const std::string url = Origin(peer_) + "/private/page.html";
  EXPECT_TRUE(host_->SendGet(url.c_str(), "", true));
  EXPECT_EQ(host_->GetLastReplyStatus(nullptr), 401);
  ASSERT_EQ(host_->Login(u"alice", u"secret"), kLoginDone);
  bool found = false;
  for (const auto& request : peer_.Requests()) {
    if (request.target.find(testing::kUserResourceMatch) == std::string::npos) continue;
    found = true;
    EXPECT_NE(request.target.find("pass=" + OpensslMd5Hex("alice:TavoNETUser@127.0.0.1:secret")),
              std::string::npos)
        << request.target;
  }
  EXPECT_TRUE(found);
  ASSERT_EQ(host_->GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
  ASSERT_EQ(UploadImage(), kSinkOpen);
  const std::vector<std::string> puts = PutHeads(peer_);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].find("pagenonce"), std::string::npos) << puts[0];
  EXPECT_EQ(puts[0].find("elsewhere"), std::string::npos) << puts[0];
}

// The time-out (1 s here) bounds silence, never a whole transfer: a body or an upload that
// keeps moving arrives whole, however long it takes in all.
TEST_F(RequestResults, TransfersThatKeepMovingAreNeverCut) {
  const std::string folder = ::testing::TempDir();
  const std::string file = folder + "/slow-download.bin";
  std::string body(2 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  PeerReply slow = PeerReply::Http("200 OK", "", body);
  slow.sendRate = 1 << 20;  // 1 MiB/s: about 2 s for the whole body
  peer_.On("slow/file", slow);
  PeerReply chunked;
  chunked.text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 16; ++i) chunked.text += "4000\r\n" + body.substr(i * 0x4000, 0x4000) + "\r\n";
  chunked.text += "0\r\n\r\n";
  chunked.sendRate = 200 << 10;  // 256 KiB kept in memory, at 200 KiB/s
  peer_.On("slow/memory", chunked);

  auto start = Clock::now();
  ASSERT_TRUE(host_->SendGet((Origin(peer_) + "/slow/file.tvg").c_str(), file.c_str(), true))
      << std::hex << host_->GetLastError();
  EXPECT_GT(SecondsSince(start), 1.5);
  EXPECT_TRUE(Slurp(file) == body);
  start = Clock::now();
  EXPECT_TRUE(host_->SendGet((Origin(peer_) + "/slow/memory.html").c_str(), "", true))
      << std::hex << host_->GetLastError();
  EXPECT_GT(SecondsSince(start), 1.0);
  EXPECT_EQ(host_->GetLastError(), 0u);

  // One piece of 1 MiB through a peer that takes 512 KiB/s: a send that waits for the peer
  // again and again, each wait short.
  ASSERT_EQ(host_->Login(u"alice", u"secret"), kLoginDone);
  ASSERT_EQ(host_->GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
  peer_.SetReadRate(512 << 10);
  start = Clock::now();
  EXPECT_EQ(UploadImage(body.substr(0, 1 << 20)), kSinkOpen) << std::hex << host_->GetLastError();
  EXPECT_GT(SecondsSince(start), 1.2);
  const std::vector<testing::RecordedRequest> requests = peer_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().bodyMd5, OpensslMd5Hex(body.substr(0, 1 << 20)));
  std::remove(file.c_str());
}

// A download answered without a body replaces the file with an empty one, never leaving the
// bytes of an earlier download as if this one had brought them.
TEST_F(RequestResults, EmptyDownloadLeavesAnEmptyFile) {
  const std::string file = ::testing::TempDir() + "/empty-download.bin";
  peer_.On("full/", Ok("", "earlier bytes"));
  peer_.On("empty/", Ok(""));
  ASSERT_TRUE(host_->SendGet((Origin(peer_) + "/full/a.tvg").c_str(), file.c_str(), true));
  ASSERT_EQ(Slurp(file), "earlier bytes");
  ASSERT_TRUE(host_->SendGet((Origin(peer_) + "/empty/a.tvg").c_str(), file.c_str(), true));
  EXPECT_EQ(Slurp(file), "");
  std::remove(file.c_str());
}

// A folded header line continues the field before it and is never a field of its own: a burn
// right or a location hidden in one changes nothing.
TEST_F(RequestResults, FoldedLinesAreNoFields) {
  peer_.On(testing::kUserResourceMatch,
           Ok("tn_ext_burn_right: 0\r\nX-Note: see\r\n tn_ext_burn_right: 2\r\n"));
  peer_.On(testing::kStatusResourceMatch,
           Ok("tn_ext_burn_right: 0\r\ntn_ext_srv_location: Room 4\r\nX-Note: see\r\n"
              "\ttn_ext_srv_location: elsewhere\r\n"));
  EXPECT_EQ(host_->Login(u"alice", u"secret"), kLoginDone);
  WideText* location = nullptr;
  ASSERT_EQ(host_->GetProperties()->GetString(kPropLocation, &location), kPropertyDone);
  std::unique_ptr<WideText> owned(location);
  EXPECT_EQ(std::u16string(location->GetText()), u"Room 4");
}

// Content-Length fields that differ are refused at once with their own code: the client
// neither believes one nor waits out its time-out for bytes that never come. The peer holds the
// connection open after its reply.
TEST_F(RequestResults, DifferingLengthsAreRefusedAtOnce) {
  ASSERT_EQ(host_->Login(u"alice", u"secret"), kLoginDone);
  impl_->Properties().SetJobId(17);
  ASSERT_EQ(host_->QueryJobStatus(), 3);
  PeerReply lying;
  lying.text =
      "HTTP/1.1 200 OK\r\ntn_ext_job_status: 4\r\nContent-Length: 0\r\nContent-Length: 20\r\n\r\n";
  lying.holdOpen = true;
  peer_.On(testing::kJobResourceMatch, lying);
  const auto start = Clock::now();
  EXPECT_EQ(host_->QueryJobStatus(), -1);
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_EQ(host_->GetLastError(), 0x1020000Eu);
  EXPECT_EQ(host_->GetLastReplyStatus(nullptr), 200);
}

// Uploads answer the Digest dialect the server speaks: every algorithm of RFC 7616 (checked
// with OpenSSL), the strongest of several, and a clear refusal of one not spoken, after which
// the host knows not to send again.
TEST_F(RequestResults, UploadsSpeakTheServersDigest) {
  ASSERT_EQ(host_->Login(u"alice", u"secret"), kLoginDone);
  ASSERT_EQ(host_->GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
  struct Case {
    const char* name;
    std::string challenge;  // the WWW-Authenticate values of the 401
    const EVP_MD* md;       // of the answer; null: refused
    bool session;
    const char* answered;   // the algorithm parameter the answer carries ("": none)
    uint32_t refusal;       // GetLastError of a refused challenge
  };
  const std::string realm = "realm=\"TavoNETUser@burner\", qop=\"auth\", ";
  const Case cases[] = {
      {"SHA-256 alone", "Digest " + realm + "nonce=\"n1\", algorithm=SHA-256", EVP_sha256(), false,
       "SHA-256", 0},
      {"MD5-sess", "Digest " + realm + "nonce=\"n2\", algorithm=MD5-sess", EVP_md5(), true,
       "MD5-sess", 0},
      {"SHA-512-256 beside MD5", "Digest " + realm + "nonce=\"m\", Digest " + realm +
           "nonce=\"n3\", algorithm=SHA-512-256", EVP_sha512_256(), false, "SHA-512-256", 0},
      {"MD5 named", "Digest " + realm + "nonce=\"n4\", algorithm=MD5", EVP_md5(), false, "", 0},
      {"SHA-512", "Digest " + realm + "nonce=\"n5\", algorithm=SHA-512", nullptr, false, "",
       0x1020000Fu},
      {"auth-int only", "Digest realm=\"TavoNETUser@burner\", qop=\"auth-int\", nonce=\"n6\"",
       nullptr, false, "", 0x10200010u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.ClearRequests();
    peer_.Once(testing::kImageMatch,
               PeerReply::Http("401 Unauthorized", "WWW-Authenticate: " + c.challenge + "\r\n"));
    EXPECT_EQ(UploadImage(), kSinkUploadFailed);
    if (c.md == nullptr) {
      EXPECT_EQ(host_->GetLastError(), c.refusal);
      if (c.refusal == 0x1020000Fu) {
        WideText* named = nullptr;
        ASSERT_EQ(host_->GetProperties()->GetString(kPropDigestAlgorithm, &named), kPropertyDone);
        std::unique_ptr<WideText> owned(named);
        EXPECT_EQ(std::u16string(named->GetText()), u"SHA-512");
      }
      continue;
    }
    EXPECT_EQ(host_->GetLastError(), 0x20700007u);  // send again: the next upload answers it
    ASSERT_EQ(UploadImage(), kSinkOpen);
    const std::vector<std::string> puts = PutHeads(peer_);
    ASSERT_EQ(puts.size(), 2u);
    const std::string& put = puts[1];
    const std::string nonce = DigestParameter(put, "nonce"), cnonce = DigestParameter(put, "cnonce");
    EXPECT_EQ(DigestParameter(put, "nc"), "00000001");
    EXPECT_EQ(DigestParameter(put, "algorithm"), c.answered);
    std::string ha1 = OpensslHex(c.md, "alice:TavoNETUser@burner:secret");
    if (c.session) ha1 = OpensslHex(c.md, ha1 + ":" + nonce + ":" + cnonce);
    const std::string ha2 = OpensslHex(c.md, "PUT:" + DigestParameter(put, "uri"));
    EXPECT_EQ(DigestParameter(put, "response"),
              OpensslHex(c.md, ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2))
        << put;
  }
}

}  // namespace
}  // namespace tavonet
