// SPDX-License-Identifier: MIT
// The status page's answers without a socket: every route, method and token rule as a table,
// the one-time sign-in link, and how often the watcher is asked for its document.
#include "statuspage/status_routes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "statuspage/metrics_text.h"

namespace tavonet::statuspage {
namespace {

using nlohmann::json;

// Drives StatusRoutes directly with Request values and checks the Reply, so the access rules are
// tested without opening a socket. Each test pairs an AccessGuard, with or without a token, with a
// function that supplies the status document; Walk runs the larger tables and adds the header
// checks common to their replies. The sign-in test depends on its order, because the guard's
// one-time code is spent along the way. The last test counts calls to the supplier to see when a
// document is reused.
constexpr char kToken[] = "0123456789abcdef-token";

json Fixture() {
  std::ifstream file(TAVONET_STATUSPAGE_FIXTURE);
  return json::parse(file);
}

// Gives the first header whose name matches exactly, case included. An absent header and an empty
// one both come back as "", which lets a test expect "" for a header that should not be there.
std::string HeaderIn(const Reply& reply, const std::string& name) {
  for (const auto& [n, v] : reply.headers)
    if (n == name) return v;
  return "";
}

// A null host, authorization or cookie means the request lacks that header. The fields are
// borrowed pointers, so their strings must live until Walk returns.
struct Case {
  const char* name;
  const char* method;
  const char* path;
  const char* host;
  const char* authorization;
  const char* cookie;
  int status;
  const char* contentType;  // "" when not checked
};

void Walk(StatusRoutes& routes, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.method = c.method;
    request.path = c.path;
    request.host = c.host;
    request.authorization = c.authorization;
    request.cookie = c.cookie;
    const Reply reply = routes.Answer(request);
    EXPECT_EQ(reply.status, c.status);
    if (*c.contentType) {
      EXPECT_EQ(reply.contentType, c.contentType);
    }
    // This holds for refusals as well as for pages, so a row with any status checks it.
    EXPECT_EQ(HeaderIn(reply, "Cache-Control"), "no-store");
    if (c.status == 405) {
      EXPECT_EQ(HeaderIn(reply, "Allow"), "GET, HEAD");
    }
    if (c.status == 401) {
      EXPECT_EQ(HeaderIn(reply, "WWW-Authenticate"), "Bearer realm=\"tavonet watch\"");
    }
  }
}

TEST(StatusRoutes, WithoutTokenServesLocalHostsReadOnly) {
  AccessGuard open;
  StatusRoutes routes([] { return Fixture(); }, open);
  const char* local = "127.0.0.1:8099";
  // With no token the Host header decides: loopback addresses and localhost are served, with or
  // without a port, and everything else gets 403. /login answers 404 like an unknown path, since
  // there is nothing to sign in with.
  Walk(routes, {
      {"the page", "GET", "/", local, nullptr, nullptr, 200, "text/html; charset=utf-8"},
      {"the page by HEAD", "HEAD", "/", local, nullptr, nullptr, 200, "text/html; charset=utf-8"},
      {"the document", "GET", "/status.json", local, nullptr, nullptr, 200, "application/json"},
      {"the metrics", "GET", "/metrics", local, nullptr, nullptr, 200, kMetricsContentType},
      {"an unknown path", "GET", "/status", local, nullptr, nullptr, 404, ""},
      {"no sign-in without a token", "GET", "/login", local, nullptr, nullptr, 404, ""},
      {"POST", "POST", "/status.json", local, nullptr, nullptr, 405, ""},
      {"PUT", "PUT", "/", local, nullptr, nullptr, 405, ""},
      {"DELETE", "DELETE", "/metrics", local, nullptr, nullptr, 405, ""},
      {"an unknown method", "BREW", "/", local, nullptr, nullptr, 405, ""},
      {"localhost by name", "GET", "/", "localhost:8099", nullptr, nullptr, 200, ""},
      {"IPv6 loopback", "GET", "/", "[::1]:8099", nullptr, nullptr, 200, ""},
      {"another loopback address", "GET", "/", "127.1.2.3", nullptr, nullptr, 200, ""},
      {"a name of another site (DNS rebinding)", "GET", "/status.json", "evil.example:8099", nullptr,
       nullptr, 403, ""},
      {"a name that starts like localhost", "GET", "/", "localhost.evil.example", nullptr, nullptr, 403, ""},
      {"no Host header", "GET", "/", nullptr, nullptr, nullptr, 403, ""},
  });
}

TEST(StatusRoutes, WithTokenEveryRequestCarriesIt) {
  AccessGuard guard(kToken);
  StatusRoutes routes([] { return Fixture(); }, guard);
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::string lower = std::string("bearer ") + kToken;
  // One character too many and one too few catch a comparison that accepts a prefix in either
  // direction.
  const std::string longer = bearer + "x";
  const std::string shorter = bearer.substr(0, bearer.size() - 1);
  // This host is not loopback and would get 403 without a token. Here the token decides instead:
  // 401 without it, 200 with it.
  const char* host = "10.211.0.1:8099";
  // The strings built inside the table are temporaries. They last until the end of this whole
  // statement, so their c_str() pointers hold while Walk runs; a table stored in a variable first
  // would leave them dangling.
  Walk(routes, {
      {"nothing", "GET", "/status.json", host, nullptr, nullptr, 401, ""},
      {"nothing, the page", "GET", "/", host, nullptr, nullptr, 401, ""},
      {"nothing, the metrics", "GET", "/metrics", host, nullptr, nullptr, 401, ""},
      {"the token", "GET", "/status.json", host, bearer.c_str(), nullptr, 200, "application/json"},
      {"the token, scheme in lower case", "GET", "/metrics", host, lower.c_str(), nullptr, 200, ""},
      {"the token and a character more", "GET", "/", host, longer.c_str(), nullptr, 401, ""},
      {"the token less its last character", "GET", "/", host, shorter.c_str(), nullptr, 401, ""},
      {"the token as Basic", "GET", "/", host, (std::string("Basic ") + kToken).c_str(), nullptr, 401, ""},
      {"the token as a bare value", "GET", "/", host, kToken, nullptr, 401, ""},
      {"the token as the session cookie", "GET", "/", host, nullptr,
       (std::string(kSessionCookieName) + "=" + kToken).c_str(), 401, ""},
      {"a made-up session", "GET", "/", host, nullptr, "tavonet_status=00ff", 401, ""},
      {"a sign-in without its code", "GET", "/login", host, nullptr, nullptr, 403, ""},
      {"read-only even with the token", "POST", "/status.json", host, bearer.c_str(), nullptr, 405, ""},
  });
}

TEST(StatusRoutes, SignInLinkWorksOnceAndItsCookieOpensEveryRoute) {
  AccessGuard guard(kToken);
  StatusRoutes routes([] { return Fixture(); }, guard);
  const std::string code = guard.OneTimeCode();
  ASSERT_EQ(code.size(), 32u);

  Request login;
  login.method = "GET";
  login.path = "/login";
  // The wrong code has the right length, so length alone cannot be what refuses it. The sign-in
  // further down still succeeds, which shows that a failed try does not use up the real code.
  const std::string wrong = std::string(code.size(), '0');
  login.code = wrong.c_str();
  EXPECT_EQ(routes.Answer(login).status, 403);

  login.code = code.c_str();
  // A HEAD must be turned away before the code is looked at, or a client that only probes the link
  // would use it up.
  login.method = "HEAD";
  EXPECT_EQ(routes.Answer(login).status, 405) << "a HEAD spent the code";
  login.method = "GET";
  const Reply signedIn = routes.Answer(login);
  // The steps below need the cookie from this reply, so the test stops here if sign-in failed.
  ASSERT_EQ(signedIn.status, 303);
  EXPECT_EQ(HeaderIn(signedIn, "Location"), "/");
  const std::string setCookie = HeaderIn(signedIn, "Set-Cookie");
  EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos) << setCookie;
  EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos) << setCookie;
  EXPECT_EQ(setCookie.find(kToken), std::string::npos) << "the cookie carries the token itself";
  // Only the part before the first semicolon, the name and value, goes back to the server. The
  // unrelated cookie in front checks that the session is found when it is not the first in the
  // header.
  const std::string cookie = "theme=dark; " + setCookie.substr(0, setCookie.find(';'));

  EXPECT_EQ(routes.Answer(login).status, 403) << "the link worked twice";
  // Once spent, the code reads as empty, and the guard does not hand out a new one.
  EXPECT_EQ(guard.OneTimeCode(), "");
  // The requests carry neither a Host nor an Authorization value, so the session cookie alone has
  // to open the routes.
  for (const char* path : {"/", "/status.json", "/metrics"}) {
    SCOPED_TRACE(path);
    Request request;
    request.method = "GET";
    request.path = path;
    request.cookie = cookie.c_str();
    EXPECT_EQ(routes.Answer(request).status, 200);
  }
}

// Two lengths for one body leave its end unknown (a request smuggled behind it): refused, and
// the connection closed. One length, given once, twice or as a list of itself, is fine.
TEST(StatusRoutes, ContentLengthFieldsThatDifferAreRefused) {
  AccessGuard guard;
  StatusRoutes routes([] { return Fixture(); }, guard);
  struct Row {
    const char* name;
    std::vector<std::string> lengths;
    int status;
  };
  // Values are compared across fields and inside a comma list alike: "0, 0" passes and "0,5" does
  // not. An empty value next to "0" counts as a difference.
  const Row rows[] = {
      {"none", {}, 200},
      {"one", {"0"}, 200},
      {"the same twice", {"0", "0"}, 200},
      {"a list of the same", {"0, 0"}, 200},
      {"two that differ", {"0", "5"}, 400},
      {"a list that differs", {"0,5"}, 400},
      {"an empty one beside another", {"0", ""}, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Request request;
    request.method = "GET";
    request.path = "/status.json";
    request.host = "127.0.0.1:8090";
    request.contentLengths = row.lengths;
    const Reply reply = routes.Answer(request);
    EXPECT_EQ(reply.status, row.status);
    // The other rows expect "", meaning that no Connection header is set.
    EXPECT_EQ(HeaderIn(reply, "Connection"), row.status == 400 ? "close" : "");
  }
}

TEST(StatusRoutes, AsksTheWatcherAtMostOncePerRefreshAndSurvivesItsFailure) {
  AccessGuard open;
  int calls = 0;
  bool failing = false;
  // A refresh time of zero makes each request ask again. The call is counted before the throw, so
  // the failed attempt is included, and the added password stands for a field that must not reach
  // the page.
  StatusRoutes routes(
      [&] {
        ++calls;
        if (failing) throw std::runtime_error("snapshot failed");
        json document = Fixture();
        document["servers"][0]["password"] = "hunter2";
        return document;
      },
      open, std::chrono::milliseconds(0));
  Request request;
  request.method = "GET";
  request.path = "/status.json";
  request.host = "127.0.0.1";
  const Reply first = routes.Answer(request);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body.find("hunter2"), std::string::npos);
  // Equality with the plain fixture shows that the extra field was dropped and that nothing else
  // was lost or changed.
  EXPECT_EQ(json::parse(first.body), Fixture());

  failing = true;
  const Reply failed = routes.Answer(request);
  EXPECT_EQ(failed.status, 503);
  // The exception's own text ends up in the error message, and the next request recovers without a
  // restart.
  EXPECT_EQ(json::parse(failed.body)["error"], "no status document: snapshot failed");
  failing = false;
  EXPECT_EQ(routes.Answer(request).status, 200);
  // The good, the failed and the recovered request make three calls.
  EXPECT_EQ(calls, 3);

  int cachedCalls = 0;
  StatusRoutes cached([&] { ++cachedCalls; return Fixture(); }, open, std::chrono::hours(1));
  for (int i = 0; i < 20; ++i) {
    // Even turns ask for the document and odd ones for the metrics. Twenty requests with a single
    // call show that both routes share one cached document.
    request.path = i % 2 ? "/metrics" : "/status.json";
    EXPECT_EQ(cached.Answer(request).status, 200);
  }
  EXPECT_EQ(cachedCalls, 1);
}

}  // namespace
}  // namespace tavonet::statuspage
