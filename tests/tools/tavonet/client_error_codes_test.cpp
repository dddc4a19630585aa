// SPDX-License-Identifier: GPL-2.0-or-later
// The client error codes the tool acts on are rows of the library's one error table: each named
// code is its row's, and the connection rows the tool recognises are exactly the table's.
#include "client_error_codes.h"

#include <gtest/gtest.h>

#include "http/error_codes.h"

namespace tavonet::tool {
namespace {

TEST(ClientErrorCodes, AreTheRowsOfTheLibrarysTable) {
  using http::ErrorIndex;
  const struct {
    const char* name;
    uint32_t tool;
    ErrorIndex row;
  } codes[] = {
      {"busy", kCodeBusy, ErrorIndex::kBurnRequestRefused},
      {"authentication requested", kCodeAuthenticationRequested,
       ErrorIndex::kAuthenticationRequested},
      {"send failed", kCodeSendFailed, ErrorIndex::kSendFailed},
      {"Digest algorithm not spoken", kCodeDigestAlgorithmUnsupported,
       ErrorIndex::kDigestAlgorithmUnsupported},
      {"Digest qop not spoken", kCodeDigestQopUnsupported, ErrorIndex::kDigestQopUnsupported},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tool, http::GetErrorCode(c.row));
  }
  uint32_t rows = 0;
  const http::ErrorRow* table = http::ErrorTable(&rows);
  const ErrorIndex connectionRows[] = {ErrorIndex::kServerUnreachable, ErrorIndex::kSendFailed,
                                       ErrorIndex::kReceiveFailed, ErrorIndex::kConnectionLost,
                                       ErrorIndex::kNameNotResolved};
  int connection = 0;
  for (uint32_t i = 0; i < rows; ++i) {
    if (!IsConnectionError(table[i].code)) continue;
    ++connection;
    bool named = false;
    for (ErrorIndex row : connectionRows) named = named || http::GetErrorCode(row) == table[i].code;
    EXPECT_TRUE(named) << table[i].message;
  }
  EXPECT_EQ(connection, 5);
}

}  // namespace
}  // namespace tavonet::tool
