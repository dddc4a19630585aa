// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet against servers that speak their own dialect, scripted on loopback and through
// tavonet-sim: a stale nonce answered on image and label, a Digest algorithm the client does not
// speak said as such, a reply head over the cap said in the open's line, one reading of a job's
// status for `job` and `burn --watch`, and a burn in SHA-256 Digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "burn_script.h"
#include "scripted_http_peer.h"
#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

class ToolRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVONET_REQUIRE_NETNS();
    ScriptGoodServer(peer_);
    dir_ = MakeTempDir();
    WriteFileText(Image(), RandomBytes(100000));
    WriteFileText(Label(), SmallBmp(8, 8));
  }
  void TearDown() override {
    if (!dir_.empty()) RemoveTree(dir_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(peer_.port()); }
  std::string Image() const { return dir_ + "/disc.tvg"; }
  std::string Label() const { return dir_ + "/label.bmp"; }
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--user", "alice"});
    return RunTool(args, {{"TAVONET_PASSWORD", "secret"}});
  }
  std::vector<RecordedRequest> Puts(const char* match) const {
    std::vector<RecordedRequest> puts;
    for (const RecordedRequest& r : peer_.Requests()) {
      if (r.method == "PUT" && r.target.find(match) != std::string::npos) puts.push_back(r);
    }
    return puts;
  }

  ScriptedHttpPeer peer_;
  std::string dir_;
};

PeerReply Challenge(const std::string& parameters) {
  return PeerReply::Http("401 Unauthorized",
                         "WWW-Authenticate: Digest realm=\"TavoNETUser@127.0.0.1\", qop=\"auth\", " +
                             parameters + "\r\n");
}

// The first image upload meets the server's first nonce, its second a nonce gone stale while it
// went up; the label meets a stale one too. Each is sent again with the new nonce, without a
// password prompt, and the burn succeeds.
TEST_F(ToolRepliesTest, StaleNoncesAreAnsweredOnImageAndLabel) {
  peer_.Once(kImageMatch, Challenge("nonce=\"first\""));
  peer_.Once(kImageMatch, Challenge("nonce=\"second\", stale=true"));
  peer_.Once(kLabelMatch, Challenge("nonce=\"third\", stale=true"));
  const ProcessResult r = Run({"burn", Address(), Image(), "--label", Label(), "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("job id: 17"), std::string::npos) << r.out;
  const std::vector<RecordedRequest> images = Puts(kImageMatch);
  const std::vector<RecordedRequest> labels = Puts(kLabelMatch);
  ASSERT_EQ(images.size(), 3u);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_NE(images[2].head.find("nonce=\"second\",uri="), std::string::npos) << images[2].head;
  EXPECT_NE(images[2].head.find(",nc=00000001,"), std::string::npos) << images[2].head;
  EXPECT_EQ(images[2].bodyBytes, 100000u);
  EXPECT_NE(labels[1].head.find("nonce=\"third\",uri="), std::string::npos) << labels[1].head;
}

// A challenge in an algorithm this client lacks is said as such, with the login's status, and
// the image is not sent a second time.
TEST_F(ToolRepliesTest, DigestAlgorithmNotSpokenIsSaidAndNotRetried) {
  peer_.On(kImageMatch, Challenge("nonce=\"n\", algorithm=SHA-512"));
  const ProcessResult r = Run({"burn", Address(), Image(), "--quiet"});
  EXPECT_EQ(r.exitCode, 5) << r.err;
  EXPECT_EQ(r.err, "tavonet: " + Address() +
                       " asks for Digest algorithm SHA-512, which this client does not speak; "
                       "nothing was sent again\n");
  EXPECT_EQ(Puts(kImageMatch).size(), 1u);
}

// The library's every error row reaches the line: a reply head over the cap in an open.
TEST_F(ToolRepliesTest, ReplyHeadOverTheCapIsSaidInTheOpen) {
  PeerReply tooLong = PeerReply::Http("200 OK", "X-Padding: " + std::string(9000, 'x') + "\r\n",
                                      "ProtocolVersion=1\r\n");
  peer_.On(kProtocolResourceMatch, tooLong);
  const ProcessResult r = RunTool({"info", Address()});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find(": The reply head sent by the server is too long. (code 0x1020000D)\n"),
            std::string::npos)
      << r.err;
}

// `tavonet job` and `burn --watch` read a job's status the same way, from the same page: they
// say the same of a page whose header and body differ, and of one with no status line.
TEST_F(ToolRepliesTest, JobAndBurnWatchReadTheSameStatus) {
  struct Case {
    const char* name;
    PeerReply page;
    int exitCode;
    const char* says;  // in the last line of standard output (0) or error (7)
  };
  const Case cases[] = {
      {"the body says done, the header burning",
       PeerReply::Http("200 OK", "tn_ext_job_status: 2\r\ntn_ext_job_id: 17\r\n", "JobStatus=4\r\n"),
       0, "job 17: 4 (done)"},
      {"the header alone", PeerReply::Http("200 OK", "tn_ext_job_status: 4\r\n", "<html></html>"),
       7, "reported no status for job 17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.On(kJobResourceMatch, c.page);
    const ProcessResult job = Run({"job", Address(), "17"});
    const ProcessResult burn =
        Run({"burn", Address(), Image(), "--quiet", "--watch", "--interval", "0.2", "--settle", "1"});
    for (const ProcessResult* r : {&job, &burn}) {
      EXPECT_EQ(r->exitCode, c.exitCode) << r->err;
      const std::vector<std::string> lines = Lines(c.exitCode == 0 ? r->out : r->err);
      ASSERT_FALSE(lines.empty()) << r->out << r->err;
      EXPECT_NE(lines.back().find(c.says), std::string::npos) << lines.back();
    }
  }
}

// tavonet-sim speaking SHA-256 Digest and checking nonces: the first upload meets its
// challenge, the second answers it in SHA-256, and the image and label are stored whole.
TEST(ToolSimDigestTest, BurnsInSha256) {
  TAVONET_REQUIRE_NETNS();
  Sim sim({"--digest-algorithm", "SHA-256", "--strict-nonce"});
  ASSERT_TRUE(sim.Started()) << sim.Log();
  const std::string dir = MakeTempDir();
  WriteFileText(dir + "/disc.tvg", RandomBytes(200000));
  WriteFileText(dir + "/label.bmp", SmallBmp(8, 8));
  const ProcessResult r =
      RunTool({"burn", sim.Address(), dir + "/disc.tvg", "--label", dir + "/label.bmp", "--quiet",
               "--user", "alice"},
              {{"TAVONET_PASSWORD", sim.Password()}});
  EXPECT_EQ(r.exitCode, 0) << r.err << sim.Log();
  EXPECT_NE(ReadFileText(sim.Spool() + "/job-1/job.json").find("label"), std::string::npos);
  RemoveTree(dir);
}

}  // namespace
}  // namespace tavonet::testing
