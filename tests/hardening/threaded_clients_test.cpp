// Threads at once: an upload through one opened server, status queries and downloads through
// another, downloads through a bare client and enumerations of the root interface while its
// discovery thread runs. ThreadSanitizer runs this (label "threaded"); every loop is bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/server_info.h"
#include "benign_server.h"
#include "hostile_peer.h"
#include "http/client.h"
#include "plugin/client_interface.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ThreadedClients, UploadStatusDownloadAndEnumerationAtOnce) {
  auto stored = std::make_shared<Stored>(0);
  HostilePeer server(BenignServer(stored), 0, 100000);
  UdpResponder responder(
      [&server](int socket, const sockaddr_in& client) {
        const std::string reply = "TavoNetServer:" + std::to_string(server.Port());
        ::sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client),
                 sizeof client);
      },
      1000);
  char pattern[] = "/tmp/tavonet-threaded-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

  plugin::ClientInterfaceImpl root(static_cast<uint16_t>(responder.Port()), "127.0.0.1");
  base::ServerInfoImpl descriptor("burner", "127.0.0.1", server.Port(), true, 1);
  RemoteServer* first = nullptr;
  RemoteServer* second = nullptr;
  ASSERT_EQ(root.OpenServer(0, &descriptor, &first), kOpenDone);
  ASSERT_EQ(root.OpenServer(0, &descriptor, &second), kOpenDone);
  std::unique_ptr<RemoteServer> uploader(first), querier(second);
  ASSERT_EQ(uploader->Login(u"Mufasa", u"Circle Of Life"), kLoginDone);
  ASSERT_EQ(querier->Login(u"Rafiki", u"Circle Of Life"), kLoginDone);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // one image of 16 MiB
    std::vector<char> piece(64 * 1024, 'i');
    std::unique_ptr<DataSink> sink(uploader->CreateDataSink(kDataSinkImage));
    if (sink == nullptr) {
      ++failures;
      return;
    }
    for (int i = 0; i < 256; ++i) {
      if (sink->WriteData(piece.data(), static_cast<int>(piece.size())) != 65536) ++failures;
    }
    if (sink->EndData() != kSinkOpen) ++failures;
  });
  threads.emplace_back([&] {  // status queries and downloads on the second server
    for (int i = 0; i < 20; ++i) {
      int speed = 0;
      if (querier->GetProperties()->GetInt(kPropRecorderSpeed, &speed) != kPropertyDone) {
        ++failures;
      }
      const std::string path = folder + "/second-" + std::to_string(i % 3);
      if (!querier->SendGet((base + "/files/a.tvg").c_str(), path.c_str(), true) ||
          FileText(path) != std::string(20000, 'd')) {
        ++failures;
      }
    }
  });
  threads.emplace_back([&] {  // downloads through a bare client into the same folder
    http::HttpClient client("TavoNetClient", 2);
    for (int i = 0; i < 20; ++i) {
      const std::string path = folder + "/bare-" + std::to_string(i % 3);
      if (!client.ExecuteRequest((base + "/files/b.tvg").c_str(), true, path.c_str(), "") ||
          FileText(path) != std::string(20000, 'd')) {
        ++failures;
      }
    }
  });
  for (int i = 0; i < 50; ++i) {  // the host's thread enumerates meanwhile
    std::unique_ptr<ServerInfoList> list(root.GetServerList());
    ASSERT_NE(list, nullptr);
    for (int item = 0; item < list->GetCount(); ++item) {
      std::unique_ptr<ServerInfo> info(list->GetItem(item));
      EXPECT_NE(info, nullptr);
    }
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(stored->Snapshot().total, 16u << 20);
  EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

}  // namespace
}  // namespace tavonet::hardening
