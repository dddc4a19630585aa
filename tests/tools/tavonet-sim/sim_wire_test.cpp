// SPDX-License-Identifier: MIT
// tavonet-sim over the wire: raw HTTP and UDP from the test to a simulator process on
// loopback, with the client's exact bytes; digests and hashes from OpenSSL.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "expect_bytes.h"
#include "openssl_hex.h"
#include "sim_process.h"

namespace tavonet::testing {
namespace {

using namespace std::chrono_literals;

// Drives a simulator process over loopback with hand-built requests and checks the reply bytes,
// the spool folder and the log. Heads and chunked bodies are made as text, with the Digest answer
// computed here; Send puts them on a fresh connection, ReadReply collects the answer, and StatusOf
// and HeaderOf take it apart. An upload is accepted only after a granted login of the same user,
// so tests that upload log in first. The SimWire tests share a fixture that stops the process,
// while the others start and stop their own.
std::string Md5(const std::string& text) { return OpensslMd5Hex(text); }
std::string Sha256(const std::string& text) { return OpensslHex(EVP_sha256(), text); }

// What one exchange on a fresh connection gave.
struct Exchange {
  std::string reply;
  bool reset = false;   // the peer reset the connection
  bool closed = false;  // the peer closed (FIN) before or after its reply
};

// Makes a blocking connection to loopback and returns -1 when it is refused. The caller owns the
// descriptor and closes it.
int ConnectTo(unsigned port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the reply announced by its Content-Length is complete (with `untilClose`: until
// the peer closes), the peer closes or resets, or `limit` passes.
Exchange ReadReply(int fd, std::chrono::milliseconds limit = 2000ms, bool untilClose = false) {
  Exchange result;
  // One deadline for the whole reply, not for each read, so a peer that sends drop by drop cannot
  // extend it.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Looked for again on each round, before waiting, so that a complete reply ends the loop
    // without another poll.
    std::size_t headEnd = result.reply.find("\r\n\r\n");
    if (headEnd != std::string::npos && !untilClose) {
      std::smatch m;
      std::string head = result.reply.substr(0, headEnd);
      std::size_t length = 0;
      // Without a Content-Length the length stays 0 and the reply ends at its blank line, which is
      // how a "100 Continue" is returned on its own. The name is matched in exactly this spelling.
      if (std::regex_search(head, m, std::regex("Content-Length: (\\d+)"))) length = std::stoul(m[1]);
      if (result.reply.size() >= headEnd + 4 + length) break;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 50 ms to come back to the deadline; an interrupted poll is simply tried
    // again.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) {
      result.closed = true;
      break;
    }
    if (n < 0) {
      // A receive error also counts as closed, so a test for a closed connection accepts a reset
      // as well; reset tells the two apart.
      result.reset = errno == ECONNRESET;
      result.closed = true;
      break;
    }
    result.reply.append(buffer, static_cast<std::size_t>(n));
  }
  return result;
}

// Sends `request` whole on a fresh connection and reads the reply.
Exchange Send(unsigned port, const std::string& request, std::chrono::milliseconds limit = 2000ms,
             bool untilClose = false) {
  Exchange result;
  int fd = ConnectTo(port);
  // Without a connection the Exchange stays empty: StatusOf gives -1 and closed is false, which
  // differs from a server that took the connection and then closed it.
  if (fd < 0) return result;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE
    // would end the test program, and several tests provoke just such a close.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      result.reset = errno == ECONNRESET;
      // Leaves the loop but still reads, because a server may answer and close before it has taken
      // the whole body.
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  Exchange read = ReadReply(fd, limit, untilClose);
  // The reset may show up while sending or while reading, so both are joined.
  read.reset = read.reset || result.reset;
  ::close(fd);
  return read;
}

int StatusOf(const std::string& reply) {
  // The status starts at offset 9, after "HTTP/1.1 ". An empty reply, a shorter one or another
  // version gives -1, the value the fault tests use for "no reply at all".
  return reply.size() > 12 && reply.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(reply.c_str() + 9) : -1;
}

std::string HeaderOf(const std::string& reply, const std::string& name) {
  std::smatch m;
  std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  if (!std::regex_search(head, m, std::regex("\r\n" + name + ": ([^\r]*)"))) return "<none>";
  return m[1];
}

// The target goes in as it is, with no slash added, since the client sends its targets that way.
std::string GetHead(const std::string& target, unsigned port) {
  return "GET " + target + " HTTP/1.1\r\nuser-agent: TavoNetClient\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\naccept: */*\r\ncontent-type: text/html\r\n\r\n";
}

std::string LoginHead(const std::string& user, const std::string& password, unsigned port,
                      const std::string& userInUrl = "") {
  const std::string hash = Md5(user + ":TavoNETUser@127.0.0.1:" + password);
  return GetHead("user/user.html?user=" + (userInUrl.empty() ? user : userInUrl) + "&pass=" + hash, port);
}

// The defaults fit the account "alice:secret" that most tests create, so a test sets just the
// field it wants wrong. The fixed nonce passes because the simulator checks nonces against its own
// only with --strict-nonce.
struct Credentials {
  std::string user = "alice";
  std::string password = "secret";
  std::string nonce = "0123456789abcdef0123456789abcdef01";  // the client's built-in default
  std::string opaque = "00112233445566778899aabbccddeeff";
  unsigned nc = 1;
};

// A chunked PUT head as the client writes it, with a Digest response computed here.
std::string PutHead(const std::string& target, unsigned port, const Credentials& c, const std::string& extra) {
  const std::string realm = "TavoNETUser@127.0.0.1";
  char nc[9];
  // Eight hex digits and the NUL fill the 9 bytes: nc 2 becomes "00000002". The same text must go
  // into the hash and into the header, or the response does not match.
  std::snprintf(nc, sizeof nc, "%08X", c.nc);
  const std::string cnonce = "0a4f113b";
  const std::string ha1 = Md5(c.user + ":" + realm + ":" + c.password);
  // The hashed uri has a leading slash and the request line has none. The header repeats the form
  // with the slash, and the server has to see both as the same resource.
  const std::string ha2 = Md5("PUT:/" + target);
  const std::string response = Md5(ha1 + ":" + c.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
  const std::string ending = target.substr(target.rfind('.') + 1);
  // extra is placed in the head unchanged, so it must be empty or consist of whole lines that each
  // end in CRLF. Copies comes last, directly after Authorization; a test that cuts the
  // Authorization line out relies on this order.
  return "PUT " + target + " HTTP/1.1\r\nuser-agent: TavoNetClient\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\naccept: */*\r\ncontent-type: " + (ending == "tvg" ? "application/tavo" : "image/bmp") + "\r\n" +
         extra + "transfer-encoding: chunked\r\n" + "Authorization: Digest username=\"" + c.user + "\",realm=\"" +
         realm + "\",nonce=\"" + c.nonce + "\",uri=\"/" + target + "\",qop=\"auth\",nc=" + nc + ",cnonce=\"" +
         cnonce + "\",response=\"" + response + "\", opaque=\"" + c.opaque + "\"\r\n" + "Copies: 1\r\n\r\n";
}

// The body in 4096-byte chunks with the client's "1000;" size lines.
std::string Chunked(const std::string& data) {
  std::string body;
  for (std::size_t pos = 0; pos < data.size(); pos += 4096) {
    // The last chunk may be shorter: 10000 bytes give chunks of 4096, 4096 and 1808, with the size
    // lines "1000;", "1000;" and "710;". Empty data gives the end marker alone.
    std::size_t n = std::min<std::size_t>(4096, data.size() - pos);
    char line[32];
    std::snprintf(line, sizeof line, "%zX;\r\n", n);
    body += line + data.substr(pos, n) + "\r\n";
  }
  return body + "0;\r\n\r\n";
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned x = seed;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte of the state, since the low bits of such a generator repeat after a few
    // steps. The same size and seed give the same bytes, so a test can compute an expected hash
    // again without keeping the data.
    c = static_cast<char>(x >> 24);
  }
  return data;
}

// One simulator per test. StartSim has to come first, because port_ is 0 before it and the request
// builders put the port into the Host line.
class SimWire : public ::testing::Test {
 protected:
  void StartSim(std::vector<std::string> args) {
    ASSERT_TRUE(sim_.Start(args)) << sim_.Error();
    port_ = sim_.HttpPort();
  }
  void Login(const std::string& user, const std::string& password) {
    // Insists on right 0, so that a later refusal of an upload is not the result of a login that
    // failed unnoticed.
    ASSERT_EQ(HeaderOf(Send(port_, LoginHead(user, password, port_)).reply, "tn_ext_burn_right"), "0");
  }
  void TearDown() override {
    // A clean exit also says the sanitizers (when built in) found nothing in the simulator.
    if (sim_.Pid() > 0) {
      EXPECT_TRUE(sim_.Stop()) << sim_.Log();
    }
  }
  SimProcess sim_;
  unsigned port_ = 0;
};

TEST_F(SimWire, AnswersTheProtocolVersionWithExactBytes) {
  StartSim({"--location", "Room 4"});
  // The whole reply is compared, so the order and spelling of the fields are fixed, and so is the
  // absence of others such as Date. The length 17 is that of "ProtocolVersion=1".
  Exchange e = Send(port_, GetHead("user/dyn_server_protocol_version.html", port_));
  TAVONET_EXPECT_BYTES(
      "HTTP/1.1 200 OK\r\n"
      "Server: tavonet-sim\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Length: 17\r\n"
      "tn_ext_server_status: 526336\r\n"
      "tn_ext_srv_location: Room 4\r\n"
      "tn_ext_srv_description: tavonet-sim reference burn server\r\n"
      "tn_ext_srv_version: v1.2.30.400\r\n"
      "tn_ext_recorder_speed: 48\r\n"
      "tn_ext_free_disk_space: 4096\r\n"
      "\r\n"
      "ProtocolVersion=1",
      e.reply);
}

TEST_F(SimWire, LoginAnswersEachUsersBurnRights) {
  // An account may carry a list of burn rights, one for each successful login in turn, with the
  // last one repeated: "5,0" answers 5, then 0, then 0 again.
  StartSim({"--user", "alice:secret", "--user", "bob:pw:5,0", "--user", "carol:pw:1", "--user",
            "d\xC3\xA9v:pw:4"});
  struct Case {
    const char* name;
    std::string request;
    std::string burnRight;
  };
  // The order matters, because bob's three rows use up his list one after the other. A wrong
  // password, an unknown user and a hash made with another host's realm get the same 2, so the
  // reply does not tell which of them was wrong.
  const Case cases[] = {
      {"right password", LoginHead("alice", "secret", port_), "0"},
      {"wrong password", LoginHead("alice", "wrong", port_), "2"},
      {"unknown user", LoginHead("mallory", "secret", port_), "2"},
      {"busy first", LoginHead("bob", "pw", port_), "5"},
      {"then granted", LoginHead("bob", "pw", port_), "0"},
      {"and granted after", LoginHead("bob", "pw", port_), "0"},
      {"disabled account", LoginHead("carol", "pw", port_), "1"},
      {"percent-encoded name", LoginHead("d\xC3\xA9v", "pw", port_, "d%C3%A9v"), "4"},
      {"leading slash", "GET /" + LoginHead("alice", "secret", port_).substr(4), "0"},
      {"hash for another host", GetHead("user/user.html?user=alice&pass=" +
                                            Md5("alice:TavoNETUser@10.0.0.1:secret"), port_), "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange e = Send(port_, c.request);
    // A refused login is also a 200; the verdict is in the header alone. A 400 is kept for a
    // request without the hash, as checked after the loop.
    EXPECT_EQ(StatusOf(e.reply), 200);
    EXPECT_EQ(HeaderOf(e.reply, "tn_ext_burn_right"), c.burnRight);
  }
  EXPECT_EQ(StatusOf(Send(port_, GetHead("user/user.html?user=alice", port_)).reply), 400);
}

TEST_F(SimWire, UploadKeepsImageAndLabelUnchanged) {
  // The process id keeps test programs that run side by side out of each other's spool, and the
  // removal clears what an aborted run with the same id left.
  const std::string spool = ::testing::TempDir() + "sim-spool-" + std::to_string(::getpid());
  std::filesystem::remove_all(spool);
  std::filesystem::create_directories(spool);
  // The first id 17 shows that the option is used, since the default numbering starts at 1. Steps
  // of 50 ms let the job reach its end within the 3 s allowed below.
  StartSim({"--user", "alice:secret", "--user", "bob:pw", "--spool", spool, "--job-step-ms", "50",
            "--first-job-id", "17"});
  Login("alice", "secret");
  // The odd 123 bytes make the last chunk a short one: 768 full chunks are followed by one of size
  // "7B".
  const std::string image = Pattern(3 * 1024 * 1024 + 123, 1);
  Exchange put = Send(port_, PutHead("image/alice_1_2.tvg", port_, {},
                                     "tn_ext_appr_img_size: 300007B\r\ntn_ext_burn_setting: 1\r\n") +
                                 Chunked(image), 5000ms);
  ASSERT_EQ(StatusOf(put.reply), 200) << put.reply;
  EXPECT_EQ(HeaderOf(put.reply, "tn_ext_job_id"), "17");
  EXPECT_EQ(HeaderOf(put.reply, "tn_ext_job_status"), "1");

  const std::string label = Pattern(70000, 2);
  Credentials second;
  second.nc = 2;
  Exchange labelled = Send(port_, PutHead("label/alice_1_3.bmp", port_, second, "tn_ext_job_id: 17\r\n") + Chunked(label));
  EXPECT_EQ(HeaderOf(labelled.reply, "tn_ext_label_reply"), "LABEL_ADDED");
  EXPECT_EQ(HeaderOf(labelled.reply, "tn_ext_job_id"), "17");
  // A job takes one label: this second one for job 17 is turned down with its own answer, while
  // the unknown job 18 below gets WRONG_LABEL_ID.
  EXPECT_EQ(HeaderOf(Send(port_, PutHead("label/a.bmp", port_, second, "tn_ext_job_id: 17\r\n") + Chunked("x")).reply,
                     "tn_ext_label_reply"),
            "LABEL_NOT_ADDED");
  EXPECT_EQ(HeaderOf(Send(port_, PutHead("label/a.bmp", port_, second, "tn_ext_job_id: 18\r\n") + Chunked("x")).reply,
                     "tn_ext_label_reply"),
            "WRONG_LABEL_ID");
  // Another user's job is not bob's to label.
  Login("bob", "pw");
  // Bob is logged in and his Digest answer is right, so what remains to refuse is the owner. The
  // answer is the same as for a job that does not exist.
  Credentials bob;
  bob.user = "bob";
  bob.password = "pw";
  EXPECT_EQ(HeaderOf(Send(port_, PutHead("label/b.bmp", port_, bob, "tn_ext_job_id: 17\r\n") + Chunked("x")).reply,
                     "tn_ext_label_reply"),
            "WRONG_LABEL_ID");

  std::ifstream manifestFile(spool + "/job-17/job.json");
  // Parsing without exceptions turns a missing or broken file into a discarded value, which the
  // ASSERT reports as a plain failure.
  nlohmann::json manifest = nlohmann::json::parse(manifestFile, nullptr, false);
  ASSERT_FALSE(manifest.is_discarded());
  EXPECT_EQ(manifest["image"]["size"], image.size());
  // The stored hash is compared with one taken over the data before chunking, so a size line or
  // CRLF left in the image would show.
  EXPECT_EQ(manifest["image"]["sha256"], Sha256(image));
  EXPECT_EQ(manifest["image"]["name"], "alice_1_2.tvg");
  EXPECT_EQ(manifest["label"]["sha256"], Sha256(label));
  // The announced size is read as hexadecimal and kept as announced.
  EXPECT_EQ(manifest["approx_size"], 0x300007B);
  std::ifstream imageFile(spool + "/job-17/image.tvg", std::ios::binary);
  std::stringstream stored;
  stored << imageFile.rdbuf();
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(stored.str() == image);

  // The status walks queued, burning, printing the label, done.
  std::vector<std::string> seen;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until && (seen.empty() || seen.back() != "4")) {
    std::string s = HeaderOf(Send(port_, GetHead("jobstatus/job.html?jobID=17", port_)).reply, "tn_ext_job_status");
    // Notes a status only when it changes. A step can pass between two polls, so the test asks for
    // a rising order and the final "4" and not for a full list.
    if (seen.empty() || seen.back() != s) seen.push_back(s);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "4");
  // These are string comparisons, which order the values correctly because they have one digit
  // each.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(StatusOf(Send(port_, GetHead("jobstatus/job.html?jobID=99", port_)).reply), 404);
  // Stopped before the folder goes, as the simulator could otherwise still be writing into it.
  EXPECT_TRUE(sim_.Stop());
  std::filesystem::remove_all(spool);
}

TEST_F(SimWire, RefusesUnauthorisedUploadsWithAChallenge) {
  StartSim({"--user", "alice:secret", "--user", "eve:pw"});
  Login("alice", "secret");
  const std::string body = Chunked("data");
  const std::string setting = "tn_ext_burn_setting: 0\r\n";
  Credentials wrong;
  wrong.password = "guess";
  Credentials eve;  // right password, but no login granted
  eve.user = "eve";
  eve.password = "pw";
  std::string noAuth = PutHead("image/a.tvg", port_, {}, setting);
  // Cuts from "Authorization" up to "Copies", which is exactly that one line, as Copies follows it
  // directly.
  noAuth.erase(noAuth.find("Authorization"), noAuth.find("Copies") - noAuth.find("Authorization"));
  std::string noCopies = PutHead("image/a.tvg", port_, {}, setting);
  // 11 is the length of "Copies: 1" with its CRLF.
  noCopies.erase(noCopies.find("Copies: 1\r\n"), 11);
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // 401 means that the identity was not proven, and 403 that it was but no login had been granted.
  // The other rows use alice's valid Digest and her login, so their 400 and 404 come from the
  // request itself.
  const Case cases[] = {
      {"wrong password", PutHead("image/a.tvg", port_, wrong, setting) + body, 401},
      {"no Authorization", noAuth + body, 401},
      {"not logged in", PutHead("image/a.tvg", port_, eve, setting) + body, 403},
      {"no burn setting", PutHead("image/a.tvg", port_, {}, "") + body, 400},
      {"no Copies", noCopies + body, 400},
      {"wrong ending", PutHead("image/a.iso", port_, {}, setting) + body, 404},
      {"label without job id", PutHead("label/a.bmp", port_, {}, "") + body, 400},
      {"GET of an upload", GetHead("image/a.tvg", port_), 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange e = Send(port_, c.request);
    EXPECT_EQ(StatusOf(e.reply), c.status) << e.reply;
    if (c.status == 401) {
      // The expression is anchored at both ends, so order, quoting and lower-case hex are all
      // fixed; the client has to find nonce and opaque in this form.
      EXPECT_TRUE(std::regex_search(
          HeaderOf(e.reply, "WWW-Authenticate"),
          std::regex("^Digest realm=\"TavoNETUser@127\\.0\\.0\\.1\", qop=\"auth\", nonce=\"[0-9a-f]{32}\", "
                     "opaque=\"[0-9a-f]{32}\"$")))
          << e.reply;
    }
  }
}

TEST_F(SimWire, StrictNoncesChallengeThenAcceptOnce) {
  StartSim({"--user", "alice:secret", "--strict-nonce"});
  Login("alice", "secret");
  const std::string setting = "tn_ext_burn_setting: 0\r\n";
  // Alice is logged in and her response is right, but the nonce was not issued by this server, so
  // strict mode answers with a challenge.
  Exchange first = Send(port_, PutHead("image/a.tvg", port_, {}, setting) + Chunked("abc"));
  ASSERT_EQ(StatusOf(first.reply), 401);
  std::smatch m;
  // Kept in a named string because the match results point into it; a temporary would be gone
  // before m is read.
  const std::string challenge = HeaderOf(first.reply, "WWW-Authenticate");
  ASSERT_TRUE(std::regex_search(challenge, m, std::regex("nonce=\"([0-9a-f]+)\", opaque=\"([0-9a-f]+)\"")));
  Credentials c;
  c.nonce = m[1];
  c.opaque = m[2];
  // The count does not have to start at 1: a fresh nonce takes 2 as its first.
  c.nc = 2;
  EXPECT_EQ(StatusOf(Send(port_, PutHead("image/a.tvg", port_, c, setting) + Chunked("abc")).reply), 200);
  // The very same request again is a replay and fails. With nc 3 the same nonce works once more,
  // so the refusal did not cancel it.
  EXPECT_EQ(StatusOf(Send(port_, PutHead("image/a.tvg", port_, c, setting) + Chunked("abc")).reply), 401);
  c.nc = 3;
  EXPECT_EQ(StatusOf(Send(port_, PutHead("image/a.tvg", port_, c, setting) + Chunked("abc")).reply), 200);
}

// The head with a Content-Length in place of the chunked coding.
std::string WithLength(std::string head, std::size_t length) {
  const std::string chunked = "transfer-encoding: chunked\r\n";
  // The head must contain the chunked line in exactly this spelling, as PutHead writes it. It is
  // replaced and not added to, because both fields together are refused.
  return head.replace(head.find(chunked), chunked.size(), "content-length: " + std::to_string(length) + "\r\n");
}

std::string JobSha256(const std::string& spool, const std::string& jobId) {
  std::ifstream file(spool + "/job-" + jobId + "/job.json");
  nlohmann::json manifest = nlohmann::json::parse(file, nullptr, false);
  // A text in place of the hash makes a missing manifest fail the comparison instead of throwing.
  return manifest.is_discarded() ? "<no manifest>" : manifest["image"]["sha256"].get<std::string>();
}

TEST_F(SimWire, ExpectContinueGetsOneHundredBeforeTheBody) {
  const std::string spool = ::testing::TempDir() + "sim-expect-" + std::to_string(::getpid());
  std::filesystem::remove_all(spool);
  std::filesystem::create_directories(spool);
  StartSim({"--user", "alice:secret", "--spool", spool});
  Login("alice", "secret");
  const std::string image = Pattern(300000, 4);
  // Expect travels in the extra lines; the Digest answer does not cover it and stays valid.
  const std::string head = PutHead("image/a.tvg", port_, {}, "tn_ext_burn_setting: 0\r\nExpect: 100-continue\r\n");
  struct Case {
    const char* name;
    std::string head;
    std::string body;
  };
  const Case cases[] = {
      {"chunked", head, Chunked(image)},
      {"with a length", WithLength(head, image.size()), image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = ConnectTo(port_);
    ASSERT_GE(fd, 0);
    // The head goes out alone. Were the body sent along, the test could not tell whether the
    // interim answer had come before it.
    ASSERT_EQ(::send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.head.size()));
    // Returns at the blank line, since a 100 has no Content-Length; the final reply is then read
    // from an empty buffer.
    Exchange interim = ReadReply(fd, 1000ms);
    EXPECT_EQ(interim.reply, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_EQ(::send(fd, c.body.data(), c.body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.body.size()));
    Exchange final = ReadReply(fd, 3000ms);
    ::close(fd);
    ASSERT_EQ(StatusOf(final.reply), 200) << final.reply;
    // Both framings have to store the same image, which shows that the interim reply shifted no
    // byte of the body.
    EXPECT_EQ(JobSha256(spool, HeaderOf(final.reply, "tn_ext_job_id")), Sha256(image));
  }
  EXPECT_TRUE(sim_.Stop());
  std::filesystem::remove_all(spool);
}

TEST_F(SimWire, ExpectContinueGetsARefusalAtOnceWithoutTheBody) {
  StartSim({"--user", "alice:secret", "--user", "eve:pw", "--status-code", "label=503"});
  Login("alice", "secret");
  const std::string expect = "Expect: 100-continue\r\n";
  const std::string setting = "tn_ext_burn_setting: 0\r\n" + expect;
  Credentials wrong;
  wrong.password = "guess";
  Credentials eve;
  eve.user = "eve";
  eve.password = "pw";
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  // One row announces a body of 1 MiB that is never sent, and the last shows that an injected
  // status code also comes before the body. All of them can be decided from the head.
  const Case cases[] = {
      {"wrong password", PutHead("image/a.tvg", port_, wrong, setting), 401},
      {"wrong password, with a length", WithLength(PutHead("image/a.tvg", port_, wrong, setting), 1 << 20), 401},
      {"not logged in", PutHead("image/a.tvg", port_, eve, setting), 403},
      {"no burn setting", PutHead("image/a.tvg", port_, {}, expect), 400},
      {"wrong ending", PutHead("image/a.iso", port_, {}, setting), 404},
      {"unknown resource", PutHead("etc/a.tvg", port_, {}, setting), 404},
      {"status code fault", PutHead("label/a.bmp", port_, {}, "tn_ext_job_id: 1\r\n" + expect), 503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the head goes out: the final status must come without any body byte.
    Exchange e = Send(port_, c.head, 1500ms, true);
    EXPECT_EQ(StatusOf(e.reply), c.status) << e.reply;
    // Seen because Send was told to read until the close. The announced body was not read, so the
    // connection has no known start for a next request.
    EXPECT_TRUE(e.closed);
  }
}

TEST_F(SimWire, BodyStalledPastTheTimeOutGets408) {
  StartSim({"--user", "alice:secret", "--io-timeout-ms", "200"});
  Login("alice", "secret");
  const std::string setting = "tn_ext_burn_setting: 0\r\n";
  Credentials wrong;
  wrong.password = "guess";
  struct Case {
    const char* name;
    std::string request;  // a head and the start of its body
  };
  // Each row sends 3 data bytes of a longer body and then falls silent. The third and fourth are
  // requests that would be refused anyway: once their body has begun, the stall decides the
  // status.
  const Case cases[] = {
      {"upload, chunked", PutHead("image/a.tvg", port_, {}, setting) + "1000;\r\nabc"},
      {"upload, with a length", WithLength(PutHead("image/a.tvg", port_, {}, setting), 4096) + "abc"},
      {"refused upload", PutHead("image/a.tvg", port_, wrong, setting) + "1000;\r\nabc"},
      {"unknown resource", WithLength(PutHead("etc/a.tvg", port_, {}, setting), 10) + "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 3 s is far above the 200 ms time-out, so a missing 408 fails the test and not
    // the wait.
    Exchange e = Send(port_, c.request, 3000ms, true);
    EXPECT_EQ(StatusOf(e.reply), 408) << e.reply;
    EXPECT_TRUE(e.closed);
  }
  // A request refused from its head whose body never starts gets the refusal, not a 408.
  Exchange refused = Send(port_, PutHead("image/a.tvg", port_, wrong, setting), 3000ms, true);
  EXPECT_EQ(StatusOf(refused.reply), 401) << refused.reply;
  EXPECT_TRUE(refused.closed);
  EXPECT_TRUE(sim_.Stop());
  const std::string log = sim_.Log();
  // The count is of decoded data: the size line "1000;" is not among the 3 bytes.
  EXPECT_NE(log.find("PUT image/a.tvg -> 408 body stalled: nothing for 200 ms after 3 body bytes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("PUT etc/a.tvg -> 408 body stalled"), std::string::npos) << log;
}

TEST_F(SimWire, MalformedRequestsGetTheirStatusAndAClose) {
  StartSim({"--user", "alice:secret"});
  Login("alice", "secret");
  const std::string setting = "tn_ext_burn_setting: 0\r\n";
  const std::string put = PutHead("image/a.tvg", port_, {}, setting);
  std::string withLength = put;
  // Puts a Content-Length in front of the chunked line, so that the head holds both. The body that
  // follows is valid as chunks, which leaves the conflict as the error.
  withLength.insert(withLength.find("transfer-encoding"), "Content-Length: 4\r\n");
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // The NUL case gives its length of 41 explicitly, or the string would end at the NUL. "BREW" and
  // the unknown resource are well-formed requests, so they get 501 and 404 instead of 400.
  const Case cases[] = {
      {"head over 8 KiB", "GET status/x HTTP/1.1\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n", 400},
      {"NUL in target", std::string("GET user/user.html\0 HTTP/1.1\r\nHost: h\r\n\r\n", 41), 400},
      {"bare LF", "GET user/dyn_server_protocol_version.html HTTP/1.1\nHost: h\n\n", 400},
      {"HTTP/1.2", "GET status/dyn_serverstatus_serverstatus.html HTTP/1.2\r\nHost: h\r\n\r\n", 505},
      {"no Host", "GET status/dyn_serverstatus_serverstatus.html HTTP/1.1\r\n\r\n", 400},
      {"chunk longer than its size", put + "3;\r\nabcd\r\n0;\r\n\r\n", 400},
      {"bad chunk size", put + "zz;\r\nabcd\r\n0;\r\n\r\n", 400},
      {"Content-Length with chunked", withLength + "4;\r\nabcd\r\n0;\r\n\r\n", 400},
      {"unknown method", "BREW status/x HTTP/1.1\r\nHost: h\r\n\r\n", 501},
      {"unknown resource", GetHead("etc/passwd", port_), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After a broken head or chunk, and after a version it does not speak, the server cannot know
    // where the next request starts, so a close is demanded. For 501 and 404 the reply is read by
    // its length and a close is not asked for.
    const bool closes = c.status == 400 || c.status == 505;
    Exchange e = Send(port_, c.request, 2000ms, closes);
    EXPECT_EQ(StatusOf(e.reply), c.status) << e.reply;
    if (closes) {
      EXPECT_TRUE(e.closed);
    }
  }
  // The server still serves after all of them.
  EXPECT_EQ(StatusOf(Send(port_, GetHead("status/dyn_serverstatus_serverstatus.html", port_)).reply), 200);
}

TEST_F(SimWire, HeadDribbledByteByByteIsCutOff) {
  StartSim({"--io-timeout-ms", "200"});
  int fd = ConnectTo(port_);
  ASSERT_GE(fd, 0);
  const std::string head = GetHead("status/dyn_serverstatus_serverstatus.html", port_);
  // One byte every 150 ms never trips the 200 ms receive time-out, but the whole head must
  // arrive within two of them.
  Exchange e;
  // The short ReadReply serves as the pause between bytes and notices an early answer at the same
  // time. Two time-outs are 400 ms, so the server has to give up within the first few bytes.
  for (std::size_t i = 0; i < head.size() && !e.closed; ++i) {
    if (::send(fd, head.data() + i, 1, MSG_NOSIGNAL) != 1) break;
    e = ReadReply(fd, 150ms, true);
    if (!e.reply.empty()) break;
  }
  if (!e.closed) e = ReadReply(fd, 2000ms, true);
  EXPECT_EQ(StatusOf(e.reply), 408) << e.reply;
  EXPECT_TRUE(e.closed);
  ::close(fd);
}

TEST(SimFaults, EachFaultShowsOnTheWire) {
  const std::string image = Pattern(200000, 3);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool upload;
    int status;  // -1: no reply at all
    bool reset;
  };
  // The first two rows differ in how the connection ends, by a close or by a reset, after 1000 of
  // 200000 image bytes. For the GET, 0 bytes means right after the head.
  const Case cases[] = {
      {"close after 1000 image bytes", {"--close-after", "image=1000"}, true, -1, false},
      {"reset after 1000 image bytes", {"--reset-after", "image=1000"}, true, -1, true},
      {"close after the head of a GET", {"--close-after", "status=0"}, false, -1, false},
      {"status code 500", {"--status-code", "image=500"}, true, 500, false},
      {"status code of a GET", {"--status-code", "status=503"}, false, 503, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--user", "alice:secret"});
    // A simulator of its own for each case, since the faults are set on the command line and hold
    // for the life of the process.
    SimProcess sim;
    ASSERT_TRUE(sim.Start(args)) << sim.Error();
    const unsigned port = sim.HttpPort();
    ASSERT_EQ(HeaderOf(Send(port, LoginHead("alice", "secret", port)).reply, "tn_ext_burn_right"), "0");
    std::string request = c.upload ? PutHead("image/a.tvg", port, {}, "tn_ext_burn_setting: 0\r\n") + Chunked(image)
                                   : GetHead("status/dyn_serverstatus_serverstatus.html", port);
    Exchange e = Send(port, request);
    EXPECT_EQ(StatusOf(e.reply), c.status) << e.reply;
    if (c.status == -1) {
      EXPECT_TRUE(e.closed);
    }
    // A reset is checked only where it is demanded, because a plain close with image bytes still
    // unread can reach the client as a reset too.
    if (c.reset) {
      EXPECT_TRUE(e.reset);
    }
    if (c.status > 0) {
      // An injected status still carries the usual server fields, so a client sees an ordinary
      // error reply and not a bare status line.
      EXPECT_NE(HeaderOf(e.reply, "tn_ext_server_status"), "<none>");
    }
    EXPECT_TRUE(sim.Stop());
  }
}

TEST(SimFaults, DelayAndSplitHoldTheReplyBack) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--delay", "status=300", "--split-reply", "version=300"})) << sim.Error();
  const unsigned port = sim.HttpPort();
  const auto start = std::chrono::steady_clock::now();
  // The time includes connecting and reading, so it can exceed the delay; for this reason only the
  // lower bound is checked.
  Exchange delayed = Send(port, GetHead("status/dyn_serverstatus_serverstatus.html", port));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(StatusOf(delayed.reply), 200);

  int fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  const std::string request = GetHead("user/dyn_server_protocol_version.html", port);
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  char buffer[4096];
  // Read directly, as ReadReply would join the two parts and hide the split.
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  // The split has to fall inside the head, before its blank line; a client that takes one read for
  // the whole head fails on this.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)).find("\r\n\r\n"), std::string::npos);
  Exchange rest = ReadReply(fd);
  // The two parts are joined again to show that the split loses nothing.
  EXPECT_NE((std::string(buffer, static_cast<std::size_t>(n)) + rest.reply).find("ProtocolVersion=1"), std::string::npos);
  ::close(fd);
}

// --times limits a fault to the first requests of its resource; --busy-logins answers the
// first logins "server busy"; what a client retries meets a normal answer in the end.
TEST(SimFaults, TimesAndBusyLoginsHoldForTheFirstRequestsOnly) {
  SimProcess sim;
  // A --times count belongs to the resource it names, so image, job and status run separate
  // counters, and 0 switches the status fault off altogether.
  ASSERT_TRUE(sim.Start({"--user", "alice:secret", "--busy-logins", "2", "--status-code", "image=503",
                         "--times", "image=1", "--status-code", "job=500", "--times", "job=2",
                         "--status-code", "status=503", "--times", "status=0"}))
      << sim.Error();
  const unsigned port = sim.HttpPort();
  // The same text is sent three times with the same nonce and count, which works because this
  // simulator runs without --strict-nonce.
  const std::string upload = PutHead("image/a.tvg", port, {}, "tn_ext_burn_setting: 0\r\n") + Chunked("abc");
  const std::string job = GetHead("jobstatus/job.html?jobID=1", port);
  struct Step {
    const char* name;
    std::string request;
    int status;
    const char* header;
    const char* value;
  };
  // The rows build on each other. The first upload uses up the single 503 before login or Digest
  // are looked at, the second reaches the checks and gets 403, and the third, after a granted
  // login, makes job 1. The wrong password in the first row does not use up a busy answer, so two
  // still follow.
  const Step steps[] = {
      {"a wrong password is not counted as busy", LoginHead("alice", "wrong", port), 200,
       "tn_ext_burn_right", "2"},
      {"first login: busy", LoginHead("alice", "secret", port), 200, "tn_ext_burn_right", "5"},
      {"first upload: 503, before any check", upload, 503, "tn_ext_job_id", "<none>"},
      {"second login: busy", LoginHead("alice", "secret", port), 200, "tn_ext_burn_right", "5"},
      {"busy grants no upload", upload, 403, "tn_ext_job_id", "<none>"},
      {"third login: granted", LoginHead("alice", "secret", port), 200, "tn_ext_burn_right", "0"},
      {"third upload: a job", upload, 200, "tn_ext_job_id", "1"},
      {"first job status: 500", job, 500, "tn_ext_job_status", "<none>"},
      {"second job status: 500", job, 500, "tn_ext_job_status", "<none>"},
      {"third job status: answered", job, 200, "tn_ext_job_status", "1"},
      {"--times 0: never", GetHead("status/dyn_serverstatus_serverstatus.html", port), 200,
       "tn_ext_burn_right", "0"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Exchange e = Send(port, step.request);
    EXPECT_EQ(StatusOf(e.reply), step.status) << e.reply;
    EXPECT_EQ(HeaderOf(e.reply, step.header), step.value);
  }
  EXPECT_TRUE(sim.Stop());
}

// An image answered late is stored, and its job made, before the wait: a client that gives up
// waiting leaves a job behind. --times lets the next upload be answered at once.
TEST(SimFaults, ALateAnswerComesAfterTheJobIsStored) {
  const std::string spool = ::testing::TempDir() + "sim-late-" + std::to_string(::getpid());
  std::filesystem::remove_all(spool);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--user", "alice:secret", "--spool", spool, "--delay", "image=1500",
                         "--times", "image=1"}))
      << sim.Error();
  const unsigned port = sim.HttpPort();
  ASSERT_EQ(HeaderOf(Send(port, LoginHead("alice", "secret", port)).reply, "tn_ext_burn_right"), "0");
  const std::string image = Pattern(100000, 4);
  const std::string put = PutHead("image/a.tvg", port, {}, "tn_ext_burn_setting: 0\r\n") + Chunked(image);
  // Gives up after 500 ms, well before the 1500 ms delay ends, and closes the connection as an
  // impatient client would.
  const Exchange late = Send(port, put, 500ms);
  EXPECT_EQ(late.reply, "");
  std::ifstream stored(spool + "/job-1/image.tvg", std::ios::binary);
  std::stringstream bytes;
  bytes << stored.rdbuf();
  EXPECT_TRUE(bytes.str() == image) << "not stored before the late answer";
  // Answered while the delayed reply is still due, so one waiting request does not hold up the
  // others.
  EXPECT_EQ(HeaderOf(Send(port, GetHead("jobstatus/job.html?jobID=1", port)).reply, "tn_ext_job_status"), "1");
  const auto start = std::chrono::steady_clock::now();
  // The repeated upload becomes a second job: the server does not recognise it as the same image.
  // This is the duplicate that a client risks when it retries after a time-out.
  EXPECT_EQ(HeaderOf(Send(port, put).reply, "tn_ext_job_id"), "2");
  // The bound lies below the delay of 1500 ms, so it shows that the single delayed answer is used
  // up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_TRUE(sim.Stop());
  std::filesystem::remove_all(spool);
}

TEST(SimFaults, ReadRateSlowsTheBodyDown) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--user", "alice:secret", "--read-rate", "image=256"})) << sim.Error();
  const unsigned port = sim.HttpPort();
  ASSERT_EQ(HeaderOf(Send(port, LoginHead("alice", "secret", port)).reply, "tn_ext_burn_right"), "0");
  // 256 KiB at 256 KiB/s: the last piece is due after about a second.
  const auto start = std::chrono::steady_clock::now();
  const Exchange e = Send(port, PutHead("image/a.tvg", port, {}, "tn_ext_burn_setting: 0\r\n") +
                                    Chunked(Pattern(256 * 1024, 5)), 5000ms);
  // 700 ms leaves room below the expected second, as the first piece need not wait. Without the
  // limit, 256 KiB over loopback would take a few milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_EQ(HeaderOf(e.reply, "tn_ext_job_id"), "1") << e.reply;
  EXPECT_TRUE(sim.Stop());
}

// SIGUSR1 restarts the job list as a server that lost it: ids from --first-job-id again, the
// foreign jobs made anew, a new job beside an old one of the same id in the spool. A process
// started again on the same spool numbers from 1 too.
TEST(SimFaults, ARestartNumbersJobsAgainAndKeepsTheSpool) {
  const std::string spool = ::testing::TempDir() + "sim-restart-" + std::to_string(::getpid());
  std::filesystem::remove_all(spool);
  // Steps of a minute keep each job at status 1 for the whole test, so "200 1" can be compared
  // without a race.
  const std::vector<std::string> args = {"--user", "alice:secret", "--spool", spool, "--foreign-jobs", "1",
                                         "--job-step-ms", "60000"};
  SimProcess sim;
  ASSERT_TRUE(sim.Start(args)) << sim.Error();
  unsigned port = sim.HttpPort();
  // Takes port by reference, so the same helper serves the second process once port is set anew.
  // Each call uses another seed, which tells the stored images apart by their hash.
  auto upload = [&](unsigned seed) {
    const std::string put = PutHead("image/a.tvg", port, {}, "tn_ext_burn_setting: 0\r\n") + Chunked(Pattern(1000, seed));
    return HeaderOf(Send(port, put).reply, "tn_ext_job_id");
  };
  auto job = [&](int id) {
    const Exchange e = Send(port, GetHead("jobstatus/job.html?jobID=" + std::to_string(id), port));
    return std::to_string(StatusOf(e.reply)) + " " + HeaderOf(e.reply, "tn_ext_job_status");
  };
  ASSERT_EQ(HeaderOf(Send(port, LoginHead("alice", "secret", port)).reply, "tn_ext_burn_right"), "0");
  EXPECT_EQ(job(1), "200 1") << "the foreign job";
  // The foreign job already holds id 1, so the first upload gets 2.
  EXPECT_EQ(upload(1), "2");
  // Another client's job takes no label of ours.
  Credentials second;
  second.nc = 2;
  EXPECT_EQ(HeaderOf(Send(port, PutHead("label/a.bmp", port, second, "tn_ext_job_id: 1\r\n") + Chunked("x")).reply,
                     "tn_ext_label_reply"),
            "WRONG_LABEL_ID");

  ASSERT_EQ(::kill(sim.Pid(), SIGUSR1), 0);
  // The signal is handled some time after kill returns, so the test polls until job 2 is gone and
  // gives up after 2 s.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (job(2) != "404 <none>" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(job(2), "404 <none>");
  // The foreign job is back under its old id, which again leaves 2 as the next free one.
  EXPECT_EQ(job(1), "200 1");
  EXPECT_EQ(upload(2), "2") << "the login stays, the id is given again";
  EXPECT_NE(sim.Log().find("restarted in place"), std::string::npos) << sim.Log();
  EXPECT_TRUE(sim.Stop());

  SimProcess again;
  ASSERT_TRUE(again.Start(args)) << again.Error();
  port = again.HttpPort();
  // A new process knows no logins, unlike the restart in place above, where the upload went
  // through without another one.
  ASSERT_EQ(HeaderOf(Send(port, LoginHead("alice", "secret", port)).reply, "tn_ext_burn_right"), "0");
  EXPECT_EQ(upload(3), "2");
  EXPECT_TRUE(again.Stop());
  std::map<std::string, std::string> folders;  // folder -> sha256 of its image
  for (const auto& entry : std::filesystem::directory_iterator(spool)) {
    std::ifstream in(entry.path() / "job.json");
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    // A missing manifest or hash becomes an empty text, so the comparison below reports the folder
    // instead of an exception ending the test.
    folders[entry.path().filename().string()] = manifest.is_object() ? manifest["image"].value("sha256", "") : "";
  }
  // The three uploads had the same id 2 and seeds 1, 2 and 3, and none overwrote another: a taken
  // folder name gets the suffix .2, then .3. The map is compared whole, so the foreign job must
  // have no folder.
  const std::map<std::string, std::string> expected = {{"job-2", Sha256(Pattern(1000, 1))},
                                                       {"job-2.2", Sha256(Pattern(1000, 2))},
                                                       {"job-2.3", Sha256(Pattern(1000, 3))}};
  EXPECT_EQ(folders, expected);
  std::filesystem::remove_all(spool);
}

// A burst of clients the listener has not accepted yet is queued by the kernel, not dropped:
// with the simulator stopped, fifty connects still complete at once.
TEST(SimListener, QueuesABurstOfConnections) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({})) << sim.Error();
  const unsigned port = sim.HttpPort();
  // A stopped process accepts nothing, so the connects depend on the kernel's queue alone.
  ASSERT_EQ(::kill(sim.Pid(), SIGSTOP), 0);
  std::vector<int> fds;
  for (int i = 0; i < 50; ++i) {
    // Non-blocking, so fifty connects can be started without waiting; a blocking one would hang on
    // the first that is dropped.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fds.push_back(fd);
  }
  // A dropped handshake is tried again only after a second.
  std::this_thread::sleep_for(300ms);
  int connected = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // A socket also becomes writable when its connect failed, so SO_ERROR has to be read to count
    // only those that succeeded.
    if (::poll(&p, 1, 0) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      ++connected;
    }
  }
  // Resumed before the count is judged, since the request and the stop below need a running
  // process.
  ASSERT_EQ(::kill(sim.Pid(), SIGCONT), 0);
  EXPECT_EQ(connected, 50);
  for (int fd : fds) ::close(fd);
  // The fifty clients left without sending a byte; the server must get past them and still answer.
  EXPECT_EQ(StatusOf(Send(port, GetHead("user/dyn_server_protocol_version.html", port)).reply), 200);
  EXPECT_TRUE(sim.Stop());
}

// An HTTP/1.0 client keeps a connection only when the reply says so.
TEST(SimListener, AnHttp10KeepAliveIsAnsweredWithKeepAliveOrAClose) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({})) << sim.Error();
  const unsigned port = sim.HttpPort();
  struct Case {
    const char* name;
    std::string fields;
    const char* connection;  // the reply's Connection field
    bool kept;
  };
  // The value is compared without regard to case, as the second row shows. Silence means close in
  // HTTP/1.0, the opposite of 1.1.
  const Case cases[] = {
      {"1.0 asking for keep-alive", "Connection: keep-alive\r\n", "keep-alive", true},
      {"1.0 asking in other case", "connection: Keep-Alive\r\n", "keep-alive", true},
      {"1.0 without asking", "", "close", false},
      {"1.0 asking for close", "Connection: close\r\n", "close", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = "GET user/dyn_server_protocol_version.html HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                c.fields + "\r\n";
    int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const Exchange first = ReadReply(fd);
    EXPECT_EQ(StatusOf(first.reply), 200) << first.reply;
    // The reply has to state its choice in both directions, since a client that asked for
    // keep-alive would otherwise wait on a connection that is about to end.
    EXPECT_EQ(HeaderOf(first.reply, "Connection"), c.connection);
    if (c.kept) {
      // The same connection serves the next request.
      EXPECT_FALSE(first.closed);
      ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
      EXPECT_EQ(StatusOf(ReadReply(fd).reply), 200);
    } else {
      // Reads once more because the first ReadReply returns as soon as the body is complete,
      // possibly before the FIN has arrived.
      EXPECT_TRUE(ReadReply(fd, 2000ms, true).closed);
    }
    ::close(fd);
  }
  EXPECT_TRUE(sim.Stop());
}

TEST(SimProcessLife, LogsNoSecretsAndStopsWithinASecond) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--user", "alice:Tr0ub4dor"})) << sim.Error();
  const unsigned port = sim.HttpPort();
  Send(port, LoginHead("alice", "Tr0ub4dor", port));
  Credentials c;
  c.password = "Tr0ub4dor";
  const std::string put = PutHead("image/a.tvg", port, c, "tn_ext_burn_setting: 0\r\n");
  EXPECT_EQ(StatusOf(Send(port, put + Chunked("abc")).reply), 200);
  // Idle connections and an upload stopped half way must not hold the stop up.
  std::vector<int> open;
  for (int i = 0; i < 3; ++i) open.push_back(ConnectTo(port));
  int half = ConnectTo(port);
  ASSERT_GE(half, 0);
  // Announces a chunk of 4096 bytes and sends 3, which leaves the server waiting in the middle of
  // a body.
  const std::string partial = put + "1000;\r\nabc";
  ASSERT_GT(::send(half, partial.data(), partial.size(), MSG_NOSIGNAL), 0);
  // Gives the server time to accept the connections and begin the upload, so that the stop really
  // meets them open.
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(sim.Stop(1000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  // Closed only after the stop has been timed; closing earlier would free the server from the very
  // waits under test.
  for (int fd : open) ::close(fd);
  ::close(half);

  const std::string log = sim.Log();
  // Shows first that the login was logged at all; without it the searches for secrets would also
  // pass on an empty log.
  EXPECT_NE(log.find("user=alice"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tr0ub4dor"), std::string::npos) << log;
  // The login hash is as good as the password, because it is what the login request sends. The
  // Digest response below is looked for as well.
  EXPECT_EQ(log.find(Md5("alice:TavoNETUser@127.0.0.1:Tr0ub4dor")), std::string::npos) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(put, m, std::regex("response=\"([0-9a-f]{32})\"")));
  EXPECT_EQ(log.find(m[1].str()), std::string::npos) << log;
}

TEST(SimDiscovery, AnswersOnlyTheRequestDatagram) {
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--discovery-port", "0", "--discovery-bind", "127.0.0.1", "--server-number", "3",
                         "--server-flag", "0"}))
      << sim.Error();
  ASSERT_NE(sim.DiscoveryPort(), 0u);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(sim.DiscoveryPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto ask = [&](const std::string& datagram) {
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    // Silence for half a second counts as no answer. UDP gives no other sign that a datagram was
    // ignored.
    if (::poll(&p, 1, 500) != 1) return std::string("<none>");
    char buffer[1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  };
  // The request is the text and one closing NUL, 19 bytes in all. The lengths are given
  // explicitly, so the three calls send 18 bytes without the NUL, 20 with an extra byte after it,
  // and the exact form.
  EXPECT_EQ(ask(std::string("TavoNet_Server_Req", 18)), "<none>");
  EXPECT_EQ(ask(std::string("TavoNet_Server_Req\0x", 20)), "<none>");
  // The reply names the HTTP port and not the discovery port, then the server number after "#" and
  // the flag after "$".
  EXPECT_EQ(ask(std::string("TavoNet_Server_Req\0", 19)), "TavoNetServer:" + std::to_string(sim.HttpPort()) + "#3$0");
  ::close(fd);
}

}  // namespace
}  // namespace tavonet::testing
