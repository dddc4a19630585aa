// SPDX-License-Identifier: MIT
// TavoNET.dll as a host built with Microsoft's compiler uses it: LoadLibrary, the exports by
// their undecorated names, every object reached through its slots with the thiscall thunk, and
// host-made descriptors and texts that the library must release through their slot 0.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host_objects.h"
#include "msvc_call.h"
#include "tavonet/tavonet.h"

namespace {

using tavonet::wintest::CallSlot;
using tavonet::wintest::Counters;
using tavonet::wintest::HostDescriptor;
using tavonet::wintest::SlotResult;

// Slots, numbered as the interfaces list them (destructor = 0).
constexpr int kDestroy = 0;
constexpr int kClientGetServerList = 1, kClientOpenServer = 2;
constexpr int kListGetCount = 1, kListGetItem = 2;

// A Unix path as wine sees it (drive Z: is the root).
std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

class Dll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = ::LoadLibraryA(WindowsPath(TAVONET_DLL_PATH).c_str());
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) ::FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << ::GetLastError();
  }
  template <class Proc>
  static Proc Export(const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }
  static void* Create() { return Export<TavoNETInterface_CreateProc>("TavoNETInterface_Create")(); }
  static const IMAGE_NT_HEADERS* NtHeaders() {
    auto base = reinterpret_cast<const unsigned char*>(module_);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  }
  static const unsigned char* At(DWORD rva) {
    return reinterpret_cast<const unsigned char*>(module_) + rva;
  }

  static HMODULE module_;
};
HMODULE Dll::module_ = nullptr;

TEST_F(Dll, ExportsExactlyTheEightFunctionsByUndecoratedName) {
  const IMAGE_DATA_DIRECTORY& entry =
      NtHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(entry.VirtualAddress, 0u);
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(At(entry.VirtualAddress));
  auto names = reinterpret_cast<const DWORD*>(At(exports->AddressOfNames));
  std::set<std::string> found;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    found.insert(reinterpret_cast<const char*>(At(names[i])));
  }
  const std::set<std::string> expected = {
      "TAVO_PLUGIN_GetVersion",          "TAVO_PLUGIN_GetInterfaceVersion",
      "TAVO_PLUGIN_GetPluginName",       "TAVO_PLUGIN_GetPluginType",
      "TAVO_PLUGIN_SetInterfaceVersion", "TAVO_PLUGIN_SetVendorInformations",
      "TavoNETInterface_Create",         "TAVO_PLUGIN_GetErrorMessage"};
  EXPECT_EQ(expected, found);
  EXPECT_EQ(8u, exports->NumberOfFunctions);
  EXPECT_STREQ("TavoNET.dll", reinterpret_cast<const char*>(At(exports->Name)));
}

TEST_F(Dll, ImportsOnlySystemLibraries) {
  const IMAGE_DATA_DIRECTORY& entry =
      NtHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(entry.VirtualAddress, 0u);
  const std::set<std::string> system = {"kernel32.dll", "ws2_32.dll",   "advapi32.dll",
                                        "iphlpapi.dll", "msvcrt.dll",   "mswsock.dll",
                                        "netapi32.dll", "wsock32.dll",  "user32.dll"};
  int count = 0;
  for (auto import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(At(entry.VirtualAddress));
       import->Name != 0; ++import, ++count) {
    std::string name = reinterpret_cast<const char*>(At(import->Name));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_TRUE(system.count(name) == 1) << "imports " << name;
  }
  EXPECT_GT(count, 0);
}

// The exports use the C calling convention: the caller removes the arguments.
TEST_F(Dll, ExportedFunctionsAnswerTheirValuesAsCdecl) {
  auto call = [](const char* name, auto... args) {
    const void* fn = reinterpret_cast<const void*>(::GetProcAddress(module_, name));
    EXPECT_NE(fn, nullptr) << name;
    SlotResult result = tavonet::wintest::CallFunction(fn, args...);
    EXPECT_EQ(static_cast<int32_t>(4 * sizeof...(args)), result.stackLeft) << name;
    return result;
  };
  EXPECT_EQ(0x10000, call("TAVO_PLUGIN_GetVersion").Int());
  EXPECT_EQ(2, call("TAVO_PLUGIN_GetInterfaceVersion").Int());
  const char* name = call("TAVO_PLUGIN_GetPluginName").Pointer<const char>();
  EXPECT_STREQ("TavoNET", name);
  EXPECT_EQ(name, call("TAVO_PLUGIN_GetPluginType").Pointer<const char>());
  call("TAVO_PLUGIN_SetInterfaceVersion", 7);
  call("TAVO_PLUGIN_SetVendorInformations", "host");
  EXPECT_STREQ("Unknown failure.",
               call("TAVO_PLUGIN_GetErrorMessage", 0xdeadbeefu).Pointer<const char>());
  const char* known = call("TAVO_PLUGIN_GetErrorMessage", 0x10100001u).Pointer<const char>();
  ASSERT_NE(nullptr, known);
  EXPECT_STRNE("Unknown failure.", known);
  void* client = call("TavoNETInterface_Create").Pointer<void>();
  ASSERT_NE(nullptr, client);
  EXPECT_EQ(0, CallSlot(client, kDestroy, 1u).stackLeft);
}

TEST_F(Dll, ServerListThroughItsSlots) {
  void* client = Create();
  ASSERT_NE(client, nullptr);
  SlotResult list = CallSlot(client, kClientGetServerList);
  ASSERT_EQ(0, list.stackLeft);
  void* object = list.Pointer<void>();
  ASSERT_NE(object, nullptr);
  SlotResult count = CallSlot(object, kListGetCount);
  EXPECT_EQ(0, count.stackLeft);
  EXPECT_GE(count.Int(), 0);
  EXPECT_EQ(nullptr, CallSlot(object, kListGetItem, -1).Pointer<void>());
  EXPECT_EQ(nullptr, CallSlot(object, kListGetItem, count.Int()).Pointer<void>());
  SlotResult released = CallSlot(object, kDestroy, 1u);
  EXPECT_EQ(0, released.stackLeft);
  EXPECT_EQ(object, released.Pointer<void>());
  EXPECT_EQ(0, CallSlot(client, kDestroy, 1u).stackLeft);
}

TEST_F(Dll, OpenServerReleasesTheHostsTextsThroughSlotZero) {
  void* client = Create();
  ASSERT_NE(client, nullptr);
  Counters() = {};
  HostDescriptor shortAddress(u"x", 80);  // an address under 2 characters: result 3, no traffic
  void* server = nullptr;
  SlotResult open = CallSlot(client, kClientOpenServer, 0, shortAddress.get(), &server);
  EXPECT_EQ(0, open.stackLeft);
  EXPECT_EQ(tavonet::kOpenBadDescriptor, open.Int());
  EXPECT_EQ(nullptr, server);
  EXPECT_GT(Counters().textsMade, 0);
  EXPECT_EQ(Counters().textsMade, Counters().textsReleased);
  EXPECT_EQ(0, Counters().textsDestroyedOnly);

  void* occupied = &server;  // any non-null value: the out pointer is in use
  HostDescriptor descriptor(u"127.0.0.1", 9);
  EXPECT_EQ(tavonet::kOpenOutPointerInUse,
            CallSlot(client, kClientOpenServer, 0, descriptor.get(), &occupied).Int());
  EXPECT_EQ(static_cast<void*>(&server), occupied);
  EXPECT_EQ(Counters().textsMade, Counters().textsReleased);
  CallSlot(client, kDestroy, 1u);
}

// Whether Winsock is started in this process: the test itself never starts it.
bool WinsockStarted() {
  SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return ::WSAGetLastError() != WSANOTINITIALISED;
  ::closesocket(probe);
  return true;
}

// Each root object starts and stops Winsock for itself: deleting one must not shut the socket
// layer down under another that still runs.
TEST_F(Dll, DeletingOneRootObjectKeepsWinsockForAnother) {
  ASSERT_FALSE(WinsockStarted());
  void* first = Create();
  void* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(WinsockStarted());
  CallSlot(first, kDestroy, 1u);
  EXPECT_TRUE(WinsockStarted()) << "deleting one root object stopped Winsock for the other";
  CallSlot(second, kDestroy, 1u);
  EXPECT_FALSE(WinsockStarted()) << "the root objects left Winsock started";
}

}  // namespace
