// HttpClient: the one object through which the remote server and the data sinks talk HTTP.
// It owns one HttpConnection and forwards to it.
#ifndef TAVONET_HTTP_CLIENT_H
#define TAVONET_HTTP_CLIENT_H

#include <cstdint>
#include <memory>
#include <string>

#include "http/error_codes.h"
#include "http/url.h"

namespace tavonet::http {

class HttpConnection;
class HeaderFields;

// What the server said to a request: the status code of its reply once the status line was read
// (0 when none came), the reason phrase as sent (printable, at most 64 characters), and whether
// the wait for the reply head ran out of time.
struct ReplyOutcome {
  int statusCode = 0;
  std::string reason;
  bool timedOut = false;
};

class HttpClient {
 public:
  // userAgent may be null (empty); timeoutSeconds 0 means 10. The time-out bounds connecting,
  // every send and the whole reply of a request.
  HttpClient(const char* userAgent, int timeoutSeconds);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Opens a fresh TCP connection to serverName (closing any open one). bodyLength 0 selects a
  // chunked body for an HTTP/1.1 PUT. user and password (may be null) are kept for the Digest
  // header only. hostName (null: serverName; no line break) is the name the requests write in
  // Host, the Digest realm and HA1.
  bool Connect(const char* serverName, int port, uint64_t bodyLength, const char* user,
               const char* password, const char* hostName = nullptr);
  // Stores the server, port and credentials that later requests use, without connecting.
  // False when serverName is null or empty.
  bool SetTarget(const char* serverName, int port, const char* user, const char* password);
  // Writes the request head (GET, HEAD or PUT; 401 HTTP/1.0 or 402 HTTP/1.1).
  bool SendRequest(HttpMethod method, HttpVersion version, const char* target,
                   const char* extraHeaders, const char* authorizedHeaders = nullptr);
  // One whole GET: connect, send, read the reply, save the body to filePath when it is not
  // empty, close. http11 chooses HTTP/1.1 over HTTP/1.0.
  bool ExecuteRequest(const char* url, bool http11, const char* filePath, const char* extraHeaders);
  // One whole GET of target (the request line's target) on the stored server, port and
  // credentials (SetTarget or the last Connect), as ExecuteRequest without building a URL.
  bool Get(const char* target, bool http11, const char* filePath, const char* extraHeaders);
  // Reads the reply of the request just sent. False with the not-connected error when closed.
  bool ReadReply();
  // Sends one piece of a PUT body (one chunk of a chunked body); *sent gets the count sent.
  bool SendBody(const void* data, int length, int* sent);
  // Sends the last chunk of a chunked PUT and receives the reply's head.
  bool FinishUpload();
  void CloseConnection();
  bool IsConnected() const;
  // Whether the current request's reply was read whole; until then the reply record is empty.
  bool HasReply() const;

  // The public ClientErrorCode of what the last operation recorded (each operation but SetTarget,
  // CloseConnection and the getters starts from 0). A 401 reply whose challenge was missing or
  // refused leaves its code although ReadReply and ExecuteRequest return true.
  uint32_t GetErrorCode() const;
  // The table row of the last failure (kNoFailure when there was none).
  ErrorIndex GetErrorIndex() const;
  // The body text of the last reply.
  const std::string& GetReplyBody() const;
  // The request body bytes still to send (the length given to Connect, lowered by each send).
  uint64_t GetBodyRemaining() const;
  // The header lines of the last reply as name/value pairs; never null while the client lives.
  const HeaderFields* GetHeaders() const;
  // The server name of the current or last connection ("" before the first).
  const std::string& GetServerName() const;
  // The status index of the last reply (its row of the status table, StatusIndexOf).
  int GetStatusIndex() const;
  // The host half of the realm of the last Digest challenge ("" before one).
  const std::string& GetRealmHost() const;
  // What the server said to the current request, copied into outcome (see ReplyOutcome).
  void CopyReplyOutcome(ReplyOutcome& outcome) const;

 private:
  std::unique_ptr<HttpConnection> connection_;
};

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_CLIENT_H
