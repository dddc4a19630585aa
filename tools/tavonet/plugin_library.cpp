// SPDX-License-Identifier: GPL-2.0-or-later
// Locating and loading libTavoNET.so.
#include "plugin_library.h"

#include "tool_error.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tavonet::tool {
namespace {

// Finds the plug-in file, loads it and binds its exports to typed function pointers.
// PluginCandidates orders the places to look, and the constructor walks them until one loads or an
// existing file fails to. It then resolves each export and checks the interface version, so a
// constructed object has all its pointers set and the other methods call them unchecked. Load
// failures are thrown as ToolError with kExitLibrary.
constexpr char kLibraryFile[] = "libTavoNET.so";

// stat follows symbolic links, so a link to a regular file counts as a file.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// dlsym returns an untyped address, so Proc must match the export's real signature; nothing checks
// this at run time.
template <class Proc>
Proc Resolve(void* handle, const char* name, const std::string& path) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    throw ToolError(kExitLibrary, path + " is not the TavoNET plug-in: it lacks " + name);
  }
  return reinterpret_cast<Proc>(symbol);
}

}  // namespace

std::string ExecutableDir() {
  char buffer[4096];
  // readlink does not terminate the text, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool RunsFromBuildTree() {
#ifdef TAVONET_BUILD_TREE_TOOL_DIR
  char resolved[PATH_MAX];
  if (::realpath(TAVONET_BUILD_TREE_TOOL_DIR, resolved) == nullptr) return false;
  // Both sides have symbolic links resolved, the kernel's link by its nature and the build path by
  // realpath, so comparing them as text is enough.
  return ExecutableDir() == resolved;
#else
  return false;
#endif
}

std::vector<std::string> PluginCandidates(const std::string& explicitPath) {
  // A named path is the sole candidate: if it fails, no other place is tried. The same holds for
  // the environment variable, which counts as unset when empty.
  if (!explicitPath.empty()) return {explicitPath};
  if (const char* env = std::getenv("TAVONET_LIBRARY"); env != nullptr && *env != 0) return {env};
  std::vector<std::string> out;
  const std::string dir = ExecutableDir();
  if (!dir.empty()) {
    out.push_back(dir + "/" + kLibraryFile);
    out.push_back(dir + "/" TAVONET_RELATIVE_LIBDIR "/" + kLibraryFile);
#ifdef TAVONET_BUILD_TREE_LIBRARY
    if (RunsFromBuildTree()) out.push_back(TAVONET_BUILD_TREE_LIBRARY);
#endif
  }
  out.push_back(kLibraryFile);  // the dynamic loader's own search (LD_LIBRARY_PATH, ld.so.cache)
  return out;
}

PluginLibrary::PluginLibrary(const std::string& explicitPath) {
  const std::vector<std::string> candidates = PluginCandidates(explicitPath);
  std::string lastError;
  for (const std::string& candidate : candidates) {
    // dlopen searches its own paths only for a name without a slash, so such a name cannot be
    // checked with stat first.
    const bool searched = candidate.find('/') == std::string::npos;
    if (!searched && !IsFile(candidate)) {
      // A lone candidate with a slash was named by the user and deserves a precise reason; misses
      // in the default places are passed over silently.
      if (candidates.size() == 1) {
        lastError = candidate + (IsDirectory(candidate) ? " is a directory, not the plug-in file"
                                                        : ": no such file");
      }
      continue;
    }
    // RTLD_NODELETE: the plug-in's dependencies (ACE) keep process-wide state and exit hooks
    // that must stay mapped until the process ends.
    handle_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ != nullptr) {
      path_ = candidate;
      break;
    }
    const char* why = ::dlerror();
    // dlerror's text is copied at once, since a later dl call may overwrite it.
    lastError = why != nullptr ? why : candidate + ": cannot be loaded";
    if (!searched) break;  // a file that exists but fails to load is the answer, not a miss
  }
  if (handle_ == nullptr) {
    throw ToolError(kExitLibrary,
                    "cannot load the TavoNET plug-in (" +
                        (lastError.empty() ? std::string(kLibraryFile) + " not found" : lastError) +
                        "); name it with --library or TAVONET_LIBRARY");
  }
  // A destructor does not run for an object whose constructor throws, so the handle must be closed
  // here before the error goes on.
  try {
    getVersion_ = Resolve<TAVO_PLUGIN_GetVersionProc>(handle_, "TAVO_PLUGIN_GetVersion", path_);
    getInterfaceVersion_ = Resolve<TAVO_PLUGIN_GetInterfaceVersionProc>(
        handle_, "TAVO_PLUGIN_GetInterfaceVersion", path_);
    getName_ = Resolve<TAVO_PLUGIN_GetPluginNameProc>(handle_, "TAVO_PLUGIN_GetPluginName", path_);
    create_ = Resolve<TavoNETInterface_CreateProc>(handle_, "TavoNETInterface_Create", path_);
    getErrorMessage_ =
        Resolve<TAVO_PLUGIN_GetErrorMessageProc>(handle_, "TAVO_PLUGIN_GetErrorMessage", path_);
    if (getInterfaceVersion_() != 2) {
      throw ToolError(kExitLibrary, path_ + " speaks interface version " +
                                        std::to_string(getInterfaceVersion_()) +
                                        "; this tool needs version 2");
    }
  } catch (...) {
    ::dlclose(handle_);
    handle_ = nullptr;
    throw;
  }
}

PluginLibrary::~PluginLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::unique_ptr<ClientInterface> PluginLibrary::CreateClient() const {
  // The unique_ptr takes ownership before the null test, so the caller gets a client it owns or an
  // exception.
  std::unique_ptr<ClientInterface> client(create_());
  if (!client) throw ToolError(kExitLibrary, "the plug-in could not create its client interface");
  return client;
}

std::string PluginLibrary::ErrorMessage(uint32_t code) const {
  const char* text = getErrorMessage_(code);
  return text != nullptr ? text : "Unknown failure.";
}

std::string PluginLibrary::Name() const {
  const char* name = getName_();
  return name != nullptr ? name : "";
}

int PluginLibrary::Version() const { return getVersion_(); }

int PluginLibrary::InterfaceVersion() const { return getInterfaceVersion_(); }

}  // namespace tavonet::tool
