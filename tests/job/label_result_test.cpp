// SPDX-License-Identifier: MIT
// The label result of a label upload's reply: status code and headers in, LabelResult out.
#include "job/label_result.h"

#include <cstring>

#include <gtest/gtest.h>

#include "protocol/burn_headers.h"
#include "http/reply_parser.h"
#include "tavonet/tavonet.h"

namespace tavonet::job {
namespace {

// Parses each row's header text into a fresh BurnHeaders, turns the status code into an index with
// StatusIndexOf, and checks what LabelResultOf makes of the two. On a 200 the label reply header
// decides, with the server status as the result of a label not added; the 412 and 500 rows take
// the server status, or -1 without one.
TEST(LabelResult, FromStatusAndHeaders) {
  struct Case {
    const char* name;
    int status;
    const char* headers;
    int expected;
  };
  const Case cases[] = {
      {"added", 200, "tn_ext_label_reply: LABEL_ADDED", kLabelAdded},
      {"wrong id", 200, "label-reply: WRONG_LABEL_ID", kLabelWrongId},
      {"no label reply", 200, "A: b", kLabelNoReply},
      {"not added", 200, "tn_ext_label_reply: LABEL_NOT_ADDED\r\ntn_ext_server_status: 4", 4},
      {"not added, status 0 would read as added", 201,
       "tn_ext_label_reply: LABEL_NOT_ADDED\r\ntn_ext_server_status: 0", kLabelOtherReply},
      {"unauthorized", 401, "A: b", kLabelUnauthorized},
      {"412 with status", 412, "tn_ext_server_status: 3", 3},
      {"500 without status", 500, "A: b", -1},
      {"404", 404, "tn_ext_label_reply: LABEL_ADDED", kLabelOtherReply},
      {"code outside the table", 207, "tn_ext_label_reply: LABEL_ADDED", kLabelOtherReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::BurnHeaders headers;
    // A failed parse ends the whole test, not just this row, since the expectation below would
    // otherwise judge an empty record.
    ASSERT_TRUE(headers.ParseHeaderBlock(c.headers, c.headers + std::strlen(c.headers)));
    EXPECT_EQ(LabelResultOf(http::StatusIndexOf(c.status), headers), c.expected);
  }
}

}  // namespace
}  // namespace tavonet::job
