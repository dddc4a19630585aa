// SPDX-License-Identifier: MIT
// The label result of a label upload's reply.
#include "job/label_result.h"

#include <string>

#include "protocol/burn_headers.h"
#include "http/reply_parser.h"
#include "tavonet/tavonet.h"

namespace tavonet::job {
namespace {

// The server status a refused label is reported by; a status of 0 would read as "LABEL_ADDED",
// so it is reported as any other reply.
int RefusalStatus(int serverStatus) {
  return serverStatus == kLabelAdded ? int{kLabelOtherReply} : serverStatus;
}

}  // namespace

int LabelResultOf(int statusIndex, const protocol::BurnHeaders& headers) {
  if (http::IsSuccessIndex(statusIndex)) {
    const std::string& reply = headers.Get(protocol::BurnHeaders::kLabelReply);
    if (reply.empty()) return kLabelNoReply;
    if (reply == "LABEL_ADDED") return kLabelAdded;
    if (reply == "WRONG_LABEL_ID") return kLabelWrongId;
    return RefusalStatus(headers.ServerStatus().value_or(-1));
  }
  if (statusIndex == http::StatusIndexOf(401)) return kLabelUnauthorized;
  if (statusIndex == http::StatusIndexOf(412) || statusIndex == http::StatusIndexOf(500)) {
    return RefusalStatus(headers.ServerStatus().value_or(-1));
  }
  return kLabelOtherReply;
}

}  // namespace tavonet::job
