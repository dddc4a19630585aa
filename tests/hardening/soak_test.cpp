// SPDX-License-Identifier: MIT
// The soak: 10,000 open/login/upload/delete cycles of libTavoNET.so (loaded as a host loads it)
// against tavonet-sim, with a small image each. Open descriptors, threads and resident memory
// after the last cycle must be those after the first hundred. Bounded in time; run by the soak
// stage of scripts/test-hardening, not by ctest.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "host_objects.h"
#include "sim_process.h"
#include "tavonet/tavonet.h"

namespace tavonet::hardening {
namespace {

using Clock = std::chrono::steady_clock;
using testing::HostServer;
using testing::SimProcess;

constexpr int kCycles = 10000;
constexpr int kSettleCycles = 100;
constexpr auto kTimeLimit = std::chrono::minutes(8);
// Resident memory may move by a few pages of allocator bookkeeping, not by what cycles keep.
constexpr long kRssToleranceKiB = 512;

struct Usage {
  int descriptors = 0;
  long threads = 0;
  long rssKiB = 0;
};

// Taken right after GetServerList, which waits while a discovery round (and its socket) is
// running; the next round is half a minute away.
Usage Measure(ClientInterface& root) {
  std::unique_ptr<ServerInfoList> list(root.GetServerList());
  Usage usage;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] != '.') ++usage.descriptors;
    }
    ::closedir(fds);
  }
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") status >> usage.threads;
    if (key == "VmRSS:") status >> usage.rssKiB;
  }
  return usage;
}

TEST(Soak, TenThousandOpenLoginUploadDeleteCyclesStayFlat) {
  void* plugin = ::dlopen(TAVONET_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << ::dlerror();
  auto create =
      reinterpret_cast<TavoNETInterface_CreateProc>(::dlsym(plugin, "TavoNETInterface_Create"));
  ASSERT_NE(create, nullptr);
  SimProcess sim;
  ASSERT_TRUE(sim.Start({"--user", "alice:secret", "--job-step-ms", "0"})) << sim.Error();
  const std::string image(4096, 'i');
  {
    std::unique_ptr<ClientInterface> root(create());
    ASSERT_NE(root, nullptr);
    HostServer descriptor("127.0.0.1", static_cast<int>(sim.HttpPort()), "burner");
    const auto start = Clock::now();
    Usage settled;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle));
      RemoteServer* opened = nullptr;
      ASSERT_EQ(root->OpenServer(0, &descriptor, &opened), kOpenDone);
      std::unique_ptr<RemoteServer> server(opened);
      ASSERT_EQ(server->Login(u"alice", u"secret"), kLoginDone);
      ASSERT_EQ(server->GetProperties()->SetInt(kPropNumberOfCopies, 1), kPropertyDone);
      std::unique_ptr<DataSink> sink(server->CreateDataSink(kDataSinkImage));
      ASSERT_NE(sink, nullptr);
      ASSERT_EQ(sink->WriteData(image.data(), static_cast<int>(image.size())), 4096);
      ASSERT_EQ(sink->EndData(), kSinkOpen);
      sink.reset();
      server.reset();
      if (cycle == kSettleCycles) settled = Measure(*root);
      if (cycle % 1000 == 0) {
        const Usage now = Measure(*root);
        std::printf("soak: %d cycles, %.0f s, %d fds, %ld threads, %ld KiB resident\n", cycle,
                    std::chrono::duration<double>(Clock::now() - start).count(),
                    now.descriptors, now.threads, now.rssKiB);
        std::fflush(stdout);
      }
      ASSERT_LT(Clock::now() - start, kTimeLimit) << "the soak ran out of time";
    }
    const Usage end = Measure(*root);
    std::printf("soak: after %d cycles %d fds, %ld threads, %ld KiB; after %d cycles %d fds, "
                "%ld threads, %ld KiB\n",
                kSettleCycles, settled.descriptors, settled.threads, settled.rssKiB, kCycles,
                end.descriptors, end.threads, end.rssKiB);
    EXPECT_EQ(end.descriptors, settled.descriptors);
    EXPECT_EQ(end.threads, settled.threads);
    EXPECT_LE(end.rssKiB, settled.rssKiB + kRssToleranceKiB);
  }
  EXPECT_TRUE(sim.Stop());
  ::dlclose(plugin);
}

}  // namespace
}  // namespace tavonet::hardening
