// SPDX-License-Identifier: MIT
// LabelSinkImpl: opening with the job id, ending with the label result.
#include "job/label_sink.h"

#include <string>

#include "base/guarded.h"
#include "http/connection.h"
#include "job/label_result.h"

namespace tavonet::job {

using base::Guarded;

LabelSinkImpl::LabelSinkImpl(SinkHost* server) : DataSinkBase<LabelSink>(server) {
  if (state_ == kSinkOpen) Open(server_->JobId());
}

LabelSinkImpl::LabelSinkImpl(SinkHost* server, int jobId) : DataSinkBase<LabelSink>(server) {
  if (state_ == kSinkOpen) Open(jobId);
}

void LabelSinkImpl::Open(int jobId) {
  if (jobId == -1) {
    state_ = kSinkMissingInput;
    CloseConnection();
    return;
  }
  if (OpenUpload(jobId)) {
    state_ = kSinkOpen;
  } else {
    state_ = kSinkConnectFailed;
    CloseConnection();
  }
}

int LabelSinkImpl::EndData() {
  return Boundary(int{kSinkUploadFailed}, [&] {
    if (server_ == nullptr) {
      state_ = kSinkMissingInput;
      return state_;
    }
    if (!FinishAndRead()) return state_;
    CloseConnection();
    state_ = CheckLabelReply() == kLabelAdded ? kSinkOpen : kSinkUploadFailed;
    return state_;
  });
}

bool LabelSinkImpl::OpenUpload(int jobId) {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    if (!server_->BuildUploadUrl("label", "bmp")) return false;
    const std::string extra = "tn_ext_job_id: " + std::to_string(jobId) + "\r\n";
    return SendJobRequest(1, extra.c_str());
  });
}

int LabelSinkImpl::CheckLabelReply() {
  return Guarded(int{kLabelOtherReply}, [&] {
    if (server_ == nullptr) return int{kLabelOtherReply};
    return reply_.labelResult;
  });
}

}  // namespace tavonet::job
