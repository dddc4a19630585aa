// SPDX-License-Identifier: MIT
// The root interface: discovery, the server list and OpenServer.
#include "plugin/client_interface.h"

#include <atomic>
#include <mutex>

#include <ace/Init_ACE.h>

#include "base/guarded.h"
#include "base/platform.h"
#include "base/random_source.h"
#include "base/server_info.h"
#include "discovery/service.h"
#include "http/error_codes.h"
#include "http/url.h"
#include "server/remote_server.h"

namespace tavonet::plugin {

using base::Guarded;
using base::HostPtr;
using base::ServerInfoImpl;
using base::ServerInfoListImpl;

namespace {

// Ids of root objects, and the calling thread's last open: which root object it was on and the
// client error code it left.
std::atomic<uint64_t> gNextRootId{1};
struct LastOpen {
  uint64_t root = 0;
  uint32_t code = 0;
};
thread_local LastOpen tLastOpen;

// ACE::init and ACE::fini count their callers in a plain counter: root objects made or deleted
// on several threads at once take turns here.
std::mutex& AceStartLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::unique_ptr<ServerInfo> DescriptorOfEntry(const std::string& entry) {
  const discovery::EntryParts parts = discovery::SplitEntry(entry);
  std::string name = parts.address;
  http::LookUpHostName(parts.address.c_str(), name);
  return std::make_unique<ServerInfoImpl>(name, parts.address, parts.port, parts.flagValue == 1,
                                          parts.number);
}

ClientInterfaceImpl::ClientInterfaceImpl()
    : ClientInterfaceImpl(discovery::kDiscoveryPort, nullptr) {}

ClientInterfaceImpl::ClientInterfaceImpl(uint16_t port, const char* destination)
    : id_(gNextRootId.fetch_add(1)) {
  {
    std::lock_guard<std::mutex> guard(AceStartLock());
    ACE::init();
  }
  try {
    uploadNames_ = std::make_shared<base::RandomSource>();
    discovery_ = std::make_unique<discovery::DiscoveryService>(port, destination);
  } catch (...) {
    std::lock_guard<std::mutex> guard(AceStartLock());
    ACE::fini();
    throw;
  }
}

ClientInterfaceImpl::~ClientInterfaceImpl() {
  discovery_.reset();
  std::lock_guard<std::mutex> guard(AceStartLock());
  ACE::fini();
}

ServerInfoList* ClientInterfaceImpl::GetServerList() {
  return Guarded<ServerInfoList*>(nullptr, [&]() -> ServerInfoList* {
    auto list = std::make_unique<ServerInfoListImpl>();
    for (const std::string& entry : discovery_->GetSnapshot()) list->Add(DescriptorOfEntry(entry));
    return list.release();
  });
}

bool ClientInterfaceImpl::DiscoveryRequestSent() {
  return Guarded<bool>(false, [&] { return discovery_->LastCycleSent(); });
}

uint32_t ClientInterfaceImpl::GetLastOpenError() const {
  return tLastOpen.root == id_ ? tLastOpen.code : 0;
}

void ClientInterfaceImpl::KeepOpenError(uint32_t code) const { tLastOpen = LastOpen{id_, code}; }

int ClientInterfaceImpl::OpenServer(int32_t /*reserved*/, const ServerInfo* descriptor,
                                    RemoteServer** server) {
  KeepOpenError(0);
  return Guarded<int>(kOpenUnreachable, [&]() -> int {
    if (descriptor == nullptr || server == nullptr) return kOpenBadDescriptor;
    {
      HostPtr<WideText> address(descriptor->GetAddress());  // the host may have made it
      if (address == nullptr || address->GetLength() <= 1) return kOpenBadDescriptor;
    }
    if (*server != nullptr) return kOpenOutPointerInUse;

    // Out of memory from here until the server answers is an unknown failure.
    KeepOpenError(http::GetErrorCode(http::ErrorIndex::kUnknownFailure));
    auto opened = std::make_unique<server::RemoteServerImpl>(
        *descriptor, server::kRequestTimeoutSeconds, uploadNames_);
    int version = -1;
    const bool spoken = opened->CheckProtocolVersion(&version);
    // The server's last error is this open's: its request's, or 0.
    KeepOpenError(opened->GetLastError());
    if (!spoken) return kOpenNoProtocol;
    if (version > 1) return kOpenNewerProtocol;
    const int probed = opened->ProbeServer();
    KeepOpenError(opened->GetLastError());
    switch (probed) {
      case 1:
        *server = opened.release();
        return kOpenDone;
      case 5:
        return kOpenNoProtocol;
      default:
        return kOpenUnreachable;
    }
  });
}

}  // namespace tavonet::plugin
