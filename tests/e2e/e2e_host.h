// SPDX-License-Identifier: MIT
// What an end-to-end test needs to act as a host: libTavoNET.so loaded with dlopen through the
// public header's pointer types, with the host's own text and server descriptor objects.
#ifndef TAVONET_TESTS_E2E_E2E_HOST_H
#define TAVONET_TESTS_E2E_E2E_HOST_H

#include <dlfcn.h>

#include <memory>
#include <string>

#include "host_objects.h"
#include "tavonet/tavonet.h"

namespace tavonet::testing {

// The loaded plug-in; Create is null when loading failed (Error says why).
class Plugin {
 public:
  explicit Plugin(const char* path) {
    handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = ::dlerror();
      return;
    }
    create_ = reinterpret_cast<TavoNETInterface_CreateProc>(::dlsym(handle_, "TavoNETInterface_Create"));
    message_ = reinterpret_cast<TAVO_PLUGIN_GetErrorMessageProc>(::dlsym(handle_, "TAVO_PLUGIN_GetErrorMessage"));
    if (create_ == nullptr || message_ == nullptr) error_ = "missing export";
  }
  ~Plugin() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool Ok() const { return create_ != nullptr && message_ != nullptr; }
  const std::string& Error() const { return error_; }
  // A new root object; creating it starts discovery, which broadcasts at once.
  std::unique_ptr<ClientInterface> Create() const { return std::unique_ptr<ClientInterface>(create_()); }
  std::string Message(uint32_t code) const { return message_(code); }

 private:
  void* handle_ = nullptr;
  TavoNETInterface_CreateProc create_ = nullptr;
  TAVO_PLUGIN_GetErrorMessageProc message_ = nullptr;
  std::string error_;
};

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline std::string Narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_E2E_E2E_HOST_H
