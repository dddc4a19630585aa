// SPDX-License-Identifier: MIT
// Fuzz target: the data sink type list (RW_STR_DATASINKTYPES) on any text, through the
// property setter of a server that was never opened (no request is sent by a setter).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/server_info.h"
#include "base/wide_text.h"
#include "server/remote_server.h"
#include "tavonet/tavonet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavonet::server::RemoteServerImpl* server = [] {
    tavonet::base::ServerInfoImpl info("burner", "127.0.0.1", 1, true, 1);
    return new tavonet::server::RemoteServerImpl(info, 1);
  }();
  // Bytes become UTF-16 units one by one, as a host's text would arrive.
  tavonet::base::WideTextImpl text(std::string(reinterpret_cast<const char*>(data), size));
  int result = server->GetProperties()->SetString(tavonet::kPropDataSinkTypes, &text);
  if (result != tavonet::kPropertyDone && result != tavonet::kPropertyRejected) __builtin_trap();
  return 0;
}
