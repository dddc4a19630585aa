// SPDX-License-Identifier: MIT
// PlainDriver over the C functions of plain_client.c.
#include "plain_driver.h"

#include "plain_client.h"

namespace tavonet::bench {

UploadResult PlainDriver::Upload(uint64_t size, size_t piece, const char* data) {
  UploadResult result;
  char error[128] = "";
  result.ok = plain_upload(port_, size, piece, data, &result.endSeconds, error, sizeof error) == 0;
  if (!result.ok) result.error = error;
  return result;
}

bool PlainDriver::QueryStatus() { return plain_query_status(port_) == 0; }

}  // namespace tavonet::bench
