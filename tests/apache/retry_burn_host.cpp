// SPDX-License-Identifier: MIT
// A host that burns one job and retries an upload once when it failed, as hosts are told to do
// on a server that checks nonces: after each login the first upload carries the client's
// built-in nonce and is answered 401, whose challenge the client then uses. Loads libTavoNET.so
// with dlopen and uses only the public header.
//
//   retry_burn_host PLUGIN ADDRESS PORT USER IMAGE LABEL PAUSE_SECONDS   (password: TAVONET_PASSWORD)
//
// PAUSE_SECONDS between the image and the label lets a server's nonce expire. Prints each
// attempt; exit 0 when image and label were accepted, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_host.h"

namespace {

using tavonet::testing::HostServer;
using tavonet::testing::HostText;
using tavonet::testing::Plugin;
using tavonet::testing::Wide;

[[noreturn]] void Fail(const std::string& why) {
  std::printf("retry_burn_host: FAILED: %s\n", why.c_str());
  std::exit(1);
}

// One upload of `path` through a new sink; true when the server accepted it.
bool UploadOnce(tavonet::RemoteServer& server, int type, const std::string& path, int attempt) {
  const char* what = type == tavonet::kDataSinkImage ? "image" : "label";
  std::unique_ptr<tavonet::DataSink> sink(server.CreateDataSink(type));
  if (!sink || sink->GetState() != tavonet::kSinkOpen) {
    std::printf("%s attempt %d: no sink (error 0x%08X)\n", what, attempt, server.GetLastError());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<char> piece(64 * 1024);
  std::uint64_t sent = 0;
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    const int n = static_cast<int>(in.gcount());
    if (sink->WriteData(piece.data(), n) != n) {
      std::printf("%s attempt %d: sending failed after %llu bytes, state %d\n", what, attempt,
                  static_cast<unsigned long long>(sent), sink->GetState());
      return false;
    }
    sent += static_cast<std::uint64_t>(n);
  }
  const int state = sink->EndData();
  int label = -1;
  if (type == tavonet::kDataSinkLabel) label = static_cast<tavonet::LabelSink&>(*sink).CheckLabelReply();
  std::printf("%s attempt %d: %llu bytes sent, state %d, error 0x%08X", what, attempt,
              static_cast<unsigned long long>(sent), state, server.GetLastError());
  if (type == tavonet::kDataSinkLabel) std::printf(", label reply %d", label);
  std::printf("\n");
  return state == tavonet::kSinkOpen && (type == tavonet::kDataSinkImage || label == tavonet::kLabelAdded);
}

void Upload(tavonet::RemoteServer& server, int type, const std::string& path) {
  if (UploadOnce(server, type, path, 1)) return;
  if (!UploadOnce(server, type, path, 2)) Fail(std::string("the retry of the upload of ") + path + " failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 || std::getenv("TAVONET_PASSWORD") == nullptr) {
    std::fprintf(stderr, "usage: retry_burn_host PLUGIN ADDRESS PORT USER IMAGE LABEL PAUSE_SECONDS\n"
                         "(password in TAVONET_PASSWORD)\n");
    return 2;
  }
  const std::string image = argv[5];
  const std::string label = argv[6];
  Plugin plugin(argv[1]);
  if (!plugin.Ok()) Fail("loading the plug-in: " + plugin.Error());
  {
    std::unique_ptr<tavonet::ClientInterface> client = plugin.Create();
    const HostServer descriptor(argv[2], std::atoi(argv[3]));
    tavonet::RemoteServer* raw = nullptr;
    const int opened = client->OpenServer(0, &descriptor, &raw);
    std::unique_ptr<tavonet::RemoteServer> server(raw);
    if (opened != tavonet::kOpenDone || !server) Fail("open: result " + std::to_string(opened));
    const int login = server->Login(Wide(argv[4]).c_str(), Wide(std::getenv("TAVONET_PASSWORD")).c_str());
    if (login != tavonet::kLoginDone) Fail("login: result " + std::to_string(login));
    tavonet::ServerProperties& properties = *server->GetProperties();
    std::ifstream sized(image, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::uint64_t>(sized.tellg());
    const HostText types(std::string("TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1"));
    if (properties.SetString(tavonet::kPropDataSinkTypes, &types) != tavonet::kPropertyDone ||
        properties.SetInt(tavonet::kPropNumberOfCopies, 1) != tavonet::kPropertyDone ||
        properties.SetInt64(tavonet::kPropApproxTransferDataSize, static_cast<std::uint32_t>(size),
                            static_cast<std::uint32_t>(size >> 32)) != tavonet::kPropertyDone) {
      Fail("setting the job's properties");
    }
    Upload(*server, tavonet::kDataSinkImage, image);
    int job = -1;
    properties.GetInt(tavonet::kPropUserJobId, &job);
    std::printf("image accepted, job %d\n", job);
    if (job < 0) Fail("no job id");
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[7])));
    Upload(*server, tavonet::kDataSinkLabel, label);
    std::printf("label accepted\n");
    server->ClearCredentials();
  }
  return 0;
}
