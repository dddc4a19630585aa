// Upload: the steps of one PUT on the server's first connection.
#include "job/upload.h"

#include <string>

#include "http/client.h"
#include "http/url.h"

namespace tavonet::job {

bool Upload::Connect(const std::string& address, int port, const std::string& user,
                     const std::string& password, const std::string& hostName) {
  if (client_ == nullptr) return false;
  Close();
  if (!client_->Connect(address.c_str(), port, 0, user.c_str(), password.c_str(),
                        hostName.c_str())) {
    return false;
  }
  state_ = State::kOpen;
  return true;
}

bool Upload::SendHead(const char* url, int copies, const char* extraHeaders) {
  if (client_ == nullptr) return false;
  // The burn server's own line goes after the Authorization line.
  const std::string copiesLine = "Copies: " + std::to_string(copies) + "\r\n";
  return client_->SendRequest(http::kMethodPut, http::kHttp11, url, extraHeaders,
                              copiesLine.c_str());
}

bool Upload::Send(const void* data, int length, int* sent) {
  if (!IsOpen()) return false;
  if (client_->SendBody(data, length, sent)) return true;
  Close();
  return false;
}

bool Upload::Finish() {
  if (client_ == nullptr) return false;
  return client_->FinishUpload();
}

bool Upload::Close() {
  if (!IsOpen()) return false;
  state_ = State::kClosed;
  client_->CloseConnection();
  return true;
}

void Upload::Forget() {
  client_ = nullptr;
  if (state_ == State::kOpen) state_ = State::kClosed;
}

}  // namespace tavonet::job
