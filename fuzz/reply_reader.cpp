// Fuzz target: the reply reader on any reply head as it would stand in the receive block
// (at most one block), unconnected, so the body check of a long body fails cleanly.
#include "http/reply_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "http/connection.h"

using namespace tavonet::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HttpConnection* connection = new HttpConnection("TavoNetClient", 1);
  ACE_Message_Block& block = connection->GetReceiveBlock();
  block.reset();
  size_t n = size < block.space() ? size : block.space();
  std::memcpy(block.wr_ptr(), data, n);
  block.wr_ptr(n);
  HttpReplyReader& reader = connection->GetReplyReader();
  reader.Reset();
  bool ok = reader.ReadReply();
  uint32_t index = connection->GetErrorIndex();
  // Only the indices the reader and the body check document.
  switch (static_cast<ErrorIndex>(index)) {
    case ErrorIndex::kNoFailure:
    case ErrorIndex::kNotConnected:
    case ErrorIndex::kReceiveFailed:
    case ErrorIndex::kConnectionLost:
    case ErrorIndex::kReplyLineCorrupt:
    case ErrorIndex::kReplyVersion:
    case ErrorIndex::kReplyHeader:
    case ErrorIndex::kNoAuthScheme:
    case ErrorIndex::kChallengeRejected:
      break;
    default:
      __builtin_trap();
  }
  if (ok && reader.GetStatusIndex() < 0) __builtin_trap();
  if (reader.GetReplyBody().size() > n) __builtin_trap();
  return 0;
}
