// Digest: challenge parsing (including hostile values), the RFC 2617 3.5 vector through our
// realm halves, and the Authorization line.
#include "http/digest.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "expect_bytes.h"
#include "http/url.h"

namespace tavonet::http {
namespace {

using tavonet::testing::SameBytes;

constexpr const char kRfcNonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr const char kRfcOpaque[] = "5ccc069c403ebaf9f0171e9517f40e41";

ErrorIndex Parse(DigestState& state, const std::string& text) {
  return ParseChallenge(state, text.data(), text.size(), "burner");
}

TEST(Digest, Rfc2617VectorThroughRealmHalves) {
  DigestState state;
  const std::string challenge = std::string("Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"") +
                                kRfcNonce + "\", cnonce=\"0a4f113b\", opaque=\"" + kRfcOpaque + "\"";
  ASSERT_EQ(ParseChallenge(state, challenge.data(), challenge.size(), "host.com"),
            ErrorIndex::kNoFailure);
  EXPECT_EQ(state.realmUser, "testrealm");
  EXPECT_EQ(state.realmHost, "host.com");
  std::string line;
  ASSERT_TRUE(BuildAuthorizationLine(state, "Mufasa", "Circle Of Life", "host.com", kMethodGet,
                                     "dir/index.html", line));
  EXPECT_TRUE(SameBytes(
      std::string("Authorization: Digest username=\"Mufasa\",realm=\"TavoNETUser@host.com\","
                  "nonce=\"") +
          kRfcNonce +
          "\",uri=\"/dir/index.html\",qop=\"auth\",nc=00000001,cnonce=\"0a4f113b\","
          "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"" +
          kRfcOpaque + "\"\r\n",
      line));
  ASSERT_TRUE(BuildAuthorizationLine(state, "Mufasa", "Circle Of Life", "host.com", kMethodGet,
                                     "/dir/index.html", line));
  EXPECT_NE(line.find(",uri=\"/dir/index.html\",qop=\"auth\",nc=00000002,"), std::string::npos);

  std::string ha1, ha2, response;
  ASSERT_TRUE(DigestHA1("Mufasa", "Circle Of Life", "testrealm", "host.com", ha1));
  EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
  ASSERT_TRUE(DigestHA2(kMethodGet, "/dir/index.html", ha2));
  EXPECT_EQ(ha2, "39aff3a2bab6126f332b942af96d3366");
  ASSERT_TRUE(DigestResponse(ha1.c_str(), (std::string(kRfcNonce) + ":00000001:0a4f113b:auth").c_str(),
                             ha2.c_str(), response));
  EXPECT_EQ(response, "6629fae49393a05397450978507c4ef1");
}

TEST(Digest, MissingInputsFail) {
  std::string out;
  EXPECT_FALSE(DigestHA1(nullptr, "p", "r", "h", out));
  EXPECT_FALSE(DigestHA1("u", nullptr, "r", "h", out));
  EXPECT_FALSE(DigestHA2(kMethodNone, "/x", out));
  EXPECT_FALSE(DigestHA2(kMethodGet, nullptr, out));
  EXPECT_FALSE(DigestResponse("a", nullptr, "b", out));
  DigestState state;
  state.cnonce.clear();
  EXPECT_FALSE(BuildAuthorizationLine(state, "u", "p", "h", kMethodPut, "x", out));
}

TEST(Digest, ParseChallengeCases) {
  struct Case {
    const char* name;
    std::string text;
    ErrorIndex result;
    const char* nonce;  // expected afterwards; null: the default
    const char* realmUser;
    const char* realmHost;
    uint32_t nonceCount;
  };
  const std::string longValue(kMaxChallengeValue + 1, 'a');
  const Case cases[] = {
      {"cnonce before nonce", "Digest realm=\"u@h\", cnonce=\"c\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"comma-led nonce", "Digest realm=\"a@b@c\",nonce=\"n2\",qop=\"auth\"", ErrorIndex::kNoFailure,
       "n2", "a@b", "c", 0},
      {"realm without @", "Digest realm=\"plain\", nonce=\"n\", qop=\"auth\"", ErrorIndex::kNoFailure,
       "n", "TavoNETUser", "burner", 0},
      {"nc read", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", nc=00000007, x=\"y\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 7},
      {"nc beyond 32 bits saturates",
       "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", nc=99999999999, x=\"y\"",
       ErrorIndex::kNoFailure, "n", "u", "h", UINT32_MAX},
      {"nc cut short", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", nc=1",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"no qop", "Digest realm=\"u@h\", nonce=\"n\"", ErrorIndex::kChallengeRejected, nullptr, "", "",
       0},
      {"no nonce", "Digest realm=\"u@h\", qop=\"auth\"", ErrorIndex::kChallengeRejected, nullptr, "",
       "", 0},
      {"unclosed nonce", "Digest realm=\"u@h\", qop=\"auth\", nonce=\"n",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"CRLF in nonce", "Digest realm=\"u@h\", nonce=\"n\r\nEvil: 1\", qop=\"auth\"",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"backslash in opaque", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", opaque=\"a\\\"",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"control byte in realm", "Digest realm=\"u@h\x01\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"long cnonce", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", cnonce=\"" + longValue + "\"",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"NUL in qop", std::string("Digest realm=\"u@h\", nonce=\"n\", qop=\"au\0th\"", 41),
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      // Parameters by name: order, letter case, other schemes and quoted text do not matter.
      {"realm after the nonce", "Digest nonce=\"n\", qop=\"auth\", realm=\"u@h\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"names in capitals", "digest REALM=\"u@h\", Nonce=\"n\", QOP=\"auth\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"Digest after Basic", "Basic realm=\"b@x\", Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"Basic after Digest", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", Basic realm=\"b@x\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"only Basic", "Basic realm=\"b@x\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      {"nc inside the nonce is no nc", "Digest realm=\"u@h\", nonce=\"abnc=67cd\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "abnc=67cd", "u", "h", 0},
      {"nonce inside the opaque is no nonce", "Digest realm=\"u@h\", opaque=\"x, nonce=\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"token values", "Digest realm=u@h, nonce=n, qop=auth", ErrorIndex::kNoFailure, "n", "u",
       "h", 0},
      {"name without value", "Digest realm=\"u@h\", =\"x\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kChallengeRejected, nullptr, "", "", 0},
      // Of several Digest challenges the one this client speaks (MD5, or no algorithm) is
      // answered; with none such, the first.
      {"SHA-256 first, MD5 second",
       "Digest realm=\"s@h\", nonce=\"s\", qop=\"auth\", algorithm=SHA-256, "
       "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\", algorithm=MD5",
       ErrorIndex::kNoFailure, "m", "u", "h", 0},
      {"SHA-256 first, no algorithm second",
       "Digest realm=\"s@h\", nonce=\"s\", qop=\"auth\", algorithm=SHA-256, "
       "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "m", "u", "h", 0},
      {"md5 in lower case", "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\", algorithm=md5",
       ErrorIndex::kNoFailure, "m", "u", "h", 0},
      {"two MD5 challenges: the first",
       "Digest realm=\"u@h\", nonce=\"one\", qop=\"auth\", Digest realm=\"v@g\", nonce=\"two\", "
       "qop=\"auth\"",
       ErrorIndex::kNoFailure, "one", "u", "h", 0},
      {"only SHA-256: the first", "Digest realm=\"u@h\", nonce=\"s\", qop=\"auth\", "
       "algorithm=SHA-256",
       ErrorIndex::kNoFailure, "s", "u", "h", 0},
  };
  const std::string defaultNonce = DigestState().nonce;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DigestState state;
    state.nonce = "previous";
    state.nonceCount = 5;
    EXPECT_EQ(Parse(state, c.text), c.result);
    EXPECT_EQ(state.nonce, c.nonce != nullptr ? std::string(c.nonce) : defaultNonce);
    EXPECT_EQ(state.realmUser, c.realmUser);
    EXPECT_EQ(state.realmHost, c.realmHost);
    if (c.result == ErrorIndex::kNoFailure && c.nonceCount == 0) {
      EXPECT_EQ(state.nonceCount, 5u);  // kept when the challenge has no nc
    } else {
      EXPECT_EQ(state.nonceCount, c.nonceCount);
    }
    if (c.result != ErrorIndex::kNoFailure) {
      EXPECT_EQ(state.qop, "auth");
    }
  }
  DigestState state;
  EXPECT_EQ(ParseChallenge(state, nullptr, 0, "burner"), ErrorIndex::kNoAuthScheme);
}

// RFC 2617 3.2.1: the client answers with one of the offered qop values.
TEST(Digest, QopListOfferingAuthAnswersAuth) {
  struct Case {
    const char* offered;
    const char* chosen;
  };
  const Case cases[] = {
      {"auth", "auth"},
      {"auth,auth-int", "auth"},
      {"auth-int, auth", "auth"},
      {"auth-int", "auth-int"},  // nothing else to answer with: kept as offered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    DigestState state;
    EXPECT_EQ(Parse(state, std::string("Digest realm=\"u@h\", nonce=\"n\", qop=\"") + c.offered +
                               "\""),
              ErrorIndex::kNoFailure);
    EXPECT_EQ(state.qop, c.chosen);
  }
}

TEST(Digest, DefaultsAreHexOfTheirLengths) {
  const DigestState state;
  EXPECT_EQ(state.nonce.size(), 34u);
  EXPECT_EQ(state.cnonce.size(), 8u);
  EXPECT_EQ(state.opaque.size(), 32u);
  for (const std::string* text : {&state.nonce, &state.cnonce, &state.opaque}) {
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos) << *text;
  }
  EXPECT_EQ(state.qop, "auth");
}

}  // namespace
}  // namespace tavonet::http
