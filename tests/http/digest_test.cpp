// SPDX-License-Identifier: MIT
// Digest: challenge reading (including hostile values and the choice among several), the RFC
// 2617 3.5 and RFC 7616 3.9.1 vectors through our realm halves, every algorithm against
// OpenSSL, the client nonce, and the Authorization line.
#include "http/digest.h"

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "expect_bytes.h"
#include "openssl_hex.h"
#include "http/url.h"

namespace tavonet::http {
namespace {

using tavonet::testing::OpensslHex;
using tavonet::testing::SameBytes;

// The challenge text and the expected Authorization line are both built from this constant, so the
// echoed nonce is compared with exactly what was sent.
constexpr const char kRfcNonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr const char kRfcOpaque[] = "5ccc069c403ebaf9f0171e9517f40e41";

// Hands over text.size() rather than relying on a terminator, so a NUL inside the text reaches the
// parser. The last argument is the host to fall back on: a realm without "@" gives realmUser
// "TavoNETUser" and realmHost "burner".
ErrorIndex Parse(DigestState& state, const std::string& text) {
  return ParseChallenge(state, text.data(), text.size(), "burner");
}

// Checks the same RFC response twice: first through a parsed challenge and the finished header
// line, then through the three hash functions one by one. When only the first half fails, the
// fault lies in parsing or in writing the line rather than in the hashing.
TEST(Digest, Rfc2617VectorThroughRealmHalves) {
  DigestState state;
  const std::string challenge = std::string("Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"") +
                                kRfcNonce + "\", cnonce=\"0a4f113b\", opaque=\"" + kRfcOpaque + "\"";
  ASSERT_EQ(ParseChallenge(state, challenge.data(), challenge.size(), "host.com"),
            ErrorIndex::kNoFailure);
  // The realm is stored in two halves split at "@", and DigestHA1 below takes those halves as
  // separate arguments.
  EXPECT_EQ(state.realmUser, "testrealm");
  EXPECT_EQ(state.realmHost, "host.com");
  // The cnonce is the client's own, never the challenge's: the RFC's is set here by hand.
  EXPECT_NE(state.cnonce, "0a4f113b");
  state.cnonce = "0a4f113b";
  std::string line;
  // The path is passed without its leading slash, yet the expected line and the hash both use
  // "/dir/index.html", so the builder must add it before hashing.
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
  // A path that already starts with a slash must not get a second one. The state is reused on
  // purpose: this second line for the same nonce carries nc=00000002.
  ASSERT_TRUE(BuildAuthorizationLine(state, "Mufasa", "Circle Of Life", "host.com", kMethodGet,
                                     "/dir/index.html", line));
  EXPECT_NE(line.find(",uri=\"/dir/index.html\",qop=\"auth\",nc=00000002,"), std::string::npos);

  // The steps behind the response: HA1 covers user, realm and password, HA2 covers method and
  // path, and the last hash joins both around the nonce data.
  std::string ha1, ha2, response;
  ASSERT_TRUE(DigestHA1("Mufasa", "Circle Of Life", "testrealm", "host.com", ha1));
  EXPECT_EQ(ha1, "939e7578ed9e3c518a452acee763bce9");
  ASSERT_TRUE(DigestHA2(kMethodGet, "/dir/index.html", ha2));
  EXPECT_EQ(ha2, "39aff3a2bab6126f332b942af96d3366");
  // The middle argument is nonce, count, cnonce and qop already joined with colons. The count must
  // be the same eight digits that the header line shows, or the hash differs.
  ASSERT_TRUE(DigestResponse(ha1.c_str(), (std::string(kRfcNonce) + ":00000001:0a4f113b:auth").c_str(),
                             ha2.c_str(), response));
  EXPECT_EQ(response, "6629fae49393a05397450978507c4ef1");
}

// Each hash function reports a missing input by returning false: a null user or password, no
// method, a null path, or null nonce data.
TEST(Digest, MissingInputsFail) {
  std::string out;
  EXPECT_FALSE(DigestHA1(nullptr, "p", "r", "h", out));
  EXPECT_FALSE(DigestHA1("u", nullptr, "r", "h", out));
  EXPECT_FALSE(DigestHA2(kMethodNone, "/x", out));
  EXPECT_FALSE(DigestHA2(kMethodGet, nullptr, out));
  EXPECT_FALSE(DigestResponse("a", nullptr, "b", out));
  DigestState state;
  // A new state already has a cnonce, so it is emptied here to reach the failure. Without one the
  // builder must return false instead of writing a line.
  state.cnonce.clear();  // no random bytes came
  EXPECT_FALSE(BuildAuthorizationLine(state, "u", "p", "h", kMethodPut, "x", out));
}

// RFC 7616 3.9.1: the server offers SHA-256 first and MD5 second; the SHA-256 one is answered,
// and each gives the RFC's response.
TEST(Digest, Rfc7616VectorsOfBothAlgorithms) {
  const std::string nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
  const std::string opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
  // The qop list has a comma inside its quotes, which must not be taken for the end of the
  // parameter. Of the two values offered, the answer uses auth.
  const std::string sha256 = "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                             "algorithm=SHA-256, nonce=\"" + nonce + "\", opaque=\"" + opaque + "\"";
  const std::string md5 = "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
                          "algorithm=MD5, nonce=\"" + nonce + "\", opaque=\"" + opaque + "\"";
  struct Case {
    const char* name;
    std::string challenge;
    // In hex digits, so its length follows the algorithm: 64 for SHA-256, 32 for MD5.
    const char* response;
    const char* algorithmParameter;  // written after the opaque
  };
  // The MD5 case expects no algorithm parameter in the answer, even though its challenge names
  // algorithm=MD5.
  const Case cases[] = {
      {"both offered: SHA-256", sha256 + ", " + md5,
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1", ",algorithm=SHA-256"},
      {"MD5 alone", md5, "8ca523f5e9506fed4657c9700eebdbec", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DigestState state;
    ASSERT_EQ(Parse(state, c.challenge), ErrorIndex::kNoFailure);
    // Must come after Parse, because reading a new nonce draws a new cnonce and would overwrite
    // this one. The RFC's response holds for this exact value.
    state.cnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
    std::string line;
    ASSERT_TRUE(BuildAuthorizationLine(state, "Mufasa", "Circle of Life", "example.org",
                                       kMethodGet, "/dir/index.html", line));
    EXPECT_TRUE(SameBytes(
        "Authorization: Digest username=\"Mufasa\",realm=\"TavoNETUser@example.org\",nonce=\"" +
            nonce + "\",uri=\"/dir/index.html\",qop=\"auth\",nc=00000001,cnonce=\"" + state.cnonce +
            "\",response=\"" + c.response + "\", opaque=\"" + opaque + "\"" + c.algorithmParameter +
            "\r\n",
        line));
  }
}

// Every algorithm, with and without userhash, against the RFC 7616 3.4 formulas computed here
// with OpenSSL alone.
TEST(Digest, EveryAlgorithmAgainstOpenssl) {
  // The names vary in letter case on purpose: "md5-sess" must be recognised and then answered as
  // "MD5-sess".
  struct Case {
    const char* name;  // as the challenge writes it
    const EVP_MD* md;
    bool session;
  };
  const Case cases[] = {
      {"MD5", EVP_md5(), false},          {"md5-sess", EVP_md5(), true},
      {"SHA-256", EVP_sha256(), false},   {"SHA-256-sess", EVP_sha256(), true},
      {"SHA-512-256", EVP_sha512_256(), false}, {"SHA-512-256-sess", EVP_sha512_256(), true},
  };
  // This realm equals the one the builder writes into the header for host "burner", so one string
  // serves for both the hashing and the expected line.
  const std::string user = "alice", password = "pw", realm = "TavoNETUser@burner";
  for (const Case& c : cases) {
    for (const bool userhash : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (userhash ? " userhash" : ""));
      DigestState state;
      // No opaque is offered here, so the expected line below takes whatever the state holds after
      // parsing.
      ASSERT_EQ(Parse(state, std::string("Digest realm=\"") + realm + "\", nonce=\"n1\", "
                                 "qop=\"auth\", algorithm=" + c.name +
                                 (userhash ? ", userhash=true" : "")),
                ErrorIndex::kNoFailure);
      std::string line;
      ASSERT_TRUE(BuildAuthorizationLine(state, user, password, "burner", kMethodPut,
                                         "image/a.tvg", line));
      // HA1 uses the plain user name even when userhash is on; only the username parameter of the
      // header is hashed.
      std::string ha1 = OpensslHex(c.md, user + ":" + realm + ":" + password);
      // The session variants hash once more: the hex text of the first HA1, then the nonce and the
      // cnonce. The cnonce is read from the state because it is random in each run.
      if (c.session) ha1 = OpensslHex(c.md, ha1 + ":n1:" + state.cnonce);
      const std::string ha2 = OpensslHex(c.md, "PUT:/image/a.tvg");
      // The count is 00000001 since each combination starts with a new state and builds a single
      // line.
      const std::string response =
          OpensslHex(c.md, ha1 + ":n1:00000001:" + state.cnonce + ":auth:" + ha2);
      // Plain MD5 is the one variant answered without an algorithm parameter. Comparing pointers
      // works because EVP_md5() returns the same static object on each call.
      const bool plainMd5 = c.md == EVP_md5() && !c.session;
      const std::string name = c.md == EVP_md5() ? (c.session ? "MD5-sess" : "MD5") : c.name;
      EXPECT_TRUE(SameBytes(
          "Authorization: Digest username=\"" +
              (userhash ? OpensslHex(c.md, user + ":" + realm) : user) +
              "\",realm=\"TavoNETUser@burner\",nonce=\"n1\",uri=\"/image/a.tvg\",qop=\"auth\","
              "nc=00000001,cnonce=\"" + state.cnonce + "\",response=\"" + response +
              "\", opaque=\"" + state.opaque + "\"" + (plainMd5 ? "" : ",algorithm=" + name) +
              (userhash ? ",userhash=true" : "") + "\r\n",
          line));
    }
  }
}

// The cnonce is random, drawn anew with each new nonce, and the nonce count starts again at 1
// for it; the same nonce again keeps both. A challenge's own cnonce and nc are not read.
TEST(Digest, ClientNonceAndCountBelongToTheNonce) {
  // Holds the cnonces drawn so far; insert().second turns false as soon as one repeats.
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    // Constructing a state is enough to draw a cnonce; no challenge has to be parsed first.
    const DigestState fresh;
    EXPECT_EQ(fresh.cnonce.size(), kClientNonceDigits);
    EXPECT_EQ(fresh.cnonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(seen.insert(fresh.cnonce).second) << "a cnonce came twice";
  }
  DigestState state;
  std::string line;
  // The cnonce that belongs to the built-in nonce, kept to show that the first real challenge
  // replaces it.
  const std::string builtIn = state.cnonce;
  ASSERT_TRUE(BuildAuthorizationLine(state, "u", "p", "h", kMethodPut, "a.tvg", line));
  ASSERT_TRUE(BuildAuthorizationLine(state, "u", "p", "h", kMethodPut, "a.tvg", line));
  EXPECT_EQ(state.nonceCount, 2u);
  // The nc=00000009 would show up in the count if it were read, and the unknown parameter x=y must
  // not spoil the challenge.
  ASSERT_EQ(Parse(state, "Digest realm=\"u@h\", nonce=\"one\", qop=\"auth\", cnonce=\"c\", "
                         "nc=00000009, x=y"),
            ErrorIndex::kNoFailure);
  // Zero means that no line has been built for this nonce yet. The builder raises the count before
  // writing it, so the next line says 00000001.
  EXPECT_EQ(state.nonceCount, 0u);
  EXPECT_NE(state.cnonce, builtIn);
  EXPECT_NE(state.cnonce, "c");
  ASSERT_TRUE(BuildAuthorizationLine(state, "u", "p", "h", kMethodPut, "a.tvg", line));
  EXPECT_NE(line.find(",nc=00000001,cnonce=\"" + state.cnonce + "\","), std::string::npos) << line;
  const std::string first = state.cnonce;
  // The same nonce is offered again after one line was built. The count stays at 1, so a further
  // line would carry 00000002 rather than repeat a number already used with this nonce.
  ASSERT_EQ(Parse(state, "Digest realm=\"u@h\", nonce=\"one\", qop=\"auth\""),
            ErrorIndex::kNoFailure);
  EXPECT_EQ(state.cnonce, first);
  EXPECT_EQ(state.nonceCount, 1u);
  // The nonce changes from "one" to "two", which brings a new cnonce and a count of 0; stale=true
  // does not hinder the parsing.
  ASSERT_EQ(Parse(state, "Digest realm=\"u@h\", nonce=\"two\", qop=\"auth\", stale=true"),
            ErrorIndex::kNoFailure);
  EXPECT_NE(state.cnonce, first);
  EXPECT_EQ(state.nonceCount, 0u);
}

// Runs each challenge against a state that already holds old values, and checks the result code
// together with what is left in the state. A refusal must restore the default nonce, empty both
// realm halves and reset the count, so nothing of the old or the refused challenge remains.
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
  // One character over the limit. In opaque this gets the challenge refused, while in the server's
  // cnonce, which is not read, it does no harm.
  const std::string longValue(kMaxChallengeValue + 1, 'a');
  // A realm is split at its last "@", so "a@b@c" gives "a@b" and "c". Refusals fall into kinds: a
  // malformed or incomplete challenge is kChallengeRejected, while a well-formed one is
  // kDigestAlgorithmUnsupported or kDigestQopUnsupported. A refusal applies to one challenge and
  // not to the whole header: with SHA-256 offering just auth-int and MD5 offering auth, the MD5
  // nonce "m" is taken.
  const Case cases[] = {
      {"cnonce before nonce", "Digest realm=\"u@h\", cnonce=\"c\", nonce=\"n\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
      {"comma-led nonce", "Digest realm=\"a@b@c\",nonce=\"n2\",qop=\"auth\"", ErrorIndex::kNoFailure,
       "n2", "a@b", "c", 0},
      {"realm without @", "Digest realm=\"plain\", nonce=\"n\", qop=\"auth\"", ErrorIndex::kNoFailure,
       "n", "TavoNETUser", "burner", 0},
      {"nc and cnonce of the server are not read",
       "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", nc=1, cnonce=\"" + longValue + "\"",
       ErrorIndex::kNoFailure, "n", "u", "h", 0},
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
      {"long opaque", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth\", opaque=\"" + longValue + "\"",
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
      // Of several Digest challenges the strongest this client can answer is; of equals the
      // first. One it cannot answer says why.
      {"SHA-256 first, MD5 second",
       "Digest realm=\"s@h\", nonce=\"s\", qop=\"auth\", algorithm=SHA-256, "
       "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\", algorithm=MD5",
       ErrorIndex::kNoFailure, "s", "s", "h", 0},
      {"no algorithm first, SHA-512-256-sess second",
       "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\", "
       "Digest realm=\"s@h\", nonce=\"s\", qop=\"auth\", algorithm=SHA-512-256-sess",
       ErrorIndex::kNoFailure, "s", "s", "h", 0},
      {"md5 in lower case", "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\", algorithm=md5",
       ErrorIndex::kNoFailure, "m", "u", "h", 0},
      {"two MD5 challenges: the first",
       "Digest realm=\"u@h\", nonce=\"one\", qop=\"auth\", Digest realm=\"v@g\", nonce=\"two\", "
       "qop=\"auth\"",
       ErrorIndex::kNoFailure, "one", "u", "h", 0},
      {"SHA-512 is not spoken: the MD5 one after it", "Digest realm=\"s@h\", nonce=\"s\", "
       "qop=\"auth\", algorithm=SHA-512, Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "m", "u", "h", 0},
      {"only SHA-512", "Digest realm=\"u@h\", nonce=\"s\", qop=\"auth\", algorithm=SHA-512",
       ErrorIndex::kDigestAlgorithmUnsupported, nullptr, "", "", 0},
      {"only a token of the server's own", "Digest realm=\"u@h\", nonce=\"s\", qop=\"auth\", "
       "algorithm=\"X-Own\"",
       ErrorIndex::kDigestAlgorithmUnsupported, nullptr, "", "", 0},
      {"SHA-256 with auth-int only, MD5 with auth",
       "Digest realm=\"s@h\", nonce=\"s\", qop=\"auth-int\", algorithm=SHA-256, "
       "Digest realm=\"u@h\", nonce=\"m\", qop=\"auth\"",
       ErrorIndex::kNoFailure, "m", "u", "h", 0},
      {"auth-int only", "Digest realm=\"u@h\", nonce=\"n\", qop=\"auth-int\"",
       ErrorIndex::kDigestQopUnsupported, nullptr, "", "", 0},
  };
  // Read from a new state instead of spelled out, which works because the default nonce, unlike
  // the cnonce, is the same for each state.
  const std::string defaultNonce = DigestState().nonce;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DigestState state;
    // Neither value is a default or an expected result, so a parse that leaves the old state in
    // place is noticed.
    state.nonce = "previous";
    state.nonceCount = 5;
    EXPECT_EQ(Parse(state, c.text), c.result);
    EXPECT_EQ(state.nonce, c.nonce != nullptr ? std::string(c.nonce) : defaultNonce);
    EXPECT_EQ(state.realmUser, c.realmUser);
    EXPECT_EQ(state.realmHost, c.realmHost);
    // A new nonce, or the defaults again, count from the start.
    EXPECT_EQ(state.nonceCount, c.nonceCount);
    // Holds for accepted and refused challenges alike: the state keeps the single value the
    // builder can answer with, not the list that was offered.
    EXPECT_EQ(state.qop, "auth");
  }
  DigestState state;
  // Null text of length 0 has its own result, kNoAuthScheme, apart from the rejection of a
  // challenge that is present but unusable.
  EXPECT_EQ(ParseChallenge(state, nullptr, 0, "burner"), ErrorIndex::kNoAuthScheme);
}

// RFC 7616 3.3: the client answers with one of the offered qop values; "auth-int" alone is
// refused, since a streamed body cannot be hashed before it is sent.
TEST(Digest, QopListOfferingAuthAnswersAuth) {
  struct Case {
    const char* offered;
    ErrorIndex result;
  };
  // A known value that cannot be answered, "auth-int", is told apart from an unknown one, "other",
  // which counts as a bad challenge. The order in the list and a space after the comma make no
  // difference.
  const Case cases[] = {
      {"auth", ErrorIndex::kNoFailure},
      {"auth,auth-int", ErrorIndex::kNoFailure},
      {"auth-int, auth", ErrorIndex::kNoFailure},
      {"auth-int", ErrorIndex::kDigestQopUnsupported},
      {"other", ErrorIndex::kChallengeRejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    DigestState state;
    EXPECT_EQ(Parse(state, std::string("Digest realm=\"u@h\", nonce=\"n\", qop=\"") + c.offered +
                               "\""),
              c.result);
    EXPECT_EQ(state.qop, "auth");
    // None of these challenges names an algorithm, so the parser records MD5, the default in the
    // RFC, even when it then refuses the qop.
    EXPECT_EQ(state.challengeAlgorithm, "MD5");
  }
}

// Checks a state before any challenge is read. The lengths differ: 34 digits for the nonce and 32
// for the opaque.
TEST(Digest, DefaultsAreHexOfTheirLengths) {
  const DigestState state;
  EXPECT_EQ(state.nonce.size(), 34u);
  EXPECT_EQ(state.opaque.size(), 32u);
  for (const std::string* text : {&state.nonce, &state.opaque}) {
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos) << *text;
  }
  EXPECT_EQ(state.qop, "auth");
  EXPECT_EQ(state.algorithm, DigestAlgorithm{});
  // Empty until a challenge has been read; one that names no algorithm then sets it to "MD5".
  EXPECT_EQ(state.challengeAlgorithm, "");
}

// What a refused challenge named stays, so that the refusal can say which algorithm it was.
TEST(Digest, RefusedAlgorithmIsKept) {
  // One state goes through all three parses, so each must replace the name left by the one before
  // it.
  DigestState state;
  EXPECT_EQ(Parse(state, "Digest realm=\"u@h\", nonce=\"s\", qop=\"auth\", algorithm=SHA-512"),
            ErrorIndex::kDigestAlgorithmUnsupported);
  EXPECT_EQ(state.challengeAlgorithm, "SHA-512");
  // The quoted name contains a control byte. The result is still an unsupported algorithm, but the
  // name is left empty, so the byte does not get into a message and "SHA-512" does not linger.
  EXPECT_EQ(Parse(state, "Digest realm=\"u@h\", nonce=\"s\", qop=\"auth\", algorithm=\"a\x01b\""),
            ErrorIndex::kDigestAlgorithmUnsupported);
  EXPECT_EQ(state.challengeAlgorithm, "");
  EXPECT_EQ(Parse(state, "Digest realm=\"u@h\", nonce=\"s\", qop=\"auth\", algorithm=sha-256"),
            ErrorIndex::kNoFailure);
  // The name is kept in the server's own spelling, although the algorithm itself is matched
  // without regard to letter case.
  EXPECT_EQ(state.challengeAlgorithm, "sha-256");
}

}  // namespace
}  // namespace tavonet::http
