// SPDX-License-Identifier: MIT
// ServerInfo and ServerInfoList.
#include "base/server_info.h"

#include "base/guarded.h"
#include "base/platform.h"

namespace tavonet::base {

ServerInfoImpl::ServerInfoImpl(const std::string& name, const std::string& address, int port,
                               bool flag, int number)
    : name_(name), address_(address), port_(port), flag_(flag), number_(number) {}

ServerInfoImpl::ServerInfoImpl(const ServerInfo* source) {
  if (source != nullptr) CopyFrom(*source);
}

WideText* ServerInfoImpl::GetName() const {
  return Guarded<WideText*>(nullptr, [&] { return new WideTextImpl(&name_); });
}

WideText* ServerInfoImpl::GetAddress() const {
  return Guarded<WideText*>(nullptr, [&] { return new WideTextImpl(&address_); });
}

int ServerInfoImpl::GetPort() const { return port_; }

int ServerInfoImpl::GetNumber() const { return number_; }

bool ServerInfoImpl::GetFlag() const { return flag_; }

void ServerInfoImpl::CopyFrom(const ServerInfo& source) {
  // One of the library's own descriptors is copied field by field, so that running out of
  // memory fails the copy instead of leaving a text out.
  if (const ServerInfoImpl* own = OwnObjectOf<const ServerInfoImpl>(&source)) {
    *this = *own;
    return;
  }
  // The source may be the host's own descriptor, and its texts the host's objects.
  HostPtr<WideText> name(source.GetName());
  HostPtr<WideText> address(source.GetAddress());
  name_ = WideTextImpl(name.get());
  address_ = WideTextImpl(address.get());
  port_ = source.GetPort();
  flag_ = source.GetFlag();
  number_ = source.GetNumber();
}

std::string ServerInfoImpl::NarrowName() const { return Narrow(&name_); }

std::string ServerInfoImpl::NarrowAddress() const { return Narrow(&address_); }

int ServerInfoListImpl::GetCount() const {
  return static_cast<int>(items_.size());
}

ServerInfo* ServerInfoListImpl::GetItem(int index) const {
  return Guarded<ServerInfo*>(nullptr, [&]() -> ServerInfo* {
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return new ServerInfoImpl(items_[static_cast<size_t>(index)].get());
  });
}

bool ServerInfoListImpl::Add(std::unique_ptr<ServerInfo> info) {
  if (!info) return false;
  items_.push_back(std::move(info));
  return true;
}

}  // namespace tavonet::base
