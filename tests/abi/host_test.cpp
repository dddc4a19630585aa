// SPDX-License-Identifier: MIT
// A host session through the public header only: load the plug-in, find a simulated server by
// discovery on port 5000 inside the private namespace, open it and log in.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http_peer.h"
#include "plugin_loader.h"
#include "udp_responder.h"

namespace {

using namespace std::chrono_literals;
using tavonet::testing::Ascii;
using tavonet::testing::PluginLoader;
using tavonet::testing::ScriptedHttpPeer;
using tavonet::testing::UdpResponder;

std::string Text(tavonet::WideText* text) {
  std::unique_ptr<tavonet::WideText> owned(text);
  return owned == nullptr ? "<null>" : Ascii(owned->GetText());
}

// The descriptor of the server listening on httpPort, from the first list that names it
// (discovery runs once at start, then every 30 s); null after about 5 s.
std::unique_ptr<tavonet::ServerInfo> FindServer(tavonet::ClientInterface& root, int httpPort) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::unique_ptr<tavonet::ServerInfoList> list(root.GetServerList());
    if (list == nullptr) return nullptr;
    EXPECT_EQ(nullptr, list->GetItem(-1));
    EXPECT_EQ(nullptr, list->GetItem(list->GetCount()));
    for (int i = 0; i < list->GetCount(); ++i) {
      std::unique_ptr<tavonet::ServerInfo> item(list->GetItem(i));
      if (item != nullptr && item->GetPort() == httpPort) return item;
    }
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

TEST(HostSession, DiscoverOpenAndLogInThroughThePublicHeader) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  const std::string burnRight0 = "tn_ext_burn_right: 0\r\ntn_ext_server_status: 0\r\n";
  ScriptedHttpPeer server({
      {"user/dyn_server_protocol_version.html",
       ScriptedHttpPeer::Reply("200 OK", "Content-Type: text/html\r\n", "ProtocolVersion=1\r\n")},
      {"status/dyn_serverstatus_serverstatus.html", ScriptedHttpPeer::Reply("200 OK", burnRight0, "")},
      {"user/user.html?user=alice&pass=", ScriptedHttpPeer::Reply("200 OK", burnRight0, "")},
  });
  ASSERT_TRUE(server.ok());
  // The discovery answer names the HTTP port; it comes from 127.0.0.1, where the server listens.
  UdpResponder responder(5000, {{"127.0.0.1", "TavoNetServer:" + std::to_string(server.port()) + "#7$1"}});
  ASSERT_TRUE(responder.ok()) << "port 5000 is taken";

  PluginLoader plugin(TAVONET_PLUGIN_PATH);
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  std::unique_ptr<tavonet::ClientInterface> root(plugin.exports().create());
  ASSERT_NE(nullptr, root);

  std::unique_ptr<tavonet::ServerInfo> found = FindServer(*root, server.port());
  ASSERT_NE(nullptr, found) << "discovery did not list the server";
  EXPECT_TRUE(root->DiscoveryRequestSent());
  EXPECT_EQ("127.0.0.1", Text(found->GetAddress()));
  EXPECT_EQ(7, found->GetNumber());
  EXPECT_TRUE(found->GetFlag());
  std::unique_ptr<tavonet::WideText> name1(found->GetName());
  std::unique_ptr<tavonet::WideText> name2(found->GetName());
  ASSERT_NE(nullptr, name1);
  EXPECT_NE(name1.get(), name2.get());
  EXPECT_EQ(Ascii(name1->GetText()), Ascii(name2->GetText()));

  tavonet::RemoteServer* opened = nullptr;
  ASSERT_EQ(tavonet::kOpenDone, root->OpenServer(0, found.get(), &opened));
  std::unique_ptr<tavonet::RemoteServer> remote(opened);
  ASSERT_NE(nullptr, remote);

  EXPECT_EQ(tavonet::kLoginNullArgument, remote->Login(u"alice", nullptr));
  EXPECT_EQ(tavonet::kLoginDone, remote->Login(u"alice", u"secret"));
  EXPECT_EQ(0u, remote->GetLastError());
  const char* reason = nullptr;
  EXPECT_EQ(200, remote->GetLastReplyStatus(&reason));
  ASSERT_NE(nullptr, reason);
  EXPECT_STREQ("OK", reason);
  EXPECT_EQ(200, remote->GetLastReplyStatus(nullptr));
  const int requests = static_cast<int>(server.requestLines().size());
  EXPECT_EQ(tavonet::kLoginAlready, remote->Login(u"alice", u"secret"));
  EXPECT_EQ(requests, static_cast<int>(server.requestLines().size()));  // nothing was sent
  ASSERT_NE(nullptr, remote->GetProperties());

  remote.reset();
  found.reset();
  root.reset();
}

}  // namespace
