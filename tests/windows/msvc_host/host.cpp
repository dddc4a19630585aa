// SPDX-License-Identifier: MIT
// The C++ half of the Microsoft-ABI host, built by clang for i686-pc-windows-msvc from the public
// header's _MSC_VER branch: it uses TavoNET.dll through ordinary C++ (p->Method(), delete p) and
// hands it host objects whose vtables this compiler built, reaching every export and every slot
// of every interface at least once while it runs a burn job against tavonet-sim.
//
// No C++ library: the C functions below come from msvcrt through the mingw-w64 link, and
// runtime.cpp supplies operator new and delete.
#include <stddef.h>
#include <stdint.h>

#include "host.h"
#include "tavonet/tavonet.h"

#if !defined(_MSC_VER) || TAVONET_GCC_WINDOWS_LAYOUT
#error "the Microsoft-ABI host must compile the header's _MSC_VER branch"
#endif

extern "C" {
int printf(const char* format, ...);
int sprintf(char* buffer, const char* format, ...);
void* malloc(size_t size);
void free(void* memory);
void exit(int status);
size_t strlen(const char* text);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t count);
}

namespace {

using namespace tavonet;

void Check(bool ok, const char* what) {
  if (ok) return;
  printf("msvc_host: FAILED: %s\n", what);
  exit(1);
}

void CheckInt(int got, int expected, const char* what) {
  if (got == expected) return;
  printf("msvc_host: FAILED: %s: %d, expected %d\n", what, got, expected);
  exit(1);
}

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

size_t Length16(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A UTF-16 text equal to an ASCII one.
bool SameText(const char16_t* text, const char* ascii) {
  if (text == nullptr) return false;
  size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (text[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return text[i] == 0;
}

// A copy of an ASCII text widened to UTF-16, owned by the caller (free).
char16_t* Widen(const char* ascii) {
  const size_t n = strlen(ascii);
  auto* text = static_cast<char16_t*>(malloc((n + 1) * sizeof(char16_t)));
  for (size_t i = 0; i <= n; ++i) text[i] = static_cast<unsigned char>(ascii[i]);
  return text;
}

// A deterministic byte pattern, owned by the caller (free).
char* Pattern(unsigned size, unsigned seed) {
  auto* data = static_cast<char*>(malloc(size));
  unsigned x = seed;
  for (unsigned i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>(x >> 24);
  }
  return data;
}

// How the library used the host's objects.
struct HostCounts {
  int textsMade;
  int textsDestroyed;   // destructor runs
  int textsFreed;       // operator delete runs: slot 0 called with flags bit 0
  int descriptorCalls;
  int descriptorsDestroyed;
};
HostCounts g_counts;

// A host text; its vtable (slot 0 the scalar deleting destructor) is this compiler's.
class HostText final : public WideText {
 public:
  explicit HostText(const char16_t* text) : length_(static_cast<int>(Length16(text))) {
    text_ = static_cast<char16_t*>(malloc((length_ + 1) * sizeof(char16_t)));
    for (int i = 0; i <= length_; ++i) text_[i] = text[i];
    ++g_counts.textsMade;
  }
  ~HostText() override {
    free(text_);
    ++g_counts.textsDestroyed;
  }
  static void operator delete(void* memory) {
    ++g_counts.textsFreed;
    ::operator delete(memory);
  }
  const char16_t* GetText() const override { return text_; }
  int GetLength() const override { return length_; }

 private:
  char16_t* text_;
  int length_;
};

// A host descriptor, as for a server the user typed in; its getters make host texts.
class HostInfo final : public ServerInfo {
 public:
  HostInfo(const char16_t* address, int port, int number)
      : address_(address), port_(port), number_(number) {}
  ~HostInfo() override { ++g_counts.descriptorsDestroyed; }
  WideText* GetName() const override {
    return ++g_counts.descriptorCalls, new HostText(u"typed in");
  }
  WideText* GetAddress() const override {
    return ++g_counts.descriptorCalls, new HostText(address_);
  }
  int GetPort() const override { return ++g_counts.descriptorCalls, port_; }
  int GetNumber() const override { return ++g_counts.descriptorCalls, number_; }
  bool GetFlag() const override { return ++g_counts.descriptorCalls, true; }

 private:
  const char16_t* address_;
  int port_;
  int number_;
};

// The exports, resolved by their undecorated names and called through the header's types.
struct Exports {
  TAVO_PLUGIN_GetVersionProc getVersion;
  TAVO_PLUGIN_GetInterfaceVersionProc getInterfaceVersion;
  TAVO_PLUGIN_GetPluginNameProc getPluginName;
  TAVO_PLUGIN_GetPluginTypeProc getPluginType;
  TAVO_PLUGIN_SetInterfaceVersionProc setInterfaceVersion;
  TAVO_PLUGIN_SetVendorInformationsProc setVendorInformations;
  TavoNETInterface_CreateProc create;
  TAVO_PLUGIN_GetErrorMessageProc getErrorMessage;
};

template <class Proc>
void Resolve(Proc* proc, const char* name) {
  *proc = reinterpret_cast<Proc>(MsvcHostResolve(name));
  Check(*proc != nullptr, name);
}

Exports ResolveExports() {
  Exports e;
  Resolve(&e.getVersion, "TAVO_PLUGIN_GetVersion");
  Resolve(&e.getInterfaceVersion, "TAVO_PLUGIN_GetInterfaceVersion");
  Resolve(&e.getPluginName, "TAVO_PLUGIN_GetPluginName");
  Resolve(&e.getPluginType, "TAVO_PLUGIN_GetPluginType");
  Resolve(&e.setInterfaceVersion, "TAVO_PLUGIN_SetInterfaceVersion");
  Resolve(&e.setVendorInformations, "TAVO_PLUGIN_SetVendorInformations");
  Resolve(&e.create, "TavoNETInterface_Create");
  Resolve(&e.getErrorMessage, "TAVO_PLUGIN_GetErrorMessage");
  CheckInt(e.getVersion(), 0x10000, "TAVO_PLUGIN_GetVersion");
  CheckInt(e.getInterfaceVersion(), 2, "TAVO_PLUGIN_GetInterfaceVersion");
  Check(strcmp(e.getPluginName(), "TavoNET") == 0, "TAVO_PLUGIN_GetPluginName");
  Check(e.getPluginType() == e.getPluginName(), "TAVO_PLUGIN_GetPluginType is the name");
  e.setInterfaceVersion(2);
  e.setVendorInformations("msvc_host");
  Check(strcmp(e.getErrorMessage(0xfffffff0u), "Unknown failure.") == 0,
        "TAVO_PLUGIN_GetErrorMessage of an unknown code");
  return e;
}

// A library text checked against its own length, then deleted.
void CheckAndDeleteText(WideText* text, const char* expected, const char* what) {
  Check(text != nullptr, what);
  const char16_t* units = text->GetText();
  Check(units != nullptr && text->GetLength() == static_cast<int>(Length16(units)), what);
  if (expected != nullptr) Check(SameText(units, expected), what);
  delete text;
}

// Waits (bounded) for discovery to list the simulator; the list and its items are checked and
// deleted, the simulator's descriptor is returned.
ServerInfo* Discover(ClientInterface* client, int port) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    ServerInfoList* list = client->GetServerList();
    Check(list != nullptr, "GetServerList");
    const int count = list->GetCount();
    Check(list->GetItem(-1) == nullptr && list->GetItem(count) == nullptr,
          "GetItem out of range gives null");
    ServerInfo* found = nullptr;
    for (int i = 0; i < count; ++i) {
      ServerInfo* info = list->GetItem(i);
      Check(info != nullptr, "GetItem");
      if (found == nullptr && info->GetPort() == port) {
        found = info;
      } else {
        delete info;
      }
    }
    delete list;
    if (found != nullptr) {
      Check(client->DiscoveryRequestSent(), "DiscoveryRequestSent after the simulator answered");
      return found;
    }
    MsvcHostSleep(100);
  }
  Check(false, "discovery lists the simulator");
  return nullptr;
}

// The whole sink of one upload: data in 64 KiB chunks.
void WriteAll(DataSink* sink, const char* data, unsigned size, const char* what) {
  for (unsigned pos = 0; pos < size; pos += 65536) {
    const int n = static_cast<int>(size - pos < 65536 ? size - pos : 65536);
    CheckInt(sink->WriteData(data + pos, n), n, what);
  }
}

// The server's request URL: expected whole, or beginning with it.
void CheckUrl(RemoteServer* server, const char* expected, bool whole, const char* what) {
  const char* url = server->GetRequestUrl();
  if (whole ? strcmp(url, expected) == 0 : StartsWith(url, expected)) return;
  printf("msvc_host: FAILED: %s: %s, expected %s%s\n", what, url, expected, whole ? "" : "...");
  exit(1);
}

void Save(const MsvcHostArgs& args, int jobId, const char* kind, const char* data, unsigned size) {
  char path[600];
  sprintf(path, "%sjob-%d-%s.bin", args.outDir, jobId, kind);
  Check(MsvcHostWriteFile(path, data, size) == 0, path);
}

struct OpenCase {
  const char* name;
  const ServerInfo* descriptor;
  bool outPointerInUse;
  int expected;
  uint32_t openError;  // GetLastOpenError afterwards
};

struct IntGetCase {
  const char* name;
  int result;
  int value;  // checked when result is kPropertyDone
};

struct IntSetCase {
  const char* name;
  int value;
  int result;
};

void CheckProperties(ServerProperties* properties, int port, const char* location) {
  const IntGetCase gets[] = {
      {kPropPortNumber, kPropertyDone, port},
      {kPropRecorderName, kPropertyDone, 3},  // the typed-in descriptor's GetNumber
      {kPropRecorderSpeed, kPropertyDone, 48},
      {kPropFreeUserDiscSpace, kPropertyDone, 4096},
      {kPropDoesPrintLabel, kPropertyDone, 1},
      {kPropLocation, kPropertyWrongType, 0},
      {"WO_INT_ANYTHING", kPropertyWriteOnly, 0},
      {"RO_INT_NOSUCHNAME", kPropertyUnknown, 0},
      {nullptr, kPropertyRejected, 0},
  };
  for (const IntGetCase& c : gets) {
    int value = -99;
    CheckInt(properties->GetInt(c.name, &value), c.result, c.name ? c.name : "GetInt(null)");
    CheckInt(value, c.result == kPropertyDone ? c.value : -99, c.name ? c.name : "GetInt(null)");
  }
  const IntSetCase sets[] = {
      {kPropNumberOfCopies, 0, kPropertyOutOfRange},
      {kPropPortNumber, 81, kPropertyReadOnly},
      {kPropNumberOfCopies, 2, kPropertyDone},
  };
  for (const IntSetCase& c : sets) CheckInt(properties->SetInt(c.name, c.value), c.result, c.name);
  int copies = 0;
  CheckInt(properties->GetInt(kPropNumberOfCopies, &copies), kPropertyDone, "GetInt copies");
  CheckInt(copies, 2, "copies read back");

  // Doubles cross on the stack as two words; no property has that type.
  double d = 2.5;
  CheckInt(properties->GetDouble("RO_DBL_SPEED", &d), kPropertyUnknown, "GetDouble");
  Check(d == 2.5, "GetDouble leaves its value");
  CheckInt(properties->SetDouble("RW_DBL_SPEED", 1.5), kPropertyUnknown, "SetDouble");
  CheckInt(properties->SetDouble(kPropLocation, 1.5), kPropertyWrongType, "SetDouble of a text");

  // The size's 32-bit halves: the property reads back the low one.
  CheckInt(properties->SetInt64(kPropApproxTransferDataSize, 0x1234u, 1u), kPropertyDone,
           "SetInt64");
  int low = 0;
  CheckInt(properties->GetInt(kPropApproxTransferDataSize, &low), kPropertyDone, "GetInt size");
  CheckInt(low, 0x1234, "low half of the size");

  // A library text, then the same text handed back to be overwritten in place.
  WideText* text = nullptr;
  CheckInt(properties->GetString(kPropLocation, &text), kPropertyDone, "GetString location");
  Check(text != nullptr && SameText(text->GetText(), location), "location text");
  WideText* reused = text;
  CheckInt(properties->GetString(kPropDisplayServerVersion, &reused), kPropertyDone,
           "GetString version into the same text");
  Check(reused == text && SameText(text->GetText(), "v1.2.30.400"), "version text");
  CheckAndDeleteText(text, "v1.2.30.400", "the reused text");

  // A host text is neither taken for the library's nor released by it.
  HostText* own = new HostText(u"host's text");
  WideText* inOut = own;
  CheckInt(properties->GetString(kPropLocation, &inOut), kPropertyRejected,
           "GetString into a host text");
  Check(inOut == own, "the host text stays in place");
  delete own;
}

int Run(const MsvcHostArgs& args) {
  const Exports exports = ResolveExports();
  ClientInterface* client = exports.create();
  Check(client != nullptr, "TavoNETInterface_Create");

  // A descriptor the library made, read through every getter. Its address is the one the
  // discovery reply came from; the server is then opened through a host descriptor, as one a
  // user typed in.
  ServerInfo* discovered = Discover(client, args.port);
  CheckAndDeleteText(discovered->GetName(), nullptr, "GetName of a discovered server");
  WideText* address = discovered->GetAddress();
  Check(address != nullptr && address->GetLength() >= 7, "GetAddress of a discovered server");
  CheckAndDeleteText(address, nullptr, "GetAddress of a discovered server");
  CheckInt(discovered->GetNumber(), 7, "GetNumber of a discovered server");
  Check(discovered->GetFlag(), "GetFlag of a discovered server");
  delete discovered;

  // The open results, for host descriptors (port 1: nothing listens there).
  HostInfo* typedIn = new HostInfo(u"127.0.0.1", args.port, 3);
  const HostInfo shortAddress(u"1", args.port, 3), badCharacters(u"127.0.0.1/x", args.port, 3);
  const HostInfo portZero(u"127.0.0.1", 0, 3), nobody(u"127.0.0.1", 1, 3);
  const HostInfo newer(u"127.0.0.1", args.newerPort, 3);
  const OpenCase opens[] = {
      {"null descriptor", nullptr, false, kOpenBadDescriptor, 0},
      {"one-unit address", &shortAddress, false, kOpenBadDescriptor, 0},
      {"out pointer in use", typedIn, true, kOpenOutPointerInUse, 0},
      {"address of other characters", &badCharacters, false, kOpenNoProtocol, 0},
      {"port 0", &portZero, false, kOpenNoProtocol, 0},
      {"nothing listening", &nobody, false, kOpenNoProtocol, 0x10100001u},
      {"newer protocol", &newer, false, kOpenNewerProtocol, 0},
  };
  RemoteServer* const inUse = reinterpret_cast<RemoteServer*>(&g_counts);
  for (const OpenCase& c : opens) {
    RemoteServer* out = c.outPointerInUse ? inUse : nullptr;
    CheckInt(client->OpenServer(0, c.descriptor, &out), c.expected, c.name);
    Check(out == (c.outPointerInUse ? inUse : nullptr), c.name);
    Check(client->GetLastOpenError() == c.openError, c.name);
  }
  CheckInt(client->OpenServer(0, typedIn, nullptr), kOpenBadDescriptor, "null out pointer");
  RemoteServer* server = nullptr;
  CheckInt(client->OpenServer(0, typedIn, &server), kOpenDone, "OpenServer typed in");
  Check(server != nullptr, "the typed-in server");
  Check(client->GetLastOpenError() == 0, "GetLastOpenError after an open");
  // Every host text the library got from a descriptor went back through slot 0 with flag 1.
  Check(g_counts.textsMade > 0 && g_counts.textsFreed == g_counts.textsMade &&
            g_counts.textsDestroyed == g_counts.textsMade,
        "the library releases host texts through slot 0 with flags 1");
  Check(g_counts.descriptorCalls > 0, "the library reads host descriptors");

  ServerProperties* properties = server->GetProperties();
  Check(properties != nullptr, "GetProperties");
  int copies = 0;
  CheckInt(properties->GetInt(kPropNumberOfCopies, &copies), kPropertyNeedsLogin,
           "copies before the login");
  char16_t* user = Widen(args.user);
  char16_t* password = Widen(args.password);
  CheckInt(server->Login(nullptr, password), kLoginNullArgument, "Login with a null user");
  CheckInt(server->Login(user, u"not the password"), kLoginFailed, "Login refused");
  {
    // The refusal came in a success reply that granted nothing.
    const char* reason = nullptr;
    CheckInt(server->GetLastReplyStatus(&reason), 200, "GetLastReplyStatus after the refusal");
    Check(reason != nullptr && strcmp(reason, "OK") == 0, "the reply's reason phrase");
  }
  CheckInt(server->Login(user, password), kLoginDone, "Login");
  CheckInt(server->Login(user, password), kLoginAlready, "Login again");
  CheckProperties(properties, args.port, "Windows lab");

  // The job: an image and its label, announced by the sink type list of a host text.
  const unsigned labelBytes = 240 * 240 * 3 + 54;
  char* image = Pattern(args.imageBytes, 11);
  char* label = Pattern(labelBytes, 12);
  HostText* types = new HostText(u"TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
  const int destroyedBefore = g_counts.textsDestroyed;
  CheckInt(properties->SetString(kPropDataSinkTypes, types), kPropertyDone, "SetString types");
  Check(g_counts.textsDestroyed == destroyedBefore, "SetString leaves the host's text alone");
  delete types;
  CheckInt(properties->SetInt64(kPropApproxTransferDataSize, args.imageBytes, 0u), kPropertyDone,
           "SetInt64 image size");

  DataSink* imageSink = server->CreateDataSink(kDataSinkImage);
  Check(imageSink != nullptr, "CreateDataSink image");
  Check(server->CreateDataSink(kDataSinkLabel) == nullptr, "one live sink per server");
  WriteAll(imageSink, image, args.imageBytes, "WriteData image");
  CheckInt(imageSink->EndData(), kSinkOpen, "EndData image");
  CheckInt(imageSink->GetState(), kSinkOpen, "GetState image");
  CheckInt(imageSink->CloseConnection(), -1, "CloseConnection after EndData");
  CheckInt(imageSink->Connect(), 0, "Connect");
  CheckInt(imageSink->CloseConnection(), 0, "CloseConnection");
  delete imageSink;
  Check(server->CreateLabelSinkFor(-1) == nullptr, "CreateLabelSinkFor(-1) gives no sink");
  int jobId = 0;
  CheckInt(properties->GetInt(kPropUserJobId, &jobId), kPropertyDone, "job id");
  Save(args, jobId, "image", image, args.imageBytes);

  // The label by hand: its first head aborted, then the upload opened, ended and read anew.
  auto* labelSink = static_cast<LabelSink*>(server->CreateDataSink(kDataSinkLabel));
  Check(labelSink != nullptr, "CreateDataSink label");
  labelSink->Abort();
  CheckInt(labelSink->WriteData(label, 16), -1, "WriteData after Abort");
  CheckInt(labelSink->GetState(), kSinkConnectFailed, "GetState after Abort");
  CheckInt(labelSink->Connect(), 0, "Connect label");
  Check(labelSink->OpenUpload(jobId), "OpenUpload label");
  WriteAll(labelSink, label, labelBytes, "WriteData label");
  Check(labelSink->FinishUpload(), "FinishUpload label");
  Check(labelSink->ReadReply(), "ReadReply label");
  CheckInt(labelSink->CheckLabelReply(), kLabelAdded, "CheckLabelReply");
  CheckInt(labelSink->GetState(), kSinkOpen, "GetState label");
  CheckInt(labelSink->CloseConnection(), 0, "CloseConnection label");
  delete labelSink;
  Save(args, jobId, "label", label, labelBytes);

  int status = -1;
  for (int i = 0; i < 200 && status != 4; ++i) {
    status = server->QueryJobStatus();
    if (status != 4) MsvcHostSleep(50);
  }
  CheckInt(status, 4, "QueryJobStatus reaches done");
  CheckInt(server->GetLastError(), 0, "GetLastError after the job");
  int jobStatus = 0;
  CheckInt(properties->GetInt(kPropJobStatus, &jobStatus), kPropertyDone, "RO_INT_JOBSTATUS");
  CheckInt(jobStatus, 4, "RO_INT_JOBSTATUS");

  // A second job whose head the host sends itself: SendJobRequest on the server's upload URL.
  DataSink* second = server->CreateDataSink(kDataSinkImage);
  Check(second != nullptr, "CreateDataSink second image");
  second->Abort();
  CheckInt(second->Connect(), 0, "Connect second image");
  Check(server->BuildUploadUrl("image", "tvg"), "BuildUploadUrl");
  Check(second->SendJobRequest(1, "tn_ext_burn_setting: 0\r\n"), "SendJobRequest");
  WriteAll(second, label, 4096, "WriteData second image");
  CheckInt(second->EndData(), kSinkOpen, "EndData second image");
  delete second;
  int secondId = 0;
  CheckInt(properties->GetInt(kPropUserJobId, &secondId), kPropertyDone, "second job id");
  Check(secondId != jobId, "the second job has an id of its own");
  Save(args, secondId, "image", label, 4096);
  free(image);
  free(label);

  // The URL builders, each read back through GetRequestUrl.
  char origin[64], expected[128];
  sprintf(origin, "http://127.0.0.1:%d", args.port);
  Check(server->BuildUserUrl(), "BuildUserUrl");
  sprintf(expected, "%s/user/user.html?user=%s&pass=", origin, args.user);
  CheckUrl(server, expected, false, "user URL");
  Check(server->BuildJobStatusUrl(&jobId), "BuildJobStatusUrl");
  sprintf(expected, "%s/jobstatus/job.html?jobID=%d", origin, jobId);
  CheckUrl(server, expected, true, "job status URL");
  Check(!server->BuildJobStatusUrl(nullptr), "BuildJobStatusUrl(null)");
  Check(server->BuildServerStatusUrl(), "BuildServerStatusUrl");
  sprintf(expected, "%s/status/dyn_serverstatus_serverstatus.html", origin);
  CheckUrl(server, expected, true, "server status URL");
  Check(server->BuildUploadUrl("image", "tvg"), "BuildUploadUrl");
  sprintf(expected, "image/%s_", args.user);
  CheckUrl(server, expected, false, "upload URL");
  const char* uploadUrl = server->GetRequestUrl();
  Check(strcmp(uploadUrl + strlen(uploadUrl) - 4, ".tvg") == 0, "upload URL ending");
  Check(!server->BuildUploadUrl(nullptr, "tvg"), "BuildUploadUrl(null)");
  const uint32_t missingMountPoint = server->GetLastError();
  Check(missingMountPoint != 0 &&
            strcmp(exports.getErrorMessage(missingMountPoint), "Unknown failure.") != 0,
        "GetLastError names a known failure");
  CheckInt(server->GetLastReplyStatus(nullptr), kReplyNone, "no reply for a failure that sent nothing");

  // SendGet into a file (HTTP/1.0) and into memory (HTTP/1.1); a null URL sends nothing.
  char url[128], replyFile[600];
  sprintf(url, "%s/user/dyn_server_protocol_version.html", origin);
  sprintf(replyFile, "%sversion.html", args.outDir);
  Check(server->SendGet(url, replyFile, false), "SendGet into a file");
  CheckInt(server->GetLastError(), 0, "GetLastError after SendGet");
  sprintf(url, "%s/status/dyn_serverstatus_serverstatus.html", origin);
  Check(server->SendGet(url, nullptr, true), "SendGet into memory");
  Check(!server->SendGet(nullptr, nullptr, true) && server->GetLastError() != 0,
        "SendGet(null) fails with a code");

  // Forgotten credentials make the next login send again.
  server->ClearCredentials();
  CheckInt(server->Login(user, password), kLoginDone, "Login after ClearCredentials");
  free(user);
  free(password);

  delete server;
  Check(g_counts.descriptorsDestroyed == 0, "the library never frees a host descriptor");
  delete typedIn;
  delete client;
  Check(g_counts.textsMade == g_counts.textsFreed && g_counts.textsMade == g_counts.textsDestroyed,
        "every host text released once");
  printf("msvc_host: ok: jobs %d and %d, %d host texts made and released, %d descriptor calls\n",
         jobId, secondId, g_counts.textsMade, g_counts.descriptorCalls);
  return 0;
}

}  // namespace

extern "C" int MsvcHostRun(const MsvcHostArgs* args) { return Run(*args); }
