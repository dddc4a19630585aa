// SPDX-License-Identifier: MIT
// A minimal host: loads libTavoNET.so with dlopen, prints what the plug-in says about itself
// and the burn servers its discovery found, then releases everything.
#include <dlfcn.h>
#include <tavonet/tavonet.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {
std::string Narrow(tavonet::WideText* text) {  // the host owns every WideText it gets
  std::unique_ptr<tavonet::WideText> owned(text);
  std::string out;
  for (const char16_t* p = owned ? owned->GetText() : u""; *p != 0; ++p) {
    out += *p < 0x80 ? static_cast<char>(*p) : '?';
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : TAVONET_PLUGIN_PATH;
  void* plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (plugin == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  auto getName = reinterpret_cast<TAVO_PLUGIN_GetPluginNameProc>(
      dlsym(plugin, "TAVO_PLUGIN_GetPluginName"));
  auto getVersion = reinterpret_cast<TAVO_PLUGIN_GetVersionProc>(
      dlsym(plugin, "TAVO_PLUGIN_GetVersion"));
  auto create = reinterpret_cast<TavoNETInterface_CreateProc>(
      dlsym(plugin, "TavoNETInterface_Create"));
  if (getName == nullptr || getVersion == nullptr || create == nullptr) {
    std::fprintf(stderr, "%s is not the TavoNET plug-in\n", path);
    return 1;
  }
  std::printf("plug-in %s, version 0x%X\n", getName(), static_cast<unsigned>(getVersion()));

  {
    // Discovery starts with the root object and broadcasts at once; the first list waits for
    // that round to end.
    std::unique_ptr<tavonet::ClientInterface> client(create());
    if (!client) return 1;
    std::unique_ptr<tavonet::ServerInfoList> servers(client->GetServerList());
    std::printf("%d server(s) found\n", servers->GetCount());
    for (int i = 0; i < servers->GetCount(); ++i) {
      std::unique_ptr<tavonet::ServerInfo> server(servers->GetItem(i));
      if (server) {
        std::printf("  %s at %s:%d\n", Narrow(server->GetName()).c_str(),
                    Narrow(server->GetAddress()).c_str(), server->GetPort());
      }
    }
  }  // every object goes before the library that holds its code
  dlclose(plugin);
  return 0;
}
