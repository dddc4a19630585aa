// SPDX-License-Identifier: MIT
// upload_memory: uploads a generated disc image of a given size through an image sink to the
// discarding sink process and prints this process's peak resident memory. Run it for two sizes
// (bench/upload_memory.sh): the peak must not follow the image size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/server_info.h"
#include "server/remote_server.h"
#include "sink_server.h"
#include "tavonet/tavonet.h"

namespace {

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atol(argv[1]) < 1) {
    std::fprintf(stderr, "usage: upload_memory SIZE_MIB\n");
    return 2;
  }
  const long sizeMib = std::atol(argv[1]);
  tavonet::bench::SinkServer sink;
  if (!sink.Start()) {
    std::fprintf(stderr, "upload_memory: the sink could not start\n");
    return 1;
  }
  tavonet::base::ServerInfoImpl descriptor("sink", "127.0.0.1", sink.httpPort(), false, 0);
  std::unique_ptr<tavonet::RemoteServer> server(
      new tavonet::server::RemoteServerImpl(descriptor));
  if (server->Login(u"bench", u"bench") != tavonet::kLoginDone) {
    std::fprintf(stderr, "upload_memory: login failed\n");
    return 1;
  }
  tavonet::ServerProperties* props = server->GetProperties();
  const uint64_t bytes = static_cast<uint64_t>(sizeMib) << 20;
  props->SetInt64(tavonet::kPropApproxTransferDataSize, static_cast<uint32_t>(bytes),
                  static_cast<uint32_t>(bytes >> 32));
  const long before = StatusKib("VmRSS:");
  std::unique_ptr<tavonet::DataSink> image(server->CreateDataSink(tavonet::kDataSinkImage));
  if (!image) {
    std::fprintf(stderr, "upload_memory: no image sink\n");
    return 1;
  }
  // One 1 MiB piece, regenerated in place for every write.
  std::vector<unsigned char> piece(1 << 20);
  for (long i = 0; i < sizeMib; ++i) {
    for (size_t j = 0; j < piece.size(); j += 4096) piece[j] = static_cast<unsigned char>(i + j);
    if (image->WriteData(piece.data(), static_cast<int>(piece.size())) !=
        static_cast<int>(piece.size())) {
      std::fprintf(stderr, "upload_memory: write %ld failed, state %d\n", i, image->GetState());
      return 1;
    }
  }
  const int state = image->EndData();
  const tavonet::bench::SinkSnapshot seen = sink.Snapshot();
  std::printf("image %6ld MiB  end state %d  sink received %llu MiB  rss before %ld KiB  "
              "peak rss %ld KiB\n",
              sizeMib, state, static_cast<unsigned long long>(seen.bodyBytes >> 20), before,
              StatusKib("VmHWM:"));
  return state == tavonet::kSinkOpen && seen.bodyBytes == bytes ? 0 : 1;
}
