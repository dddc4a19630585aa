// SPDX-License-Identifier: MIT
// The public interfaces' operations, pinned at compile time: one probe class per interface
// overrides exactly the operations of its slot list, each spelled out with its signature. An
// operation renamed, removed or given another signature breaks its `override`; a pure operation
// added leaves the probe abstract. Slot order is slot_order_test.cpp's (at run time). Only
// declarations: this file compiles into the Linux and the Windows test programs.
#include <cstdint>
#include <type_traits>

#include "tavonet/tavonet.h"

namespace {

using namespace tavonet;

class WideTextProbe final : public WideText {
 public:
  const char16_t* GetText() const override { return u""; }
  int GetLength() const override { return 0; }
};

class ServerInfoProbe final : public ServerInfo {
 public:
  WideText* GetName() const override { return nullptr; }
  WideText* GetAddress() const override { return nullptr; }
  int GetPort() const override { return 0; }
  int GetNumber() const override { return 0; }
  bool GetFlag() const override { return false; }
};

class ServerInfoListProbe final : public ServerInfoList {
 public:
  int GetCount() const override { return 0; }
  ServerInfo* GetItem(int) const override { return nullptr; }
};

class ServerPropertiesProbe final : public ServerProperties {
 public:
  int GetString(const char*, WideText**) override { return 0; }
  int GetInt(const char*, int*) override { return 0; }
  int GetDouble(const char*, double*) override { return 0; }
  int SetString(const char*, const WideText*) override { return 0; }
  int SetInt(const char*, int) override { return 0; }
  int SetDouble(const char*, double) override { return 0; }
  int SetInt64(const char*, uint32_t, uint32_t) override { return 0; }
};

// The ten operations of every sink; LabelSinkProbe adds its own one.
template <class Sink>
class SinkProbe : public Sink {
 public:
  int WriteData(const void*, int) override { return 0; }
  int EndData() override { return 0; }
  void Abort() override {}
  int GetState() const override { return 0; }
  int Connect() override { return 0; }
  int CloseConnection() override { return 0; }
  bool SendJobRequest(int, const char*) override { return false; }
  bool ReadReply() override { return false; }
  bool FinishUpload() override { return false; }
  bool OpenUpload(int) override { return false; }
};

class DataSinkProbe final : public SinkProbe<DataSink> {};

class LabelSinkProbe final : public SinkProbe<LabelSink> {
 public:
  int CheckLabelReply() override { return 0; }
};

class RemoteServerProbe final : public RemoteServer {
 public:
  int Login(const char16_t*, const char16_t*) override { return 0; }
  void ClearCredentials() override {}
  ServerProperties* GetProperties() override { return nullptr; }
  DataSink* CreateDataSink(int) override { return nullptr; }
  const char* GetRequestUrl() const override { return ""; }
  bool BuildUploadUrl(const char*, const char*) override { return false; }
  bool SendGet(const char*, const char*, bool) override { return false; }
  int QueryJobStatus() override { return 0; }
  bool BuildUserUrl() override { return false; }
  bool BuildJobStatusUrl(int*) override { return false; }
  bool BuildServerStatusUrl() override { return false; }
  uint32_t GetLastError() const override { return 0; }
  int GetLastReplyStatus(const char**) const override { return 0; }
  LabelSink* CreateLabelSinkFor(int) override { return nullptr; }
};

class ClientInterfaceProbe final : public ClientInterface {
 public:
  ServerInfoList* GetServerList() override { return nullptr; }
  int OpenServer(int32_t, const ServerInfo*, RemoteServer**) override { return 0; }
  bool DiscoveryRequestSent() override { return false; }
  uint32_t GetLastOpenError() const override { return 0; }
};

// No operation beyond the listed ones is left to implement, and each probe adds no data.
template <class Probe, class Interface>
constexpr bool CoversInterface() {
  return !std::is_abstract_v<Probe> && std::is_base_of_v<Interface, Probe> &&
         sizeof(Probe) == sizeof(Interface);
}
static_assert(CoversInterface<WideTextProbe, WideText>(), "WideText's operations changed");
static_assert(CoversInterface<ServerInfoProbe, ServerInfo>(), "ServerInfo's operations changed");
static_assert(CoversInterface<ServerInfoListProbe, ServerInfoList>(),
              "ServerInfoList's operations changed");
static_assert(CoversInterface<ServerPropertiesProbe, ServerProperties>(),
              "ServerProperties' operations changed");
static_assert(CoversInterface<DataSinkProbe, DataSink>(), "DataSink's operations changed");
static_assert(CoversInterface<LabelSinkProbe, LabelSink>(), "LabelSink's operations changed");
static_assert(CoversInterface<RemoteServerProbe, RemoteServer>(),
              "RemoteServer's operations changed");
static_assert(CoversInterface<ClientInterfaceProbe, ClientInterface>(),
              "ClientInterface's operations changed");
// Every interface is deleted through its destructor.
static_assert(std::has_virtual_destructor_v<WideText> &&
                  std::has_virtual_destructor_v<ServerInfo> &&
                  std::has_virtual_destructor_v<ServerInfoList> &&
                  std::has_virtual_destructor_v<ServerProperties> &&
                  std::has_virtual_destructor_v<DataSink> &&
                  std::has_virtual_destructor_v<RemoteServer> &&
                  std::has_virtual_destructor_v<ClientInterface>,
              "an interface lost its virtual destructor");

}  // namespace
