// SPDX-License-Identifier: MIT
// ClientInterfaceImpl: the root object handed to the host. It owns the discovery service, turns
// its entries into server descriptors and opens servers. It keeps no state of its own beyond the
// service and each thread's last open error, so GetServerList and OpenServer may run on several
// threads at once.
#ifndef TAVONET_PLUGIN_CLIENT_INTERFACE_H
#define TAVONET_PLUGIN_CLIENT_INTERFACE_H

#include <cstdint>
#include <memory>
#include <string>

#include "discovery/datagram.h"
#include "tavonet/tavonet.h"

namespace tavonet::base {
class RandomSource;
}
namespace tavonet::discovery {
class DiscoveryService;
}

namespace tavonet::plugin {

class ClientInterfaceImpl final : public ClientInterface {
 public:
  // Initialises ACE, seeds the random source of the upload names of the servers it opens and
  // starts discovery (a broadcast on port 5000 goes out at once). Throws only std::bad_alloc. Root objects may be made and
  // deleted on several threads at once (ACE's start and stop count is taken under a lock).
  ClientInterfaceImpl();
  // The same with discovery sent to `port` and, when destination is not null, to that one
  // dotted address instead of ACE's broadcast; for tests.
  ClientInterfaceImpl(uint16_t port, const char* destination);
  // Stops discovery at once (a running cycle is cut short, the thread joined), finalises ACE.
  ~ClientInterfaceImpl() override;
  ClientInterfaceImpl(const ClientInterfaceImpl&) = delete;
  ClientInterfaceImpl& operator=(const ClientInterfaceImpl&) = delete;

  // A new list of the servers of the latest discovery cycle, owned by the caller; waits while
  // a cycle runs and, before the first cycle ended, for it. Null only when out of memory.
  ServerInfoList* GetServerList() override;
  // reserved is not read. descriptor is read only through its getters. Results: kOpenDone with
  // a new RemoteServer in *server; kOpenBadDescriptor for a null descriptor or server, or an
  // address shorter than 2 characters (no traffic); kOpenOutPointerInUse when *server is not
  // null (left as it was); kOpenNoProtocol, kOpenNewerProtocol, kOpenUnreachable as the
  // server answers (also kOpenUnreachable when out of memory). Only kOpenDone changes *server.
  int OpenServer(int32_t reserved, const ServerInfo* descriptor, RemoteServer** server) override;
  // Whether the latest discovery cycle sent its request; waits as GetServerList does.
  bool DiscoveryRequestSent() override;
  // The client error code the last OpenServer of the calling thread on this object left (each
  // thread keeps its own, so opens on several threads at once do not mix them).
  uint32_t GetLastOpenError() const override;

 private:
  // Records the code of the calling thread's open on this object.
  void KeepOpenError(uint32_t code) const;
  // Tells this object's entries of the per-thread record from those of other root objects
  // (never reused, unlike an address).
  const uint64_t id_;
  std::shared_ptr<base::RandomSource> uploadNames_;
  std::unique_ptr<discovery::DiscoveryService> discovery_;
};

// The descriptor of one discovery entry: the entry's parts (see discovery::SplitEntry), and as
// its name the host name a reverse lookup of a dotted address finds, else the address text.
std::unique_ptr<ServerInfo> DescriptorOfEntry(const std::string& entry);

}  // namespace tavonet::plugin

#endif  // TAVONET_PLUGIN_CLIENT_INTERFACE_H
