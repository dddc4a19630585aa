// SPDX-License-Identifier: GPL-2.0-or-later
// PluginLibrary: finds libTavoNET.so, loads it with dlopen and resolves its exports through the
// public header's pointer types, exactly as a burning application does. The tool never links it.
#ifndef TAVONET_TOOLS_TAVONET_PLUGIN_LIBRARY_H
#define TAVONET_TOOLS_TAVONET_PLUGIN_LIBRARY_H

#include <tavonet/tavonet.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavonet::tool {

// The places searched for the plug-in, in order: the explicit path (option), $TAVONET_LIBRARY,
// the tool's own folder, the install lib folder beside it, the build tree the tool was built
// in (only when the tool runs from there), and last the dynamic loader's own search.
std::vector<std::string> PluginCandidates(const std::string& explicitPath);

class PluginLibrary {
 public:
  // Loads the first candidate that exists. Throws ToolError (kExitLibrary) when none loads,
  // an export is missing, or the interface version is not 2.
  explicit PluginLibrary(const std::string& explicitPath);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // A new root object (discovery starts at once). Throws ToolError when the plug-in returns null.
  std::unique_ptr<ClientInterface> CreateClient() const;
  // The plug-in's message for a client error code.
  std::string ErrorMessage(uint32_t code) const;

  const std::string& Path() const { return path_; }
  std::string Name() const;
  int Version() const;
  int InterfaceVersion() const;

 private:
  void* handle_ = nullptr;
  std::string path_;
  TAVO_PLUGIN_GetVersionProc getVersion_ = nullptr;
  TAVO_PLUGIN_GetInterfaceVersionProc getInterfaceVersion_ = nullptr;
  TAVO_PLUGIN_GetPluginNameProc getName_ = nullptr;
  TavoNETInterface_CreateProc create_ = nullptr;
  TAVO_PLUGIN_GetErrorMessageProc getErrorMessage_ = nullptr;
};

// The folder of the running executable ("" when it cannot be read).
std::string ExecutableDir();
// Whether the tool runs from the build folder it was built in (then the build tree's plug-in
// and simulator are searched too).
bool RunsFromBuildTree();

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_PLUGIN_LIBRARY_H
