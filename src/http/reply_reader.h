// HttpReplyReader: turns the reply head in the connection's receive block into a status index,
// the header record and the body text; holds the status table.
#ifndef TAVONET_HTTP_REPLY_READER_H
#define TAVONET_HTTP_REPLY_READER_H

#include <cstdint>
#include <string>

#include "http/headers.h"

namespace tavonet::http {

class HttpConnection;

// Index of the status-table row for codes not in the table.
constexpr int kStatusIndexOther = 37;
// Index of the 401 row.
constexpr int kStatusIndexUnauthorized = 16;

// The status index of a code: its table row, kStatusIndexOther when absent.
int StatusIndexOf(int code);
// True for the rows of 1xx and 2xx codes: replies that accept the request.
bool IsSuccessIndex(int statusIndex);
// The reason phrase of a row, null for kStatusIndexOther or outside the table.
const char* ReasonOf(int statusIndex);

class HttpReplyReader {
 public:
  // connection is not owned and must outlive the reader.
  explicit HttpReplyReader(HttpConnection& connection);
  virtual ~HttpReplyReader() = default;

  // Reads the reply of the request just sent, by the connection's method (GET, HEAD, PUT;
  // kUnsupportedMethod else). Errors go to the connection's error index.
  bool ReadReplyForMethod();
  // Status line, headers and body; for a reply that is not 1xx/2xx also the body check.
  bool ReadReply();
  // The three steps, each reading from the block's read position and moving it on.
  bool ReadStatusLine();
  bool ReadHeaders();
  void ReadBody();
  // Back to the state before a reply.
  void Reset();

  int GetStatusIndex() const { return statusIndex_; }
  int GetStatusCode() const { return statusCode_; }
  int32_t GetVersion() const { return versionCode_; }
  const HttpHeaders& GetHeaders() const { return headers_; }
  HttpHeaders& GetHeaders() { return headers_; }
  const std::string& GetReplyBody() const { return body_; }
  std::string& GetReplyBody() { return body_; }

 private:
  bool BodyCheck();

  HttpConnection& connection_;
  HttpHeaders headers_;
  int32_t versionCode_;
  int statusCode_ = -1;
  int statusIndex_ = kStatusIndexOther;
  std::string body_;
};

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_REPLY_READER_H
