// SPDX-License-Identifier: MIT
// Threads at once, as far as the thread rules of tavonet.h allow: an upload through one opened
// server, status queries and downloads through another, downloads through a bare client and
// enumerations of the root interface while its discovery thread runs; then opens and
// enumerations of one root from several threads, one server list and one descriptor read by
// several threads, and whole server units (login, properties, image and label uploads) on
// threads of their own. ThreadSanitizer runs this (label "threaded"); every loop is bounded.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/server_info.h"
#include "base/wide_text.h"
#include "benign_server.h"
#include "hostile_peer.h"
#include "http/connection.h"
#include "plugin/client_interface.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers each discovery request as a burn server on the peer's port would.
UdpResponder::Script AnnouncePortOf(const HostilePeer& server) {
  return [&server](int socket, const sockaddr_in& client) {
    const std::string reply = "TavoNetServer:" + std::to_string(server.Port());
    ::sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client),
             sizeof client);
  };
}

TEST(ThreadedClients, UploadStatusDownloadAndEnumerationAtOnce) {
  auto stored = std::make_shared<Stored>(0);
  HostilePeer server(BenignServer(stored), 0, 100000);
  UdpResponder responder(AnnouncePortOf(server), 1000);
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
    http::HttpConnection client("TavoNetClient", 2);
    for (int i = 0; i < 20; ++i) {
      const std::string path = folder + "/bare-" + std::to_string(i % 3);
      const std::string url = base + "/files/b.tvg";
      if (!client.ExecuteRequest(url.c_str(), http::kHttp11, path.c_str(), "") ||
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

std::string Narrow(WideText* text) {
  std::unique_ptr<WideText> owned(text);
  return base::Narrow(owned.get());
}

// One server unit from open to delete on the calling thread: login, properties, an image and a
// label upload and a job status query against the benign server.
void RunServerUnit(ClientInterface& root, const ServerInfo& descriptor, int unit) {
  SCOPED_TRACE("unit " + std::to_string(unit));
  RemoteServer* opened = nullptr;
  ASSERT_EQ(root.OpenServer(0, &descriptor, &opened), kOpenDone);
  std::unique_ptr<RemoteServer> server(opened);
  const std::u16string user = u"user" + base::Widen(std::to_string(unit));
  ASSERT_EQ(server->Login(user.c_str(), u"Circle Of Life"), kLoginDone);
  // The units' servers draw the random part of upload names from their root's one source.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(server->BuildUploadUrl("image", "tvg"));

  ServerProperties* properties = server->GetProperties();
  int speed = 0;
  EXPECT_EQ(properties->GetInt(kPropRecorderSpeed, &speed), kPropertyDone);
  EXPECT_EQ(speed, 16);
  WideText* version = nullptr;
  EXPECT_EQ(properties->GetString(kPropInternalServerVersion, &version), kPropertyDone);
  EXPECT_EQ(Narrow(version), "001.002.003.004");
  const base::WideTextImpl sinkTypes("TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
  EXPECT_EQ(properties->SetString(kPropDataSinkTypes, &sinkTypes), kPropertyDone);
  constexpr int kPieces = 16;
  const std::vector<char> piece(64 * 1024, static_cast<char>('a' + unit));
  EXPECT_EQ(properties->SetInt(kPropApproxTransferDataSize, kPieces * 64 * 1024), kPropertyDone);

  {
    std::unique_ptr<DataSink> image(server->CreateDataSink(kDataSinkImage));
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < kPieces; ++i) {
      ASSERT_EQ(image->WriteData(piece.data(), static_cast<int>(piece.size())), 65536);
    }
    EXPECT_EQ(image->EndData(), kSinkOpen);
  }
  int jobId = -1;
  EXPECT_EQ(properties->GetInt(kPropUserJobId, &jobId), kPropertyDone);
  EXPECT_EQ(jobId, 42);
  {
    std::unique_ptr<DataSink> sink(server->CreateDataSink(kDataSinkLabel));
    ASSERT_NE(sink, nullptr);
    auto* label = static_cast<LabelSink*>(sink.get());
    EXPECT_EQ(label->WriteData(piece.data(), 4096), 4096);
    EXPECT_EQ(label->EndData(), kSinkOpen);
    EXPECT_EQ(label->CheckLabelReply(), kLabelAdded);
  }
  EXPECT_EQ(server->QueryJobStatus(), 1);
  EXPECT_EQ(server->GetLastError(), 0u);
}

TEST(ThreadedClients, OneRootManyThreadsAndOneUnitPerThread) {
  auto stored = std::make_shared<Stored>(0);
  HostilePeer server(BenignServer(stored), 0, 100000);
  UdpResponder responder(AnnouncePortOf(server), 1000);
  const auto discoveryPort = static_cast<uint16_t>(responder.Port());
  const std::string entryAddress = "127.0.0.1";

  plugin::ClientInterfaceImpl root(discoveryPort, "127.0.0.1");
  // One descriptor that every unit opens from, read by all of them at once.
  const base::ServerInfoImpl descriptor("burner", entryAddress, server.Port(), true, 1);
  constexpr int kUnits = 3;
  std::vector<std::thread> threads;
  // Started while the first discovery round runs.
  for (int unit = 0; unit < kUnits; ++unit) {
    threads.emplace_back([&, unit] { RunServerUnit(root, descriptor, unit); });
  }
  for (int enumerator = 0; enumerator < 2; ++enumerator) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        std::unique_ptr<ServerInfoList> list(root.GetServerList());
        ASSERT_NE(list, nullptr);
        for (int item = 0; item < list->GetCount(); ++item) {
          std::unique_ptr<ServerInfo> info(list->GetItem(item));
          ASSERT_NE(info, nullptr);
          EXPECT_EQ(Narrow(info->GetAddress()), entryAddress);
        }
      }
    });
  }
  // Root objects made and deleted on threads of their own while this one works.
  for (int other = 0; other < 2; ++other) {
    threads.emplace_back([&] {
      plugin::ClientInterfaceImpl second(discoveryPort, "127.0.0.1");
      std::unique_ptr<ServerInfoList> list(second.GetServerList());
      EXPECT_NE(list, nullptr);
    });
  }

  // One list and one of its descriptors read by several threads at once.
  // A call before the discovery thread took up its first round finds no entry yet.
  std::unique_ptr<ServerInfoList> shared;
  for (int attempt = 0; attempt < 50 && (shared == nullptr || shared->GetCount() == 0);
       ++attempt) {
    if (shared != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shared.reset(root.GetServerList());  // waits while a round runs
  }
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(shared->GetCount(), 1);
  std::unique_ptr<ServerInfo> sharedItem(shared->GetItem(0));
  ASSERT_NE(sharedItem, nullptr);
  std::vector<std::thread> readers;
  for (int reader = 0; reader < 3; ++reader) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(shared->GetCount(), 1);
        std::unique_ptr<ServerInfo> copy(shared->GetItem(0));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetPort(), server.Port());
        EXPECT_EQ(Narrow(sharedItem->GetAddress()), entryAddress);
        EXPECT_EQ(Narrow(sharedItem->GetName()), Narrow(copy->GetName()));
        EXPECT_EQ(sharedItem->GetPort(), server.Port());
      }
    });
  }
  for (std::thread& thread : readers) thread.join();
  for (std::thread& thread : threads) thread.join();

  const Stored::Upload last = stored->Snapshot();
  EXPECT_EQ(last.uploads, 2 * kUnits);  // an image and a label per unit
  EXPECT_TRUE(last.complete);
}

}  // namespace
}  // namespace tavonet::hardening
