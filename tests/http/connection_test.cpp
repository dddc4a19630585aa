// SPDX-License-Identifier: MIT
// HttpConnection against a scripted loopback peer: exact request bytes, chunk framing, every
// error index the connection sets, the file download, and the replies it reads: whole, byte by
// byte, split at every offset, cut after every byte, by method, from hostile servers, and 401s.
#include "http/connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expect_bytes.h"
#include "openssl_hex.h"
#include "job_id_field.h"
#include "http/header_fields.h"
#include "http/reply_parser.h"
#include "loopback_server.h"

namespace tavonet::http {
namespace {

using tavonet::testing::Exchange;
using tavonet::testing::LoopbackServer;
using tavonet::testing::ReplyPiece;
using tavonet::testing::ReplyWith;
using tavonet::testing::SameBytes;
using Clock = std::chrono::steady_clock;

constexpr const char kHost[] = "127.0.0.1";
// The announced length of 5 is the size of "hello". Change one and the other has to follow, or the
// tests that read this body wait for bytes that never come or lose some.
constexpr const char kOkReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

using testing::OpensslMd5Hex;

// The port is known only once a LoopbackServer exists, so the expected Host line is built at run
// time instead of standing in a literal.
std::string HostLine(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// The connection reports a failure in two forms: its GetErrorCode() is compared with this mapped
// code, its GetErrorIndex() with the bare enumerator value. A new check has to pair them the same
// way.
uint32_t Code(ErrorIndex index) { return GetErrorCode(index); }

// A byte string from a literal that may hold NULs.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, hence N - 1. Passing the length keeps embedded NULs, where
  // the constructor that takes a plain pointer would stop at the first one.
  return std::string(text, N - 1);
}

TEST(HttpConnection, GetHeadIsExactAndBodyIsRead) {
  LoopbackServer server({ReplyWith(kOkReply)});
  HttpConnection connection("TavoNetClient", 2);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, nullptr, nullptr));
  // The target goes on the wire as given, with no slash put in front. Its ending is looked up
  // without the query: "user.html?user=a&pass=b" still yields text/html.
  ASSERT_TRUE(connection.SendRequest(kMethodGet, kHttp11, "user.html?user=a&pass=b", nullptr));
  ASSERT_TRUE(connection.ReadReply());
  // The connection is closed before the getters are read: body, status index and error code of the
  // last reply must outlive the socket.
  connection.Close();
  server.Wait();
  EXPECT_EQ(connection.GetReplyBody(), "hello");
  // This is an index and not the HTTP status code: 200 gives 2 here, and a 404 gives 19 in
  // MethodRules.
  EXPECT_EQ(connection.GetStatusIndex(), 2);
  EXPECT_EQ(connection.GetErrorCode(), 0u);
  EXPECT_TRUE(SameBytes("GET user.html?user=a&pass=b HTTP/1.1\r\n"
                        "user-agent: TavoNetClient\r\n" +
                            HostLine(server.Port()) +
                            "accept: */*\r\n"
                            "content-type: text/html\r\n"
                            "\r\n",
                        server.Request()));
}

TEST(HttpConnection, GetHeadWithoutEndingAndWithExtraLines) {
  struct Case {
    const char* name;
    int32_t version;
    const char* target;
    const char* extra;
    std::string tail;  // the lines after "accept: */*"
  };
  // Each tail is what follows the accept line, up to the end of the head, so a bare CRLF means
  // that no line was added. An extra text counts only if it ends in CRLF and is longer than that.
  // "tn_ext_x: 1" alone would use up the CRLF of the blank line and leave the head open, and a
  // lone CRLF would end the head too early.
  const Case cases[] = {
      {"no dot, no content type", kHttp10, "status", nullptr, "\r\n"},
      {"extra line written", kHttp11, "status", "tn_ext_x: 1\r\n", "tn_ext_x: 1\r\n\r\n"},
      {"extra without CRLF dropped", kHttp11, "status", "tn_ext_x: 1", "\r\n"},
      {"extra of two bytes dropped", kHttp11, "status", "\r\n", "\r\n"},
      {"upper-case ending", kHttp11, "a/B.TVG", nullptr, "content-type: application/tavo\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({ReplyWith(kOkReply)});
    HttpConnection connection("UA", 2);
    ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, nullptr, nullptr));
    ASSERT_TRUE(connection.SendRequest(kMethodGet, c.version, c.target, c.extra));
    // The reply is left unread, since this test is only about the bytes of the request.
    connection.Close();
    server.Wait();
    const std::string version = c.version == kHttp11 ? "HTTP/1.1" : "HTTP/1.0";
    EXPECT_TRUE(SameBytes(std::string("GET ") + c.target + " " + version +
                              "\r\nuser-agent: UA\r\n" + HostLine(server.Port()) +
                              "accept: */*\r\n" + c.tail,
                          server.Request()));
  }
}

// A chunked PUT: the head with its Authorization line (checked against OpenSSL's MD5), one
// 4096-byte chunk, the last chunk, and the job id of the reply.
TEST(HttpConnection, ChunkedPutIsExactAndKeepsJobId) {
  Exchange exchange = ReplyWith("HTTP/1.1 200 OK\r\ntn_ext_job_id: 42\r\n\r\n");
  // The peer holds its reply until the last chunk has arrived, so the recorded request contains
  // the whole upload. The pattern is the CRLF that ends the data, then a size of 0 with the
  // semicolon this client writes after each chunk size.
  exchange.waitFor = "\r\n0;\r\n\r\n";
  LoopbackServer server({exchange});
  HttpConnection connection("TavoNetClient", 2);
  // A body length of 0 makes an HTTP/1.1 PUT chunked. A nonzero length, as in
  // PutWithLengthAndNonceCount, gives a content-length line and an unframed body instead.
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "Mufasa", "Circle Of Life"));
  const DigestState& digest = connection.GetDigestState();
  // These are copies on purpose. The connection goes on changing its Digest state, since the count
  // rises with each login and a 401 can replace the nonce, while the expected header needs the
  // values this request was built from.
  const std::string nonce = digest.nonce, cnonce = digest.cnonce, opaque = digest.opaque;
  // The two extra texts land in different places: the fourth argument goes before the
  // transfer-encoding line, the fifth after Authorization, directly before the blank line.
  ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp11, "image/u_1.tvg",
                                     "tn_ext_appr_img_size: 1000\r\n", "Copies: 2\r\n"));
  std::string data(4096, '\0');
  // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so the body holds NUL,
  // CR and LF too. Code that treated the body as text would cut or change it.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  int sent = 0;
  ASSERT_TRUE(connection.SendBody(data.data(), static_cast<int>(data.size()), &sent));
  // The count covers body bytes only. On the wire this chunk takes 9 more: "1000;" with its CRLF
  // in front and a CRLF behind.
  EXPECT_EQ(sent, 4096);
  ASSERT_TRUE(connection.FinishUpload());
  ASSERT_TRUE(connection.ReadReply());
  EXPECT_EQ(JobIdField(connection.GetHeaders()), 42);
  connection.Close();
  server.Wait();

  // The response is computed here as Digest with qop=auth defines it: MD5 of user, realm and
  // password, MD5 of method and URI, then both joined with nonce, count, client nonce and qop.
  // Without a challenge from the server, the realm is the client's default, "TavoNETUser@" and the
  // host.
  const std::string ha1 = OpensslMd5Hex("Mufasa:TavoNETUser@127.0.0.1:Circle Of Life");
  // The URI that is hashed, and repeated in the uri field, starts with a slash although the target
  // in the request line has none. Both sides must hash the same text, so the two spellings may not
  // be mixed up.
  const std::string ha2 = OpensslMd5Hex("PUT:/image/u_1.tvg");
  const std::string response =
      OpensslMd5Hex(ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2);
  // The comparison is byte for byte, so the order of the lines, the unquoted nc and qop="auth" in
  // quotes, and the single space before opaque all count. The chunk size is hexadecimal: 1000
  // stands for the 4096 bytes of data.
  const std::string expected =
      "PUT image/u_1.tvg HTTP/1.1\r\n"
      "user-agent: TavoNetClient\r\n" +
      HostLine(server.Port()) +
      "accept: */*\r\n"
      "content-type: application/tavo\r\n"
      "tn_ext_appr_img_size: 1000\r\n"
      "transfer-encoding: chunked\r\n"
      "Authorization: Digest username=\"Mufasa\",realm=\"TavoNETUser@127.0.0.1\",nonce=\"" +
      nonce + "\",uri=\"/image/u_1.tvg\",qop=\"auth\",nc=00000001,cnonce=\"" + cnonce +
      "\",response=\"" + response + "\", opaque=\"" + opaque +
      "\"\r\n"
      "Copies: 2\r\n"
      "\r\n"
      "1000;\r\n" +
      data + "\r\n0;\r\n\r\n";
  EXPECT_TRUE(SameBytes(expected, server.Request()));
}

TEST(HttpConnection, PutWithLengthAndNonceCount) {
  Exchange exchange = ReplyWith("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  // A body with a length has no closing frame to wait for, so the peer waits for the ten digits
  // themselves.
  exchange.waitFor = "0123456789";
  LoopbackServer server({exchange, exchange});
  HttpConnection connection("UA", 2);
  // One HttpConnection makes both rounds. The Digest state has to survive Close and the next
  // Connect, so that the second login counts on to 2 under the same nonce and does not repeat 1.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // The length of 10 is also what makes HTTP/1.0 usable for this PUT. With 0 the body would be
    // chunked, which that version refuses with kChunkedNeedsHttp11.
    ASSERT_TRUE(connection.Connect(kHost, server.Port(), 10, "u", "p"));
    ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp10, "label", nullptr, "Copies: 1\r\n"));
    EXPECT_EQ(connection.GetBodyRemaining(), 10u);
    // The remaining count goes from 10 to 5 here and reaches 0 with the next piece, which
    // completes the request.
    ASSERT_TRUE(connection.SendBody("01234", 5, nullptr));
    EXPECT_EQ(connection.GetBodyRemaining(), 5u);
    ASSERT_TRUE(connection.SendBody("56789", 5, nullptr));
    ASSERT_TRUE(connection.ReadReply());
    // A reply without a job id field reads as -1, which keeps "none" apart from any id the server
    // could number.
    EXPECT_EQ(JobIdField(connection.GetHeaders()), -1);
    connection.Close();
  }
  server.Wait();
  for (int round = 0; round < 2; ++round) {
    const std::string request = server.Request(round);
    // "label" has no ending and the extra text is null, so no content-type or other line may stand
    // between the length and Authorization.
    EXPECT_NE(request.find("\r\ncontent-length: 10\r\nAuthorization: Digest "), std::string::npos);
    EXPECT_NE(request.find(round == 0 ? ",nc=00000001," : ",nc=00000002,"), std::string::npos);
    const std::string tail = "\r\nCopies: 1\r\n\r\n0123456789";
    // The size is checked first because the subtraction below is unsigned: a request shorter than
    // the tail would wrap round to a huge offset and make substr throw.
    ASSERT_GE(request.size(), tail.size());
    EXPECT_EQ(request.substr(request.size() - tail.size()), tail);
  }
}

// Each failure of the request writer, with what is (not) on the wire.
TEST(HttpConnection, RequestChecksSetTheirIndex) {
  struct Case {
    const char* name;
    int32_t method;
    int32_t version;
    const char* target;
    uint64_t bodyLength;
    ErrorIndex index;
  };
  // Each row breaks one rule and keeps the other values valid, so the index names the check under
  // test. A line break in the target shares its index with a missing target, as it would end the
  // request line and start a header line of its own. The chunked row needs its body length of 0,
  // which is what selects chunks.
  const Case cases[] = {
      {"POST", kMethodPost, kHttp11, "x", 0, ErrorIndex::kUnsupportedMethod},
      {"version 400", kMethodGet, 400, "x", 0, ErrorIndex::kUnsupportedVersion},
      {"no target", kMethodGet, kHttp11, nullptr, 0, ErrorIndex::kTargetMissing},
      {"line break in target", kMethodGet, kHttp11, "x\r\nEvil: 1", 0, ErrorIndex::kTargetMissing},
      {"chunked under 1.0", kMethodPut, kHttp10, "x", 0, ErrorIndex::kChunkedNeedsHttp11},
      {"unknown ending", kMethodGet, kHttp11, "setup.exe", 0, ErrorIndex::kMediaTypeUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange silent;
    // A refused request puts no byte on the wire, so the peer is given nothing to wait for.
    silent.waitFor.clear();
    LoopbackServer server({silent});
    HttpConnection connection("UA", 1);
    ASSERT_TRUE(connection.Connect(kHost, server.Port(), c.bodyLength, "u", "p"));
    EXPECT_FALSE(connection.SendRequest(c.method, c.version, c.target, nullptr, "Copies: 1\r\n"));
    EXPECT_EQ(connection.GetErrorCode(), Code(c.index));
    connection.Close();
    EXPECT_EQ(connection.GetErrorCode(), Code(c.index));  // kept after Close
    server.Wait();
    // An empty record shows that the checks run before the first write. A request refused halfway
    // would leave the server with a broken head.
    EXPECT_EQ(server.Request(), "");
  }
  HttpConnection connection("UA", 1);
  // This object was never connected and the method is unsupported as well. The answer is
  // kNotConnected, so the state of the connection is checked before the arguments.
  EXPECT_FALSE(connection.SendRequest(kMethodPost, kHttp11, "x", nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kNotConnected));
}

TEST(HttpConnection, MethodAndVersionResetOnRefusal) {
  Exchange silent;
  silent.waitFor.clear();
  LoopbackServer server({silent});
  HttpConnection connection("UA", 1);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, nullptr, nullptr));
  EXPECT_FALSE(connection.SendRequest(kMethodPost, kHttp11, "x", nullptr));
  // A refused value must not stay readable as if it were in use: POST leaves kMethodNone, and
  // version 400 below leaves kHttpNone.
  EXPECT_EQ(connection.GetMethod(), kMethodNone);
  EXPECT_FALSE(connection.SendRequest(kMethodGet, 400, "x", nullptr));
  EXPECT_EQ(connection.GetVersion(), kHttpNone);
}

TEST(HttpConnection, ConnectAndStateErrors) {
  HttpConnection connection("UA", 1);
  EXPECT_EQ(connection.GetErrorCode(), 0u);
  // A null name and an empty one are told apart. Null is a missing server name, while the empty
  // name further down counts as a server that cannot be reached.
  EXPECT_FALSE(connection.Connect(nullptr, 80, 0, nullptr, nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kServerNameMissing));
  EXPECT_FALSE(connection.Connect(kHost, tavonet::testing::UnusedPort(), 0, nullptr, nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kServerUnreachable));
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_FALSE(connection.Connect("", 80, 0, nullptr, nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kServerUnreachable));
  // The port is beyond 65535 and must be refused as it stands. Cut to 16 bits, 70000 would become
  // 4464 and the client would try a port nobody asked for.
  EXPECT_FALSE(connection.Connect(kHost, 70000, 0, nullptr, nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kServerUnreachable));

  // Lambdas without captures convert to plain function pointers, so one table can run calls with
  // different arguments through the same two checks.
  const struct {
    const char* name;
    bool (*call)(HttpConnection&);
  } closedCalls[] = {
      {"SendBody", [](HttpConnection& c) { return c.SendBody("x", 1, nullptr); }},
      {"FinishUpload", [](HttpConnection& c) { return c.FinishUpload(); }},
      {"ReadReply", [](HttpConnection& c) { return c.ReadReply(); }},
  };
  for (const auto& c : closedCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.call(connection));
    EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kNotConnected));
  }
}

TEST(HttpConnection, FinishUploadOnlyForChunkedPut) {
  LoopbackServer server({ReplyWith(kOkReply)});
  HttpConnection connection("UA", 2);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, nullptr, nullptr));
  ASSERT_TRUE(connection.SendRequest(kMethodGet, kHttp11, "status", nullptr));
  // The closing chunk belongs to a chunked PUT alone. Written after a GET it would reach the
  // server as stray bytes behind a finished request.
  EXPECT_FALSE(connection.FinishUpload());
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kChunkedOnlyForPut));
}

TEST(HttpConnection, UnbuildableAuthorizationSendsNothing) {
  Exchange silent;
  silent.waitFor.clear();
  // Two exchanges are scripted because the test connects twice, and each connection gets a record
  // of its own.
  LoopbackServer server({silent, silent});
  HttpConnection connection("UA", 1);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
  // GetDigestState hands out the live state, so clearing the nonce here takes away what the
  // Authorization line needs.
  connection.GetDigestState().nonce.clear();
  EXPECT_FALSE(connection.SendRequest(kMethodPut, kHttp11, "x", nullptr, "Copies: 1\r\n"));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kDigestBuildFailed));
  // A user name that would break out of its quotes is refused the same way.
  ResetDigestState(connection.GetDigestState());
  // Connect is called again without a Close in between and must start a connection of its own,
  // which the server records as Request(1).
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u\"\r\nEvil: 1", "p"));
  EXPECT_FALSE(connection.SendRequest(kMethodPut, kHttp11, "x", nullptr, "Copies: 1\r\n"));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kDigestBuildFailed));
  connection.Close();
  server.Wait();
  // The whole head is held back when its Authorization line cannot be built. A head sent without
  // that line would be a different request from the one asked for.
  EXPECT_EQ(server.Request(0), "");
  EXPECT_EQ(server.Request(1), "");
}

// A peer that resets while the client sends: the send fails with its index and the process
// survives (no SIGPIPE).
TEST(HttpConnection, ResetWhileSendingFailsTheSend) {
  Exchange reset;
  // The peer resets as soon as it has had a first byte, which the head already supplies.
  reset.resetAfterBytes = 1;
  LoopbackServer server({reset});
  HttpConnection connection("UA", 2);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
  // This can still succeed, because a send is done once the system has taken the bytes. The reset
  // only shows in a later send.
  ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp11, "x", nullptr, "Copies: 1\r\n"));
  const std::string piece(256 * 1024, 'x');
  bool failed = false;
  // The loop gives the reset time to arrive and stays bounded: 200 rounds with 5 ms pauses are
  // about a second of waiting and at most 50 MiB of data.
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !connection.SendBody(piece.data(), static_cast<int>(piece.size()), nullptr);
    if (!failed) usleep(5000);
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kSendFailed));
}

TEST(HttpConnection, ExecuteRequestWithoutFile) {
  LoopbackServer server({ReplyWith(kOkReply)});
  HttpConnection connection("UA", 2);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/s/q.txt?a=1";
  // ExecuteRequest does the whole round by itself: it takes the URL apart, connects, sends a GET,
  // reads the reply and closes. With no file named, the body stays in memory.
  ASSERT_TRUE(connection.ExecuteRequest(url.c_str(), kHttp11, "", nullptr));
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(connection.GetReplyBody(), "hello");
  server.Wait();
  // rfind with start 0 can only match at the beginning, so this is a test for a prefix. The slash
  // after the port is not part of the target that is sent.
  EXPECT_EQ(server.Request().rfind("GET s/q.txt?a=1 HTTP/1.1\r\n", 0), 0u);

  // Only the scheme is wrong for this client, and the failure is about the URL, not about a server
  // that cannot be reached.
  EXPECT_FALSE(connection.ExecuteRequest("ftp://x/y", kHttp11, "", nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kBadUrl));
  EXPECT_FALSE(connection.IsConnected());
  const std::string closed = "http://127.0.0.1:" + std::to_string(tavonet::testing::UnusedPort()) + "/x";
  EXPECT_FALSE(connection.ExecuteRequest(closed.c_str(), kHttp11, "", nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kServerUnreachable));
}

TEST(HttpConnection, StoredTargetAndOneRecordPerRequest) {
  // The constructor takes a null agent name and a time-out of 0. The exchanges further down
  // complete with this object, so 0 does not mean that every wait fails at once.
  HttpConnection connection(nullptr, 0);
  EXPECT_EQ(connection.GetServerName(), "");
  EXPECT_FALSE(connection.SetTarget(nullptr, 80, "u", "p"));
  EXPECT_FALSE(connection.SetTarget("", 80, "u", "p"));
  // SetTarget stores the server and login without opening anything. That is why ReadReply fails
  // below with kNotConnected although a server name is set.
  EXPECT_TRUE(connection.SetTarget("burner", 8080, "u", "p"));
  EXPECT_EQ(connection.GetServerName(), "burner");
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_FALSE(connection.ReadReply());
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kNotConnected));

  Exchange exchange = ReplyWith(
      "HTTP/1.1 200 OK\r\ntn_ext_job_id: 12\r\ntn_ext_job_status: 2\r\nContent-Length: 2\r\n\r\nok");
  exchange.waitFor = "0;\r\n\r\n";
  // The exchanges are used in order: the first answers the PUT, the second the ExecuteRequest on
  // the same object.
  LoopbackServer server({exchange, ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")});
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
  EXPECT_EQ(connection.GetServerName(), kHost);
  ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
  // No SendBody came before, so the upload is an empty chunked body: the last chunk follows the
  // head directly, and that is enough to complete the request.
  ASSERT_TRUE(connection.FinishUpload());
  ASSERT_TRUE(connection.ReadReply());
  EXPECT_EQ(JobIdField(connection.GetHeaders()), 12);
  EXPECT_EQ(*connection.GetHeaders().Find("tn_ext_job_status"), "2");
  EXPECT_EQ(connection.GetReplyBody(), "ok");
  EXPECT_EQ(connection.GetBodyRemaining(), 0u);
  connection.Close();

  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/server";
  // A null file name keeps the body in memory. This second request must not show anything of the
  // first, whose headers held job id 12.
  ASSERT_TRUE(connection.ExecuteRequest(url.c_str(), kHttp10, nullptr, nullptr));
  EXPECT_EQ(connection.GetReplyBody(), "abc");
  EXPECT_EQ(JobIdField(connection.GetHeaders()), -1);  // the record is this request's alone
  EXPECT_FALSE(connection.IsConnected());
  EXPECT_EQ(connection.GetErrorCode(), 0u);
  server.Wait();
  EXPECT_EQ(server.Request(1).rfind("GET server HTTP/1.0\r\n", 0), 0u);
}

// A 401 whose challenge is missing or refused is read (its headers are there for the caller),
// and the failure is reported, also after the close; the next operation starts from no failure.
TEST(HttpConnection, MissingOrRefusedChallengeStaysReported) {
  struct Case {
    const char* name;
    std::string challengeLine;
    ErrorIndex index;
  };
  // A 401 with no challenge and one with an unusable challenge get different indexes. The nonce is
  // sent back inside a quoted header value, so one that contains a CR cannot be used: it would
  // break the Authorization line apart.
  const Case cases[] = {
      {"no challenge", "", ErrorIndex::kNoAuthScheme},
      {"challenge without nonce", "WWW-Authenticate: Digest realm=\"u@burner\", qop=\"auth\"\r\n",
       ErrorIndex::kChallengeRejected},
      {"nonce with a line break",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"a\rb\", qop=\"auth\"\r\n",
       ErrorIndex::kChallengeRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string unauthorized = "HTTP/1.1 401 Unauthorized\r\n" + c.challengeLine +
                                     "tn_ext_server_status: 3\r\nContent-Length: 4\r\n\r\ndeny";
    Exchange put = ReplyWith(unauthorized);
    put.waitFor = "0;\r\n\r\n";
    // The three exchanges match the three blocks below in order: the PUT, the GET that is refused
    // as well, and the GET that succeeds. Adding a request to a block needs an exchange at the
    // same place.
    LoopbackServer server({put, ReplyWith(unauthorized),
                           ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/status";
    HttpConnection connection("UA", 2);
    {
      SCOPED_TRACE("ReadReply after a PUT");
      ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
      ASSERT_TRUE(
          connection.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
      ASSERT_TRUE(connection.FinishUpload());
      // The upload itself raised no failure, so the index found after ReadReply comes from the
      // reply.
      EXPECT_EQ(connection.GetErrorCode(), 0u);
      // True means that the reply was read whole, not that the server agreed. A caller has to look
      // at the error code or the status index as well.
      EXPECT_TRUE(connection.ReadReply());
      EXPECT_EQ(connection.GetErrorCode(), Code(c.index));
      EXPECT_EQ(connection.GetStatusIndex(), kStatusIndexUnauthorized);
      EXPECT_EQ(*connection.GetHeaders().Find("tn_ext_server_status"), "3");
      EXPECT_EQ(connection.GetReplyBody(), "deny");
      connection.Close();
      EXPECT_EQ(connection.GetErrorCode(), Code(c.index));
    }
    {
      SCOPED_TRACE("ExecuteRequest of a GET");
      // ExecuteRequest follows the same rule as ReadReply: a refusal that was read completely
      // returns true, with the reason in the error code.
      EXPECT_TRUE(connection.ExecuteRequest(url.c_str(), kHttp11, nullptr, nullptr));
      EXPECT_EQ(connection.GetErrorCode(), Code(c.index));
      EXPECT_EQ(connection.GetStatusIndex(), kStatusIndexUnauthorized);
      EXPECT_EQ(connection.GetReplyBody(), "deny");
    }
    {
      SCOPED_TRACE("the next request");
      // The server answers 200 this time, and the failure of the request before must be gone by
      // itself; the test calls nothing to clear it.
      EXPECT_TRUE(connection.ExecuteRequest(url.c_str(), kHttp11, nullptr, nullptr));
      EXPECT_EQ(connection.GetErrorCode(), 0u);
      EXPECT_EQ(connection.GetReplyBody(), "ok");
    }
    server.Wait();
  }
}

// A snapshot of what one request left behind. Request() copies it out because its server and
// connection end with the call. In jobId, -1 means that no id was read.
struct Outcome {
  bool ok = false;
  uint32_t index = 0;
  int statusIndex = -1;
  std::string body;
  int jobId = -1;
  int64_t contentLength = 0;
  Clock::duration elapsed{};
};

// One request to the scripted peer: a GET or HEAD of "status", or a chunked PUT of one chunk.
Outcome Request(const Exchange& exchange, int32_t method, int timeoutSeconds = 1) {
  // The script is changed on a copy, so a test can pass the same exchange again.
  Exchange scripted = exchange;
  // An upload is answered after its last chunk. A reply sent right after the head could reach the
  // client while it is still sending, which is what the early-refusal test covers by itself.
  if (method == kMethodPut) scripted.waitFor = "0;\r\n\r\n";
  LoopbackServer server({scripted});
  HttpConnection connection("UA", timeoutSeconds);
  Outcome out;
  // The clock starts before Connect and stops right after ReadReply, so the time measured includes
  // neither Close nor the shutdown of the server.
  const auto start = Clock::now();
  out.ok = connection.Connect(kHost, server.Port(), 0, "u", "p");
  if (out.ok && method == kMethodPut) {
    // The chain stops at the first step that fails. Later calls are not made, so the index read
    // below belongs to that step.
    out.ok = connection.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n") &&
             connection.SendBody("abc", 3, nullptr) && connection.FinishUpload();
  } else if (out.ok) {
    out.ok = connection.SendRequest(method, kHttp11, "status", nullptr);
  }
  out.ok = out.ok && connection.ReadReply();
  out.elapsed = Clock::now() - start;
  out.index = connection.GetErrorIndex();
  out.statusIndex = connection.GetStatusIndex();
  out.body = connection.GetReplyBody();
  // Headers are looked at only when there is a reply. The result is therefore -1 both for a reply
  // that failed and for one that has no job id field.
  out.jobId = connection.HasReply() ? JobIdField(connection.GetHeaders()) : -1;
  out.contentLength = connection.GetReplyContentLength();
  connection.Close();
  return out;
}

// 69 bytes in three parts: the status line with its text in the first 15, the head up to byte 58,
// and 11 bytes of body. The cut and split tests step through these borders.
const std::string kReply =
    "HTTP/1.1 200 OK\r\ntn_ext_job_id: 77\r\nContent-Length: 11\r\n\r\nhello world";

TEST(HttpConnectionReply, WholeByteByByteAndSplitAtEveryOffset) {
  {
    SCOPED_TRACE("whole");
    const Outcome out = Request(ReplyWith(kReply), kMethodPut);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.jobId, 77);
    EXPECT_EQ(out.body, "hello world");
  }
  {
    SCOPED_TRACE("byte by byte");
    Exchange dribbled;
    // The last member of ReplyPiece makes the peer send the text byte by byte, with a pause after
    // each, so the client has to put every token together from several reads.
    dribbled.reply = {ReplyPiece{kReply, 0, 1}};
    const Outcome out = Request(dribbled, kMethodPut);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.jobId, 77);
    EXPECT_EQ(out.body, "hello world");
  }
  // Starting at 1 and stopping before the size keeps both parts non-empty. The offsets include
  // those that part a line end: at 16 the first part ends with the CR of the status line, and the
  // LF opens the second.
  for (size_t split = 1; split < kReply.size(); ++split) {
    SCOPED_TRACE(split);
    Exchange exchange;
    exchange.reply = {ReplyPiece{kReply.substr(0, split)}, ReplyPiece{kReply.substr(split), 3}};
    const Outcome out = Request(exchange, kMethodPut);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.index, 0u);
    EXPECT_EQ(out.jobId, 77);
    EXPECT_EQ(out.body, "hello world");
  }
}

// The peer hangs up after N bytes of the reply, for every N: each cut ends with the index of
// the part that is missing, never with a crash or a wait for the time-out.
TEST(HttpConnectionReply, HangUpAfterEveryByte) {
  // With kReply this gives 15 for lineEnd and 58 for headEnd, which is the first offset of the
  // body.
  const size_t lineEnd = kReply.find('\r');
  const size_t headEnd = kReply.find("\r\n\r\n") + 4;
  for (size_t n = 0; n <= kReply.size(); ++n) {
    SCOPED_TRACE(n);
    Exchange exchange = ReplyWith(kReply.substr(0, n));
    const Outcome out = Request(exchange, kMethodPut, 2);
    ErrorIndex expected = ErrorIndex::kNoFailure;
    // For 69 bytes the ranges are: 0 receives nothing, 1 to 15 is a status line without its CR, 16
    // to 57 an unfinished head, 58 to 68 a body that is too short, and 69 the whole reply. At 16
    // the CR alone already moves the failure from the status line to the headers.
    if (n == 0) {
      expected = ErrorIndex::kReceiveFailed;
    } else if (n <= lineEnd) {
      expected = ErrorIndex::kReplyLineCorrupt;
    } else if (n < headEnd) {
      expected = ErrorIndex::kReplyHeader;
    } else if (n < kReply.size()) {
      expected = ErrorIndex::kReceiveFailed;
    }
    EXPECT_EQ(out.ok, n == kReply.size());
    EXPECT_EQ(out.index, static_cast<uint32_t>(expected));
    // From 58 bytes on the job id has arrived complete, yet it is not reported until the body is
    // whole too. A caller must not take an id from a reply that failed.
    EXPECT_EQ(out.jobId, n == kReply.size() ? 77 : -1);
    // The connection has a time-out of 2 seconds, so a client that waited for it instead of
    // noticing the close would miss this limit.
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(1500));
  }
}

TEST(HttpConnectionReply, MethodRules) {
  {
    SCOPED_TRACE("HEAD with length waits for no body");
    // A reply to HEAD announces the length of a body that is not sent. Waiting for those 5000
    // bytes would run into the time-out of 1 second, which the limit of 900 ms below would show.
    const Outcome out = Request(ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"), kMethodHead);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.contentLength, 5000);
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(900));
  }
  {
    SCOPED_TRACE("HEAD without length");
    const Outcome out = Request(ReplyWith("HTTP/1.1 200 OK\r\nA: b\r\n\r\n"), kMethodHead);
    EXPECT_FALSE(out.ok);
    // For HEAD a missing length is a failure, while the GET with the same reply below succeeds and
    // reports a length of 0.
    EXPECT_EQ(out.index, static_cast<uint32_t>(ErrorIndex::kNoContentLength));
  }
  {
    SCOPED_TRACE("GET without length");
    const Outcome out = Request(ReplyWith("HTTP/1.1 200 OK\r\nA: b\r\n\r\n"), kMethodGet);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.contentLength, 0);
  }
  {
    SCOPED_TRACE("GET of a 404 reads its body");
    const Outcome out =
        Request(ReplyWith("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnone"), kMethodGet);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.statusIndex, 19);
    EXPECT_EQ(out.body, "none");
  }
}

// Bodies without a Content-Length: chunked ones are decoded, one the server ends by closing is
// read to the close; neither, on a connection kept open, is what came with the head. Each within
// the memory cap and the time-out.
TEST(HttpConnectionReply, BodiesWithoutLength) {
  struct Case {
    const char* name;
    std::vector<ReplyPiece> reply;
    // What the peer does after its last piece. The rows that succeed with kHold prove that the
    // client found the end of the body from the framing, as no close came to tell it.
    Exchange::End end;
    bool ok;
    ErrorIndex index;
    std::string body;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Half a MiB, 80000 in hexadecimal as the chunk's size line has it. Two such chunks make 1 MiB
  // and the third goes beyond it, although no single chunk is over the cap.
  const std::string big(0x80000, 'b');
  const std::string bigChunk = "80000\r\n" + big + "\r\n";
  // Chunk sizes are hexadecimal, so "11" announces the 17 bytes of "ProtocolVersion=1", and they
  // may be followed by a semicolon. If both framings are given, the chunks decide: "abc" is read
  // whole despite a length of 2. The rows that fail expect an empty body even where "hello" or
  // "ab" had arrived, so a partial body is not handed out. 204 and 304 end with the head, whatever
  // their headers announce.
  const Case cases[] = {
      {"chunked", {{chunked + "5;\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"}},
       Exchange::End::kHold, true, ErrorIndex::kNoFailure, "hello world"},
      {"chunked, dribbled",
       {ReplyPiece{chunked + "11\r\nProtocolVersion=1\r\n0\r\n\r\n", 0, 1}},
       Exchange::End::kHold, true, ErrorIndex::kNoFailure, "ProtocolVersion=1"},
      {"chunked wins over a length",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3\r\nabc\r\n0\r\n\r\n"}},
       Exchange::End::kHold, true, ErrorIndex::kNoFailure, "abc"},
      {"chunked, cut before the last chunk", {{chunked + "5\r\nhello\r\n"}},
       Exchange::End::kClose, false, ErrorIndex::kReceiveFailed, ""},
      {"chunked, broken frame", {{chunked + "5\r\nhelloXX"}}, Exchange::End::kHold, false,
       ErrorIndex::kReceiveFailed, ""},
      {"chunked, beyond the memory cap", {{chunked + bigChunk}, {bigChunk}, {bigChunk}},
       Exchange::End::kHold, false, ErrorIndex::kReceiveFailed, ""},
      {"ended by the close", {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nProtocol"}, {"Version=1", 20}},
       Exchange::End::kClose, true, ErrorIndex::kNoFailure, "ProtocolVersion=1"},
      {"close announced, not made", {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nab"}},
       Exchange::End::kHold, false, ErrorIndex::kReceiveFailed, ""},
      // Without length or chunks the close ends the body, whatever Connection says (RFC 7230
      // 3.3.3); an HTTP/1.0 server that keeps quiet about it sends its body in pieces.
      {"neither length nor close header: up to the close",
       {{"HTTP/1.0 200 OK\r\nServer: x\r\n\r\nProtocol"}, {"Version=1", 20}},
       Exchange::End::kClose, true, ErrorIndex::kNoFailure, "ProtocolVersion=1"},
      {"keep-alive announced, then the close",
       {{"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nab"}, {"c", 20}},
       Exchange::End::kClose, true, ErrorIndex::kNoFailure, "abc"},
      {"neither, and never closed", {{"HTTP/1.1 200 OK\r\nA: b\r\n\r\nabc"}},
       Exchange::End::kHold, false, ErrorIndex::kReceiveFailed, ""},
      {"204 has no body", {{"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\nabc"}},
       Exchange::End::kHold, true, ErrorIndex::kNoFailure, ""},
      {"204 with a length has none",
       {{"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n"}}, Exchange::End::kHold,
       true, ErrorIndex::kNoFailure, ""},
      {"304 with a length has none",
       {{"HTTP/1.1 304 Not Modified\r\nContent-Length: 5000\r\n\r\n"}}, Exchange::End::kHold,
       true, ErrorIndex::kNoFailure, ""},
      {"304 with chunks has none",
       {{"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n"}},
       Exchange::End::kHold, true, ErrorIndex::kNoFailure, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange exchange;
    exchange.reply = c.reply;
    exchange.end = c.end;
    // The peer holds for 3 seconds against a client time-out of 1, so in the rows with kHold the
    // client has to end the request and not the server.
    exchange.holdMs = 3000;
    const Outcome out = Request(exchange, kMethodGet, 1);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.index, static_cast<uint32_t>(c.index));
    EXPECT_EQ(out.body, c.body);
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(1500));
  }
}

// A server may refuse an upload as soon as it has read the head (a stale nonce, a body it will
// not take) and go on reading what comes. The upload ends at once with what the reply said,
// instead of sending the whole body to be thrown away.
TEST(HttpConnectionReply, EarlyRefusalEndsTheUpload) {
  struct Case {
    const char* name;
    std::string reply;
    ErrorIndex index;
    const char* nonce;  // taken from the challenge; null: the default stays
  };
  // A 401 with a usable challenge asks for a login and replaces the nonce. The other refusals
  // leave the nonce alone, and a 413 or 503 is reported as a refused burn request.
  const Case cases[] = {
      {"401 with a fresh nonce",
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"u@burner\", "
       "nonce=\"fresh\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n",
       ErrorIndex::kAuthenticationRequested, "fresh"},
      {"401 without a challenge", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n",
       ErrorIndex::kNoAuthScheme, nullptr},
      {"413", "HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n",
       ErrorIndex::kBurnRequestRefused, nullptr},
      {"503", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n",
       ErrorIndex::kBurnRequestRefused, nullptr},
  };
  const std::string piece(64 * 1024, 'i');
  constexpr uint64_t kImageBytes = uint64_t{1} << 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange exchange = ReplyWith(c.reply);  // after the head; then it reads on until we close
    LoopbackServer server({exchange});
    HttpConnection connection("UA", 5);
    // Copied before the upload, because the failing SendBody may already have put the server's
    // nonce in its place.
    const std::string defaultNonce = connection.GetDigestState().nonce;
    ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
    ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
    const auto start = Clock::now();
    uint64_t sent = 0;
    bool refused = false;
    // Both limits only keep a client that ignores the reply from running on: it would stop after 1
    // GiB or 5 seconds and then fail the checks below.
    while (sent < kImageBytes && Clock::now() - start < std::chrono::seconds(5)) {
      // SendBody itself notices the reply and fails. The test calls no ReadReply, so the index and
      // the new nonce are already in place when it returns false.
      if (!connection.SendBody(piece.data(), static_cast<int>(piece.size()), nullptr)) {
        refused = true;
        break;
      }
      sent += piece.size();
    }
    EXPECT_TRUE(refused);
    // Well below the connection's time-out of 5 seconds, so the upload must have ended because of
    // the reply and not because a wait ran out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // Some pieces may be on their way before the refusal is noticed, hence a loose limit of 128
    // MiB instead of an exact count.
    EXPECT_LT(sent, kImageBytes / 8);
    EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(c.index));
    EXPECT_EQ(connection.GetDigestState().nonce, c.nonce != nullptr ? c.nonce : defaultNonce);
    connection.Close();
  }
}

// A conforming server answers only after the body: a reply to the head is no refusal when it
// is an interim or a success one, and an upload that nobody answers early goes through whole.
TEST(HttpConnectionReply, NoEarlyReplyNoRefusal) {
  Exchange exchange = ReplyWith("HTTP/1.1 200 OK\r\ntn_ext_job_id: 5\r\nContent-Length: 0\r\n\r\n");
  // The reply is held back to the end of the body, so a failing SendBody below would mean that the
  // client took something else for a refusal.
  exchange.waitFor = "0;\r\n\r\n";
  LoopbackServer server({exchange});
  HttpConnection connection("UA", 5);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
  ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
  const std::string piece(64 * 1024, 'i');
  // 64 pieces of 64 KiB make 4 MiB, enough for many looks at the socket between the sends.
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(connection.SendBody(piece.data(), static_cast<int>(piece.size()), nullptr));
  }
  ASSERT_TRUE(connection.FinishUpload());
  ASSERT_TRUE(connection.ReadReply());
  EXPECT_EQ(JobIdField(connection.GetHeaders()), 5);
}

// What a hostile or broken server can send: each ends with its index, within the time-out.
TEST(HttpConnectionReply, HostileServers) {
  struct Case {
    const char* name;
    Exchange exchange;
    int32_t method;
    bool ok;
    ErrorIndex index;
    int jobId;  // checked for a PUT that succeeds
  };
  // Builds a script from its pieces alone. By default the peer closes after the last one, and
  // holdMs matters with kHold. The bytes to wait for are left to Request(), which sets them for a
  // PUT.
  auto pieces = [](std::vector<ReplyPiece> reply, Exchange::End end = Exchange::End::kClose,
                   int holdMs = 0) {
    Exchange e;
    e.reply = std::move(reply);
    e.end = end;
    e.holdMs = holdMs;
    return e;
  };
  // It has no Content-Length, and a PUT is still complete with the head.
  const std::string finalReply = "HTTP/1.1 200 OK\r\ntn_ext_job_id: 7\r\n\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::vector<ReplyPiece> endlessInterim;
  // 40 interim replies 50 ms apart last about 2 seconds, twice the client's time-out. If each of
  // them started the wait anew, the request would outlast it.
  for (int i = 0; i < 40; ++i) endlessInterim.push_back(ReplyPiece{interim, 50});
  // The index tells how far the reply got. The slow dribble pauses 150 ms per byte, so about 7
  // bytes arrive in the first second, less than a status line, and the line counts as corrupt. A
  // status line followed at once by the blank line is not a complete head. A length that is
  // negative or no number does not fail a GET, while one that cannot be held in memory does. An
  // oversized job id stops at INT32_MAX instead of wrapping.
  const Case cases[] = {
      {"status line, pause, headers",
       pieces({{"HTTP/1.1 200 OK\r\n"}, {"tn_ext_job_id: 7\r\n\r\n", 300}}), kMethodPut, true,
       ErrorIndex::kNoFailure, 7},
      {"one byte at a time", pieces({{finalReply, 0, 2}}), kMethodPut, true, ErrorIndex::kNoFailure,
       7},
      {"100 Continue first", pieces({{interim}, {finalReply, 50}}), kMethodPut, true,
       ErrorIndex::kNoFailure, 7},
      {"100 Continue and reply in one write", pieces({{interim + interim + finalReply}}),
       kMethodPut, true, ErrorIndex::kNoFailure, 7},
      {"102 Processing first", pieces({{"HTTP/1.1 102 Processing\r\n\r\n"}, {finalReply, 50}}),
       kMethodPut, true, ErrorIndex::kNoFailure, 7},
      {"103 Early Hints with headers, then the reply",
       pieces({{"HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + finalReply}}),
       kMethodPut, true, ErrorIndex::kNoFailure, 7},
      {"endless 100 Continue", pieces(endlessInterim), kMethodPut, false,
       ErrorIndex::kReceiveFailed, -1},
      {"silent peer", pieces({}, Exchange::End::kHold, 3000), kMethodGet, false,
       ErrorIndex::kReceiveFailed, -1},
      {"close without reply", pieces({}), kMethodGet, false, ErrorIndex::kReceiveFailed, -1},
      {"status line then silence", pieces({{"HTTP/1.1 200 OK\r\n"}}, Exchange::End::kHold, 3000),
       kMethodGet, false, ErrorIndex::kReplyHeader, -1},
      {"dribble slower than the time-out", pieces({{"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", 0, 150}}),
       kMethodGet, false, ErrorIndex::kReplyLineCorrupt, -1},
      {"reset after the status line", pieces({{"HTTP/1.1 200 OK\r\n"}}, Exchange::End::kReset),
       kMethodGet, false, ErrorIndex::kReplyHeader, -1},
      {"head larger than the block",
       pieces({{"HTTP/1.1 200 OK\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n"}}), kMethodGet,
       false, ErrorIndex::kReplyHeadTooLong, -1},
      {"no blank line, then close", pieces({{"HTTP/1.1 200 OK\r\nA: b\r\n"}}), kMethodGet, false,
       ErrorIndex::kReplyHeader, -1},
      {"no header lines, then silence",
       pieces({{"HTTP/1.1 200 OK\r\n\r\n"}}, Exchange::End::kHold, 3000), kMethodGet, false,
       ErrorIndex::kReplyHeader, -1},
      {"binary bytes", pieces({{Bytes("\x16\x03\x01\x00\xa5\0\r\n\r\n")}}), kMethodGet,
       false, ErrorIndex::kReplyLineCorrupt, -1},
      {"NULs in status line and headers",
       pieces({{Bytes("HTTP/1.1 200 O\0K\r\nX\0: \0\r\nContent-Length: 2\r\n\r\nok")}}),
       kMethodGet, true, ErrorIndex::kNoFailure, -1},
      {"Content-Length beyond memory",
       pieces({{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc"}},
              Exchange::End::kHold, 3000),
       kMethodGet, false, ErrorIndex::kReceiveFailed, -1},
      {"Content-Length above the cap",
       pieces({{"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\nabc"}}, Exchange::End::kHold,
              3000),
       kMethodGet, false, ErrorIndex::kReceiveFailed, -1},
      {"Content-Length larger than what follows",
       pieces({{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"}}, Exchange::End::kHold, 3000),
       kMethodGet, false, ErrorIndex::kReceiveFailed, -1},
      {"Content-Length negative", pieces({{"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc"}}),
       kMethodGet, true, ErrorIndex::kNoFailure, -1},
      {"Content-Length not a number",
       pieces({{"HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\nabc"}}), kMethodGet, true,
       ErrorIndex::kNoFailure, -1},
      {"numbers that overflow",
       pieces({{"HTTP/1.1 200 OK\r\ntn_ext_job_id: 99999999999999999999999\r\n\r\n"}}), kMethodPut,
       true, ErrorIndex::kNoFailure, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Request(c.exchange, c.method);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.index, static_cast<uint32_t>(c.index));
    // Job ids are asked for only where an upload succeeded; the GET rows carry -1 as a filler.
    if (c.ok && c.method == kMethodPut) {
      EXPECT_EQ(out.jobId, c.jobId);
    }
    // Whatever the server sent before the failure, no job id may come out of it.
    if (!c.ok) {
      EXPECT_EQ(out.jobId, -1);
    }
    // No reply in this table, however large the length it announces, may leave more than 8192
    // bytes in memory.
    EXPECT_LE(out.body.size(), 8192u);
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(2500));
  }
}

// A 401 to an upload hands its challenge to the Digest state, which the next upload answers; a
// 401 to a GET is read for its faults alone and leaves the state as it was (what a page a host
// fetches asks for never changes the login's Digest state).
TEST(HttpConnectionReply, UnauthorizedReplies) {
  struct Case {
    const char* name;
    std::string challengeLine;
    ErrorIndex index;   // of a PUT that takes the challenge; a GET gives kNoFailure for it
    const char* nonce;  // what a PUT leaves; null: the default
  };
  // Where several challenges are offered, Digest is taken whichever comes first; Basic alone is a
  // rejected challenge. A challenge that is refused must leave the state untouched, hence the null
  // nonces. An unknown algorithm has an index of its own, although the rest of that challenge is
  // valid.
  const Case cases[] = {
      {"good challenge",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\"\r\n",
       ErrorIndex::kAuthenticationRequested, "abc"},
      {"no challenge", "", ErrorIndex::kNoAuthScheme, nullptr},
      {"Basic offered after Digest",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\"\r\n"
       "WWW-Authenticate: Basic realm=\"files\"\r\n",
       ErrorIndex::kAuthenticationRequested, "abc"},
      {"Basic offered before Digest",
       "WWW-Authenticate: Basic realm=\"files\"\r\n"
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\"\r\n",
       ErrorIndex::kAuthenticationRequested, "abc"},
      {"Basic alone", "WWW-Authenticate: Basic realm=\"files\"\r\n", ErrorIndex::kChallengeRejected,
       nullptr},
      {"backslash in nonce",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"a\\b\", qop=\"auth\"\r\n",
       ErrorIndex::kChallengeRejected, nullptr},
      {"overlong opaque",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\", opaque=\"" +
           std::string(1000, 'f') + "\"\r\n",
       ErrorIndex::kChallengeRejected, nullptr},
      {"an algorithm this client does not speak",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\", "
       "algorithm=SHA-512\r\n",
       ErrorIndex::kDigestAlgorithmUnsupported, nullptr},
  };
  for (const Case& c : cases) {
    for (const int32_t method : {kMethodPut, kMethodGet}) {
      SCOPED_TRACE(std::string(c.name) + (method == kMethodPut ? ", PUT" : ", GET"));
      Exchange exchange =
          ReplyWith("HTTP/1.1 401 Unauthorized\r\n" + c.challengeLine + "Content-Length: 0\r\n\r\n");
      // The peer answers after the one body byte, so the upload is over by then and the challenge
      // is taken in by ReadReply, not by a failing SendBody.
      exchange.waitFor = method == kMethodPut ? "\r\n\r\nx" : "\r\n\r\n";
      LoopbackServer server({exchange});
      HttpConnection connection("UA", 1);
      const std::string defaultNonce = connection.GetDigestState().nonce;
      const bool put = method == kMethodPut;
      // A length of 1 gives the PUT a content-length body, so no closing chunk is needed. The GET
      // has no body.
      ASSERT_TRUE(connection.Connect(kHost, server.Port(), put ? 1 : 0, "u", "p"));
      ASSERT_TRUE(connection.SendRequest(method, kHttp11, "image.tvg", nullptr));
      if (put) {
        ASSERT_TRUE(connection.SendBody("x", 1, nullptr));
      }
      EXPECT_TRUE(connection.ReadReply());
      EXPECT_EQ(connection.GetStatusIndex(), kStatusIndexUnauthorized);
      // A GET turns only the good challenge into "no failure". A missing, rejected or unsupported
      // one is reported with the same index as for a PUT.
      const ErrorIndex expected =
          !put && c.index == ErrorIndex::kAuthenticationRequested ? ErrorIndex::kNoFailure : c.index;
      EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(expected));
      EXPECT_EQ(connection.GetDigestState().nonce,
                put && c.nonce != nullptr ? c.nonce : defaultNonce);
      // The host is the part of the realm behind the "@", so "u@burner" gives "burner". It is set
      // only together with an accepted challenge.
      EXPECT_EQ(connection.GetRealmHost(),
                put && c.index == ErrorIndex::kAuthenticationRequested ? "burner" : "");
    }
  }
}

// ReadReply before anything was received, and for a request whose method has no reply rules.
TEST(HttpConnectionReply, NothingReceivedOrNoMethod) {
  Exchange silent;
  silent.waitFor.clear();
  LoopbackServer server({silent, silent});
  HttpConnection connection("UA", 1);
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
  // No SendRequest came before on this connection, so there is no method whose reply rules could
  // apply.
  EXPECT_FALSE(connection.ReadReply());
  EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(ErrorIndex::kUnsupportedMethod));
  // A PUT head alone completes no request, so nothing was received.
  ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, "u", "p"));
  ASSERT_TRUE(connection.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
  EXPECT_FALSE(connection.ReadReply());
  // The index differs from the one above because the method is known now. What is missing is the
  // last chunk, as FinishUpload was not called.
  EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(ErrorIndex::kConnectionLost));
  connection.Close();
  server.Wait();
}

// Gives each test a directory of its own, so that counting its files shows whether a download left
// anything beside the target.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tvn-download-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    target_ = dir_ + "/image.tvg";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // A file that cannot be opened reads as an empty string, just like an empty one. Where a test
  // expects empty content, it needs FilesInDir to show that the file exists.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int FilesInDir() const {
    // With -A, hidden files are counted too, so a leftover under a dotted name would not go
    // unnoticed, while "." and ".." are left out.
    const std::string command = "ls -A '" + dir_ + "' | wc -l";
    FILE* p = popen(command.c_str(), "r");
    // -1 stands for a count that failed; no test expects it, so a broken command cannot pass for
    // an empty directory.
    int n = -1;
    if (p != nullptr) {
      if (std::fscanf(p, "%d", &n) != 1) n = -1;
      pclose(p);
    }
    return n;
  }
  std::string Url(const LoopbackServer& server) const {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/image.tvg";
  }
  std::string dir_, target_;
};

TEST_F(Download, WholeBodyReplacesTarget) {
  std::string body(20000, '\0');
  // The pattern repeats every 251 bytes, a prime, so it never falls in step with buffers of a
  // power of two. A block written twice or in the wrong place changes the content.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  Exchange exchange;
  // The first 100 body bytes come along with the head and the other 19900 later. Both the rest of
  // the head's read and the reads after it have to reach the file, in this order.
  exchange.reply = {ReplyPiece{"HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + body.substr(0, 100)},
                    ReplyPiece{body.substr(100), 20}};
  LoopbackServer server({exchange});
  { std::ofstream old(target_); old << "old"; }
  HttpConnection connection("UA", 2);
  ASSERT_TRUE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
  EXPECT_EQ(Slurp(target_), body);
  // Only the target is left: whatever the download used on the way is gone.
  EXPECT_EQ(FilesInDir(), 1);
  // The file has 20000 bytes but memory keeps 8192 at most, so a download is not also collected as
  // a reply body.
  EXPECT_TRUE(connection.GetReplyBody().size() <= 8192);
}

TEST_F(Download, ChunkedOrCloseDelimitedBodyFillsTheFile) {
  std::string body(20000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  Exchange chunked;
  // 2710 is hexadecimal for 10000, so two chunks make up the body. The break between the pieces
  // falls between the data of the first chunk and its CRLF, and the second size line carries a
  // semicolon.
  chunked.reply = {ReplyPiece{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2710\r\n" +
                              body.substr(0, 10000)},
                   ReplyPiece{"\r\n2710;\r\n" + body.substr(10000) + "\r\n0\r\n\r\n", 20}};
  Exchange closing;
  closing.reply = {ReplyPiece{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body}};
  Exchange cut;  // chunked, closed before the last chunk
  cut.reply = {ReplyPiece{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"}};
  // The order matters: the loop uses up the first two exchanges, and the call after it meets the
  // one that is cut.
  LoopbackServer server({chunked, closing, cut});
  HttpConnection connection("UA", 2);
  for (const char* name : {"chunked", "ended by the close"}) {
    SCOPED_TRACE(name);
    // The target is removed first, so the second round cannot pass on the file the first one
    // wrote.
    std::remove(target_.c_str());
    ASSERT_TRUE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
    EXPECT_EQ(Slurp(target_), body);
    EXPECT_EQ(FilesInDir(), 1);
  }
  { std::ofstream old(target_); old << "old"; }
  EXPECT_FALSE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kReceiveFailed));
  // Five bytes of body had arrived, but the target changes only once the body is complete.
  EXPECT_EQ(Slurp(target_), "old");
  EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(Download, CutBodyLeavesTargetAndNoPartialFile) {
  Exchange exchange = ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nonly this");
  LoopbackServer server({exchange});
  { std::ofstream old(target_); old << "old"; }
  HttpConnection connection("UA", 1);
  EXPECT_FALSE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kReceiveFailed));
  EXPECT_EQ(Slurp(target_), "old");
  // The count of 1 is the old target itself; a partial file left beside it would make 2.
  EXPECT_EQ(FilesInDir(), 1);
}

// Lengths are 64-bit end to end: a body announced beyond 4 GiB, or beyond what a 32-bit count
// holds, is counted whole. The server announces it and closes after a little of it: the download
// fails with the receive error, the target keeps its old content and no partial file is left.
TEST_F(Download, LengthBeyondThirtyTwoBitsIsCountedWhole) {
  // Each length breaks a narrower count. 3000000000 is beyond a signed 32-bit number. 4294967301
  // is 2^32 + 5, which cut to 32 bits leaves 5, just the size of "hello", so the short body would
  // pass as whole. The last is the largest signed 64-bit value, where adding anything overflows.
  for (const char* length : {"3000000000", "4294967301", "9223372036854775807"}) {
    SCOPED_TRACE(length);
    Exchange exchange =
        ReplyWith(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\nhello");
    // Two exchanges, since each length is tried twice: once as a download into the file and once
    // read into memory.
    LoopbackServer server({exchange, exchange});
    { std::ofstream old(target_); old << "old"; }
    HttpConnection connection("UA", 2);
    EXPECT_FALSE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
    EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kReceiveFailed));
    EXPECT_EQ(Slurp(target_), "old");
    EXPECT_EQ(FilesInDir(), 1);

    ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, nullptr, nullptr));
    ASSERT_TRUE(connection.SendRequest(kMethodGet, kHttp11, "image.tvg", nullptr));
    EXPECT_FALSE(connection.ReadReply());  // beyond the memory cap
    // The announced length stays readable in full although ReadReply failed, so a caller can tell
    // how large the body would have been.
    EXPECT_EQ(connection.GetReplyContentLength(), std::stoll(length));
    connection.Close();
    server.Wait();
  }
}

TEST_F(Download, SilentPeerEndsAtTimeout) {
  Exchange exchange = ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nabc");
  exchange.end = Exchange::End::kHold;
  // The peer holds for 4 seconds, longer than the 3 allowed below, so only the client's own
  // time-out of 1 second can end this in time.
  exchange.holdMs = 4000;
  LoopbackServer server({exchange});
  HttpConnection connection("UA", 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kReceiveFailed));
  // No target existed before, so after the failure there must be none, and no partial file either.
  EXPECT_EQ(FilesInDir(), 0);
}

TEST_F(Download, UnwritablePlaceFails) {
  LoopbackServer server({ReplyWith(kOkReply)});
  HttpConnection connection("UA", 1);
  const std::string missing = dir_ + "/no/such/dir/file";
  // The server would have answered properly; the failure is the local one of a directory that does
  // not exist, and it has its own index.
  EXPECT_FALSE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, missing.c_str(), nullptr));
  EXPECT_EQ(connection.GetErrorCode(), Code(ErrorIndex::kFileWriteFailed));
  // The connection is closed on this path as well, so a failed file does not leave a socket open.
  EXPECT_FALSE(connection.IsConnected());
}

TEST_F(Download, PlantedLinkIsReplacedNotFollowed) {
  const std::string victim = dir_ + "/victim";
  { std::ofstream v(victim); v << "keep"; }
  // The target is a link to another file in the same directory. Opening it for writing would
  // overwrite that file, so the download has to replace the link itself.
  ASSERT_EQ(symlink(victim.c_str(), target_.c_str()), 0);
  LoopbackServer server({ReplyWith(kOkReply)});
  HttpConnection connection("UA", 1);
  ASSERT_TRUE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
  EXPECT_EQ(Slurp(victim), "keep");
  EXPECT_EQ(Slurp(target_), "hello");
  // The keyword struct is needed, because the function stat has the same name and would hide the
  // type.
  struct stat st{};
  // lstat looks at the entry itself. stat would follow a link and report the file behind it, so
  // the check below could never fail.
  ASSERT_EQ(lstat(target_.c_str(), &st), 0);
  EXPECT_FALSE(S_ISLNK(st.st_mode));
}

// A reply without a body replaces the target with an empty file: a download never leaves the
// bytes of an earlier one behind as if they were this one's.
TEST_F(Download, EmptyBodyLeavesAnEmptyFile) {
  // Both ways to have no body are covered: a length of 0, and a 204, which has none by definition.
  for (const char* reply : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                            "HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n"}) {
    SCOPED_TRACE(reply);
    LoopbackServer server({ReplyWith(reply)});
    { std::ofstream old(target_); old << "old"; }
    HttpConnection connection("UA", 1);
    ASSERT_TRUE(connection.ExecuteRequest(Url(server).c_str(), kHttp11, target_.c_str(), nullptr));
    EXPECT_EQ(Slurp(target_), "");
    // This goes with the check above: an absent file would read as empty too, and only the count
    // shows that the target is there.
    EXPECT_EQ(FilesInDir(), 1);
  }
}

}  // namespace
}  // namespace tavonet::http
