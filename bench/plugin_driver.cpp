// SPDX-License-Identifier: MIT
// PluginDriver: uploads through libTavoNET.so exactly as a host does.
#include "plugin_driver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "stats.h"

namespace tavonet::bench {

namespace {

// The host's own text and descriptor objects: the plug-in reads a descriptor only through
// its getters and deletes the texts they return through their virtual destructor.
class HostText final : public WideText {
 public:
  explicit HostText(std::u16string text) : text_(std::move(text)) {}
  const char16_t* GetText() const override { return text_.c_str(); }
  int GetLength() const override { return int(text_.size()); }

 private:
  std::u16string text_;
};

class HostServerInfo final : public ServerInfo {
 public:
  explicit HostServerInfo(int port) : port_(port) {}
  WideText* GetName() const override { return new HostText(u"bench-sink"); }
  WideText* GetAddress() const override { return new HostText(u"127.0.0.1"); }
  int GetPort() const override { return port_; }
  int GetNumber() const override { return 1; }
  bool GetFlag() const override { return true; }

 private:
  int port_;
};

std::string LastError(RemoteServer* server, void* handle) {
  const uint32_t code = server->GetLastError();
  auto message = reinterpret_cast<TAVO_PLUGIN_GetErrorMessageProc>(
      dlsym(handle, "TAVO_PLUGIN_GetErrorMessage"));
  char hex[16];
  snprintf(hex, sizeof hex, "0x%08X", code);
  return std::string(hex) + (message != nullptr ? std::string(" ") + message(code) : "");
}

}  // namespace

PluginDriver::~PluginDriver() {
  delete server_;
  delete client_;
  if (handle_ != nullptr) dlclose(handle_);
}

bool PluginDriver::Open(const std::string& path, int port, std::string* error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    *error = std::string("dlopen: ") + dlerror();
    return false;
  }
  auto create =
      reinterpret_cast<TavoNETInterface_CreateProc>(dlsym(handle_, "TavoNETInterface_Create"));
  if (create == nullptr) {
    *error = "no TavoNETInterface_Create export";
    return false;
  }
  client_ = create();
  if (client_ == nullptr) {
    *error = "TavoNETInterface_Create gave null";
    return false;
  }
  const HostServerInfo info(port);
  const int opened = client_->OpenServer(0, &info, &server_);
  if (opened != kOpenDone || server_ == nullptr) {
    *error = "OpenServer gave " + std::to_string(opened);
    return false;
  }
  const int login = server_->Login(u"bench", u"bench-password");
  if (login != kLoginDone) {
    *error = "Login gave " + std::to_string(login) + ", " + LastError(server_, handle_);
    return false;
  }
  const int copies = server_->GetProperties()->SetInt(kPropNumberOfCopies, 1);
  if (copies != kPropertyDone) {
    *error = "SetInt(copies) gave " + std::to_string(copies);
    return false;
  }
  return true;
}

UploadResult PluginDriver::Upload(uint64_t size, size_t piece, const char* data) {
  UploadResult result;
  ServerProperties* properties = server_->GetProperties();
  const int set = properties->SetInt64(kPropApproxTransferDataSize, uint32_t(size),
                                       uint32_t(size >> 32));
  if (set != kPropertyDone) {
    result.error = "SetInt64(approx size) gave " + std::to_string(set);
    return result;
  }
  DataSink* sink = server_->CreateDataSink(kDataSinkImage);
  if (sink == nullptr) {
    result.error = "CreateDataSink gave null, " + LastError(server_, handle_);
    return result;
  }
  for (uint64_t left = size; left > 0;) {
    const int n = int(std::min<uint64_t>(left, piece));
    if (sink->WriteData(data, n) != n) {
      result.error = "WriteData failed, state " + std::to_string(sink->GetState()) + ", " +
                     LastError(server_, handle_);
      delete sink;
      return result;
    }
    left -= uint64_t(n);
  }
  const double end = WallSeconds();
  const int state = sink->EndData();
  result.endSeconds = WallSeconds() - end;
  delete sink;
  result.ok = state == kSinkOpen;
  if (!result.ok)
    result.error = "EndData gave " + std::to_string(state) + ", " + LastError(server_, handle_);
  return result;
}

bool PluginDriver::QueryStatus() {
  int value = -1;
  return server_->GetProperties()->GetInt(kPropDoesPrintLabel, &value) == kPropertyDone;
}

}  // namespace tavonet::bench
