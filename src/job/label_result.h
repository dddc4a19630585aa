// SPDX-License-Identifier: MIT
// The label result: what a server's reply to a label upload says about the label.
#ifndef TAVONET_JOB_LABEL_RESULT_H
#define TAVONET_JOB_LABEL_RESULT_H

namespace tavonet::protocol {
class BurnHeaders;
}

namespace tavonet::job {

// The LabelResult of a label upload's reply, from its status index (its row of the HTTP status
// table) and its headers: for a 1xx/2xx reply kLabelAdded for "LABEL_ADDED", kLabelWrongId for
// "WRONG_LABEL_ID", kLabelNoReply without a label reply, and the server status for any other
// label reply; kLabelUnauthorized for a 401; the server status for a 412 or 500; otherwise
// kLabelOtherReply. A server status of 0 would read as added, so it is reported as
// kLabelOtherReply.
int LabelResultOf(int statusIndex, const protocol::BurnHeaders& headers);

}  // namespace tavonet::job

#endif  // TAVONET_JOB_LABEL_RESULT_H
