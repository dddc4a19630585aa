// SPDX-License-Identifier: MIT
// Leak cycles through the host interfaces against a benign in-process server: a full burn job and
// a hundred open/login/close cycles must give their heap back. LeakSanitizer (ASan builds) and
// Valgrind (scripts/test-hardening valgrind) check the same binary at its exit.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benign_server.h"
#include "heap_meter.h"
#include "hostile_peer.h"
#include "plugin/client_interface.h"
#include "host_objects.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

using testing::HostServer;
using testing::HostText;

// Heap growth tolerated over a whole run once the first run has made the one-time objects.
constexpr size_t kLeakTolerance = 512;

class LeakCycles : public ::testing::Test {
 protected:
  LeakCycles()
      : stored_(std::make_shared<Stored>(0)),
        server_(BenignServer(stored_), 0, 100000),
        responder_(
            [this](int socket, const sockaddr_in& client) {
              const std::string reply = "TavoNetServer:" + std::to_string(server_.Port());
              ::sendto(socket, reply.data(), reply.size(), 0,
                       reinterpret_cast<const sockaddr*>(&client), sizeof client);
            },
            1000) {}

  // One burn job as a host runs it; every step's result is checked.
  void BurnJob(ClientInterface& root) {
    std::unique_ptr<ServerInfoList> list;
    for (int attempt = 0; attempt < 50; ++attempt) {  // discovery's first cycle, at most 5 s
      list.reset(root.GetServerList());
      ASSERT_NE(list, nullptr);
      if (list->GetCount() > 0) break;
      ::usleep(100000);
    }
    ASSERT_EQ(list->GetCount(), 1);
    std::unique_ptr<ServerInfo> info(list->GetItem(0));
    ASSERT_NE(info, nullptr);
    RemoteServer* opened = nullptr;
    ASSERT_EQ(root.OpenServer(0, info.get(), &opened), kOpenDone);
    std::unique_ptr<RemoteServer> server(opened);
    ASSERT_EQ(server->Login(u"Mufasa", u"Circle Of Life"), kLoginDone);
    ServerProperties* properties = server->GetProperties();
    ASSERT_EQ(properties->SetInt(kPropNumberOfCopies, 2), kPropertyDone);
    ASSERT_EQ(properties->SetInt64(kPropApproxTransferDataSize, 4 << 20, 0), kPropertyDone);
    HostText types(u"TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
    ASSERT_EQ(properties->SetString(kPropDataSinkTypes, &types), kPropertyDone);
    WideText* version = nullptr;
    ASSERT_EQ(properties->GetString(kPropInternalServerVersion, &version), kPropertyDone);
    delete version;

    std::vector<char> piece(64 * 1024, 'i');
    std::unique_ptr<DataSink> image(server->CreateDataSink(kDataSinkImage));
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(image->WriteData(piece.data(), static_cast<int>(piece.size())),
                static_cast<int>(piece.size()));
    }
    ASSERT_EQ(image->EndData(), kSinkOpen);
    image.reset();
    EXPECT_EQ(stored_->Snapshot().total, 4u << 20);
    int jobId = 0;
    ASSERT_EQ(properties->GetInt(kPropUserJobId, &jobId), kPropertyDone);
    EXPECT_EQ(jobId, 42);

    std::unique_ptr<DataSink> label(server->CreateDataSink(kDataSinkLabel));
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->WriteData(piece.data(), 1000), 1000);
    label->EndData();
    EXPECT_EQ(static_cast<LabelSink*>(label.get())->CheckLabelReply(), kLabelAdded);
    label.reset();
    int status = 0;
    ASSERT_EQ(properties->GetInt(kPropJobStatus, &status), kPropertyDone);
    EXPECT_EQ(status, 1);
  }

  void OpenLoginClose(ClientInterface& root) {
    HostServer descriptor("127.0.0.1", server_.Port(), "burner");
    RemoteServer* opened = nullptr;
    ASSERT_EQ(root.OpenServer(0, &descriptor, &opened), kOpenDone);
    std::unique_ptr<RemoteServer> server(opened);
    ASSERT_EQ(server->Login(u"Mufasa", u"Circle Of Life"), kLoginDone);
    int speed = 0;
    ASSERT_EQ(server->GetProperties()->GetInt(kPropRecorderSpeed, &speed), kPropertyDone);
    EXPECT_EQ(speed, 16);
  }

  std::shared_ptr<Stored> stored_;
  HostilePeer server_;
  UdpResponder responder_;
};

TEST_F(LeakCycles, FullBurnJobGivesBackItsMemory) {
  plugin::ClientInterfaceImpl root(static_cast<uint16_t>(responder_.Port()), "127.0.0.1");
  BurnJob(root);  // the first job makes what lives as long as the process
  const size_t before = LiveHeapBytes();
  BurnJob(root);
  EXPECT_LE(LiveHeapBytes(), before + kLeakTolerance);
}

TEST_F(LeakCycles, HundredOpenLoginCloseCyclesGiveBackTheirMemory) {
  plugin::ClientInterfaceImpl root(static_cast<uint16_t>(responder_.Port()), "127.0.0.1");
  OpenLoginClose(root);
  const size_t before = LiveHeapBytes();
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE(cycle);
    OpenLoginClose(root);
    if (HasFatalFailure()) return;
  }
  EXPECT_LE(LiveHeapBytes(), before + kLeakTolerance);
}

TEST_F(LeakCycles, RootInterfacesGiveBackTheirMemory) {
  // Each root starts and stops ACE and the discovery thread.
  { plugin::ClientInterfaceImpl first(static_cast<uint16_t>(responder_.Port()), "127.0.0.1"); }
  const size_t before = LiveHeapBytes();
  for (int cycle = 0; cycle < 3; ++cycle) {
    plugin::ClientInterfaceImpl root(static_cast<uint16_t>(responder_.Port()), "127.0.0.1");
    std::unique_ptr<ServerInfoList> list(root.GetServerList());
    ASSERT_NE(list, nullptr);
  }
  EXPECT_LE(LiveHeapBytes(), before + kLeakTolerance);
}

}  // namespace
}  // namespace tavonet::hardening
