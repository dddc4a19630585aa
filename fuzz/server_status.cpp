// SPDX-License-Identifier: MIT
// Fuzz target: a reply's header block into the server status record (burn right, flags, job
// status, recorder speed, free disk space, texts), as every reply a RemoteServer reads is.
#include "server/server_status.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "protocol/burn_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  tavonet::protocol::BurnHeaders headers;
  headers.ParseHeaderBlock(block.get(), block.get() + size);
  tavonet::server::ServerStatus status;
  status.UpdateFromReply(&headers);
  // A fact the reply did not carry is absent from the status too.
  if (!headers.BurnRight() && status.BurnRight()) __builtin_trap();
  if (!headers.Find(tavonet::protocol::BurnHeaders::kServerStatus) && status.Flags()) {
    __builtin_trap();
  }
  for (int bit : {2, 11, 17, 18, 19}) status.TestFlag(bit);
  status.UpdateFromReply(nullptr);
  return 0;
}
