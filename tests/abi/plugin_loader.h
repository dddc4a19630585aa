// SPDX-License-Identifier: MIT
// Loads the built libTavoNET.so the way a host does: dlopen, then dlsym of each export through
// the public header's pointer types.
#ifndef TAVONET_TESTS_ABI_PLUGIN_LOADER_H
#define TAVONET_TESTS_ABI_PLUGIN_LOADER_H

#include <dlfcn.h>

#include <string>

#include "tavonet/tavonet.h"

namespace tavonet::testing {

struct PluginExports {
  TAVO_PLUGIN_GetVersionProc getVersion = nullptr;
  TAVO_PLUGIN_GetInterfaceVersionProc getInterfaceVersion = nullptr;
  TAVO_PLUGIN_GetPluginNameProc getPluginName = nullptr;
  TAVO_PLUGIN_GetPluginTypeProc getPluginType = nullptr;
  TAVO_PLUGIN_SetInterfaceVersionProc setInterfaceVersion = nullptr;
  TAVO_PLUGIN_SetVendorInformationsProc setVendorInformations = nullptr;
  TavoNETInterface_CreateProc create = nullptr;
  TAVO_PLUGIN_GetErrorMessageProc getErrorMessage = nullptr;
};

class PluginLoader {
 public:
  // dlopen(RTLD_NOW | RTLD_LOCAL) of path; error() says why when it failed.
  explicit PluginLoader(const char* path) {
    handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      error_ = ::dlerror();
      return;
    }
    ok_ = Resolve("TAVO_PLUGIN_GetVersion", exports_.getVersion) &&
          Resolve("TAVO_PLUGIN_GetInterfaceVersion", exports_.getInterfaceVersion) &&
          Resolve("TAVO_PLUGIN_GetPluginName", exports_.getPluginName) &&
          Resolve("TAVO_PLUGIN_GetPluginType", exports_.getPluginType) &&
          Resolve("TAVO_PLUGIN_SetInterfaceVersion", exports_.setInterfaceVersion) &&
          Resolve("TAVO_PLUGIN_SetVendorInformations", exports_.setVendorInformations) &&
          Resolve("TavoNETInterface_Create", exports_.create) &&
          Resolve("TAVO_PLUGIN_GetErrorMessage", exports_.getErrorMessage);
  }
  ~PluginLoader() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const PluginExports& exports() const { return exports_; }

 private:
  template <class Proc>
  bool Resolve(const char* name, Proc& proc) {
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) {
      error_ = std::string("missing export ") + name;
      return false;
    }
    proc = reinterpret_cast<Proc>(symbol);
    return true;
  }

  void* handle_ = nullptr;
  bool ok_ = false;
  std::string error_;
  PluginExports exports_;
};

// UTF-16 text of the plug-in narrowed to bytes (the tests use ASCII only); "" for null.
inline std::string Ascii(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

}  // namespace tavonet::testing

#endif  // TAVONET_TESTS_ABI_PLUGIN_LOADER_H
