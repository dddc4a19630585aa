// SPDX-License-Identifier: MIT
// Memory during a large upload: an image of N MiB (default 4096) through an image sink to an
// in-process server that only counts; prints resident memory idle and at its peak, and the
// library's heap peak. Run: scripts/netns-run build/tests/hardening/hardening_upload_memory [MiB]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/server_info.h"
#include "benign_server.h"
#include "heap_meter.h"
#include "hostile_peer.h"
#include "server/remote_server.h"
#include "tavonet/tavonet.h"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavonet;
  using namespace tavonet::hardening;
  const long mib = argc > 1 ? std::atol(argv[1]) : 4096;
  const uint64_t total = static_cast<uint64_t>(mib) << 20;
  auto stored = std::make_shared<Stored>(0);
  HostilePeer peer(BenignServer(stored), 0, 64);
  base::ServerInfoImpl info("burner", "127.0.0.1", peer.Port(), true, 1);
  server::RemoteServerImpl server(info, 10);
  if (server.Login(u"Mufasa", u"Circle Of Life") != kLoginDone) {
    std::fprintf(stderr, "login failed\n");
    return 1;
  }
  server.GetProperties()->SetInt64(kPropApproxTransferDataSize, static_cast<uint32_t>(total),
                                   static_cast<uint32_t>(total >> 32));
  std::vector<char> piece(64 * 1024, 'i');
  const long idleRss = StatusKib("VmRSS");
  const size_t idleHeap = LiveHeapBytes();
  ResetHeapPeak();
  std::unique_ptr<DataSink> sink(server.CreateDataSink(kDataSinkImage));
  if (sink == nullptr) {
    std::fprintf(stderr, "no sink\n");
    return 1;
  }
  const double start = Now();
  for (uint64_t sent = 0; sent < total; sent += piece.size()) {
    if (sink->WriteData(piece.data(), static_cast<int>(piece.size())) < 0) {
      std::fprintf(stderr, "WriteData failed at %llu, state %d\n",
                   static_cast<unsigned long long>(sent), sink->GetState());
      return 1;
    }
  }
  const int end = sink->EndData();
  const double took = Now() - start;
  const size_t heapPeak = PeakHeapBytes();
  sink.reset();
  const Stored::Upload upload = stored->Snapshot();
  std::printf("uploaded %ld MiB in %.1f s (%.0f MiB/s), EndData %d, server counted %llu bytes%s\n",
              mib, took, mib / took, end, static_cast<unsigned long long>(upload.total),
              upload.complete && upload.total == total ? "" : " (INCOMPLETE)");
  std::printf("resident: idle %ld KiB, peak %ld KiB (+%ld KiB, server threads included)\n", idleRss,
              StatusKib("VmHWM"), StatusKib("VmHWM") - idleRss);
  std::printf("library heap: idle %zu B, peak %zu B (+%zu B)\n", idleHeap, heapPeak,
              heapPeak - idleHeap);
  return end == kSinkOpen && upload.total == total ? 0 : 1;
}
