// SPDX-License-Identifier: MIT
// Upload: one data sink's PUT on its server's first connection, and the one record of whether it
// is open. The sink, and the server through the sink, ask it; nothing else keeps that state.
#ifndef TAVONET_JOB_UPLOAD_H
#define TAVONET_JOB_UPLOAD_H

#include <string>

namespace tavonet::http {
class HttpConnection;
}

namespace tavonet::job {

class Upload {
 public:
  // connection (may be null: no server) carries the upload; it stays the server's.
  explicit Upload(http::HttpConnection* connection) : connection_(connection) {}
  // Closes the upload when it is still open.
  ~Upload() { Close(); }
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  // Connects (closing whatever the connection had open); the upload is open on success. Body
  // length 0: the PUT goes out chunked.
  bool Connect(const std::string& address, int port, const std::string& user,
               const std::string& password, const std::string& hostName);
  // The PUT head for url (HTTP/1.1, chunked, Digest, "Copies:"); on a closed upload the
  // connection reports that it is not connected.
  bool SendHead(const char* url, int copies, const char* extraHeaders);
  // One body piece as one chunk; *sent gets the count. A failure closes the upload.
  bool Send(const void* data, int length, int* sent);
  // The last chunk, then the reply head (a closed connection reports so).
  bool Finish();
  // Closes an open upload: true when it was open.
  bool Close();
  // The server is going away with its connection: forget it, close nothing.
  void Forget();

  bool IsOpen() const { return state_ == State::kOpen; }
  // Whether it was ever connected (a closed upload that was open reports state 2, one that
  // never was state 5).
  bool WasOpened() const { return state_ != State::kNotStarted; }

 private:
  enum class State { kNotStarted, kOpen, kClosed };
  http::HttpConnection* connection_;
  State state_ = State::kNotStarted;
};

}  // namespace tavonet::job

#endif  // TAVONET_JOB_UPLOAD_H
