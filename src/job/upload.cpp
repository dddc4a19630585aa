// SPDX-License-Identifier: MIT
// Upload: the steps of one PUT on the server's first connection.
#include "job/upload.h"

#include <string>

#include "http/connection.h"
#include "http/url.h"

namespace tavonet::job {

bool Upload::Connect(const std::string& address, int port, const std::string& user,
                     const std::string& password, const std::string& hostName) {
  if (connection_ == nullptr) return false;
  Close();
  if (!connection_->Connect(address.c_str(), port, 0, user.c_str(), password.c_str(),
                        hostName.c_str())) {
    return false;
  }
  state_ = State::kOpen;
  return true;
}

bool Upload::SendHead(const char* url, int copies, const char* extraHeaders) {
  if (connection_ == nullptr) return false;
  // The burn server's own line goes after the Authorization line.
  const std::string copiesLine = "Copies: " + std::to_string(copies) + "\r\n";
  return connection_->SendRequest(http::kMethodPut, http::kHttp11, url, extraHeaders,
                              copiesLine.c_str());
}

bool Upload::Send(const void* data, int length, int* sent) {
  if (!IsOpen()) return false;
  if (connection_->SendBody(data, length, sent)) return true;
  Close();
  return false;
}

bool Upload::Finish() {
  if (connection_ == nullptr) return false;
  return connection_->FinishUpload();
}

bool Upload::Close() {
  if (!IsOpen()) return false;
  state_ = State::kClosed;
  connection_->Close();
  return true;
}

void Upload::Forget() {
  connection_ = nullptr;
  if (state_ == State::kOpen) state_ = State::kClosed;
}

}  // namespace tavonet::job
