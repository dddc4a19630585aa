// SPDX-License-Identifier: MIT
// RemoteServerImpl against a scripted peer: URLs and hash, login results and request counts,
// refused credentials, protocol check, probe, job status, upload names.
#include "server/remote_server.h"

#include <gtest/gtest.h>

#include <string>

#include "burn_peer.h"
#include "expect_bytes.h"
#include "loopback_server.h"
#include "scripted_http_peer.h"
#include "server/properties.h"

namespace tavonet::server {
namespace {

using testing::Ok;
using testing::PeerReply;
using testing::ScriptedHttpPeer;

// MD5 oracle values computed outside this code (md5sum) for host 127.0.0.1.
constexpr const char kAliceHash[] = "5ba8a448d31f163e0e815805d6b10b60";  // alice / secret
// Taken over the name with its plain dot, while the query carries the dot as %2E. A client that
// hashed the encoded name would not match.
constexpr const char kDotHash[] = "7dbf6b3a46dfa459f4632b1034d4f53b";    // j.doe / pw
// Hashed with the space and the ampersand as they are, before any escaping.
constexpr const char kSpaceHash[] = "516677eb73e6a12ad54f8b2aa992eb12";  // "bob smith&x" / pw

// Ends without a slash, so callers append a path that begins with one.
std::string Origin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Builds the exact bytes of a GET head, so the case and order of the fields matter to the
// comparison. The content-type line is added only for a target that contains a dot, such as
// "user/dyn_server_protocol_version.html". The target is put in as given, without adding a leading
// slash.
std::string GetHead(const std::string& target, int port) {
  return "GET " + target + " HTTP/1.1\r\nuser-agent: TavoNetClient\r\nHost: 127.0.0.1:" +
         std::to_string(port) + "\r\naccept: */*\r\n" +
         (target.find('.') != std::string::npos ? "content-type: text/html\r\n" : "") + "\r\n";
}

// Gives each test its own scripted peer and a client opened on that peer's port, so request counts
// start from zero and no login carries over between tests.
class RemoteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The replies are in place before the client is opened, so its first request already finds
    // one.
    testing::ScriptGoodServer(peer_);
    server_ = testing::OpenOn(peer_.port());
  }
  ScriptedHttpPeer peer_;
  // Declared after peer_ and therefore destroyed before it: the peer outlives the client that
  // talks to it.
  std::unique_ptr<RemoteServerImpl> server_;
};

// Follows one client through login, URL building and the protocol check. The request URL is that
// of the latest step, so each expectation has to come right after its call.
TEST_F(RemoteServerTest, ResourceUrlsAndLoginRequestAreExact) {
  ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
  const std::string userTarget = std::string("/user/user.html?user=alice&pass=") + kAliceHash;
  EXPECT_EQ(server_->GetRequestUrl(), Origin(peer_.port()) + userTarget);
  ASSERT_TRUE(peer_.WaitForRequests(1, 2));
  auto requests = peer_.Requests();
  // An ASSERT rather than an EXPECT, because requests[0] below must exist.
  ASSERT_EQ(requests.size(), 1u);
  // The request line carries the URL's path without its leading "/".
  TAVONET_EXPECT_BYTES(GetHead(userTarget.substr(1), peer_.port()), requests[0].head);

  int jobId = 17;
  // The Build calls only set the request URL. If either sent something, the count of 2 checked
  // below would be higher.
  ASSERT_TRUE(server_->BuildJobStatusUrl(&jobId));
  EXPECT_EQ(server_->GetRequestUrl(), Origin(peer_.port()) + "/jobstatus/job.html?jobID=17");
  ASSERT_TRUE(server_->BuildServerStatusUrl());
  EXPECT_EQ(server_->GetRequestUrl(),
            Origin(peer_.port()) + "/status/dyn_serverstatus_serverstatus.html");

  int version = 0;
  ASSERT_TRUE(server_->CheckProtocolVersion(&version));
  EXPECT_EQ(version, 1);
  ASSERT_TRUE(peer_.WaitForRequests(2, 2));
  requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  TAVONET_EXPECT_BYTES(GetHead("user/dyn_server_protocol_version.html", peer_.port()),
                       requests[1].head);
}

// Burn right 5 is the one value that makes the client ask again, and only once: "5" then "0" logs
// in after two requests, "5" then "5" fails after two. The other cases are settled by the first
// reply.
TEST(RemoteServerLogin, ResultAndRequestCountPerBurnRight) {
  struct Case {
    const char* name;
    std::vector<const char*> burnRights;  // replies in order; null: no burn right header
    int result;
    size_t requests;
    bool loggedIn;
  };
  // Only 0 logs in. Burn rights 1 and 4 have results of their own, while 2, 3, 6 and a missing
  // header all end as kLoginFailed.
  const Case cases[] = {
      {"granted", {"0"}, kLoginDone, 1, true},
      {"burn right 1", {"1"}, kLoginBurnRight1, 1, false},
      {"burn right 2", {"2"}, kLoginFailed, 1, false},
      {"burn right 3", {"3"}, kLoginFailed, 1, false},
      {"burn right 4", {"4"}, kLoginBurnRight4, 1, false},
      {"5 then granted", {"5", "0"}, kLoginDone, 2, true},
      {"5 twice", {"5", "5"}, kLoginFailed, 2, false},
      {"above 5", {"6"}, kLoginFailed, 1, false},
      {"no burn right header", {nullptr}, kLoginFailed, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpPeer peer;
    // Each reply is registered for one use, in table order, so the second entry answers the
    // repeated request.
    for (const char* right : c.burnRights) {
      peer.Once(testing::kUserResourceMatch,
                Ok(right == nullptr ? std::string("Server: x\r\n")
                                    : std::string("tn_ext_burn_right: ") + right + "\r\n"));
    }
    auto server = testing::OpenOn(peer.port());
    EXPECT_EQ(server->Login(u"alice", u"secret"), c.result);
    EXPECT_EQ(server->IsLoggedIn(), c.loggedIn);
    // The outcome of the wait is not checked here, because the exact count on the next line fails
    // for too few requests as well as for too many.
    peer.WaitForRequests(c.requests, 2);
    EXPECT_EQ(peer.RequestCount(), c.requests);
    // The same number as the total count, which shows that login asks for no other resource.
    EXPECT_EQ(peer.CountMatching(testing::kUserResourceMatch), c.requests);
  }
}

// The head alone would grant the login with burn right 0, but it announces 100 body bytes and only
// the 5 of "short" follow. An incomplete reply must not count, whatever its headers say.
TEST(RemoteServerLogin, ReplyThatWasNotReadWholeGrantsNothing) {
  ScriptedHttpPeer peer;
  PeerReply truncated;
  truncated.text =
      "HTTP/1.1 200 OK\r\ntn_ext_burn_right: 0\r\nContent-Length: 100\r\n\r\nshort";
  peer.On(testing::kUserResourceMatch, truncated);
  auto server = testing::OpenOn(peer.port());
  EXPECT_EQ(server->Login(u"alice", u"secret"), kLoginFailed);
  EXPECT_EQ(server->GetLastError(), 0x10100003u);
  EXPECT_FALSE(server->IsLoggedIn());
}

// A 401 whose challenge is missing or cannot be used is a failure the host must see: the login
// fails with the challenge's own code rather than with none.
TEST(RemoteServerLogin, UnusableChallengeIsReported) {
  struct Case {
    const char* name;
    const char* challenge;
    uint32_t code;
  };
  // The second challenge has a realm and a qop but no nonce, so it gets a different code from a
  // 401 without any challenge.
  const Case cases[] = {
      {"missing", "", 0x10200009u},
      {"without nonce", "WWW-Authenticate: Digest realm=\"u@h\", qop=\"auth\"\r\n", 0x1020000Au},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpPeer peer;
    PeerReply refused;
    refused.text = std::string("HTTP/1.1 401 Unauthorized\r\n") + c.challenge +
                   "Content-Length: 0\r\n\r\n";
    peer.On(testing::kUserResourceMatch, refused);
    auto server = testing::OpenOn(peer.port());
    EXPECT_EQ(server->Login(u"alice", u"secret"), kLoginFailed);
    EXPECT_EQ(server->GetLastError(), c.code);
    EXPECT_FALSE(server->IsLoggedIn());
  }
}

TEST(RemoteServerLogin, UnreachableServerFailsWithItsCode) {
  // The client is opened without error although nothing answers on the port; the failure shows up
  // in the calls that need the server.
  auto server = testing::OpenOn(testing::UnusedPort());
  EXPECT_EQ(server->Login(u"alice", u"secret"), kLoginFailed);
  EXPECT_EQ(server->GetLastError(), 0x10100001u);
  EXPECT_FALSE(server->IsLoggedIn());
  EXPECT_EQ(server->ProbeServer(), kOpenUnreachable);
  // Starts at a value that is neither a failure mark nor a real version, so the -1 below proves
  // that a failed check writes its output.
  int version = 5;
  EXPECT_FALSE(server->CheckProtocolVersion(&version));
  EXPECT_EQ(version, -1);
}

// A repeated login is recognised by the name alone: "alice" with the password "other" still gets
// kLoginAlready. The two calls with a null argument send nothing either, since the count after
// them and the real login is 1.
TEST_F(RemoteServerTest, SecondLoginWithSameNameSendsNothing) {
  EXPECT_EQ(server_->Login(u"alice", nullptr), kLoginNullArgument);
  EXPECT_EQ(server_->Login(nullptr, u"secret"), kLoginNullArgument);
  EXPECT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
  EXPECT_EQ(server_->Login(u"alice", u"other"), kLoginAlready);
  peer_.WaitForRequests(1, 2);
  EXPECT_EQ(peer_.RequestCount(), 1u);
  // A different user logs in anew; after ClearCredentials the same name logs in anew too.
  EXPECT_EQ(server_->Login(u"bob", u"secret"), kLoginDone);
  // Clearing the credentials does not log out. IsLoggedIn stays true, yet the same name is no
  // longer answered from the earlier login.
  server_->ClearCredentials();
  EXPECT_TRUE(server_->IsLoggedIn());
  EXPECT_EQ(server_->Login(u"bob", u"secret"), kLoginDone);
  peer_.WaitForRequests(3, 2);
  // One request for alice and two for bob, the second of them after ClearCredentials.
  EXPECT_EQ(peer_.CountMatching(testing::kUserResourceMatch), 3u);
}

// All cases run on one client, so the count of zero at the end covers every refused login
// together.
TEST_F(RemoteServerTest, UnsafeCredentialsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::u16string user;
    std::u16string password;
  };
  // The last two cases hold units whose low byte is harmless: 0x0161 would narrow to 0x61, 'a',
  // and 0x0177 to 0x77, 'w', turning the password into "pw". The name literal is split after
  // \x0161 because the 'e' and 'c' that follow would otherwise be read as more hex digits.
  const Case cases[] = {
      {"CR LF in the name", u"alice\r\nX-Injected: 1", u"pw"},
      {"LF in the name", u"al\nice", u"pw"},
      {"tab in the name", u"al\tice", u"pw"},
      {"DEL in the name", u"al\x7Fice", u"pw"},
      {"quote in the name", u"al\"ice", u"pw"},
      {"backslash in the name", u"al\\ice", u"pw"},
      {"unit above 0xFF in the name", u"\x0161" u"ecret", u"pw"},  // narrows to 'a'+...
      {"unit above 0xFF in the password", u"alice", u"p\x0177"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server_->Login(c.user.c_str(), c.password.c_str()), kLoginFailed);
    EXPECT_EQ(server_->GetLastError(), 0x10000008u);  // the credentials count as missing
  }
  // Login waits for its reply, so a request sent would be recorded by now.
  EXPECT_EQ(peer_.RequestCount(), 0u);
  EXPECT_FALSE(server_->IsLoggedIn());
  // An empty name or password cannot be hashed: refused with the digest code.
  EXPECT_EQ(server_->Login(u"", u"pw"), kLoginFailed);
  // A different code from the loop above, so a host can tell an empty value from one with
  // forbidden characters.
  EXPECT_EQ(server_->GetLastError(), 0x10000004u);
  EXPECT_EQ(server_->Login(u"alice", u""), kLoginFailed);
  EXPECT_EQ(peer_.RequestCount(), 0u);
}

// The query needs the name escaped, but the hash is taken over the unescaped name. Each case
// therefore checks both forms in a single request target.
TEST_F(RemoteServerTest, UserNameIsPercentEncodedInTheQueryAndHashedRaw) {
  struct Case {
    const char* name;
    std::u16string user;
    std::string query;  // expected user= value
    const char* hash;
  };
  const Case cases[] = {
      {"dot", u"j.doe", "j%2Edoe", kDotHash},
      {"space and ampersand", u"bob smith&x", "bob%20smith%26x", kSpaceHash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client is shared by the cases, so the earlier request is dropped to leave exactly one.
    // The names must differ from case to case, or the second login would send nothing.
    peer_.ClearRequests();
    ASSERT_EQ(server_->Login(c.user.c_str(), u"pw"), kLoginDone);
    auto requests = peer_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "user/user.html?user=" + c.query + "&pass=" + c.hash);
  }
  // Reserved and non-ASCII bytes: only the query shape is checked (no oracle hash needed).
  peer_.ClearRequests();
  // The é is expected as %E9, its single byte after narrowing, and not as the two bytes of UTF-8.
  // The tilde stays as it is.
  ASSERT_EQ(server_->Login(u"a#b?c%d+e/é~", u"pw"), kLoginDone);
  auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& target = requests[0].target;
  // Cuts the target before the hash, so only the path and the user value are compared.
  EXPECT_EQ(target.substr(0, target.find("&pass=")),
            "user/user.html?user=a%23b%3Fc%25d%2Be%2F%E9~");
}

// An address is refused when the URL is built, so each call that needs a URL fails and the peer
// sees no request from any of the clients here.
TEST(RemoteServerAddress, AddressThatWouldRewriteTheRequestIsNotUsed) {
  ScriptedHttpPeer peer;
  testing::ScriptGoodServer(peer);
  // In turn: a line break that would add a header, a slash that would start the path early, a user
  // part before the host, and no host at all.
  for (const char* address : {"127.0.0.1\r\nX: y", "127.0.0.1/evil", "user@127.0.0.1", ""}) {
    SCOPED_TRACE(address);
    auto server = testing::OpenOn(peer.port(), 2, address);
    EXPECT_FALSE(server->BuildServerStatusUrl());
    EXPECT_FALSE(server->BuildUserUrl());
    EXPECT_EQ(server->Login(u"alice", u"secret"), kLoginFailed);
    // A null output pointer is accepted here; the call reports its failure through the return
    // value.
    EXPECT_FALSE(server->CheckProtocolVersion(nullptr));
    EXPECT_EQ(server->ProbeServer(), kOpenUnreachable);
    EXPECT_EQ(server->GetLastError(), 0x10000001u);
    EXPECT_STREQ(server->GetRequestUrl(), "");
  }
  // "127.0.0.1" made of units whose low bytes spell it.
  std::u16string posing = u"127.0.0.1";
  posing[0] = 0x0131;  // low byte 0x31 is '1'
  // Supplies the address as 16-bit units through Assign, so the unit 0x0131 reaches the client
  // unchanged. The text getters create a new object on each call and keep no pointer to it.
  struct PosingInfo final : ServerInfo {
    std::u16string address;
    int port;
    WideText* GetName() const override { return new base::WideTextImpl("burner"); }
    WideText* GetAddress() const override {
      auto* text = new base::WideTextImpl();
      text->Assign(address.c_str());
      return text;
    }
    int GetPort() const override { return port; }
    int GetNumber() const override { return 0; }
    bool GetFlag() const override { return false; }
  } posingInfo;
  // Both fields are filled before the client is constructed from this object.
  posingInfo.address = posing;
  posingInfo.port = peer.port();
  RemoteServerImpl posingServer(posingInfo, 2);
  EXPECT_FALSE(posingServer.BuildServerStatusUrl());
  EXPECT_EQ(posingServer.ProbeServer(), kOpenUnreachable);
  EXPECT_EQ(peer.RequestCount(), 0u);
}

// Separates three outcomes: a number that was read, -1 when the line is not the exact key with one
// value, and 0 with a false result when the value is not a number.
TEST(RemoteServerProtocol, VersionFromTheFirstLine) {
  struct Case {
    const char* name;
    std::string body;
    int version;
    bool result;
  };
  // Version 2 succeeds just like version 1, so the call reports what it read. The binary body is
  // built with an explicit length of 5 because its first byte is a NUL, which would otherwise end
  // the string at once.
  const Case cases[] = {
      {"version 1", "ProtocolVersion=1\r\n", 1, true},
      {"version 2", "ProtocolVersion=2", 2, true},
      {"empty first lines are skipped", "\r\n\nProtocolVersion=1\r\n", 1, true},
      {"key in lower case", "protocolversion=1\r\n", -1, false},
      {"no separator", "ProtocolVersion1\r\n", -1, false},
      {"three fields", "ProtocolVersion=1=2\r\n", -1, false},
      {"not a number", "ProtocolVersion=x\r\n", 0, false},
      {"empty body", "", -1, false},
      {"binary body", std::string("\0\xff\x01=\x80", 5), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpPeer peer;
    peer.On(testing::kProtocolResourceMatch, Ok("", c.body));
    auto server = testing::OpenOn(peer.port());
    // No case expects 99, so an output left unwritten is noticed.
    int version = 99;
    EXPECT_EQ(server->CheckProtocolVersion(&version), c.result);
    EXPECT_EQ(version, c.version);
  }
}

// General-purpose servers send generated bodies chunked or end them by closing; the version is
// read from them as from one with a length.
TEST(RemoteServerProtocol, VersionFromAChunkedOrCloseDelimitedBody) {
  // The chunks split the key: 9 bytes "ProtocolV", then 0a, which is 10, for "ersion=1" and its
  // line end. The line can only be read once the chunks are joined. The second reply has no length
  // and ends when the connection closes.
  const char* replies[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "9\r\nProtocolV\r\n0a\r\nersion=1\r\n\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nProtocolVersion=1\r\n",
  };
  for (const char* text : replies) {
    SCOPED_TRACE(text);
    ScriptedHttpPeer peer;
    PeerReply reply;
    reply.text = text;
    peer.On(testing::kProtocolResourceMatch, reply);
    auto server = testing::OpenOn(peer.port());
    int version = 99;
    EXPECT_TRUE(server->CheckProtocolVersion(&version));
    EXPECT_EQ(version, 1);
  }
}

// Both replies are 200, so the extension header alone decides between kOpenDone and
// kOpenNoProtocol. The second probe asks again instead of reusing the first answer, hence two
// requests.
TEST(RemoteServerProbe, ResultByReply) {
  ScriptedHttpPeer peer;
  peer.Once(testing::kStatusResourceMatch, Ok("tn_ext_burn_right: 0\r\n"));
  peer.Once(testing::kStatusResourceMatch, Ok("Server: x\r\n"));
  auto server = testing::OpenOn(peer.port());
  EXPECT_EQ(server->ProbeServer(), kOpenDone);
  EXPECT_EQ(server->ProbeServer(), kOpenNoProtocol);
  EXPECT_EQ(peer.CountMatching(testing::kStatusResourceMatch), 2u);
}

TEST_F(RemoteServerTest, JobStatusNeedsAJobId) {
  ASSERT_EQ(server_->Login(u"alice", u"secret"), kLoginDone);
  // Kept to show that a refused Build call leaves the previous URL in place.
  const std::string before = server_->GetRequestUrl();
  int noJob = -1;
  EXPECT_FALSE(server_->BuildJobStatusUrl(&noJob));
  EXPECT_FALSE(server_->BuildJobStatusUrl(nullptr));
  EXPECT_EQ(server_->GetRequestUrl(), before);
  peer_.ClearRequests();
  // No job id has been set yet, so the query gives -1 without contacting the server.
  EXPECT_EQ(server_->QueryJobStatus(), -1);
  EXPECT_EQ(peer_.RequestCount(), 0u);

  // The id set here is what the query below puts into its URL as jobID=17.
  server_->Properties().SetJobId(17);
  EXPECT_EQ(server_->QueryJobStatus(), 3);
  auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "jobstatus/job.html?jobID=17");
}

// The space in the user name shows that the name is escaped in the upload path too, as "al%20ice".
TEST_F(RemoteServerTest, UploadNamesDifferOnlyInTheRandomPart) {
  ASSERT_EQ(server_->Login(u"al ice", u"secret"), kLoginDone);
  // "image/al%20ice_<time>_<random>.tvg" split into its time and random parts.
  auto parts = [](const std::string& url, std::string* time, std::string* random) {
    const std::string prefix = "image/al%20ice_";
    const std::string ending = ".tvg";
    // The size test comes before the last comparison because url.size() - ending.size() would wrap
    // around for a shorter URL. Requiring room for both parts also keeps the length of the middle
    // from going below zero.
    if (url.compare(0, prefix.size(), prefix) != 0 || url.size() < prefix.size() + ending.size() ||
        url.compare(url.size() - ending.size(), ending.size(), ending) != 0) {
      return false;
    }
    const std::string middle =
        url.substr(prefix.size(), url.size() - prefix.size() - ending.size());
    // Splits at the first underscore. A further one would land in the random part and fail the
    // digit check.
    const size_t underscore = middle.find('_');
    if (underscore == std::string::npos) return false;
    *time = middle.substr(0, underscore);
    *random = middle.substr(underscore + 1);
    auto digits = [](const std::string& t) {
      // The empty test is needed because find_first_not_of also returns npos for an empty string.
      return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    return digits(*time) && digits(*random);
  };
  std::string time1, random1, time2, random2;
  // Two names built within the same second (retried when a second boundary falls between).
  for (int attempt = 0; attempt < 5; ++attempt) {
    ASSERT_TRUE(server_->BuildUploadUrl("image", "tvg"));
    const std::string a = server_->GetRequestUrl();
    ASSERT_TRUE(server_->BuildUploadUrl("image", "tvg"));
    const std::string b = server_->GetRequestUrl();
    ASSERT_TRUE(parts(a, &time1, &random1)) << a;
    ASSERT_TRUE(parts(b, &time2, &random2)) << b;
    // Only a pair with equal times shows that the random part alone keeps the names apart. If all
    // five pairs straddle a second, the check after the loop fails.
    if (time1 == time2) break;
  }
  EXPECT_EQ(time1, time2);
  EXPECT_NE(random1, random2);

  EXPECT_FALSE(server_->BuildUploadUrl(nullptr, "tvg"));
  // The code is read before the next call, which fails for the missing extension instead.
  EXPECT_EQ(server_->GetLastError(), 0x10000006u);
  EXPECT_FALSE(server_->BuildUploadUrl("image", nullptr));
}

}  // namespace
}  // namespace tavonet::server
