// SPDX-License-Identifier: MIT
// A Windows host program: loads TavoNET.dll with LoadLibrary, resolves its exports and runs one
// burn job (login, properties, image, label, job status) against a burn server, reaching every
// object only through its slots as a host built with Microsoft's compiler does.
//
//   burn_host.exe DLL_PATH PORT USER PASSWORD IMAGE_BYTES OUT_DIR
//
// OUT_DIR receives the bytes sent (job-ID-image.bin, job-ID-label.bin), for comparison with what
// the server stored. Exit 0
// when the job ended done, 1 on a failed step (printed), 2 on bad arguments.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host_objects.h"
#include "msvc_call.h"
#include "tavonet/tavonet.h"

namespace {

using tavonet::wintest::CallSlot;
using tavonet::wintest::HostDescriptor;
using tavonet::wintest::MakeHostText;

// Slots, numbered as the interfaces list them (destructor = 0).
enum : int { kDestroy = 0 };
enum : int { kTextGetText = 1, kTextGetLength = 2 };
enum : int { kInfoGetName = 1, kInfoGetAddress = 2, kInfoGetPort = 3 };
enum : int { kListGetCount = 1, kListGetItem = 2 };
enum : int { kPropGetString = 1, kPropGetInt = 2, kPropSetString = 4, kPropSetInt = 5,
             kPropSetInt64 = 7 };
enum : int { kSinkWriteData = 1, kSinkEndData = 2, kSinkGetState = 4, kLabelCheckReply = 11 };
enum : int { kServerLogin = 1, kServerGetProperties = 3, kServerCreateDataSink = 4,
             kServerGetLastError = 12 };
enum : int { kClientGetServerList = 1, kClientOpenServer = 2 };

std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

[[noreturn]] void Fail(const std::string& step) {
  std::printf("burn_host: FAILED: %s\n", step.c_str());
  std::fflush(stdout);
  std::exit(1);
}

void Check(bool ok, const std::string& step) {
  if (!ok) Fail(step);
}

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// A deterministic byte pattern.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned x = seed;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

int GetInt(void* properties, const char* name, int* result = nullptr) {
  int value = -99;
  int r = CallSlot(properties, kPropGetInt, name, &value).Int();
  if (result != nullptr) *result = r;
  return value;
}

std::string GetString(void* properties, const char* name) {
  void* text = nullptr;
  int r = CallSlot(properties, kPropGetString, name, &text).Int();
  Check(r == tavonet::kPropertyDone && text != nullptr, std::string("GetString ") + name);
  std::string value = Narrow(CallSlot(text, kTextGetText).Pointer<const char16_t>());
  Check(static_cast<int>(value.size()) == CallSlot(text, kTextGetLength).Int(), "GetLength");
  CallSlot(text, kDestroy, 1u);
  return value;
}

// Uploads `data` through a new sink of `type`; the sink, still open after EndData.
void* Upload(void* server, int type, const std::string& data, const char* what) {
  void* sink = CallSlot(server, kServerCreateDataSink, type).Pointer<void>();
  Check(sink != nullptr, std::string("CreateDataSink ") + what);
  const std::size_t piece = 64 * 1024;
  for (std::size_t pos = 0; pos < data.size(); pos += piece) {
    int n = static_cast<int>(std::min(piece, data.size() - pos));
    Check(CallSlot(sink, kSinkWriteData, data.data() + pos, n).Int() == n,
          std::string("WriteData ") + what);
  }
  Check(CallSlot(sink, kSinkEndData).Int() == tavonet::kSinkOpen, std::string("EndData ") + what);
  Check(CallSlot(sink, kSinkGetState).Int() == tavonet::kSinkOpen, std::string("GetState ") + what);
  return sink;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: burn_host DLL_PATH PORT USER PASSWORD IMAGE_BYTES OUT_DIR\n");
    return 2;
  }
  const int port = std::atoi(argv[2]);
  const std::string user = argv[3], password = argv[4];
  const std::size_t imageBytes = std::strtoul(argv[5], nullptr, 10);

  HMODULE dll = ::LoadLibraryA(WindowsPath(argv[1]).c_str());
  Check(dll != nullptr, "LoadLibrary " + std::string(argv[1]));
  auto resolve = [dll](const char* name) {
    FARPROC proc = ::GetProcAddress(dll, name);
    Check(proc != nullptr, std::string("GetProcAddress ") + name);
    return reinterpret_cast<void*>(proc);
  };
  auto getVersion = reinterpret_cast<TAVO_PLUGIN_GetVersionProc>(resolve("TAVO_PLUGIN_GetVersion"));
  auto getInterfaceVersion = reinterpret_cast<TAVO_PLUGIN_GetInterfaceVersionProc>(
      resolve("TAVO_PLUGIN_GetInterfaceVersion"));
  auto getName = reinterpret_cast<TAVO_PLUGIN_GetPluginNameProc>(resolve("TAVO_PLUGIN_GetPluginName"));
  auto getType = reinterpret_cast<TAVO_PLUGIN_GetPluginTypeProc>(resolve("TAVO_PLUGIN_GetPluginType"));
  auto setInterfaceVersion = reinterpret_cast<TAVO_PLUGIN_SetInterfaceVersionProc>(
      resolve("TAVO_PLUGIN_SetInterfaceVersion"));
  auto setVendor = reinterpret_cast<TAVO_PLUGIN_SetVendorInformationsProc>(
      resolve("TAVO_PLUGIN_SetVendorInformations"));
  auto create = reinterpret_cast<TavoNETInterface_CreateProc>(resolve("TavoNETInterface_Create"));
  auto errorMessage =
      reinterpret_cast<TAVO_PLUGIN_GetErrorMessageProc>(resolve("TAVO_PLUGIN_GetErrorMessage"));
  Check(getVersion() == 0x10000 && getInterfaceVersion() == 2, "versions");
  Check(std::strcmp(getName(), "TavoNET") == 0 && getType() == getName(), "name and type");
  setInterfaceVersion(2);
  setVendor("burn_host");

  void* client = create();
  Check(client != nullptr, "TavoNETInterface_Create");

  // Discovery: the server answers the first probe; the list is a snapshot taken now.
  void* found = nullptr;
  for (int attempt = 0; attempt < 50 && found == nullptr; ++attempt) {
    void* list = CallSlot(client, kClientGetServerList).Pointer<void>();
    Check(list != nullptr, "GetServerList");
    const int count = CallSlot(list, kListGetCount).Int();
    for (int i = 0; i < count && found == nullptr; ++i) {
      void* info = CallSlot(list, kListGetItem, i).Pointer<void>();
      Check(info != nullptr, "GetItem");
      if (CallSlot(info, kInfoGetPort).Int() == port) {
        found = info;
      } else {
        CallSlot(info, kDestroy, 1u);
      }
    }
    CallSlot(list, kDestroy, 1u);
    if (found == nullptr) ::Sleep(100);
  }
  Check(found != nullptr, "discovery found no server on port " + std::to_string(port));
  void* nameText = CallSlot(found, kInfoGetName).Pointer<void>();
  void* addressText = CallSlot(found, kInfoGetAddress).Pointer<void>();
  std::printf("burn_host: discovered %s at %s:%d\n",
              Narrow(CallSlot(nameText, kTextGetText).Pointer<const char16_t>()).c_str(),
              Narrow(CallSlot(addressText, kTextGetText).Pointer<const char16_t>()).c_str(), port);
  CallSlot(nameText, kDestroy, 1u);
  CallSlot(addressText, kDestroy, 1u);

  CallSlot(found, kDestroy, 1u);

  // The server is opened through a descriptor the host made, as for a server the user typed in.
  HostDescriptor typedIn(u"127.0.0.1", port);
  void* server = nullptr;
  Check(CallSlot(client, kClientOpenServer, 0, typedIn.get(), &server).Int() ==
                tavonet::kOpenDone &&
            server != nullptr,
        "OpenServer");

  const std::u16string wideUser(user.begin(), user.end()), widePassword(password.begin(), password.end());
  Check(CallSlot(server, kServerLogin, wideUser.c_str(), widePassword.c_str()).Int() ==
            tavonet::kLoginDone,
        "Login");
  void* properties = CallSlot(server, kServerGetProperties).Pointer<void>();
  Check(properties != nullptr, "GetProperties");
  std::printf("burn_host: server at %s, version %s\n",
              GetString(properties, tavonet::kPropLocation).c_str(),
              GetString(properties, tavonet::kPropDisplayServerVersion).c_str());
  // A text of the host's own in the in-out argument is refused, never taken for the library's.
  void* hostText = MakeHostText(u"host's text");
  void* inOut = hostText;
  Check(CallSlot(properties, kPropGetString, tavonet::kPropLocation, &inOut).Int() ==
                tavonet::kPropertyRejected &&
            inOut == hostText,
        "GetString into a host text");
  CallSlot(hostText, kDestroy, 1u);

  const std::string image = Pattern(imageBytes, 11);
  const std::string label = Pattern(240 * 240 * 3 + 54, 12);
  Check(CallSlot(properties, kPropSetInt, tavonet::kPropNumberOfCopies, 2).Int() ==
            tavonet::kPropertyDone,
        "SetInt copies");
  Check(CallSlot(properties, kPropSetInt64, tavonet::kPropApproxTransferDataSize,
                 static_cast<uint32_t>(image.size()), 0u)
                .Int() == tavonet::kPropertyDone,
        "SetInt64 size");
  void* types = MakeHostText(u"TN_DATASINK_TYPE_IMAGE:1,TN_DATASINK_TYPE_LABEL:1");
  Check(CallSlot(properties, kPropSetString, tavonet::kPropDataSinkTypes, types).Int() ==
            tavonet::kPropertyDone,
        "SetString sink types");
  CallSlot(types, kDestroy, 1u);

  void* imageSink = Upload(server, tavonet::kDataSinkImage, image, "image");
  CallSlot(imageSink, kDestroy, 1u);
  const int jobId = GetInt(properties, tavonet::kPropUserJobId);
  Check(jobId > 0, "job id after the image");
  void* labelSink = Upload(server, tavonet::kDataSinkLabel, label, "label");
  Check(CallSlot(labelSink, kLabelCheckReply).Int() == tavonet::kLabelAdded, "CheckLabelReply");
  CallSlot(labelSink, kDestroy, 1u);

  int status = -1;
  for (int i = 0; i < 200 && status != 4; ++i) {
    status = GetInt(properties, tavonet::kPropJobStatus);
    if (status != 4) ::Sleep(50);
  }
  Check(status == 4, "job status done (last " + std::to_string(status) + ")");
  const uint32_t lastError = CallSlot(server, kServerGetLastError).eax;
  std::printf("burn_host: job %d done: image %zu bytes, label %zu bytes, last error %s\n", jobId,
              image.size(), label.size(), errorMessage(lastError));

  for (const auto& [kind, data] : {std::pair{"image", &image}, std::pair{"label", &label}}) {
    const std::string path =
        std::string(argv[6]) + "/job-" + std::to_string(jobId) + "-" + kind + ".bin";
    std::FILE* out = std::fopen(WindowsPath(path).c_str(), "wb");
    Check(out != nullptr && std::fwrite(data->data(), 1, data->size(), out) == data->size(),
          "writing " + path);
    std::fclose(out);
  }

  CallSlot(server, kDestroy, 1u);
  CallSlot(client, kDestroy, 1u);
  ::FreeLibrary(dll);
  std::printf("burn_host: ok\n");
  return 0;
}
