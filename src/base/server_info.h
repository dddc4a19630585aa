// SPDX-License-Identifier: MIT
// ServerInfo and ServerInfoList: the descriptors of burn servers handed to the host.
#ifndef TAVONET_BASE_SERVER_INFO_H
#define TAVONET_BASE_SERVER_INFO_H

#include <memory>
#include <string>
#include <vector>

#include "base/wide_text.h"
#include "tavonet/tavonet.h"

namespace tavonet::base {

// Never changed once handed out (CopyFrom serves construction only), so several threads may
// read one at once.
class ServerInfoImpl final : public ServerInfo {
 public:
  // The empty descriptor: no texts, port -1, number -1, flag false.
  ServerInfoImpl() = default;
  ServerInfoImpl(const std::string& name, const std::string& address, int port, bool flag,
                 int number);
  // A copy of any descriptor, read through its getters (a host's own included); null gives
  // the empty descriptor. Throws only std::bad_alloc.
  explicit ServerInfoImpl(const ServerInfo* source);

  WideText* GetName() const override;     // new copy, owned by the caller; null out of memory
  WideText* GetAddress() const override;  // new copy, owned by the caller; null out of memory
  int GetPort() const override;
  int GetNumber() const override;
  bool GetFlag() const override;

  // Takes name and address through the source's getters, then port, flag and number (one of
  // the library's own descriptors is copied directly). Throws only std::bad_alloc.
  void CopyFrom(const ServerInfo& source);

  // The texts themselves.
  const WideTextImpl& NameText() const { return name_; }
  const WideTextImpl& AddressText() const { return address_; }

  // The texts narrowed to 8 bits, for building URLs and connecting.
  std::string NarrowName() const;
  std::string NarrowAddress() const;

 private:
  WideTextImpl name_;
  WideTextImpl address_;
  int port_ = -1;
  bool flag_ = false;
  int number_ = -1;
};

// Filled by Add before it is handed out and only read after that, so it takes no lock: several
// threads may read one list at once.
class ServerInfoListImpl final : public ServerInfoList {
 public:
  int GetCount() const override;
  // A new copy owned by the caller, or null for an index outside 0 .. count-1 (or out of
  // memory).
  ServerInfo* GetItem(int index) const override;

  // Appends; false for null. Only while the list is being filled.
  bool Add(std::unique_ptr<ServerInfo> info);

 private:
  std::vector<std::unique_ptr<ServerInfo>> items_;
};

}  // namespace tavonet::base

#endif  // TAVONET_BASE_SERVER_INFO_H
