// HttpClient: the stored target, the forwarding of errors, and errors that outlive a reply read.
#include "http/client.h"

#include <string>

#include <gtest/gtest.h>

#include "http/connection.h"
#include "http/error_codes.h"
#include "http/header_fields.h"
#include "job_id_field.h"
#include "http/reply_parser.h"
#include "loopback_server.h"

namespace tavonet::http {
namespace {

using tavonet::testing::Exchange;
using tavonet::testing::LoopbackServer;
using tavonet::testing::ReplyWith;

TEST(HttpClient, TargetErrorsAndJobId) {
  HttpClient client(nullptr, 0);
  EXPECT_EQ(client.GetServerName(), "");
  EXPECT_FALSE(client.SetTarget(nullptr, 80, "u", "p"));
  EXPECT_FALSE(client.SetTarget("", 80, "u", "p"));
  EXPECT_TRUE(client.SetTarget("burner", 8080, "u", "p"));
  EXPECT_EQ(client.GetServerName(), "burner");
  EXPECT_FALSE(client.IsConnected());
  EXPECT_NE(client.GetHeaders(), nullptr);
  EXPECT_FALSE(client.ReadReply());
  EXPECT_EQ(client.GetErrorCode(), GetErrorCode(ErrorIndex::kNotConnected));

  Exchange exchange = ReplyWith(
      "HTTP/1.1 200 OK\r\ntn_ext_job_id: 12\r\ntn_ext_job_status: 2\r\nContent-Length: 2\r\n\r\nok");
  exchange.waitFor = "0;\r\n\r\n";
  LoopbackServer server({exchange, ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")});
  ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "u", "p"));
  EXPECT_EQ(client.GetServerName(), "127.0.0.1");
  ASSERT_TRUE(client.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
  ASSERT_TRUE(client.FinishUpload());
  ASSERT_TRUE(client.ReadReply());
  EXPECT_EQ(JobIdField(*client.GetHeaders()), 12);
  EXPECT_EQ(*client.GetHeaders()->Find("tn_ext_job_status"), "2");
  EXPECT_EQ(client.GetReplyBody(), "ok");
  EXPECT_EQ(client.GetBodyRemaining(), 0u);
  client.CloseConnection();

  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/server";
  ASSERT_TRUE(client.ExecuteRequest(url.c_str(), false, nullptr, nullptr));
  EXPECT_EQ(client.GetReplyBody(), "abc");
  EXPECT_EQ(JobIdField(*client.GetHeaders()), -1);  // the record is this request's alone
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetErrorCode(), 0u);
  server.Wait();
  EXPECT_EQ(server.Request(1).rfind("GET server HTTP/1.0\r\n", 0), 0u);
}

// A 401 whose challenge is missing or refused is read (its headers are there for the caller),
// and the failure is reported; the next operation starts again from no failure.
TEST(HttpClient, MissingOrRefusedChallengeStaysReported) {
  struct Case {
    const char* name;
    std::string challengeLine;
    ErrorIndex index;
  };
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
    LoopbackServer server({put, ReplyWith(unauthorized),
                           ReplyWith("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/status";
    HttpClient client("UA", 2);
    {
      SCOPED_TRACE("ReadReply after a PUT");
      ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 0, "u", "p"));
      ASSERT_TRUE(client.SendRequest(kMethodPut, kHttp11, "image.tvg", nullptr, "Copies: 1\r\n"));
      ASSERT_TRUE(client.FinishUpload());
      EXPECT_EQ(client.GetErrorCode(), 0u);
      EXPECT_TRUE(client.ReadReply());
      EXPECT_EQ(client.GetErrorCode(), GetErrorCode(c.index));
      EXPECT_EQ(client.GetStatusIndex(), kStatusIndexUnauthorized);
      EXPECT_EQ(*client.GetHeaders()->Find("tn_ext_server_status"), "3");
      EXPECT_EQ(client.GetReplyBody(), "deny");
      client.CloseConnection();
      EXPECT_EQ(client.GetErrorCode(), GetErrorCode(c.index));
    }
    {
      SCOPED_TRACE("ExecuteRequest of a GET");
      EXPECT_TRUE(client.ExecuteRequest(url.c_str(), true, nullptr, nullptr));
      EXPECT_EQ(client.GetErrorCode(), GetErrorCode(c.index));
      EXPECT_EQ(client.GetStatusIndex(), kStatusIndexUnauthorized);
      EXPECT_EQ(client.GetReplyBody(), "deny");
    }
    {
      SCOPED_TRACE("the next request");
      EXPECT_TRUE(client.ExecuteRequest(url.c_str(), true, nullptr, nullptr));
      EXPECT_EQ(client.GetErrorCode(), 0u);
      EXPECT_EQ(client.GetReplyBody(), "ok");
    }
    server.Wait();
  }
}

}  // namespace
}  // namespace tavonet::http
