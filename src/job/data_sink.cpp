// DataSinkBase (shared by both sink kinds) and ImageSink.
#include "job/data_sink.h"

#include "http/client.h"
#include "http/connection.h"
#include "http/error_codes.h"
#include "http/reply_reader.h"
#include "http/url.h"
#include "plugin/boundary.h"
#include "server/properties.h"
#include "server/remote_server.h"
#include "server/server_status.h"

namespace tavonet::job {

using plugin::Guarded;
using plugin::GuardedVoid;

namespace {
// Status indices below this one are 1xx and 2xx replies.
constexpr int kFirstRefusalIndex = 9;
}  // namespace

template <class Interface>
DataSinkBase<Interface>::DataSinkBase(server::RemoteServerImpl* server)
    : server_(server), state_(kSinkMissingInput) {
  if (server_ == nullptr) return;
  connected_ = false;
  if (Connect() == 0) {
    connected_ = true;
    hadConnected_ = true;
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
    if (connected_) CloseConnection();
    server_->SinkDestroyed(this);
  });
}

template <class Interface>
int DataSinkBase<Interface>::WriteData(const void* data, int length) {
  return Guarded(-1, [&] {
    if (server_ == nullptr) {
      state_ = kSinkMissingInput;
      return -1;
    }
    http::HttpClient& client = server_->LoginClient();
    if (!client.IsConnected()) {
      state_ = hadConnected_ ? kSinkConnectFailed : kSinkNeverConnected;
      return -1;
    }
    if (data == nullptr || length < 1) {
      state_ = kSinkMissingInput;
      return -1;
    }
    int sent = 0;
    if (client.SendData(data, length, &sent, true)) {
      state_ = kSinkOpen;
      return sent;
    }
    const uint32_t code = client.GetErrorCode();
    if (code == http::kCodeNotConnected) {
      state_ = kSinkConnectFailed;
    } else if (code == http::kCodeSendFailed) {
      state_ = kSinkSendFailed;
    } else {
      state_ = kSinkUploadFailed;
    }
    CloseConnection();
    return -1;
  });
}

template <class Interface>
void DataSinkBase<Interface>::Abort() {
  GuardedVoid([&] {
    connected_ = false;
    CloseConnection();
  });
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
    if (address.empty()) return -1;
    // Body length 0: the PUT goes out chunked.
    if (!server_->LoginClient().Connect(address.c_str(), server_->Port(), 0,
                                        server_->UserName().c_str(),
                                        server_->Password().c_str())) {
      return -1;
    }
    connected_ = true;
    hadConnected_ = true;
    return 0;
  });
}

template <class Interface>
int DataSinkBase<Interface>::CloseConnection() {
  return Guarded(-1, [&] {
    if (server_ == nullptr) return -1;
    http::HttpClient& client = server_->LoginClient();
    if (!client.IsConnected()) return -1;
    connected_ = false;
    client.CloseConnection();
    return 0;
  });
}

template <class Interface>
bool DataSinkBase<Interface>::SendJobRequest(int copies, const char* extraHeaders) {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    const char* url = server_->GetRequestUrl();
    if (url == nullptr || *url == '\0') return false;
    return server_->LoginClient().SendRequest(http::kMethodPut, http::kHttp11, url, copies,
                                              extraHeaders == nullptr ? "" : extraHeaders);
  });
}

template <class Interface>
bool DataSinkBase<Interface>::ReadReply() {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    http::HttpClient& client = server_->LoginClient();
    const bool read = client.ReadReply();
    if (read) server_->Status().UpdateFromReply(client.GetHeaders());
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
    if (server_->LoginClient().FinishUpload()) {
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
  connected_ = false;
  state_ = kSinkMissingInput;
}

template <class Interface>
bool DataSinkBase<Interface>::FinishAndRead() {
  if (!FinishUpload() || !ReadReply()) {
    state_ = kSinkUploadFailed;
    CloseConnection();
    return false;
  }
  return true;
}

template class DataSinkBase<DataSink>;
template class DataSinkBase<LabelSink>;

ImageSink::ImageSink(server::RemoteServerImpl* server) : DataSinkBase<DataSink>(server) {
  if (state_ != kSinkOpen) return;
  int copies = -1;
  if (server_->GetProperties()->GetInt(kPropNumberOfCopies, &copies) != kPropertyDone) {
    copies = -1;
  }
  if (copies <= 0) {
    state_ = kSinkMissingInput;
    CloseConnection();
    return;
  }
  approxSize_ = server_->Properties().ApproxSize();
  if (OpenUpload(copies)) {
    state_ = kSinkOpen;
  } else {
    state_ = kSinkConnectFailed;
    CloseConnection();
  }
}

int ImageSink::EndData() {
  return Guarded(int{kSinkUploadFailed}, [&] {
    if (server_ == nullptr) {
      state_ = kSinkMissingInput;
      return state_;
    }
    if (!FinishAndRead()) return state_;
    // Only a 1xx or 2xx reply accepts the image; a refusal's job id is not taken as the job.
    const bool accepted =
        server_->LoginClient().Connection().GetReplyReader().GetStatusIndex() < kFirstRefusalIndex;
    const int jobId = accepted ? server_->StoreJobId() : -1;
    if (!accepted) server_->Properties().SetJobId(-1);
    CloseConnection();
    state_ = jobId == -1 ? kSinkUploadFailed : kSinkOpen;
    return state_;
  });
}

bool ImageSink::OpenUpload(int copies) {
  return Guarded(false, [&] {
    if (server_ == nullptr) return false;
    if (!server_->BuildUploadUrl("image", "tvg")) return false;
    if (approxSize_ == 0 && server_->LoginClient().GetBodyRemaining() != 0) {
      server_->SetLastError(http::kCodeApproxLengthOnlyChunked);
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
