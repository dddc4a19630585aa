// HttpClient: the stored target and the forwarding of errors.
#include "http/client.h"

#include <string>

#include <gtest/gtest.h>

#include "http/connection.h"
#include "http/error_codes.h"
#include "http/headers.h"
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
  ASSERT_TRUE(client.SendRequest(kMethodPut, kHttp11, "image.tvg", 1, nullptr));
  ASSERT_TRUE(client.FinishUpload());
  ASSERT_TRUE(client.ReadReply());
  EXPECT_EQ(client.GetJobId(), 12);
  EXPECT_EQ(client.GetJobStatus(), 2);
  EXPECT_EQ(client.GetReplyBody(), "ok");
  EXPECT_EQ(client.GetBodyRemaining(), 0u);
  client.CloseConnection();

  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/server";
  ASSERT_TRUE(client.ExecuteRequest(url.c_str(), false, nullptr, nullptr));
  EXPECT_EQ(client.GetReplyBody(), "abc");
  EXPECT_EQ(client.GetJobId(), -1);  // only a PUT reply carries one
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetErrorCode(), 0u);
  server.Wait();
  EXPECT_EQ(server.Request(1).rfind("GET server HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
}  // namespace tavonet::http
