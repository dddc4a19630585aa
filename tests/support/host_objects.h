// SPDX-License-Identifier: MIT
// A host's own text and server descriptor, as a host passes a server typed in by its user; the
// library may read them only through their virtual getters.
#ifndef TAVONET_TESTS_SUPPORT_HOST_OBJECTS_H
#define TAVONET_TESTS_SUPPORT_HOST_OBJECTS_H

#include <string>
#include <utility>

#include "tavonet/tavonet.h"

namespace tavonet::testing {

class HostText final : public WideText {
 public:
  explicit HostText(std::u16string text) : text_(std::move(text)) {}
  // One UTF-16 unit per byte.
  explicit HostText(const std::string& text) {
    for (unsigned char c : text) text_.push_back(static_cast<char16_t>(c));
  }
  const char16_t* GetText() const override { return text_.c_str(); }
  int GetLength() const override { return static_cast<int>(text_.size()); }

 private:
  std::u16string text_;
};

class HostServer final : public ServerInfo {
 public:
  // An empty name makes the address the name too.
  HostServer(std::string address, int port, std::string name = {})
      : address_(std::move(address)), name_(std::move(name)), port_(port) {}
  WideText* GetName() const override { return new HostText(name_.empty() ? address_ : name_); }
  WideText* GetAddress() const override { return new HostText(address_); }
  int GetPort() const override { return port_; }
  int GetNumber() const override { return 1; }
  bool GetFlag() const override { return true; }

 private:
  std::string address_;
  std::string name_;
  int port_;
};

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_SUPPORT_HOST_OBJECTS_H
