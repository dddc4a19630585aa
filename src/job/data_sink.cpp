// SPDX-License-Identifier: MIT
// DataSinkBase (shared by both sink kinds) and ImageSink.
#include "job/data_sink.h"

#include "base/guarded.h"
#include "http/connection.h"
#include "http/error_codes.h"
#include "protocol/burn_headers.h"
#include "http/reply_parser.h"
#include "http/url.h"
#include "job/label_result.h"

namespace tavonet::job {

using base::Guarded;
using base::GuardedVoid;

template <class Interface>
DataSinkBase<Interface>::DataSinkBase(SinkHost* server)
    : server_(server),
      upload_(server != nullptr ? &server->UploadConnection() : nullptr),
      state_(kSinkMissingInput) {
  if (server_ == nullptr) return;
  if (Connect() == 0) {
    state_ = kSinkOpen;
  } else {
    state_ = kSinkConnectFailed;
  }
}

template <class Interface>
DataSinkBase<Interface>::~DataSinkBase() {
  GuardedVoid([&] {
    if (server_ == nullptr) return;
    // A sink dropped mid-upload leaves no half-sent request on the server's connection.
    upload_.Close();
    server_->SinkDestroyed(this);
  });
}

template <class Interface>
int DataSinkBase<Interface>::WriteData(const void* data, int length) {
  return Boundary(-1, [&] {
    if (server_ == nullptr) {
      state_ = kSinkMissingInput;
      return -1;
    }
    if (!upload_.IsOpen()) {
      state_ = upload_.WasOpened() ? kSinkConnectFailed : kSinkNeverConnected;
      return -1;
    }
    if (data == nullptr || length < 1) {
      state_ = kSinkMissingInput;
      return -1;
    }
    int sent = 0;
    if (upload_.Send(data, length, &sent)) {
      state_ = kSinkOpen;
      return sent;
    }
    const http::HttpConnection& connection = server_->UploadConnection();
    // A server that refused before the body's end sent its reply; the sink keeps what it said.
    TakeReply();
    const http::ErrorIndex error = static_cast<http::ErrorIndex>(connection.GetErrorIndex());
    if (error == http::ErrorIndex::kNotConnected) {
      state_ = kSinkConnectFailed;
    } else if (error == http::ErrorIndex::kSendFailed) {
      state_ = kSinkSendFailed;
    } else {
      state_ = kSinkUploadFailed;
    }
    RecordUploadError();
    return -1;
  });
}

template <class Interface>
void DataSinkBase<Interface>::Abort() {
  GuardedVoid([&] { upload_.Close(); });
}

template <class Interface>
int DataSinkBase<Interface>::GetState() const {
  return state_;
}

template <class Interface>
int DataSinkBase<Interface>::Connect() {
  return Guarded(-1, [&] {
    if (server_ == nullptr) return -1;
    const std::string address = server_->Address();
    if (address.empty()) {
      server_->SetLastError(http::ErrorIndex::kServerNameMissing);
      return -1;
    }
    // Connects to the address; the requests name the server by its name. Body length 0: the
    // PUT goes out chunked.
    if (!upload_.Connect(address, server_->Port(), server_->UserName(), server_->Password(),
                         server_->HostName())) {
      RecordUploadError();
      return -1;
    }
    return 0;
  });
}

template <class Interface>
int DataSinkBase<Interface>::CloseConnection() {
  return Guarded(-1, [&] {
    if (server_ == nullptr) return -1;
    return upload_.Close() ? 0 : -1;
  });
}

template <class Interface>
bool DataSinkBase<Interface>::SendJobRequest(int copies, const char* extraHeaders) {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    const char* url = server_->GetRequestUrl();
    if (url == nullptr || *url == '\0') return false;
    reply_ = ReplyFacts{};
    const bool sent = upload_.SendHead(url, copies, extraHeaders == nullptr ? "" : extraHeaders);
    // A head that could not be sent leaves the reason where the host reads it.
    if (!sent) RecordUploadError();
    return sent;
  });
}

template <class Interface>
bool DataSinkBase<Interface>::ReadReply() {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    http::HttpConnection& connection = server_->UploadConnection();
    reply_ = ReplyFacts{};
    const bool read = connection.ReadReply();
    TakeReply();
    return read;
  });
}

template <class Interface>
bool DataSinkBase<Interface>::FinishUpload() {
  return Guarded(false, [&] {
    if (server_ == nullptr) {
      state_ = kSinkMissingInput;
      return false;
    }
    if (upload_.Finish()) {
      state_ = kSinkOpen;
      return true;
    }
    state_ = kSinkConnectFailed;
    return false;
  });
}

template <class Interface>
void DataSinkBase<Interface>::DetachServer() {
  server_ = nullptr;
  upload_.Forget();
  state_ = kSinkMissingInput;
}

template <class Interface>
void DataSinkBase<Interface>::CutUpload() {
  upload_.Close();
}

template <class Interface>
bool DataSinkBase<Interface>::UploadOpen() const {
  return upload_.IsOpen();
}

template <class Interface>
bool DataSinkBase<Interface>::FinishAndRead() {
  const bool read = FinishUpload() && ReadReply();
  RecordUploadError();
  if (!read) {
    state_ = kSinkUploadFailed;
    CloseConnection();
    return false;
  }
  return true;
}

template <class Interface>
void DataSinkBase<Interface>::TakeReply() {
  const http::HttpConnection& connection = server_->UploadConnection();
  if (!connection.HasReply()) return;
  // The burn server's headers are read here, a rung above HTTP.
  const protocol::BurnHeaders headers(connection.GetHeaders());
  server_->UpdateStatus(headers);
  reply_.statusIndex = connection.GetStatusIndex();
  reply_.jobId = headers.JobId().value_or(-1);
  reply_.labelResult = LabelResultOf(reply_.statusIndex, headers);
}

template <class Interface>
void DataSinkBase<Interface>::RecordUploadError() {
  const http::HttpConnection& connection = server_->UploadConnection();
  server_->SetLastError(static_cast<http::ErrorIndex>(connection.GetErrorIndex()), &connection);
}

template class DataSinkBase<DataSink>;
template class DataSinkBase<LabelSink>;

ImageSink::ImageSink(SinkHost* server) : DataSinkBase<DataSink>(server) {
  // The job this sink is to make is the server's current one from now on: none until its reply
  // names it, whether the upload then starts or not, so that a label or a status query never
  // goes to an earlier job because this upload failed.
  if (server_ != nullptr) server_->SetJobId(-1);
  if (state_ != kSinkOpen) return;
  const int copies = server_->Copies();
  if (copies <= 0) {
    state_ = kSinkMissingInput;
    CloseConnection();
    return;
  }
  approxSize_ = server_->ApproxSize();
  if (OpenUpload(copies)) {
    state_ = kSinkOpen;
  } else {
    state_ = kSinkConnectFailed;
    CloseConnection();
  }
}

int ImageSink::EndData() {
  return Boundary(int{kSinkUploadFailed}, [&] {
    if (server_ == nullptr) {
      state_ = kSinkMissingInput;
      return state_;
    }
    if (!FinishAndRead()) return state_;
    // Only a 1xx or 2xx reply accepts the image; a refusal's job id is not taken as the job.
    const int jobId = http::IsSuccessIndex(reply_.statusIndex) ? reply_.jobId : -1;
    server_->SetJobId(jobId);
    CloseConnection();
    state_ = jobId == -1 ? kSinkUploadFailed : kSinkOpen;
    return state_;
  });
}

bool ImageSink::OpenUpload(int copies) {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    if (!server_->BuildUploadUrl("image", "tvg")) return false;
    if (approxSize_ == 0 && server_->UploadConnection().GetBodyRemaining() != 0) {
      server_->SetLastError(http::ErrorIndex::kApproxLengthOnlyChunked);
      return false;
    }
    std::string extra;
    std::string number;
    if (approxSize_ != 0) {
      http::FormatHex64(approxSize_, number);
      extra += "tn_ext_appr_img_size: " + number + "\r\n";
    }
    http::FormatHex64(server_->BurnSettingFlags(), number);
    extra += "tn_ext_burn_setting: " + number + "\r\n";
    return SendJobRequest(copies, extra.c_str());
  });
}

}  // namespace tavonet::job
