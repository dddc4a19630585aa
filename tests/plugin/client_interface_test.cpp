// SPDX-License-Identifier: MIT
// The root interface: the server list built from discovery, OpenServer's results against
// scripted HTTP peers, and its behaviour while a discovery cycle runs.
#include "plugin/client_interface.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/wide_text.h"
#include "http_peer.h"
#include "udp_responder.h"

namespace tavonet::plugin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using testing::ScriptedHttpPeer;
using testing::UdpResponder;
using base::Narrow;
using base::WideTextImpl;

// Tests the root object from the host's side: the server list, deletion during discovery, the
// results of OpenServer, and the host's random generator. Each test starts a UdpResponder first,
// because QuietRoot needs its port to keep discovery on loopback. The opening tests pass a
// HostDescriptor, mostly one aimed at a ScriptedHttpPeer, and check the result code and the out
// pointer, several also the traffic the peer saw. Texts returned by the library belong to the
// caller, so they are read through this helper, which frees them.
std::string Text(WideText* text) {
  std::unique_ptr<WideText> owned(text);
  return Narrow(owned.get());
}

// The name the system resolver gives a dotted address, or the address itself.
std::string ResolverName(const std::string& address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &in.sin_addr);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name an error instead of a numeric text; that and any
  // other failure fall back to the address as given.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&in), sizeof in, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return address;
  }
  return host;
}

// A host's own descriptor, read by the library only through its getters.
class HostDescriptor final : public ServerInfo {
 public:
  HostDescriptor(const char* address, int port, bool nullAddress = false)
      : address_(address), port_(port), nullAddress_(nullAddress) {}
  // Each call makes a new text that the caller must delete, as with the library's own descriptors.
  WideText* GetName() const override { return new WideTextImpl(address_); }
  WideText* GetAddress() const override {
    // Null here is a descriptor that has no address text at all, a different case from an empty
    // one.
    return nullAddress_ ? nullptr : new WideTextImpl(address_);
  }
  int GetPort() const override { return port_; }
  int GetNumber() const override { return 1; }
  bool GetFlag() const override { return true; }

 private:
  std::string address_;
  int port_;
  bool nullAddress_;
};

// A root object whose discovery goes to one private port on loopback only.
std::unique_ptr<ClientInterfaceImpl> QuietRoot(uint16_t port) {
  return std::make_unique<ClientInterfaceImpl>(port, "127.0.0.1");
}

TEST(ClientInterfaceServerList, ItemsCarryTheEntryParts) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder responder(0, {
                                {"127.0.0.1", "TavoNetServer:8080#3$0"s},
                                {"127.0.0.5", "TavoNetServer"s},
                                {"127.0.0.6", "TavoNetServer$1:8080"s},
                            },
                         200ms);
  ASSERT_TRUE(responder.ok());
  auto root = QuietRoot(responder.port());
  ASSERT_TRUE(responder.WaitForRequests(1, 2s));  // the cycle runs; the list waits for it
  std::unique_ptr<ServerInfoList> list(root->GetServerList());
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(3, list->GetCount());

  struct Expected {
    const char* address;
    int port;
    int number;
    bool flag;
  };
  // Parts missing from an answer take defaults: port 80, number 1, flag true. The first answer
  // sets all three, so ":8080#3$0" reads as port 8080, number 3 and flag false.
  const Expected expected[] = {
      {"127.0.0.1", 8080, 3, false},
      {"127.0.0.5", 80, 1, true},
      {"127.0.0.6", 80, 1, true},  // the ":" after "$" was cut away
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].address);
    std::unique_ptr<ServerInfo> item(list->GetItem(i));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(expected[i].address, Text(item->GetAddress()));
    // The expected name is looked up on the machine running the test, because loopback addresses
    // resolve differently from host to host.
    EXPECT_EQ(ResolverName(expected[i].address), Text(item->GetName()));
    EXPECT_EQ(expected[i].port, item->GetPort());
    EXPECT_EQ(expected[i].number, item->GetNumber());
    EXPECT_EQ(expected[i].flag, item->GetFlag());
  }
  // Valid indexes are 0 to 2; the ones just outside on either side give null.
  EXPECT_EQ(nullptr, list->GetItem(-1));
  EXPECT_EQ(nullptr, list->GetItem(3));
}

TEST(ClientInterfaceServerList, EmptyWhenNobodyAnswers) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder silent(0, {});
  ASSERT_TRUE(silent.ok());
  auto root = QuietRoot(silent.port());
  ASSERT_TRUE(silent.WaitForRequests(1, 2s));
  std::unique_ptr<ServerInfoList> list(root->GetServerList());
  // No answers still give a list object, only an empty one.
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, list->GetCount());
  EXPECT_EQ(nullptr, list->GetItem(0));
}

TEST(ClientInterfaceLifetime, DeletingDuringACycleReturnsWithinASecondPlusTheCycle) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder silent(0, {});  // the cycle lasts its full 2 s
  ASSERT_TRUE(silent.ok());
  auto root = QuietRoot(silent.port());
  ASSERT_TRUE(silent.WaitForRequests(1, 2s));
  const auto start = Clock::now();
  root.reset();
  // The limit is the 2 s cycle plus the one second the test name allows, with 500 ms to spare for
  // a slow machine.
  EXPECT_LT(Clock::now() - start, 3500ms);
}

std::string ProtocolReply(const std::string& body) {
  return ScriptedHttpPeer::Reply("200 OK", "Content-Type: text/html\r\n", body);
}

// The facts travel in header lines, so the body stays empty. Each line passed in must end in CRLF,
// because Reply appends Content-Length straight after them.
std::string StatusReply(const std::string& headers) {
  return ScriptedHttpPeer::Reply("200 OK", headers, "");
}

// Request targets as the request line carries them (no "/" in front).
constexpr char kProtocolPath[] = "user/dyn_server_protocol_version.html";
constexpr char kStatusPath[] = "status/dyn_serverstatus_serverstatus.html";

// Each open's result, the requests it made, and the client error code GetLastOpenError gives
// afterwards: why a request failed, 0 for a reply that only named no usable version or burn
// right.
TEST(ClientInterfaceOpenServer, ResultsAgainstScriptedServers) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  struct Case {
    const char* name;
    std::vector<ScriptedHttpPeer::Route> routes;
    // With a limit of 1 the peer stops listening once it has accepted the version request. That
    // request is still answered, but the status request that follows is refused, which gives
    // kOpenUnreachable.
    int connectionLimit;
    int result;
    std::vector<std::string> paths;  // the request targets the server saw, in order
    uint32_t openError;
  };
  const std::string burnRight0 = "tn_ext_burn_right: 0\r\ntn_ext_server_status: 0\r\n";
  // The body names a usable version, so only the 9000 bytes of padding in the head can make this
  // reply fail.
  const std::string longHead = ScriptedHttpPeer::Reply(
      "200 OK", "X-Padding: " + std::string(9000, 'x') + "\r\n", "ProtocolVersion=1\r\n");
  // The rows with a wrong version or key also script a good status reply, so a single recorded
  // path proves that opening stopped at the version. In the bare LF row the length of 19 is the 17
  // characters of "ProtocolVersion=1" plus CRLF.
  const Case cases[] = {
      {"version 1 and a burn right",
       {{kProtocolPath, ProtocolReply("ProtocolVersion=1\r\n")}, {kStatusPath, StatusReply(burnRight0)}},
       0, kOpenDone, {kProtocolPath, kStatusPath}, 0},
      {"status reply without burn right (state 11)",
       {{kProtocolPath, ProtocolReply("ProtocolVersion=1")}, {kStatusPath, StatusReply("")}},
       0, kOpenNoProtocol, {kProtocolPath, kStatusPath}, 0},
      {"server gone after the version",
       {{kProtocolPath, ProtocolReply("ProtocolVersion=1")}},
       1, kOpenUnreachable, {kProtocolPath}, 0x10100001u},
      {"newer protocol",
       {{kProtocolPath, ProtocolReply("ProtocolVersion=2")}, {kStatusPath, StatusReply(burnRight0)}},
       0, kOpenNewerProtocol, {kProtocolPath}, 0},
      {"version 0",
       {{kProtocolPath, ProtocolReply("ProtocolVersion=0")}, {kStatusPath, StatusReply(burnRight0)}},
       0, kOpenNoProtocol, {kProtocolPath}, 0},
      {"key in lower case",
       {{kProtocolPath, ProtocolReply("protocolversion=1")}, {kStatusPath, StatusReply(burnRight0)}},
       0, kOpenNoProtocol, {kProtocolPath}, 0},
      {"no version resource",
       {{kStatusPath, StatusReply(burnRight0)}},
       0, kOpenNoProtocol, {kProtocolPath}, 0},
      // Replies of RFC 9112's other line ends: a bare LF ends a line as CRLF does.
      {"lines ended by a bare LF",
       {{kProtocolPath, "HTTP/1.1 200 OK\nContent-Length: 19\n\nProtocolVersion=1\r\n"},
        {kStatusPath, "HTTP/1.1 200 OK\ntn_ext_burn_right: 0\nContent-Length: 0\n\n"}},
       0, kOpenDone, {kProtocolPath, kStatusPath}, 0},
      {"version reply head over the cap", {{kProtocolPath, longHead}}, 0, kOpenNoProtocol,
       {kProtocolPath}, 0x1020000Du},
      {"status reply with differing lengths",
       {{kProtocolPath, ProtocolReply("ProtocolVersion=1")},
        {kStatusPath, "HTTP/1.1 200 OK\r\ntn_ext_burn_right: 0\r\nContent-Length: 0\r\n"
                      "Content-Length: 7\r\n\r\n"}},
       0, kOpenNoProtocol, {kProtocolPath, kStatusPath}, 0x1020000Eu},
  };
  UdpResponder silent(0, {});
  ASSERT_TRUE(silent.ok());
  // One root serves all rows, so each open must replace the error of the one before: the newer
  // protocol row expects 0 right after a row that left 0x10100001.
  auto root = QuietRoot(silent.port());
  // Never opens a server, so its last error has to stay 0 throughout.
  auto other = QuietRoot(silent.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer for each row starts with no recorded requests and its own connection count.
    ScriptedHttpPeer peer(c.routes, c.connectionLimit);
    ASSERT_TRUE(peer.ok());
    HostDescriptor descriptor("127.0.0.1", peer.port());
    RemoteServer* server = nullptr;
    EXPECT_EQ(c.result, root->OpenServer(0, &descriptor, &server));
    EXPECT_EQ(c.result == kOpenDone, server != nullptr);
    // Null after a failed open, where delete does nothing.
    delete server;
    EXPECT_EQ(root->GetLastOpenError(), c.openError);
    // Another root object, and another thread, keep their own.
    EXPECT_EQ(other->GetLastOpenError(), 0u);
    // Starts at 1 so that the 0 checked below must come from the other thread; the join makes it
    // readable here.
    uint32_t elsewhere = 1;
    std::thread([&] { elsewhere = root->GetLastOpenError(); }).join();
    EXPECT_EQ(elsewhere, 0u);
    std::vector<std::string> paths;
    // The peer records a request line before it answers, so every request that OpenServer got a
    // reply to is already in the list.
    for (const std::string& line : peer.requestLines()) {
      const size_t space = line.find(' ');
      // Takes the text between the first and the last space: in "GET a/b HTTP/1.1" these are at 3
      // and 7, so 3 characters from position 4 give "a/b".
      paths.push_back(line.substr(space + 1, line.rfind(' ') - space - 1));
    }
    EXPECT_EQ(c.paths, paths);
  }
}

TEST(ClientInterfaceOpenServer, UnreachableBeforeTheVersionGivesNoProtocol) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder silent(0, {});
  ASSERT_TRUE(silent.ok());
  auto root = QuietRoot(silent.port());
  uint16_t closedPort;
  {
    // Takes a port that was just free and gives it up when the block ends, so that connecting to
    // it is refused.
    ScriptedHttpPeer gone({});
    ASSERT_TRUE(gone.ok());
    closedPort = gone.port();
  }
  HostDescriptor descriptor("127.0.0.1", closedPort);
  RemoteServer* server = nullptr;
  // The same refusal after a version reply gives kOpenUnreachable; before one, the server counts
  // as having no protocol.
  EXPECT_EQ(kOpenNoProtocol, root->OpenServer(0, &descriptor, &server));
  EXPECT_EQ(nullptr, server);
}

TEST(ClientInterfaceOpenServer, ArgumentsRefusedWithoutTraffic) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  UdpResponder silent(0, {});
  ASSERT_TRUE(silent.ok());
  auto root = QuietRoot(silent.port());
  // This peer would let an open succeed, so a refusal below can only come from the arguments.
  ScriptedHttpPeer peer({{kProtocolPath, ProtocolReply("ProtocolVersion=1")},
                         {kStatusPath, StatusReply("tn_ext_burn_right: 0\r\n")}});
  ASSERT_TRUE(peer.ok());

  HostDescriptor oneCharacter("1", peer.port());
  HostDescriptor empty("", peer.port());
  HostDescriptor nullAddress("127.0.0.1", peer.port(), true);
  HostDescriptor good("127.0.0.1", peer.port());
  // Never dereferenced: the library must not touch what the out pointer holds.
  RemoteServer* const foreign = reinterpret_cast<RemoteServer*>(&peer);

  struct Case {
    const char* name;
    const ServerInfo* descriptor;
    bool outHoldsObject;
    bool nullOut;
    int result;
  };
  // The last row fixes the order of the checks: with both arguments wrong, the descriptor is
  // reported and not the out pointer.
  const Case cases[] = {
      {"no descriptor", nullptr, false, false, kOpenBadDescriptor},
      {"one-character address", &oneCharacter, false, false, kOpenBadDescriptor},
      {"empty address", &empty, false, false, kOpenBadDescriptor},
      {"descriptor without address text", &nullAddress, false, false, kOpenBadDescriptor},
      {"no out pointer", &good, false, true, kOpenBadDescriptor},
      {"out pointer in use", &good, true, false, kOpenOutPointerInUse},
      {"bad descriptor and out pointer in use", &oneCharacter, true, false, kOpenBadDescriptor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteServer* server = c.outHoldsObject ? foreign : nullptr;
    EXPECT_EQ(c.result, root->OpenServer(0, c.descriptor, c.nullOut ? nullptr : &server));
    // A refused call must leave the out pointer as it was, whether it was null or in use.
    EXPECT_EQ(c.outHoldsObject ? foreign : nullptr, server);
  }
  // The peer counts connections as it accepts them, so 0 means the library did not even connect.
  EXPECT_EQ(0, peer.connections());
}

TEST(ClientInterfaceUploadNames, TheHostsRandomGeneratorIsLeftAlone) {
  TAVONET_REQUIRE_PRIVATE_NETWORK();
  const std::string burnRight0 = "tn_ext_burn_right: 0\r\ntn_ext_server_status: 0\r\n";
  ScriptedHttpPeer peer({{kProtocolPath, ProtocolReply("ProtocolVersion=1\r\n")},
                         {kStatusPath, StatusReply(burnRight0)}},
                        0);
  ASSERT_TRUE(peer.ok());
  std::srand(7);
  // A braced list is evaluated from left to right, so the draws are stored in the order they were
  // made.
  const int expected[3] = {std::rand(), std::rand(), std::rand()};
  // Seeding again with the same value rewinds the generator, so the draws at the end must repeat
  // the stored ones unless something in between used it.
  std::srand(7);
  UdpResponder silent(0, {});
  ASSERT_TRUE(silent.ok());
  auto root = QuietRoot(silent.port());  // used to reseed the host's generator
  HostDescriptor descriptor("127.0.0.1", peer.port());
  RemoteServer* opened = nullptr;
  ASSERT_EQ(root->OpenServer(0, &descriptor, &opened), kOpenDone);
  std::unique_ptr<RemoteServer> server(opened);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(server->BuildUploadUrl("image", "tvg"));  // used to draw from it
    names.push_back(server->GetRequestUrl());
  }
  // One stray draw would shift the sequence, and the first value here would be expected[1].
  for (int draw : expected) EXPECT_EQ(std::rand(), draw);
  // The names must still differ from one call to the next although they leave rand alone.
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
}

}  // namespace
}  // namespace tavonet::plugin
