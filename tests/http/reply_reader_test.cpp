// The reply reader: status lines and heads as they stand in the receive block, the same replies
// over a loopback peer whole, byte by byte and split at every offset, and the hostile-server
// table (bounded time, the right error index).
#include "http/reply_reader.h"

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "http/connection.h"
#include "loopback_server.h"

namespace tavonet::http {
namespace {

using tavonet::testing::Exchange;
using tavonet::testing::LoopbackServer;
using tavonet::testing::ReplyPiece;
using tavonet::testing::ReplyWith;
using Clock = std::chrono::steady_clock;

// Drives the reply reader in two ways and checks the verdict, error index, status index, body and
// job id it leaves. Fill puts bytes straight into a connection's receive block, for replies that
// can be judged without a socket. Request plays a scripted exchange against a loopback peer, sends
// a real request first and copies the results into an Outcome before closing. The tests on top of
// Request vary how the bytes arrive, where they stop and how long the peer stays silent, and bound
// the elapsed time where a wait could hide a failure. The 401 test talks to the peer directly
// because it also looks at the Digest state.
constexpr const char kHost[] = "127.0.0.1";

// A byte string from a literal that may hold NULs.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // The explicit length keeps NULs inside the literal, and the - 1 drops the one the compiler adds
  // at its end.
  return std::string(text, N - 1);
}

// Replaces the block's content as if the bytes had just been received. reset moves both pointers
// back to the start, and since memcpy does not move the write pointer, the last line advances it
// to make the bytes count as filled. The bytes must fit in the block's capacity.
void Fill(HttpConnection& connection, const std::string& bytes) {
  ACE_Message_Block& block = connection.GetReceiveBlock();
  block.reset();
  std::memcpy(block.wr_ptr(), bytes.data(), bytes.size());
  block.wr_ptr(bytes.size());
}

// Heads whose outcome does not need a socket: 1xx/2xx replies end before the body check.
TEST(HttpReplyReader, StatusLinesAndHeads) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    ErrorIndex index;
    int statusIndex;  // checked when ok
  };
  // Expected status indexes are positions in the status table, not codes: 200 is 2, 201 is 3 and
  // 204 is 6. The 404 with a lone CR has a complete head, but like the 207 it is no success, so it
  // too ends at the missing socket with kNotConnected.
  const Case cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", true, ErrorIndex::kNoFailure, 2},
      {"201 under 1.0", "HTTP/1.0 201 Created\r\nA: b\r\n\r\n", true, ErrorIndex::kNoFailure, 3},
      // 207 is not in the table, so it counts as no success and goes on to the body check,
      // which needs the socket.
      {"207 not in table", "HTTP/1.1 207 Multi\r\nA: b\r\n\r\n", false, ErrorIndex::kNotConnected, 0},
      {"lone CR ends the line", "HTTP/1.1 200 OK\rA: b\r\n\r\n", true, ErrorIndex::kNoFailure, 2},
      {"lone CR after a 404", "HTTP/1.1 404 Not Found\rA: b\r\n\r\n", false,
       ErrorIndex::kNotConnected, 0},
      {"NUL in reason", Bytes("HTTP/1.1 200 O\0K\r\nA: b\r\n\r\n"), true,
       ErrorIndex::kNoFailure, 2},
      {"blanks before the code", "HTTP/1.1    204 x\r\nA: b\r\n\r\n", true, ErrorIndex::kNoFailure, 6},
      {"HTTP/2.0", "HTTP/2.0 200 OK\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyVersion, 0},
      {"HTTP/1.2", "HTTP/1.2 200 OK\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyVersion, 0},
      {"code 99", "HTTP/1.1 99 X\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyVersion, 0},
      {"code 506", "HTTP/1.1 506 X\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyVersion, 0},
      {"code overflows", "HTTP/1.1 99999999999999999999 X\r\nA: b\r\n\r\n", false,
       ErrorIndex::kReplyVersion, 0},
      {"no line end", "HTTP/1.1 200 OK", false, ErrorIndex::kReplyLineCorrupt, 0},
      {"not HTTP", "HTTX/1.1 200 OK\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyLineCorrupt, 0},
      {"no code", "HTTP/1.1 OK\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyLineCorrupt, 0},
      {"404 without reason", "HTTP/1.1 404\r\nA: b\r\n\r\n", false, ErrorIndex::kReplyHeader, 0},
      {"no blank line", "HTTP/1.1 200 OK\r\nA: b\r\n", false, ErrorIndex::kReplyHeader, 0},
      {"no header text", "HTTP/1.1 200 OK\r\n\r\n", false, ErrorIndex::kReplyHeader, 0},
      {"empty block", "", false, ErrorIndex::kConnectionLost, 0},
  };
  // One connection serves all the rows, so state from one reply could leak into the next. The row
  // after the 207 checks this for the error index: it must read kNoFailure right after a
  // kNotConnected.
  HttpConnection connection("UA", 1);
  HttpReplyReader& reader = connection.GetReplyReader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(connection, c.bytes);
    reader.Reset();
    EXPECT_EQ(reader.ReadReply(), c.ok);
    EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(c.index));
    // The 0 in the rows that fail is a filler and is not compared.
    if (c.ok) {
      EXPECT_EQ(reader.GetStatusIndex(), c.statusIndex);
    }
  }
}

TEST(HttpReplyReader, BodyOfTheBlock) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string body;
  };
  // The third body begins with a NUL, so a body handled as a C string would come out empty and
  // fail.
  const Case cases[] = {
      {"after the blank line", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", "body"},
      {"nothing after", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", ""},
      {"binary body", Bytes("HTTP/1.1 200 OK\r\nA: b\r\n\r\n\0\1\2"),
       std::string("\0\1\2", 3)},
  };
  HttpConnection connection("UA", 1);
  HttpReplyReader& reader = connection.GetReplyReader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(connection, c.bytes);
    reader.Reset();
    // A failed read stops the test here, since there would be no body to compare.
    ASSERT_TRUE(reader.ReadReply());
    EXPECT_EQ(reader.GetReplyBody(), c.body);
  }
}

TEST(HttpReplyReader, UnsupportedMethod) {
  HttpConnection connection("UA", 1);
  Fill(connection, "HTTP/1.1 200 OK\r\nA: b\r\n\r\n");
  // No request went out on this connection, so there is no method whose rules could apply. The
  // call fails although the block holds a good 200 reply.
  EXPECT_FALSE(connection.GetReplyReader().ReadReplyForMethod());
  EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(ErrorIndex::kUnsupportedMethod));
  // Positions again: 505 stands at 36, and position 16 holds the reason text of 401.
  EXPECT_EQ(StatusIndexOf(505), 36);
  EXPECT_STREQ(ReasonOf(16), "Unauthorized");
}

// Results of one exchange, copied out because the connection and the peer are gone when Request
// returns. A jobId of -1 means that no job id was reported.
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
  Exchange scripted = exchange;
  // A chunked body ends with a zero-size chunk. The script names it so that the peer holds its
  // reply until the upload is complete.
  if (method == kMethodPut) scripted.waitFor = "0;\r\n\r\n";
  // Declared before the connection, so it is destroyed after it and the peer outlives the client
  // side.
  LoopbackServer server({scripted});
  HttpConnection connection("UA", timeoutSeconds);
  Outcome out;
  // The clock covers connecting and sending as well as the reply, so the time limits in the tests
  // apply to the whole exchange.
  const auto start = Clock::now();
  out.ok = connection.Connect(kHost, server.Port(), 0, "u", "p");
  if (out.ok && method == kMethodPut) {
    // The && chain stops at the first step that fails; FinishUpload runs only after the three
    // bytes were sent.
    out.ok = connection.SendRequest(kMethodPut, kHttp11, "image.tvg", 1, nullptr) &&
             connection.SendData("abc", 3, nullptr, true) && connection.FinishUpload();
  } else if (out.ok) {
    out.ok = connection.SendRequest(method, kHttp11, "status", 1, nullptr);
  }
  // The reply is read only if everything was sent. Otherwise the index taken below belongs to the
  // step that failed.
  out.ok = out.ok && connection.ReadReply();
  out.elapsed = Clock::now() - start;
  // All values are taken before Close, and also after a failure, so a test can check what a failed
  // exchange leaves behind.
  out.index = connection.GetErrorIndex();
  out.statusIndex = connection.GetReplyReader().GetStatusIndex();
  out.body = connection.GetReplyReader().GetReplyBody();
  out.jobId = connection.GetLastJobId();
  out.contentLength = connection.GetReplyContentLength();
  connection.Close();
  return out;
}

// 69 bytes in all: a status line of 15, a head of 58 up to and including the blank line, and a
// body of 11. The tests below work out their cuts from this text, so a change here moves them
// along.
const std::string kReply =
    "HTTP/1.1 200 OK\r\ntn_ext_job_id: 77\r\nContent-Length: 11\r\n\r\nhello world";

TEST(HttpReplyReader, WholeByteByByteAndSplitAtEveryOffset) {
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
    // The last number makes the peer send the piece one byte at a time; the 0 before it is the
    // pause ahead of the piece.
    dribbled.reply = {ReplyPiece{kReply, 0, 1}};
    const Outcome out = Request(dribbled, kMethodPut);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.jobId, 77);
    EXPECT_EQ(out.body, "hello world");
  }
  // Splits run from 1 to 68, so neither piece is empty. They fall inside the line ends, the header
  // values and the body.
  for (size_t split = 1; split < kReply.size(); ++split) {
    SCOPED_TRACE(split);
    Exchange exchange;
    // The short pause before the second piece makes it likely that the two arrive in separate
    // reads.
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
TEST(HttpReplyReader, HangUpAfterEveryByte) {
  // For kReply lineEnd is 15, the offset of the first CR, and headEnd is 54 + 4 = 58, the offset
  // of the first body byte.
  const size_t lineEnd = kReply.find('\r');
  const size_t headEnd = kReply.find("\r\n\r\n") + 4;
  for (size_t n = 0; n <= kReply.size(); ++n) {
    SCOPED_TRACE(n);
    Exchange exchange = ReplyWith(kReply.substr(0, n));
    // The time-out is two seconds here, above the 1500 ms limit below, so a reader that waits it
    // out instead of noticing the hang-up fails the test.
    const Outcome out = Request(exchange, kMethodPut, 2);
    ErrorIndex expected = ErrorIndex::kNoFailure;
    if (n == 0) {
      expected = ErrorIndex::kReceiveFailed;
    } else if (n <= lineEnd) {
      // At n = 15 the whole status text is there but its CR is not, so the line still counts as
      // unfinished.
      expected = ErrorIndex::kReplyLineCorrupt;
    } else if (n < headEnd) {
      // From n = 16 to 57 the CR has ended the status line and the head is what is missing.
      expected = ErrorIndex::kReplyHeader;
    } else if (n < kReply.size()) {
      // From n = 58 to 68 the head is complete, but fewer than the 11 announced body bytes
      // arrived.
      expected = ErrorIndex::kReceiveFailed;
    }
    EXPECT_EQ(out.ok, n == kReply.size());
    EXPECT_EQ(out.index, static_cast<uint32_t>(expected));
    // The job id is reported only with the full reply. At n = 58 its field has already arrived,
    // yet the result must still be -1.
    EXPECT_EQ(out.jobId, n == kReply.size() ? 77 : -1);
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(1500));
  }
}

TEST(HttpReplyReader, MethodRules) {
  {
    SCOPED_TRACE("HEAD with length waits for no body");
    // A reply to HEAD announces a length but carries no body. Waiting for the 5000 bytes would run
    // into the one-second time-out, which the 900 ms limit would show.
    const Outcome out = Request(ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"), kMethodHead);
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.contentLength, 5000);
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(900));
  }
  {
    SCOPED_TRACE("HEAD without length");
    const Outcome out = Request(ReplyWith("HTTP/1.1 200 OK\r\nA: b\r\n\r\n"), kMethodHead);
    // The same head passes for a GET below. For a HEAD the length is required, and its absence is
    // an error.
    EXPECT_FALSE(out.ok);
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
    // ok means that the reply was read in full, not that the server agreed; the status index tells
    // the 404.
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.statusIndex, 19);
    EXPECT_EQ(out.body, "none");
  }
}

// What a hostile or broken server can send: each ends with its index, within the time-out.
TEST(HttpReplyReader, HostileServers) {
  struct Case {
    const char* name;
    Exchange exchange;
    int32_t method;
    bool ok;
    ErrorIndex index;
    int jobId;  // checked for a PUT that succeeds
  };
  // Builds an exchange that closes after its pieces unless told otherwise. The rows that hold use
  // 3000 ms, longer than the one-second time-out and the limit checked at the end, so the client
  // has to give up by itself.
  auto pieces = [](std::vector<ReplyPiece> reply, Exchange::End end = Exchange::End::kClose,
                   int holdMs = 0) {
    Exchange e;
    e.reply = std::move(reply);
    e.end = end;
    e.holdMs = holdMs;
    return e;
  };
  const std::string finalReply = "HTTP/1.1 200 OK\r\ntn_ext_job_id: 7\r\n\r\n";
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::vector<ReplyPiece> endlessInterim;
  // 40 interim replies 50 ms apart last about 2000 ms. Each gap is far below the one-second
  // time-out, but the whole run is longer than it.
  for (int i = 0; i < 40; ++i) endlessInterim.push_back(ReplyPiece{interim, 50});
  // When a reply stops short, the index names the part that was missing, even after a time-out or
  // reset. In the dribble row a byte every 150 ms gives about 6 of the status line's 15 bytes
  // within a second, hence kReplyLineCorrupt. A Content-Length of 1048577 is 1 MiB plus one byte.
  // A negative or non-numeric length does not fail a GET, while a job id too large for an int
  // arrives as INT32_MAX.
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
       false, ErrorIndex::kReplyHeader, -1},
      {"no blank line, then close", pieces({{"HTTP/1.1 200 OK\r\nA: b\r\n"}}), kMethodGet, false,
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
    if (c.ok && c.method == kMethodPut) {
      EXPECT_EQ(out.jobId, c.jobId);
    }
    // A failed exchange must not report a job id, whatever part of the reply came in.
    if (!c.ok) {
      EXPECT_EQ(out.jobId, -1);
    }
    // Holds for failed replies too, so a huge Content-Length must not show up as a huge body.
    EXPECT_LE(out.body.size(), 8192u);
    // Leaves slack above the one-second time-out but stays below the 3000 ms hold, so waiting for
    // the peer to let go fails.
    EXPECT_LT(out.elapsed, std::chrono::milliseconds(2500));
  }
}

// A 401 hands its challenge to the Digest state; a missing or hostile one is reported.
TEST(HttpReplyReader, UnauthorizedReplies) {
  struct Case {
    const char* name;
    std::string challengeLine;
    ErrorIndex index;
    const char* nonce;  // null: the default
  };
  // On the wire the third nonce is a\b, with a single backslash. In both rejected rows the nonce
  // from the challenge must not reach the Digest state.
  const Case cases[] = {
      {"good challenge",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\"\r\n",
       ErrorIndex::kNoFailure, "abc"},
      {"no challenge", "", ErrorIndex::kNoAuthScheme, nullptr},
      {"backslash in nonce",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"a\\b\", qop=\"auth\"\r\n",
       ErrorIndex::kChallengeRejected, nullptr},
      {"overlong opaque",
       "WWW-Authenticate: Digest realm=\"u@burner\", nonce=\"abc\", qop=\"auth\", opaque=\"" +
           std::string(1000, 'f') + "\"\r\n",
       ErrorIndex::kChallengeRejected, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each challenge line brings its own CRLF, so the empty one still leaves a well-formed head.
    // The zero length means there is no body to wait for.
    LoopbackServer server(
        {ReplyWith("HTTP/1.1 401 Unauthorized\r\n" + c.challengeLine + "Content-Length: 0\r\n\r\n")});
    HttpConnection connection("UA", 1);
    // Copied before the exchange, to compare with afterwards.
    const std::string defaultNonce = connection.GetDigestState().nonce;
    ASSERT_TRUE(connection.Connect(kHost, server.Port(), 0, nullptr, nullptr));
    ASSERT_TRUE(connection.SendRequest(kMethodGet, kHttp11, "login", 1, nullptr));
    HttpReplyReader& reader = connection.GetReplyReader();
    reader.Reset();
    // Reading succeeds in all four rows. A missing or rejected challenge shows only in the error
    // index below.
    EXPECT_TRUE(reader.ReadReply());
    EXPECT_EQ(reader.GetStatusIndex(), kStatusIndexUnauthorized);
    EXPECT_EQ(connection.GetErrorIndex(), static_cast<uint32_t>(c.index));
    EXPECT_EQ(connection.GetDigestState().nonce, c.nonce != nullptr ? c.nonce : defaultNonce);
    if (c.index == ErrorIndex::kNoFailure) {
      // The realm "u@burner" yields the part after the @.
      EXPECT_EQ(connection.GetRealmHost(), "burner");
    }
  }
}

}  // namespace
}  // namespace tavonet::http
