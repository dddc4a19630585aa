// SPDX-License-Identifier: MIT
// The simulator's own request parser, chunked decoder and Digest verifier, without sockets.
#include <gtest/gtest.h>

#include <string>

#include "digest_verifier.h"
#include "request_parser.h"

namespace tavonet::sim {
namespace {

// The head the client writes for an image upload (without Authorization).
const std::string kClientPutHead =
    "PUT image/alice_1700000000_41.tvg HTTP/1.1\r\n"
    "user-agent: TavoNetClient\r\n"
    "Host: 127.0.0.1:8080\r\n"
    "accept: */*\r\n"
    "content-type: application/tavo\r\n"
    "tn_ext_burn_setting: 1\r\n"
    "transfer-encoding: chunked\r\n"
    "Copies: 2\r\n"
    "\r\n";

// Returns the parser's status, 0 for an accepted head and otherwise the HTTP status to answer
// with. The reason text is dropped, so these tests pin the status and not the wording.
int Parse(const std::string& head, Request& request) {
  std::string reason;
  return ParseRequestHead(head, request, reason);
}

TEST(SimRequestHead, TakesTheClientHeadWithoutLeadingSlash) {
  Request request;
  ASSERT_EQ(Parse(kClientPutHead, request), 0);
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "image/alice_1700000000_41.tvg");
  EXPECT_EQ(request.path, "image/alice_1700000000_41.tvg");
  EXPECT_TRUE(request.chunked);
  EXPECT_FALSE(request.hasContentLength);
  // Checked with ASSERT because the next line dereferences the result. The head spells the field
  // "Copies", so finding it as "copies" shows that the lookup does not depend on the case sent.
  ASSERT_NE(request.Find("copies"), nullptr);
  EXPECT_EQ(*request.Find("copies"), "2");
  EXPECT_EQ(*request.Find("tn_ext_burn_setting"), "1");

  // The same Request is parsed into again, so path and query must be replaced. A leading slash is
  // dropped from path, which makes "/user/user.html" and "user/user.html" the same resource, while
  // the query keeps its escapes: "a%20b" is decoded later, by ParseQuery.
  ASSERT_EQ(Parse("GET /user/user.html?user=a%20b&pass=x HTTP/1.1\r\nHost: h\r\n\r\n", request), 0);
  EXPECT_EQ(request.path, "user/user.html");
  EXPECT_EQ(request.query, "user=a%20b&pass=x");
}

TEST(SimRequestHead, RejectsWhatHttp11Rejects) {
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  // A valid Host line shared by the cases, so that a refusal comes from the part the case is named
  // after and not from a missing Host.
  const std::string host = "Host: h:1\r\n";
  // Broken syntax expects 400, a well-formed but unsupported version 505 and an unsupported
  // transfer coding 501. The NUL in the target needs an explicit length, 18 bytes, or the string
  // would end at it. The literal with \x01 is split in two because a following "b" would be read
  // as another hex digit of the escape.
  const Case cases[] = {
      {"NUL in target", std::string("GET a\0b HTTP/1.1\r\n", 18) + host + "\r\n", 400},
      {"control byte in target", "GET a\x01" "b HTTP/1.1\r\n" + host + "\r\n", 400},
      {"tab in target", "GET a\tb HTTP/1.1\r\n" + host + "\r\n", 400},
      {"two spaces", "GET  a HTTP/1.1\r\n" + host + "\r\n", 400},
      {"no version", "GET a\r\n" + host + "\r\n", 400},
      {"lower-case version", "GET a http/1.1\r\n" + host + "\r\n", 400},
      {"HTTP/2.0", "GET a HTTP/2.0\r\n" + host + "\r\n", 505},
      {"HTTP/1.2", "GET a HTTP/1.2\r\n" + host + "\r\n", 505},
      {"no Host", "GET a HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET a HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"bad Host", "GET a HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"space before colon", "GET a HTTP/1.1\r\n" + host + "X-A : 1\r\n\r\n", 400},
      {"obs-fold", "GET a HTTP/1.1\r\n" + host + "X-A: 1\r\n 2\r\n\r\n", 400},
      {"NUL in value", "GET a HTTP/1.1\r\n" + host + std::string("X-A: 1\0" "2\r\n\r\n", 11), 400},
      {"CL with chunked", "PUT a HTTP/1.1\r\n" + host + "Content-Length: 3\r\ntransfer-encoding: chunked\r\n\r\n", 400},
      {"CL not a number", "PUT a HTTP/1.1\r\n" + host + "Content-Length: 3x\r\n\r\n", 400},
      {"CL negative", "PUT a HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400},
      {"two CL differing", "PUT a HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
      {"gzip coding", "PUT a HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"chunked in 1.0", "PUT a HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Request per case keeps fields of an earlier head from influencing the result.
    Request request;
    EXPECT_EQ(Parse(c.head, request), c.status);
  }
}

TEST(SimRequestHead, ScanFindsTheEndOrRefusesEarly) {
  EXPECT_EQ(ScanForHeadEnd("GET a HTTP/1.1\r\nHost: h\r\n").outcome, HeadScan::kIncomplete);
  HeadScan complete = ScanForHeadEnd("GET a HTTP/1.1\r\nHost: h\r\n\r\nBODY");
  EXPECT_EQ(complete.outcome, HeadScan::kComplete);
  // The length takes in the blank line and leaves out the body: 16 bytes of request line, 9 of
  // Host and the 2 of the empty line make 27, so "BODY" starts at offset 27.
  EXPECT_EQ(complete.length, 27u);
  EXPECT_EQ(ScanForHeadEnd("GET a HTTP/1.1\nHost: h\n\n").outcome, HeadScan::kBareLineFeed);
  // This head has no end, yet the answer must be kTooLong and not kIncomplete; otherwise a server
  // would go on collecting bytes for a head that it cannot take.
  const std::string longHead = "GET a HTTP/1.1\r\nX-Long: " + std::string(kMaxHeadBytes, 'x');
  EXPECT_EQ(ScanForHeadEnd(longHead).outcome, HeadScan::kTooLong);
  // A head of exactly 8 KiB is still taken.
  std::string exact = "GET a HTTP/1.1\r\nHost: h\r\nX-Pad: ";
  // The 4 bytes taken off are the two CRLF pairs at the end. The text before the padding has 32
  // bytes, so at 8192 the padding is 8156 bytes; the ASSERT below guards this sum, as one byte
  // more would test the other side of the limit.
  exact += std::string(kMaxHeadBytes - exact.size() - 4, 'p') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), kMaxHeadBytes);
  EXPECT_EQ(ScanForHeadEnd(exact).outcome, HeadScan::kComplete);
}

// Feeds `body` in pieces of `step` bytes; returns the data, or "ERROR: why".
std::string Decode(const std::string& body, std::size_t step, std::size_t* rest = nullptr) {
  ChunkedDecoder decoder;
  std::string data;
  auto sink = [&](const char* d, std::size_t n) {
    data.append(d, n);
    return true;
  };
  for (std::size_t pos = 0; pos < body.size();) {
    std::size_t n = std::min(step, body.size() - pos);
    std::size_t consumed = 0;
    ChunkedDecoder::Result r = decoder.Feed(body.data() + pos, n, consumed, sink);
    // Moves on by what the decoder took and not by what was offered, because it may stop inside a
    // piece at the end of the body.
    pos += consumed;
    if (r == ChunkedDecoder::Result::kError) return "ERROR: " + decoder.Error();
    if (r == ChunkedDecoder::Result::kDone) {
      if (rest != nullptr) *rest = body.size() - pos;
      return data;
    }
  }
  // Reached when the input runs out before the decoder reports an error or the end; an empty body
  // gets here without a single Feed.
  return "INCOMPLETE";
}

TEST(SimChunkedDecoder, DecodesTheClientFramingAtEverySplit) {
  std::string piece(4096, '\0');
  // As 7 is odd, the bytes run through all 256 values, with CR, LF and NUL among them. A decoder
  // must therefore take chunk data by count and not look for a line end in it.
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 7);
  // As the client writes it: "1000;" size lines and "0;" + CRLF + CRLF at the end.
  const std::string body = "1000;\r\n" + piece + "\r\n" + "3;\r\nabc\r\n" + "0;\r\n\r\n";
  const std::string expected = piece + "abc";
  // The body is 4120 bytes long. Steps of 1 part each CR from its LF, steps of 4096 leave a second
  // piece of 24 bytes, and the last step offers everything at once.
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}, body.size()}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(Decode(body, step), expected);
  }
  // Split into two pieces at every offset.
  for (std::size_t cut = 0; cut <= body.size(); cut += 97) {
    ChunkedDecoder decoder;
    std::string data;
    auto sink = [&](const char* d, std::size_t n) {
      data.append(d, n);
      return true;
    };
    std::size_t consumed = 0;
    // The first part must leave the decoder waiting. That holds for each cut, as 4120 is no
    // multiple of 97 and the last cut is at 4074, inside the data; at cut 0 it is an empty Feed.
    ASSERT_EQ(decoder.Feed(body.data(), cut, consumed, sink), ChunkedDecoder::Result::kNeedMore) << cut;
    ASSERT_EQ(decoder.Feed(body.data() + cut, body.size() - cut, consumed, sink), ChunkedDecoder::Result::kDone) << cut;
    EXPECT_EQ(data, expected) << cut;
  }
  // The decoder stops at the body's end; what follows belongs to the next request.
  std::size_t rest = 0;
  // The step of 64 offers all 15 bytes in one Feed. The decoder may take 12 of them, and the 3 of
  // "GET" must be left for the next request.
  EXPECT_EQ(Decode("1;\r\nx\r\n0\r\n\r\nGET", 64, &rest), "x");
  EXPECT_EQ(rest, 3u);
}

TEST(SimChunkedDecoder, RejectsBadFraming) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;  // data, or the start of "ERROR"
  };
  // In "3;" with "abcd" the d stands where the CR is due. In "5;" the CR is taken as the fifth
  // data byte, so the LF comes where a CR is due. The 17-digit size has the value 1 and is still
  // an error, which means that the digits are limited as well as the value. An extension is
  // bounded too, while a blank before the semicolon is taken.
  const Case cases[] = {
      {"extension and trailer", "4;name=value\r\nabcd\r\n0\r\nX-T: 1\r\n\r\n", "abcd"},
      {"blank before ;", "4 ;x\r\nabcd\r\n0\r\n\r\n", "abcd"},
      {"data longer than its chunk", "3;\r\nabcd\r\n0;\r\n\r\n", "ERROR"},
      {"data shorter than its chunk", "5;\r\nabcd\r\n0;\r\n\r\n", "ERROR"},
      {"body cut short", "5;\r\nabc", "INCOMPLETE"},
      {"bad hex", "g;\r\nabcd\r\n0;\r\n\r\n", "ERROR"},
      {"empty size", ";\r\nabcd\r\n0;\r\n\r\n", "ERROR"},
      {"negative size", "-1;\r\nab\r\n0;\r\n\r\n", "ERROR"},
      {"17 hex digits", "00000000000000001\r\na\r\n0\r\n\r\n", "ERROR"},
      {"size overflowing 64 bits", "FFFFFFFFFFFFFFFFF\r\n", "ERROR"},
      {"bare LF after size", "4;\nabcd\r\n0;\r\n\r\n", "ERROR"},
      {"control byte in extension", "4;\x01\r\nabcd\r\n0\r\n\r\n", "ERROR"},
      {"CR without LF at the end", "4;\r\nabcd\r\n0;\r\n\rX", "ERROR"},
      {"endless extension", "4;" + std::string(2000, 'e') + "\r\n", "ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Byte by byte and whole must agree, so that no verdict depends on how the network cut the
    // body.
    for (std::size_t step : {std::size_t{1}, std::size_t{4096}}) {
      std::string got = Decode(c.body, step);
      if (c.expected == "ERROR") {
        // Compares the prefix alone, because the decoder's own reason follows it.
        EXPECT_EQ(got.rfind("ERROR", 0), 0u) << got;
      } else {
        EXPECT_EQ(got, c.expected);
      }
    }
  }
}

TEST(SimQuery, DecodesPercentEscapesStrictly) {
  std::vector<std::pair<std::string, std::string>> out;
  // The escapes become raw bytes, here the two UTF-8 bytes C3 BC, and a name without "=" still
  // counts as a parameter.
  ASSERT_TRUE(ParseQuery("user=J%C3%BCrgen%20K&pass=abc&x", out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].second, "J\xC3\xBCrgen K");
  EXPECT_EQ(out[1].second, "abc");
  EXPECT_EQ(out[2].first, "x");
  // Refused are an escape cut short after no digit or one, digits that are not hex, and escapes
  // that decode to NUL or to CR and LF, which could end a string or a log line early.
  for (const char* bad : {"user=%", "user=%4", "user=%zz", "user=a%00b", "user=%0D%0A"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseQuery(bad, out));
  }
}

// RFC 2617 3.5: Mufasa, "Circle Of Life", GET /dir/index.html.
Request Rfc2617Request(const std::string& response, const std::string& nonce) {
  Request request;
  request.method = "GET";
  request.target = "/dir/index.html";
  // The header is put in by hand, without the parser, so a test can pair any response with any
  // nonce while the other Digest fields stay those of the example.
  request.headers.push_back(
      {"authorization", "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"" + nonce +
                            "\", uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
                            "response=\"" + response + "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""});
  return request;
}

TEST(SimDigest, VerifiesTheRfc2617Example) {
  // The lookup answers nullopt for an unknown user, which keeps that apart from an empty password.
  auto password = [](const std::string& user) -> std::optional<std::string> {
    if (user == "Mufasa") return std::string("Circle Of Life");
    return std::nullopt;
  };
  const std::string nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  // A null store turns the check for issued nonces off. The example needs this, since its nonce
  // comes from the RFC.
  EXPECT_TRUE(VerifyDigest(Rfc2617Request("6629fae49393a05397450978507c4ef1", nonce),
                           "testrealm@host.com", password, nullptr).ok);
  struct Case {
    const char* name;
    Request request;
    std::string realm;
  };
  Request noAuth;
  noAuth.method = "GET";
  noAuth.target = "/dir/index.html";
  // The header stays valid in itself; only the request target differs from the uri that the
  // response was computed for. Without this comparison an answer could be carried over to another
  // resource.
  Request otherUri = Rfc2617Request("6629fae49393a05397450978507c4ef1", nonce);
  otherUri.target = "/dir/other.html";
  // Each case departs from the accepted request in one point, so a pass here cannot hide behind a
  // second error.
  const Case failing[] = {
      {"response one digit off", Rfc2617Request("6629fae49393a05397450978507c4ef2", nonce), "testrealm@host.com"},
      {"other realm expected", Rfc2617Request("6629fae49393a05397450978507c4ef1", nonce), "TavoNETUser@host"},
      {"uri of another target", otherUri, "testrealm@host.com"},
      {"no Authorization", noAuth, "testrealm@host.com"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(VerifyDigest(c.request, c.realm, password, nullptr).ok);
  }
  // A nonce this server never issued fails in strict mode even with the right response.
  NonceStore store;
  EXPECT_FALSE(VerifyDigest(Rfc2617Request("6629fae49393a05397450978507c4ef1", nonce),
                            "testrealm@host.com", password, &store).ok);
}

// RFC 7616 3.9.1: Mufasa, "Circle of Life", the same answer in MD5 and in SHA-256. A server of
// one algorithm takes only answers made and named in it.
TEST(SimDigest, VerifiesTheRfc7616ExamplesInTheirAlgorithm) {
  auto password = [](const std::string& user) -> std::optional<std::string> {
    if (user == "Mufasa") return std::string("Circle of Life");
    return std::nullopt;
  };
  // Algorithm and response are separate arguments, so that a response can be sent under the wrong
  // algorithm's name.
  const auto request = [](const std::string& algorithm, const std::string& response) {
    Request r;
    r.method = "GET";
    r.target = "/dir/index.html";
    r.headers.push_back(
        {"authorization",
         "Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", "
         "algorithm=" + algorithm + ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "nc=00000001, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, "
         "response=\"" + response + "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""});
    return r;
  };
  const std::string md5 = "8ca523f5e9506fed4657c9700eebdbec";
  const std::string sha256 = "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1";
  const std::string realm = "http-auth@example.org";
  // The call without an algorithm takes the MD5 answer, and further down it refuses the SHA-256
  // one, so leaving the argument out means MD5.
  EXPECT_TRUE(VerifyDigest(request("MD5", md5), realm, password, nullptr).ok);
  EXPECT_TRUE(VerifyDigest(request("MD5", md5), realm, password, nullptr, "MD5").ok);
  EXPECT_TRUE(VerifyDigest(request("SHA-256", sha256), realm, password, nullptr, "SHA-256").ok);
  EXPECT_FALSE(VerifyDigest(request("SHA-256", sha256), realm, password, nullptr).ok);
  EXPECT_FALSE(VerifyDigest(request("MD5", md5), realm, password, nullptr, "SHA-256").ok);
  // An MD5 response labelled SHA-256 must fail: the label alone does not choose what is accepted.
  EXPECT_FALSE(VerifyDigest(request("SHA-256", md5), realm, password, nullptr, "SHA-256").ok);
}

TEST(SimDigest, StrictNoncesRefuseReplays) {
  NonceStore store;
  NonceStore::Challenge c = store.Issue();
  EXPECT_EQ(c.nonce.size(), 32u);
  // The wrong opaque is refused without using up the count, because the next line still gets nc 1
  // accepted.
  EXPECT_FALSE(store.Accept(c.nonce, "wrong opaque", 1));
  EXPECT_TRUE(store.Accept(c.nonce, c.opaque, 1));
  EXPECT_FALSE(store.Accept(c.nonce, c.opaque, 1));  // replayed nc
  // The nonce stays usable after a replay was refused, as long as the count is a new one.
  EXPECT_TRUE(store.Accept(c.nonce, c.opaque, 2));
  EXPECT_FALSE(store.Accept("unknown", c.opaque, 3));
}

TEST(SimDigest, ParsesTheClientAuthorizationForm) {
  // The client quotes qop, leaves nc bare and puts one blank before opaque.
  std::map<std::string, std::string> params;
  std::string reason;
  ASSERT_TRUE(ParseDigestAuthorization(
      "Digest username=\"alice\",realm=\"TavoNETUser@127.0.0.1\",nonce=\"n1\",uri=\"/image/a.tvg\","
      "qop=\"auth\",nc=00000001,cnonce=\"c1\",response=\"r1\", opaque=\"o1\"",
      params, reason))
      << reason;
  // The quotes are gone from the value, so qop compares equal whether the client quoted it or not.
  EXPECT_EQ(params["qop"], "auth");
  EXPECT_EQ(params["nc"], "00000001");
  EXPECT_EQ(params["opaque"], "o1");
  EXPECT_EQ(params["uri"], "/image/a.tvg");
  // In order: another scheme, a quote left open, a missing comma, a parameter given twice and a
  // parameter without a name. The duplicate is refused and not resolved, since two readers could
  // choose different values.
  for (const char* bad : {"Basic YWxhZGRpbjpvcGVu", "Digest username=\"a", "Digest a=1 b=2",
                          "Digest a=1, a=2", "Digest =1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseDigestAuthorization(bad, params, reason));
  }
}

}  // namespace
}  // namespace tavonet::sim
