// SPDX-License-Identifier: MIT
// The hostile-peer table: one fixture, one row per thing a server, the network or a host can do
// wrong, with the client operation it hits and the outcome required of it; every row also bounds
// the operation's time and the growth of the library's heap.
#include "hostile_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/server_info.h"
#include "benign_server.h"
#include "discovery/probe.h"
#include "heap_meter.h"
#include "http/connection.h"
#include "http/error_codes.h"
#include "http/header_fields.h"
#include "protocol/burn_headers.h"
#include "http/url.h"
#include "plugin/client_interface.h"
#include "server/remote_server.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

using http::HttpConnection;

// The client's time-out in every row, in seconds.
constexpr int kTimeout = 1;
// A row's operation must return within this many seconds unless the row says otherwise.
constexpr double kDefaultBound = kTimeout + 1.5;
// Heap growth allowed during one operation (client objects, the 8 KiB block, a small body).
constexpr size_t kDefaultHeapBound = 256 * 1024;
// Marks a value a row does not check.
constexpr int kAny = -12345;

// Public codes of the rows the table expects (error table rows in brackets).
constexpr uint32_t kOk = 0;
constexpr uint32_t kUnreachable = 0x10100001;  // [13]
constexpr uint32_t kSendFailed = 0x10100002;   // [14]
constexpr uint32_t kRecvFailed = 0x10100003;   // [15]
constexpr uint32_t kLineCorrupt = 0x10200001;  // [18]
constexpr uint32_t kBadVersion = 0x10200002;   // [19]
constexpr uint32_t kBadHeader = 0x10200003;    // [20]
constexpr uint32_t kHeadTooLong = 0x1020000D;  // [136]
constexpr uint32_t kLengthsDiffer = 0x1020000E;  // [137]
constexpr uint32_t kRefusedCredentials = 0x10000008;  // [9]
constexpr uint32_t kAnyCode = 0xDEADBEEF;

// What one operation gave.
struct Outcome {
  bool ok = false;
  uint32_t code = 0;
  int value = kAny;  // a job id, an entry count, a result code: the row says
  std::string text;  // a body, a file's content, entries
};

// What an operation and a row's checks can reach.
struct Context {
  HostilePeer* peer = nullptr;
  int port = 0;        // the TCP peer's port, or a closed port
  int udpPort = 0;     // the UDP responder's port
  std::string folder;  // a fresh folder for files
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
};

using Operation = std::function<Outcome(Context&)>;
using Check = std::function<void(const Context&, const Outcome&)>;

struct Row {
  const char* name;
  HostilePeer::Script peer;  // null: nothing listens on the port
  Operation op;
  bool ok;                // required result of the operation
  uint32_t code;          // required client error code (kAnyCode: not checked)
  int value = kAny;       // required Outcome::value (kAny: not checked)
  Check check = nullptr;  // further requirements
  double bound = kDefaultBound;
  size_t heapBound = kDefaultHeapBound;
  int receiveBuffer = 0;               // the peer's SO_RCVBUF (a small window for stalled uploads)
  UdpResponder::Script udp = nullptr;  // a UDP responder instead of (or beside) the TCP peer
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

// ---- peer scripts ----

std::string Reply(const std::string& statusLine, const std::string& headers,
                  const std::string& body = "") {
  return statusLine + "\r\n" + headers + "\r\n" + body;
}

// Reads the request head, sends bytes, closes.
HostilePeer::Script Answer(std::string bytes) {
  return [bytes](PeerSocket& s, int) {
    s.ReadHead();
    s.Send(bytes);
  };
}

// Reads the request head and a chunked body, then sends bytes.
HostilePeer::Script AnswerUpload(std::string bytes) {
  return [bytes](PeerSocket& s, int) {
    s.ReadHead();
    s.ReadChunkedBody(nullptr, nullptr);
    s.Send(bytes);
  };
}

// ---- client operations ----

Outcome Finish(HttpConnection& client, bool ok) {
  Outcome out;
  out.ok = ok;
  out.code = client.GetErrorCode();
  out.text = client.GetReplyBody();
  return out;
}

// One GET through ExecuteRequest (HTTP/1.1); value: the reply's job id header.
Operation Get(std::string path = "/status/dyn_serverstatus_serverstatus.html") {
  return [path](Context& c) {
    HttpConnection client("TavoNetClient", kTimeout);
    bool ok = client.ExecuteRequest(c.Url(path).c_str(), http::kHttp11, "", "");
    Outcome out = Finish(client, ok);
    out.value = protocol::BurnHeaders(client.GetHeaders()).JobId().value_or(-1);
    return out;
  };
}

// A GET whose body goes to a file in the row's folder; text: what the file then holds.
Operation Download(std::string name) {
  return [name](Context& c) {
    HttpConnection client("TavoNetClient", kTimeout);
    std::string path = c.folder + "/" + name;
    bool ok =
        client.ExecuteRequest(c.Url("/user/image.tvg").c_str(), http::kHttp11, path.c_str(), "");
    Outcome out = Finish(client, ok);
    std::ifstream in(path, std::ios::binary);
    out.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
  };
}

// Upload data: byte i of an image is i % 251 (a prime, so a lost or doubled piece shows). Made
// before any row runs so that no row's heap figure holds it.
constexpr size_t kPatternPeriod = 251;
const std::vector<char> kPattern = [] {
  std::vector<char> bytes((1 << 20) + kPatternPeriod);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % kPatternPeriod);
  return bytes;
}();

bool IsPattern(const std::string& body) {
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != static_cast<char>(i % kPatternPeriod)) return false;
  }
  return true;
}

// A chunked PUT of `total` bytes in pieces of `piece` (pattern bytes), then its reply. ok only
// when every step succeeded; value: the job id; text: why it stopped.
Outcome Upload(Context& c, HttpConnection& client, uint64_t total, int piece) {
  Outcome out;
  auto stop = [&](const char* where) {
    out.ok = false;
    out.code = client.GetErrorCode();
    out.text = where;
    client.Close();
    return out;
  };
  if (!client.Connect("127.0.0.1", c.port, 0, "Mufasa", "Circle Of Life")) return stop("connect");
  if (!client.SendRequest(http::kMethodPut, http::kHttp11, "/image/Mufasa_1_2.tvg",
                          "tn_ext_burn_setting: 0\r\n", "Copies: 1\r\n")) {
    return stop("head");
  }
  for (uint64_t at = 0; at < total;) {
    int length = static_cast<int>(std::min<uint64_t>(std::min(piece, 1 << 20), total - at));
    int sent = 0;
    if (!client.SendBody(kPattern.data() + at % kPatternPeriod, length, &sent)) {
      return stop("data");
    }
    at += static_cast<uint64_t>(length);
  }
  if (!client.FinishUpload()) return stop("finish");
  if (!client.ReadReply()) return stop("reply");
  const int jobId = protocol::BurnHeaders(client.GetHeaders()).JobId().value_or(-1);
  out.ok = jobId != -1;
  out.code = client.GetErrorCode();
  out.value = jobId;
  client.Close();
  return out;
}

Operation Put(uint64_t total = 64 * 1024, int piece = 16 * 1024) {
  return [total, piece](Context& c) {
    HttpConnection client("TavoNetClient", kTimeout);
    return Upload(c, client, total, piece);
  };
}

// An upload that meets a 401 reply, then a second upload on the same client: the second PUT's
// head shows what the challenge left in the Digest state. The peer answers the first upload
// with `challengeReply` once its body is in, and the second like a benign server. value: 1
// when the first upload read the 401.
Operation PutThenPut() {
  return [](Context& c) {
    HttpConnection client("TavoNetClient", kTimeout);
    Upload(c, client, 100, 100);
    const bool challenged = client.GetReplyStatusCode() == 401;
    Outcome out = Upload(c, client, 100, 100);
    out.value = challenged ? 1 : 0;
    if (!challenged) out.text += " (the first upload read no 401)";
    return out;
  };
}

HostilePeer::Script ChallengeThenBenign(std::string challengeReply) {
  return [challengeReply](PeerSocket& s, int connection) {
    if (connection == 0) {
      s.ReadHead();
      s.ReadChunkedBody(nullptr, nullptr);
      s.Send(challengeReply);
    } else {
      BenignServer()(s, connection);
    }
  };
}

// The Authorization line of the last PUT head the peer read.
std::string AuthorizationOfPut(const Context& c) {
  std::string line;
  for (const std::string& head : c.peer->Heads()) {
    if (head.compare(0, 4, "PUT ") != 0) continue;
    size_t at = head.find("Authorization: ");
    line = at == std::string::npos ? "" : head.substr(at, head.find("\r\n", at) + 2 - at);
  }
  return line;
}

// The second PUT answered the built-in nonce: the challenge was refused (the state back at its
// defaults, counting from 1 again) or there was none (nc: the count goes on).
Check DefaultDigestInPut(const char* mustNotAppear, const char* nc = "nc=00000001,") {
  return [mustNotAppear, nc](const Context& c, const Outcome&) {
    std::string line = AuthorizationOfPut(c);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(mustNotAppear), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
    EXPECT_NE(line.find(nc), std::string::npos) << line;
    for (const std::string& head : c.peer->Heads()) {
      EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
    }
  };
}

// ---- discovery ----

// Runs one probe cycle to 127.0.0.1 on the responder's port; value: entries; text: the entries.
Operation Probe() {
  return [](Context& c) {
    discovery::DiscoveryProbe probe(static_cast<uint16_t>(c.udpPort), 0, 0, 0, 0, "127.0.0.1");
    Outcome out;
    out.ok = probe.Run();
    out.value = static_cast<int>(probe.Entries().size());
    for (const std::string& entry : probe.Entries()) out.text += entry + "\n";
    return out;
  };
}

// Answers each request datagram with the given replies, from the request's socket.
UdpResponder::Script Datagrams(std::vector<std::string> replies) {
  return [replies](int socket, const sockaddr_in& client) {
    for (const std::string& reply : replies) {
      ::sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client),
               sizeof client);
    }
  };
}

// ---- the fixture ----

class HostilePeerTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavonet-hardening-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    context_.folder = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + context_.folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  Context context_;
};

TEST_P(HostilePeerTable, EndsAsRequired) {
  const Row& row = GetParam();
  std::unique_ptr<HostilePeer> peer;
  if (row.peer) {
    peer = std::make_unique<HostilePeer>(row.peer, row.receiveBuffer);
    context_.peer = peer.get();
    context_.port = peer->Port();
  } else {
    context_.port = ClosedPort();
  }
  std::unique_ptr<UdpResponder> responder;
  if (row.udp) {
    responder = std::make_unique<UdpResponder>(row.udp);
    context_.udpPort = responder->Port();
  }

  const size_t before = LiveHeapBytes();
  ResetHeapPeak();
  const double start = Now();
  Outcome out = row.op(context_);
  const double took = Now() - start;
  const size_t grew = PeakHeapBytes() - before;

  EXPECT_EQ(out.ok, row.ok) << "stopped at: " << out.text;
  if (row.code != kAnyCode) {
    EXPECT_EQ(out.code, row.code) << std::hex << out.code;
  }
  if (row.value != kAny) {
    EXPECT_EQ(out.value, row.value) << out.text;
  }
  EXPECT_LE(took, row.bound) << "the operation blocked too long";
  EXPECT_LE(grew, row.heapBound) << "the heap grew with the peer's claims";
  if (row.check) row.check(context_, out);
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// ---- family: the reply path ----

std::string HeadOfExactly(size_t size) {
  const std::string head = "HTTP/1.1 200 OK\r\nx-pad: ";
  const std::string tail = "\r\ntn_ext_job_id: 9\r\n\r\n";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

const std::string kOkHead = "HTTP/1.1 200 OK";
const std::string kUnauthorized = "HTTP/1.1 401 Unauthorized";

const Row kReplyRows[] = {
    {"status line missing", Answer("no status line here, only text"), Get(), false, kLineCorrupt},
    {"status line ended by a lone CR", Answer("HTTP/1.1 200 OK\rtn_ext_job_id: 3\r\n\r\n"), Get(),
     true, kOk, 3},
    {"HTTP 2.0", Answer(Reply("HTTP/2.0 200 OK", "")), Get(), false, kBadVersion},
    {"code 99", Answer(Reply("HTTP/1.1 99 X", "")), Get(), false, kBadVersion},
    {"code 506", Answer(Reply("HTTP/1.1 506 X", "")), Get(), false, kBadVersion},
    {"404 without a space", Answer(Reply("HTTP/1.1 404", "tn_ext_job_id: 1\r\n")), Get(), false,
     kBadHeader},
    {"207 accepted as another code", Answer(Reply("HTTP/1.1 207 Multi", "tn_ext_job_id: 4\r\n")),
     Get(), true, kOk, 4},
    {"header block without blank line then close",
     Answer("HTTP/1.1 200 OK\r\ntn_ext_job_id: 1\r\n"), Get(), false, kBadHeader},
    {"head of exactly 8192 bytes", Answer(HeadOfExactly(8192)), Get(), true, kOk, 9},
    {"head longer than the receive block", Answer(HeadOfExactly(8193)), Get(), false,
     kHeadTooLong},
    {"NUL inside a header value",
     Answer(std::string("HTTP/1.1 200 OK\r\nx-a: b\0c\r\ntn_ext_job_id: 7\r\n\r\n", 47)), Get(),
     true, kOk, 7},
    {"10000-character header line",
     Answer(Reply(kOkHead, "x-long: " + std::string(10000, 'x') + "\r\n")), Get(), false,
     kHeadTooLong},
    {"same header twice: the second wins",
     Answer(Reply(kOkHead, "tn_ext_job_id: 1\r\ntn_ext_job_id: 2\r\n")), Get(), true, kOk, 2},
    {"not set value", Answer(Reply(kOkHead, "tn_ext_job_id: <not set>\r\n")), Get(), true, kOk, -1},
    {"30-digit number saturates",
     Answer(Reply(kOkHead, "tn_ext_job_id: 123456789012345678901234567890\r\n")), Get(), true, kOk,
     2147483647},
    {"signed number", Answer(Reply(kOkHead, "tn_ext_job_id: -17\r\n")), Get(), true, kOk, -17},
    {"content length beyond what follows, then close",
     Answer(Reply(kOkHead, "content-length: 1000\r\n", "short")), Get(), false, kRecvFailed},
    {"content length beyond the memory cap",
     Answer(Reply(kOkHead, "content-length: 1099511627776\r\n", "x")), Get(), false, kRecvFailed},
    {"content length of 30 digits",
     Answer(Reply(kOkHead, "content-length: 999999999999999999999999999999\r\n", "x")), Get(),
     false, kRecvFailed},
    // RFC 9112 6.3: differing lengths leave the body's end unknown. The peer holds the
    // connection open, so a client that believed either would wait out its time-out.
    {"two content lengths that differ: refused at once",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Send(Reply(kOkHead, "content-length: 5\r\ncontent-length: 50\r\n", "hello"));
       s.Idle(kTimeout + 1.0);
     },
     Get(), false, kLengthsDiffer, kAny, nullptr, 0.5},
    {"a length list whose items differ: refused at once",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Send(Reply(kOkHead, "content-length: 50, 5\r\n", "hello"));
       s.Idle(kTimeout + 1.0);
     },
     Get(), false, kLengthsDiffer, kAny, nullptr, 0.5},
    {"the same length twice and as a list",
     Answer(Reply(kOkHead, "content-length: 5\r\nContent-Length: 5, 5\r\n", "hello")), Get(),
     true, kOk, kAny, [](const Context&, const Outcome& out) { EXPECT_EQ(out.text, "hello"); }},
    {"negative content length", Answer(Reply(kOkHead, "content-length: -5\r\n", "body")), Get(),
     true, kOk, kAny, [](const Context&, const Outcome& out) { EXPECT_EQ(out.text, "body"); }},
    {"content length not a number", Answer(Reply(kOkHead, "content-length: many\r\n", "")), Get(),
     true, kOk},
    {"401 without a challenge", ChallengeThenBenign(Reply(kUnauthorized, "content-length: 0\r\n")),
     PutThenPut(), true, kOk, 1, DefaultDigestInPut("nonce=\"\"", "nc=00000002,")},
    {"401 challenge without nonce",
     ChallengeThenBenign(
         Reply(kUnauthorized, "www-authenticate: Digest realm=\"u@h\", qop=\"auth\"\r\n")),
     PutThenPut(), true, kOk, 1, DefaultDigestInPut("realm=\"u@h\"")},
    {"401 challenge without qop",
     ChallengeThenBenign(
         Reply(kUnauthorized, "www-authenticate: Digest realm=\"u@h\", nonce=\"servernonce\"\r\n")),
     PutThenPut(), true, kOk, 1, DefaultDigestInPut("servernonce")},
    {"401 challenge with an nc and a cnonce of its own: neither is taken",
     ChallengeThenBenign(Reply(kUnauthorized,
                               "www-authenticate: Digest realm=\"u@h\", nonce=\"servernonce\", "
                               "qop=\"auth\", nc=00000009, cnonce=\"theirs\"\r\n")),
     PutThenPut(), true, kOk, 1,
     [](const Context& c, const Outcome&) {
       const std::string line = AuthorizationOfPut(c);
       EXPECT_NE(line.find("nonce=\"servernonce\""), std::string::npos) << line;
       EXPECT_NE(line.find(",nc=00000001,"), std::string::npos) << line;
       EXPECT_EQ(line.find("theirs"), std::string::npos) << line;
     }},
    {"401 nonce carrying a CR and a header",
     ChallengeThenBenign(Reply(kUnauthorized,
                               "www-authenticate: Digest realm=\"u@h\", nonce=\"servernonce\r"
                               "X-Injected: 1\", qop=\"auth\"\r\n")),
     PutThenPut(), true, kOk, 1, DefaultDigestInPut("servernonce")},
    {"401 opaque carrying a backslash",
     ChallengeThenBenign(Reply(kUnauthorized,
                               "www-authenticate: Digest realm=\"u@h\", nonce=\"servernonce\", "
                               "qop=\"auth\", opaque=\"a\\\"\r\n")),
     PutThenPut(), true, kOk, 1, DefaultDigestInPut("servernonce")},
    {"401 nonce of 1000 bytes",
     ChallengeThenBenign(Reply(kUnauthorized, "www-authenticate: Digest realm=\"u@h\", nonce=\"" +
                                                  std::string(1000, 'f') + "\", qop=\"auth\"\r\n")),
     PutThenPut(), true, kOk, 1, DefaultDigestInPut("ffffffffffffffff")},
    {"100 Continue before the final reply keeps the job id",
     AnswerUpload("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
                  Reply(kOkHead, "tn_ext_job_id: 5\r\n")),
     Put(), true, kOk, 5},
    {"endless 100 Continue ends at the deadline",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.ReadChunkedBody(nullptr, nullptr);
       for (int i = 0; i < 200 && !s.Stopped(); ++i) {
         if (!s.Send("HTTP/1.1 100 Continue\r\n\r\n")) break;
         s.Idle(0.02);
       }
     },
     Put(), false, kRecvFailed},
};

INSTANTIATE_TEST_SUITE_P(ReplyPath, HostilePeerTable, ::testing::ValuesIn(kReplyRows), RowName);

// ---- family: unusual but legal replies of general-purpose servers and proxies ----

constexpr uint32_t kAuthRequested = 0x20700007;  // [79]

// Reads the request head, sends bytes and keeps the connection open (a server that keeps alive).
HostilePeer::Script AnswerAndHold(std::string bytes) {
  return [bytes](PeerSocket& s, int) {
    s.ReadHead();
    s.Send(bytes);
    s.Idle(kTimeout + 1.0);
  };
}

// Reads the request head, sends first, pauses, sends second and closes.
HostilePeer::Script AnswerInTwo(std::string first, std::string second) {
  return [first, second](PeerSocket& s, int) {
    s.ReadHead();
    s.Send(first);
    s.Idle(0.05);
    s.Send(second);
  };
}

// One GET; text: the reply's label reply header.
Operation GetLabelReply() {
  return [](Context& c) {
    HttpConnection client("TavoNetClient", kTimeout);
    const bool ok = client.ExecuteRequest(c.Url("/label/a.bmp").c_str(), http::kHttp11, "", "");
    Outcome out = Finish(client, ok);
    out.text = protocol::BurnHeaders(client.GetHeaders()).Get(protocol::BurnHeaders::kLabelReply);
    return out;
  };
}

Check TextIs(std::string expected) {
  return [expected](const Context&, const Outcome& out) { EXPECT_EQ(out.text, expected); };
}

Check PutAnswersNonce(std::string nonce) {
  return [nonce](const Context& c, const Outcome&) {
    const std::string line = AuthorizationOfPut(c);
    EXPECT_NE(line.find("nonce=\"" + nonce + "\""), std::string::npos) << line;
  };
}

const std::string kTwoDigestChallenges =
    "www-authenticate: Digest realm=\"u@h\", nonce=\"shanonce\", qop=\"auth\", "
    "algorithm=SHA-256\r\n"
    "www-authenticate: Digest realm=\"u@h\", nonce=\"md5nonce\", qop=\"auth\", "
    "algorithm=MD5\r\n";

const Row kHttp11ReaderRows[] = {
    {"HTTP/1.0 body without length ends at the close",
     AnswerInTwo("HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6\r\n\r\n", "ProtocolVersion=1\r\n"),
     Get(), true, kOk, kAny, TextIs("ProtocolVersion=1\r\n")},
    {"keep-alive announced, body without length ends at the close",
     AnswerInTwo(Reply(kOkHead, "connection: keep-alive\r\n", "Job"), "Status=3"), Get(), true,
     kOk, kAny, TextIs("JobStatus=3")},
    {"102 Processing before a 401 ends the upload as challenged",
     AnswerUpload("HTTP/1.1 102 Processing\r\n\r\n" +
                  Reply("HTTP/1.1 401 Unauthorized",
                        "www-authenticate: Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\"\r\n"
                        "content-length: 0\r\n")),
     Put(), false, kAuthRequested},
    {"103 Early Hints with headers before the reply",
     Answer("HTTP/1.1 103 Early Hints\r\nlink: </a.css>; rel=preload\r\n\r\n" +
            Reply(kOkHead, "tn_ext_job_id: 5\r\ncontent-length: 0\r\n")),
     Get(), true, kOk, 5},
    {"label reply after a TAB", Answer(Reply(kOkHead,
                                             "tn_ext_label_reply:\tLABEL_ADDED\t\r\n"
                                             "content-length: 0\r\n")),
     GetLabelReply(), true, kOk, kAny, TextIs("LABEL_ADDED")},
    {"SHA-256 challenge listed before the MD5 one: the stronger is answered",
     ChallengeThenBenign(Reply(kUnauthorized, kTwoDigestChallenges + "content-length: 0\r\n")),
     PutThenPut(), true, kOk, 1, PutAnswersNonce("shanonce")},
    {"304 with a length has no body",
     AnswerAndHold(Reply("HTTP/1.1 304 Not Modified", "content-length: 5000\r\n")), Get(), true,
     kOk, kAny, TextIs("")},
    {"204 with a length has no body",
     AnswerAndHold(Reply("HTTP/1.1 204 No Content",
                         "content-length: 10\r\ntn_ext_job_id: 2\r\n")),
     Get(), true, kOk, 2},
    {"head over the receive block says it was too long",
     AnswerAndHold(Reply(kOkHead, "x-pad: " + std::string(9000, 'p') + "\r\n")), Get(), false,
     kHeadTooLong},
};

INSTANTIATE_TEST_SUITE_P(Http11Reader, HostilePeerTable, ::testing::ValuesIn(kHttp11ReaderRows),
                         RowName);

// ---- family: the connection ----

// For uploads: what the server stored is the whole image, or the client reported a failure.
Check WholeOrFailed(std::shared_ptr<Stored> stored, uint64_t total) {
  return [stored, total](const Context&, const Outcome& out) {
    if (out.ok) {
      const Stored::Upload upload = stored->Snapshot();
      EXPECT_TRUE(upload.complete);
      EXPECT_EQ(upload.total, total);
      EXPECT_EQ(upload.body.size(), total);
      EXPECT_TRUE(IsPattern(upload.body)) << "the stored image differs from the one sent";
    }
  };
}

auto gStoredWhole = std::make_shared<Stored>();

const Row kConnectionRows[] = {
    {"accepts and never answers",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Idle(5);
     },
     Get(), false, kRecvFailed},
    {"answers one byte per second",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Dribble(Reply(kOkHead, "tn_ext_job_id: 1\r\n"), 1.0, 5);
     },
     Get(), false, kLineCorrupt},  // the deadline leaves a line without its end
    {"closes before the reply", [](PeerSocket& s, int) { s.ReadHead(); }, Get(), false,
     kRecvFailed},
    {"resets during an upload",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Drain(100000, 2);
       s.Reset();
     },
     Put(8 << 20, 64 * 1024), false, kSendFailed},
    {"stops reading during an upload (zero window)",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Idle(5);
     },
     Put(64 << 20, 64 * 1024), false, kSendFailed, kAny, nullptr, kDefaultBound, kDefaultHeapBound,
     4096},
    {"answers an upload early with an error and closes",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Send(Reply("HTTP/1.1 500 Internal Server Error", "tn_ext_server_status: 4\r\n"));
     },
     Put(8 << 20, 64 * 1024), false, kSendFailed},
    {"listens on a closed port", nullptr, Get(), false, kUnreachable, kAny, nullptr, 0.5},
    {"a benign server stores the whole upload", BenignServer(gStoredWhole),
     Put(3 * 1024 * 1024 + 17, 64 * 1024), true, kOk, 42,
     WholeOrFailed(gStoredWhole, 3 * 1024 * 1024 + 17)},
};

INSTANTIATE_TEST_SUITE_P(Connection, HostilePeerTable, ::testing::ValuesIn(kConnectionRows),
                         RowName);

// ---- family: discovery ----

std::string Bytes(const char* data, size_t size) { return std::string(data, size); }

const Row kDiscoveryRows[] = {
    {"1024 bytes without a NUL", nullptr, Probe(), true, kAnyCode, 1,
     [](const Context&, const Outcome& out) {
       // The whole datagram is the text: address, then everything after the 13-byte prefix.
       EXPECT_EQ(out.text, "127.0.0.1#" + std::string(1010, '1') + "\n");
     },
     kDefaultBound + 1, kDefaultHeapBound, 0,
     Datagrams({"TavoNetServer#" + std::string(1010, '1')})},
    {"empty datagram", nullptr, Probe(), true, kAnyCode, 0, nullptr, kDefaultBound + 1,
     kDefaultHeapBound, 0, Datagrams({""})},
    {"binary datagram", nullptr, Probe(), true, kAnyCode, 0, nullptr, kDefaultBound + 1,
     kDefaultHeapBound, 0,
     Datagrams({Bytes("\xff\x00\x01TavoNetServer", 16), Bytes("TavoNetServer\x01\xfe:80", 18)})},
    {"huge and negative numbers", nullptr, Probe(), true, kAnyCode, 1,
     [](const Context&, const Outcome& out) {
       EXPECT_EQ(out.text, "127.0.0.1#-99999999999999999999$-1\n");
     },
     kDefaultBound + 1, kDefaultHeapBound, 0,
     Datagrams({"TavoNetServer:99999999999999999999", "TavoNetServer:-80",
                "TavoNetServer#-99999999999999999999$-1"})},
    {"a flood of a thousand distinct replies keeps ten", nullptr, Probe(), true, kAnyCode, 10,
     nullptr, kDefaultBound + 1, kDefaultHeapBound, 0,
     [](int socket, const sockaddr_in& client) {
       for (int i = 1; i <= 1000; ++i) {
         std::string reply = "TavoNetServer:" + std::to_string(i);
         ::sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                  sizeof client);
       }
     }},
    {"reply from an unexpected port", nullptr, Probe(), true, kAnyCode, 1,
     [](const Context&, const Outcome& out) { EXPECT_EQ(out.text, "127.0.0.1:8080\n"); },
     kDefaultBound + 1, kDefaultHeapBound, 0,
     [](int, const sockaddr_in& client) {
       int other = ::socket(AF_INET, SOCK_DGRAM, 0);
       std::string reply = "TavoNetServer:8080";
       ::sendto(other, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                sizeof client);
       ::close(other);
     }},
};

INSTANTIATE_TEST_SUITE_P(Discovery, HostilePeerTable, ::testing::ValuesIn(kDiscoveryRows), RowName);

// ---- family: file downloads ----

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool IsSymlink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The files in a folder, by name, sorted.
std::string FolderListing(const std::string& folder) {
  std::string command = "ls -A '" + folder + "'";
  std::string listing;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) listing += line;
    ::pclose(pipe);
  }
  return listing;
}

// Plants a victim file and a link "image.tvg" to it before the download.
Operation DownloadOverLink() {
  return [](Context& c) {
    WriteFile(c.folder + "/victim", "victim's bytes");
    EXPECT_EQ(::symlink((c.folder + "/victim").c_str(), (c.folder + "/image.tvg").c_str()), 0);
    return Download("image.tvg")(c);
  };
}

Operation DownloadOverFile() {
  return [](Context& c) {
    WriteFile(c.folder + "/image.tvg", "the old image");
    return Download("image.tvg")(c);
  };
}

const std::string kTenBytes = Reply(kOkHead, "content-length: 10\r\n", "0123456789");
const std::string kCutShort = Reply(kOkHead, "content-length: 100000\r\n", "0123456789");

const Row kDownloadRows[] = {
    {"planted link: replaced, its target untouched", Answer(kTenBytes), DownloadOverLink(), true,
     kOk, kAny,
     [](const Context& c, const Outcome& out) {
       EXPECT_EQ(out.text, "0123456789");
       EXPECT_FALSE(IsSymlink(c.folder + "/image.tvg"));
       EXPECT_EQ(ReadFile(c.folder + "/victim"), "victim's bytes");
       EXPECT_EQ(FolderListing(c.folder), "image.tvg\nvictim\n");
     }},
    {"planted link, body cut short: nothing touched", Answer(kCutShort), DownloadOverLink(), false,
     kRecvFailed, kAny,
     [](const Context& c, const Outcome&) {
       EXPECT_TRUE(IsSymlink(c.folder + "/image.tvg"));
       EXPECT_EQ(ReadFile(c.folder + "/victim"), "victim's bytes");
       EXPECT_EQ(FolderListing(c.folder), "image.tvg\nvictim\n");
     }},
    {"existing file replaced only when complete", Answer(kTenBytes), DownloadOverFile(), true, kOk,
     kAny,
     [](const Context& c, const Outcome& out) {
       EXPECT_EQ(out.text, "0123456789");
       EXPECT_EQ(FolderListing(c.folder), "image.tvg\n");
     }},
    {"existing file kept when the body is cut short", Answer(kCutShort), DownloadOverFile(), false,
     kRecvFailed, kAny,
     [](const Context& c, const Outcome& out) {
       EXPECT_EQ(out.text, "the old image");
       EXPECT_EQ(FolderListing(c.folder), "image.tvg\n");
     }},
    {"body cut short: the partial file is removed", Answer(kCutShort), Download("image.tvg"), false,
     kRecvFailed, kAny,
     [](const Context& c, const Outcome&) { EXPECT_EQ(FolderListing(c.folder), ""); }},
    // The time-out bounds silence: a body that keeps coming arrives, however long it takes in
    // all; one that stops fails a time-out after its last byte.
    {"body dribbled for longer than the time-out, never silent for it",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Send(Reply(kOkHead, "content-length: 20\r\n", "01234"));
       s.Dribble("56789abcdefghij", 0.2, 6);
     },
     Download("image.tvg"), true, kOk, kAny,
     [](const Context& c, const Outcome& out) {
       EXPECT_EQ(out.text, "0123456789abcdefghij");
       EXPECT_EQ(FolderListing(c.folder), "image.tvg\n");
     },
     kTimeout + 4.0},
    {"body that stops after a while",
     [](PeerSocket& s, int) {
       s.ReadHead();
       s.Send(Reply(kOkHead, "content-length: 20\r\n", "01234"));
       s.Dribble("56789", 0.2, 2);
       s.Idle(kTimeout + 2.0);
     },
     Download("image.tvg"), false, kRecvFailed, kAny,
     [](const Context& c, const Outcome&) { EXPECT_EQ(FolderListing(c.folder), ""); },
     kTimeout + 2.5},
    {"terabyte content length, then close",
     Answer(Reply(kOkHead, "content-length: 1099511627776\r\n", "0123456789")),
     Download("image.tvg"), false, kRecvFailed, kAny,
     [](const Context& c, const Outcome&) { EXPECT_EQ(FolderListing(c.folder), ""); }},
};

INSTANTIATE_TEST_SUITE_P(FileDownload, HostilePeerTable, ::testing::ValuesIn(kDownloadRows),
                         RowName);

// ---- family: values that come from the host ----

// A RemoteServer on the peer, made as the root interface makes one (without discovery).
std::unique_ptr<server::RemoteServerImpl> OpenOnPeer(const Context& c) {
  base::ServerInfoImpl info("127.0.0.1", "127.0.0.1", c.port, true, 1);
  return std::make_unique<server::RemoteServerImpl>(info, kTimeout);
}

// Login with the given texts; value: the LoginResult; code: GetLastError.
Operation Login(std::u16string user, std::u16string password) {
  return [user, password](Context& c) {
    auto server = OpenOnPeer(c);
    Outcome out;
    out.value = server->Login(user.c_str(), password.c_str());
    out.ok = out.value == kLoginDone;
    out.code = server->GetLastError();
    return out;
  };
}

Operation LoginWithNull() {
  return [](Context& c) {
    auto server = OpenOnPeer(c);
    Outcome out;
    out.value = server->Login(nullptr, u"secret");
    out.ok = out.value == kLoginDone;
    out.code = server->GetLastError();
    return out;
  };
}

// Nothing reached the server.
Check NothingSent() {
  return [](const Context& c, const Outcome&) { EXPECT_EQ(c.peer->Connections(), 0); };
}

// The login request line carries the user name as `encoded`, and the password nowhere.
Check LoginLine(std::string encoded, std::string password) {
  return [encoded, password](const Context& c, const Outcome&) {
    std::vector<std::string> heads = c.peer->Heads();
    ASSERT_EQ(heads.size(), 1u);
    const std::string& head = heads[0];
    const std::string line = head.substr(0, head.find("\r\n"));
    EXPECT_EQ(line.find("GET user/user.html?user=" + encoded + "&pass="), 0u) << line;
    EXPECT_EQ(line.find(' ', 4), line.rfind(" HTTP/1.1")) << line;
    EXPECT_EQ(head.find(password), std::string::npos) << head;
    EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
  };
}

// Logs in, then runs fn on the server; value: what fn returns.
Operation LoggedIn(std::function<int(server::RemoteServerImpl&)> fn) {
  return [fn](Context& c) {
    auto server = OpenOnPeer(c);
    Outcome out;
    if (server->Login(u"Mufasa", u"Circle Of Life") != kLoginDone) {
      out.text = "login";
      return out;
    }
    out.value = fn(*server);
    out.ok = true;
    out.code = server->GetLastError();
    return out;
  };
}

// An image sink on a logged-in server gets fn(sink); value: what fn returns (-1 and the
// state expected are checked by the row).
Operation WithImageSink(std::function<int(DataSink&)> fn) {
  return LoggedIn([fn](server::RemoteServerImpl& server) {
    std::unique_ptr<DataSink> sink(server.CreateDataSink(kDataSinkImage));
    if (sink == nullptr) return -99;
    const int result = fn(*sink);
    return result == -1 ? sink->GetState() : 1000 + result;
  });
}

// The protocol check on a descriptor the host made; value: the version read. port 0: the
// peer's port.
Operation ProtocolCheckOf(std::string address, int port = 0) {
  return [address, port](Context& c) {
    base::ServerInfoImpl info("burner", address, port == 0 ? c.port : port, true, 1);
    server::RemoteServerImpl server(info, kTimeout);
    Outcome out;
    int version = 0;
    out.ok = server.CheckProtocolVersion(&version);
    out.value = version;
    return out;
  };
}

// A host's descriptor whose texts are missing (null) or empty-handed (null text inside).
class BrokenDescriptor final : public ServerInfo {
 public:
  explicit BrokenDescriptor(bool nullObjects) : nullObjects_(nullObjects) {}
  WideText* GetName() const override { return Make(); }
  WideText* GetAddress() const override { return Make(); }
  int GetPort() const override { return 80; }
  int GetNumber() const override { return 1; }
  bool GetFlag() const override { return true; }

 private:
  struct NullText final : WideText {
    const char16_t* GetText() const override { return nullptr; }
    int GetLength() const override { return 9; }
  };
  WideText* Make() const { return nullObjects_ ? nullptr : new NullText; }
  bool nullObjects_;
};

// OpenServer of the root interface (its discovery sent to a port nobody serves); value: the
// open result.
Operation OpenThroughRoot(std::shared_ptr<ServerInfo> descriptor) {
  return [descriptor](Context& c) {
    plugin::ClientInterfaceImpl root(static_cast<uint16_t>(ClosedPort()), "127.0.0.1");
    RemoteServer* server = nullptr;
    Outcome out;
    out.value = root.OpenServer(0, descriptor.get(), &server);
    out.ok = server != nullptr;
    delete server;
    (void)c;
    return out;
  };
}

const std::string kLongName = "RO_INT_" + std::string(100000, 'X');

const Row kHostRows[] = {
    {"user name with CR LF and a header", BenignServer(), Login(u"bad\r\nX-Injected: 1", u"secret"),
     false, kRefusedCredentials, kLoginFailed, NothingSent()},
    {"user name with a quote", BenignServer(), Login(u"a\"b", u"secret"), false,
     kRefusedCredentials, kLoginFailed, NothingSent()},
    {"user name with a backslash", BenignServer(), Login(u"a\\b", u"secret"), false,
     kRefusedCredentials, kLoginFailed, NothingSent()},
    {"user name above 0xFF", BenignServer(), Login(u"\u4e2d\u6587", u"secret"), false,
     kRefusedCredentials, kLoginFailed, NothingSent()},
    {"password above 0xFF", BenignServer(), Login(u"Mufasa", u"\u4e2d"), false, kRefusedCredentials,
     kLoginFailed, NothingSent()},
    {"user name with ampersand, percent and space", BenignServer(),
     Login(u"a&b%c d+e#f?g", u"secret"), true, kOk, kLoginDone,
     LoginLine("a%26b%25c%20d%2Be%23f%3Fg", "secret")},
    {"user name with a Latin-1 letter", BenignServer(), Login(u"J\u00fcrgen", u"secret"), true, kOk,
     kLoginDone, LoginLine("J%FCrgen", "secret")},
    {"password with CR, LF, quotes, backslash, ampersand and a Latin-1 letter", BenignServer(),
     Login(u"Mufasa", u"p\r\n\"\\&% \u00e9w"), true, kOk, kLoginDone,
     LoginLine("Mufasa", "p\r\n\"\\&% ")},
    {"NUL ends a user name", BenignServer(), Login(std::u16string(u"ab\0cd", 5), u"secret"), true,
     kOk, kLoginDone, LoginLine("ab", "secret")},
    {"descriptor address with CR LF and a header", BenignServer(),
     ProtocolCheckOf("127.0.0.1\r\nX-Injected: 1"), false, kAnyCode, -1, NothingSent()},
    {"descriptor address with a path", BenignServer(), ProtocolCheckOf("127.0.0.1/../x"), false,
     kAnyCode, -1, NothingSent()},
    {"descriptor port above 65535", BenignServer(), ProtocolCheckOf("127.0.0.1", 65536 + 80), false,
     kAnyCode, -1, NothingSent()},
    {"a well-formed descriptor is checked", BenignServer(), ProtocolCheckOf("127.0.0.1"), true,
     kAnyCode, 1},
    {"descriptor handing out null texts", BenignServer(),
     OpenThroughRoot(std::make_shared<BrokenDescriptor>(true)), false, kAnyCode, kOpenBadDescriptor,
     NothingSent(), kDefaultBound + 1.5},
    {"descriptor whose texts hold a null pointer", BenignServer(),
     OpenThroughRoot(std::make_shared<BrokenDescriptor>(false)), false, kAnyCode, kOpenNoProtocol,
     NothingSent(), kDefaultBound + 1.5},
    {"null user name", BenignServer(), LoginWithNull(), false, kAnyCode, kLoginNullArgument,
     NothingSent()},
    {"property with a null name", BenignServer(), LoggedIn([](server::RemoteServerImpl& s) {
       int value = 0;
       return s.GetProperties()->GetInt(nullptr, &value);
     }),
     true, kAnyCode, kPropertyRejected},
    {"property with an empty name", BenignServer(), LoggedIn([](server::RemoteServerImpl& s) {
       int value = 0;
       return s.GetProperties()->GetInt("", &value);
     }),
     true, kAnyCode, kPropertyWrongType},
    {"property with a 100000-character name", BenignServer(),
     LoggedIn([](server::RemoteServerImpl& s) {
       int value = 0;
       return s.GetProperties()->GetInt(kLongName.c_str(), &value);
     }),
     true, kAnyCode, kPropertyUnknown},
    {"property set with a null text", BenignServer(), LoggedIn([](server::RemoteServerImpl& s) {
       return s.GetProperties()->SetString(kPropLocation, nullptr);
     }),
     true, kAnyCode, kPropertyReadOnly},
    {"property read into a null pointer", BenignServer(), LoggedIn([](server::RemoteServerImpl& s) {
       return s.GetProperties()->GetInt(kPropRecorderSpeed, nullptr);
     }),
     true, kAnyCode, kPropertyRejected},
    {"property read into the host's own text object", BenignServer(),
     LoggedIn([](server::RemoteServerImpl& s) {
       struct HostText final : WideText {
         const char16_t* GetText() const override { return u"host"; }
         int GetLength() const override { return 4; }
       } host;
       WideText* value = &host;
       const int result = s.GetProperties()->GetString(kPropLocation, &value);
       return value == &host ? result : -1;
     }),
     true, kAnyCode, kPropertyRejected},
    {"WriteData with null data", BenignServer(),
     WithImageSink([](DataSink& sink) { return sink.WriteData(nullptr, 100); }), true, kAnyCode,
     kSinkMissingInput},
    {"WriteData with a negative length", BenignServer(), WithImageSink([](DataSink& sink) {
       char bytes[16] = {};
       return sink.WriteData(bytes, -16);
     }),
     true, kAnyCode, kSinkMissingInput},
    {"WriteData with a huge length and no data", BenignServer(),
     WithImageSink([](DataSink& sink) { return sink.WriteData(nullptr, 0x7FFFFFFF); }), true,
     kAnyCode, kSinkMissingInput},
};

INSTANTIATE_TEST_SUITE_P(HostValues, HostilePeerTable, ::testing::ValuesIn(kHostRows), RowName);

// ---- family: the connection, as the host's image sink meets it ----

// Writes up to `total` bytes through an image sink until a write fails; value: the sink's
// state then; text: "next sink" when a second sink could be made after the first was deleted.
Operation SinkUntilFailure(uint64_t total) {
  return [total](Context& c) {
    auto server = OpenOnPeer(c);
    Outcome out;
    if (server->Login(u"Mufasa", u"Circle Of Life") != kLoginDone) {
      out.text = "login";
      return out;
    }
    std::unique_ptr<DataSink> sink(server->CreateDataSink(kDataSinkImage));
    if (sink == nullptr) {
      out.text = "no sink";
      return out;
    }
    bool failed = false;
    for (uint64_t at = 0; at < total && !failed; at += 64 * 1024) {
      failed = sink->WriteData(kPattern.data(), 64 * 1024) == -1;
    }
    out.ok = !failed && sink->EndData() == kSinkOpen;
    out.value = sink->GetState();
    out.code = server->GetLastError();
    sink.reset();
    std::unique_ptr<DataSink> next(server->CreateDataSink(kDataSinkImage));
    if (next != nullptr) out.text = "next sink";
    return out;
  };
}

// Answers everything but uploads as a benign server; an upload's head gets `onUpload`.
HostilePeer::Script OnUpload(std::function<void(PeerSocket&)> onUpload) {
  return [onUpload](PeerSocket& s, int) {
    const std::string head = s.ReadHead();
    if (head.compare(0, 4, "PUT ") != 0) return AnswerAsBenign(s, head, nullptr);
    onUpload(s);
  };
}

Check NextSinkCanBeMade() {
  return [](const Context&, const Outcome& out) { EXPECT_EQ(out.text, "next sink"); };
}

// An image and then a label for its job; ok: the label sink's EndData gave kSinkOpen; value:
// CheckLabelReply.
Operation LabelAfterImage() {
  return [](Context& c) {
    auto server = OpenOnPeer(c);
    Outcome out;
    if (server->Login(u"Mufasa", u"Circle Of Life") != kLoginDone) {
      out.text = "login";
      return out;
    }
    std::unique_ptr<DataSink> image(server->CreateDataSink(kDataSinkImage));
    if (image == nullptr || image->WriteData(kPattern.data(), 1000) != 1000 ||
        image->EndData() != kSinkOpen) {
      out.text = "image";
      return out;
    }
    image.reset();
    std::unique_ptr<DataSink> label(server->CreateDataSink(kDataSinkLabel));
    if (label == nullptr || label->WriteData(kPattern.data(), 1000) != 1000) {
      out.text = "label";
      return out;
    }
    out.ok = label->EndData() == kSinkOpen;
    out.value = static_cast<LabelSink*>(label.get())->CheckLabelReply();
    return out;
  };
}

// A benign server whose label uploads get `reply` instead.
HostilePeer::Script OnLabelUpload(std::string reply) {
  return [reply](PeerSocket& s, int) {
    const std::string head = s.ReadHead();
    if (head.compare(0, 10, "PUT label/") != 0) return AnswerAsBenign(s, head, nullptr);
    s.ReadChunkedBody(nullptr, nullptr);
    s.Send(reply);
  };
}

const Row kSinkRows[] = {
    {"server answers the upload early with an error and closes", OnUpload([](PeerSocket& s) {
       s.Send(Reply("HTTP/1.1 500 Internal Server Error", "tn_ext_server_status: 4\r\n"));
     }),
     SinkUntilFailure(64 << 20), false, kAnyCode, kSinkSendFailed, NextSinkCanBeMade()},
    {"server resets in the middle of the upload", OnUpload([](PeerSocket& s) {
       s.Drain(200000, 2);
       s.Reset();
     }),
     SinkUntilFailure(64 << 20), false, kAnyCode, kSinkSendFailed, NextSinkCanBeMade()},
    {"server stops reading in the middle of the upload", OnUpload([](PeerSocket& s) { s.Idle(5); }),
     SinkUntilFailure(256 << 20), false, kAnyCode, kSinkSendFailed, NextSinkCanBeMade(),
     kDefaultBound, kDefaultHeapBound, 4096},
    {"server closes after the last chunk without a reply",
     OnUpload([](PeerSocket& s) { s.ReadChunkedBody(nullptr, nullptr); }),
     SinkUntilFailure(1 << 20), false, kAnyCode, kSinkUploadFailed, NextSinkCanBeMade()},
    {"label added: the label result says so", BenignServer(), LabelAfterImage(), true, kAnyCode,
     kLabelAdded},
    {"label not added by a server whose status is 0",
     OnLabelUpload(Reply(kOkHead,
                         "tn_ext_label_reply: LABEL_NOT_ADDED\r\n"
                         "tn_ext_server_status: 0\r\n")),
     LabelAfterImage(), false, kAnyCode, kLabelOtherReply},
    {"label refused with 500 by a server whose status is 0",
     OnLabelUpload(Reply("HTTP/1.1 500 Internal Server Error", "tn_ext_server_status: 0\r\n")),
     LabelAfterImage(), false, kAnyCode, kLabelOtherReply},
    {"label not added by a server whose status is 4",
     OnLabelUpload(Reply(kOkHead,
                         "tn_ext_label_reply: LABEL_NOT_ADDED\r\n"
                         "tn_ext_server_status: 4\r\n")),
     LabelAfterImage(), false, kAnyCode, 4},
    {"server refuses the image with 500 but names a job", OnUpload([](PeerSocket& s) {
       s.ReadChunkedBody(nullptr, nullptr);
       s.Send(Reply("HTTP/1.1 500 Internal Server Error", "tn_ext_job_id: 42\r\n"));
     }),
     SinkUntilFailure(1 << 20), false, kAnyCode, kSinkUploadFailed, NextSinkCanBeMade()},
    {"a benign server takes the whole image", BenignServer(), SinkUntilFailure(8 << 20), true,
     kAnyCode, kSinkOpen, NextSinkCanBeMade()},
};

INSTANTIATE_TEST_SUITE_P(ImageSink, HostilePeerTable, ::testing::ValuesIn(kSinkRows), RowName);

// ---- family: a good exchange, then the server fails ----
//
// Each query and each property read is made once against a benign server, which then closes
// without a reply, resets or goes silent; the same request again must fail with the receive
// error and show nothing of the first reply but what the host is promised: the properties keep
// their last known values (GetLastError tells), everything else reports the failure.

enum class LaterFault { kClose, kReset, kSilent };

// A benign server until *hostile is set; then each request head read gets the fault.
HostilePeer::Script GoodThen(std::shared_ptr<std::atomic<bool>> hostile, LaterFault fault) {
  return [hostile, fault](PeerSocket& s, int) {
    const std::string head = s.ReadHead();
    if (!hostile->load()) return AnswerAsBenign(s, head, nullptr);
    if (fault == LaterFault::kReset) s.Reset();
    if (fault == LaterFault::kSilent) s.Idle(5);
  };
}

// One request as the host sees it: its result and what it read, as text.
using Query = std::function<std::string(server::RemoteServerImpl&, const Context&)>;

struct TwiceAsked {
  std::string name;
  bool needsJob;  // log in and upload an image first (a job id is known)
  Query query;
  std::string second;  // what the failed second request must show; "": the same as the first
};

std::string PropertyInt(server::RemoteServerImpl& s, const char* name) {
  int value = -7;
  const int result = s.GetProperties()->GetInt(name, &value);
  return std::to_string(result) + " " + std::to_string(value);
}

std::string PropertyString(server::RemoteServerImpl& s, const char* name) {
  WideText* text = nullptr;
  const int result = s.GetProperties()->GetString(name, &text);
  std::string narrow;
  for (int i = 0; text != nullptr && i < text->GetLength(); ++i) {
    narrow += static_cast<char>(text->GetText()[i]);
  }
  delete text;
  return std::to_string(result) + " " + narrow;
}

std::vector<TwiceAsked> TwiceAskedRequests() {
  std::vector<TwiceAsked> requests = {
      {"login as another user", false,
       [](server::RemoteServerImpl& s, const Context&) {
         static int user = 0;
         const std::u16string name = u"Mufasa" + std::u16string(1, u'a' + (user++ % 26));
         return std::to_string(s.Login(name.c_str(), u"Circle Of Life"));
       },
       std::to_string(kLoginFailed)},
      {"protocol version", false,
       [](server::RemoteServerImpl& s, const Context&) {
         int version = 0;
         const bool ok = s.CheckProtocolVersion(&version);
         return std::to_string(ok) + " " + std::to_string(version);
       },
       "0 -1"},
      {"server status", false,
       [](server::RemoteServerImpl& s, const Context&) {
         return std::string(s.ProbeServer() == kOpenDone ? "answered" : "no answer");
       },
       "no answer"},
      {"job status", true,
       [](server::RemoteServerImpl& s, const Context&) {
         return std::to_string(s.QueryJobStatus());
       },
       "-1"},
      {"download", false,
       [](server::RemoteServerImpl& s, const Context& c) {
         // The target keeps the first download's content when the second fails.
         const std::string path = c.folder + "/image.tvg";
         const bool ok = s.SendGet(c.Url("/files/image.tvg").c_str(), path.c_str(), true);
         std::ifstream in(path, std::ios::binary);
         const std::string content((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
         return std::to_string(ok) + " " + std::to_string(content.size()) + " " +
                FolderListing(c.folder);
       },
       "0 20000 image.tvg\n"},
  };
  for (const char* name :
       {kPropLocation, kPropDescription, kPropHostName, kPropDisplayServerVersion,
        kPropInternalServerVersion, kPropDataSinkTypes}) {
    requests.push_back(
        {name, true,
         [name](server::RemoteServerImpl& s, const Context&) { return PropertyString(s, name); },
         ""});
  }
  for (const char* name :
       {kPropPortNumber, kPropRecorderName, kPropDoesPrintLabel, kPropNeedsImageBeforeLabel,
        kPropCanHandleManyDataSinksPerType, kPropCanBurnProt, kPropRecorderSpeed,
        kPropNumberOfCopies, kPropJobStatus, kPropUserJobId, kPropApproxTransferDataSize,
        kPropFreeUserDiscSpace}) {
    requests.push_back(
        {name, true,
         [name](server::RemoteServerImpl& s, const Context&) { return PropertyInt(s, name); }, ""});
  }
  return requests;
}

// The request once against the benign server, then again once *hostile is set. ok: the second
// showed what it must; code: GetLastError after it; text: both.
Operation AskTwice(TwiceAsked request, std::shared_ptr<std::atomic<bool>> hostile) {
  return [request, hostile](Context& c) {
    hostile->store(false);
    auto server = OpenOnPeer(c);
    Outcome out;
    if (request.needsJob) {
      std::unique_ptr<DataSink> image;
      if (server->Login(u"Mufasa", u"Circle Of Life") != kLoginDone ||
          (image.reset(server->CreateDataSink(kDataSinkImage)), image == nullptr) ||
          image->WriteData(kPattern.data(), 1000) != 1000 || image->EndData() != kSinkOpen) {
        out.text = "setup";
        return out;
      }
    }
    const std::string first = request.query(*server, c);
    const uint32_t firstCode = server->GetLastError();
    hostile->store(true);
    const std::string second = request.query(*server, c);
    out.code = server->GetLastError();
    const std::string wanted = request.second.empty() ? first : request.second;
    out.ok = firstCode == kOk && second == wanted;
    out.text = "first \"" + first + "\" (0x" + std::to_string(firstCode) + "), second \"" + second +
               "\", wanted \"" + wanted + "\"";
    return out;
  };
}

std::vector<Row> GoodThenFailingRows() {
  // Row names must outlive the table.
  static std::vector<std::string> names;
  static const struct {
    LaterFault fault;
    const char* name;
  } kFaults[] = {{LaterFault::kClose, "closes"},
                 {LaterFault::kReset, "resets"},
                 {LaterFault::kSilent, "goes silent"}};
  std::vector<Row> rows;
  const std::vector<TwiceAsked> requests = TwiceAskedRequests();
  names.reserve(requests.size() * 3);
  for (const TwiceAsked& request : requests) {
    for (const auto& fault : kFaults) {
      names.push_back(request.name + ", then the server " + fault.name);
      auto hostile = std::make_shared<std::atomic<bool>>(false);
      Row row{names.back().c_str(), GoodThen(hostile, fault.fault), AskTwice(request, hostile),
              true, kRecvFailed};
      rows.push_back(row);
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(GoodThenFailing, HostilePeerTable,
                         ::testing::ValuesIn(GoodThenFailingRows()), RowName);

}  // namespace
}  // namespace tavonet::hardening
