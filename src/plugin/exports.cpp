// SPDX-License-Identifier: MIT
// The plug-in's exported C functions, the only symbols libTavoNET.so makes visible.
#if defined(_WIN32)
#define TAVONET_EXPORT __declspec(dllexport)
#else
#define TAVONET_EXPORT __attribute__((visibility("default")))
#endif
#define TAVONET_API TAVONET_EXPORT

#include "tavonet/tavonet.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include "base/guarded.h"
#include "http/crypto_library.h"
#include "http/error_codes.h"
#include "plugin/client_interface.h"

namespace {

constexpr int kPluginVersion = 0x10000;
constexpr int kInterfaceVersion = 2;
// Name and type are one static text.
constexpr char kPluginName[] = "TavoNET";

}  // namespace

extern "C" {

#if defined(_WIN32)
// FreeLibrary of the DLL ends its own copy of libcrypto; at process exit (reserved not null)
// nothing is ended, as Windows expects of a DLL.
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) tavonet::http::EndCrypto();
  return TRUE;
}
#endif

TAVONET_API int TAVONET_CALL TAVO_PLUGIN_GetVersion(void) { return kPluginVersion; }

TAVONET_API int TAVONET_CALL TAVO_PLUGIN_GetInterfaceVersion(void) { return kInterfaceVersion; }

TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetPluginName(void) { return kPluginName; }

TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetPluginType(void) { return kPluginName; }

TAVONET_API void TAVONET_CALL TAVO_PLUGIN_SetInterfaceVersion(int /*version*/) {}

TAVONET_API void TAVONET_CALL TAVO_PLUGIN_SetVendorInformations(const char* /*vendor*/) {}

TAVONET_API tavonet::ClientInterface* TAVONET_CALL TavoNETInterface_Create(void) {
  return tavonet::base::Guarded<tavonet::ClientInterface*>(
      nullptr, [] { return new tavonet::plugin::ClientInterfaceImpl(); });
}

TAVONET_API const char* TAVONET_CALL TAVO_PLUGIN_GetErrorMessage(uint32_t code) {
  using tavonet::http::ErrorIndex;
  using tavonet::http::GetErrorCode;
  using tavonet::http::MessageOf;
  return tavonet::base::Guarded<const char*>(MessageOf(GetErrorCode(ErrorIndex::kUnknownFailure)),
                                             [code] { return MessageOf(code); });
}

}  // extern "C"
