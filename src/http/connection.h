// HttpConnection: the client end of one HTTP/1.x exchange over TCP: connect with a time-out,
// the request writer, chunked bodies, the timed receive of the reply and the file download.
#ifndef TAVONET_HTTP_CONNECTION_H
#define TAVONET_HTTP_CONNECTION_H

#include <cstdint>
#include <memory>
#include <string>

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include "http/digest.h"
#include "http/error_codes.h"
#include "http/socket_io.h"
#include "http/url.h"

namespace tavonet::http {

class HttpReplyReader;

// Size of the receive block that holds the head of every reply.
constexpr size_t kReceiveBlockSize = 8192;
// Largest reply body kept in memory; a longer announced body fails with kReceiveFailed.
constexpr uint64_t kMaxMemoryBody = 1024 * 1024;
// Send buffer of every connection.
constexpr int kSendBufferSize = 327680;

class HttpConnection {
 public:
  // userAgent may be null (empty); timeoutSeconds <= 0 means 10. The time-out bounds connecting,
  // each send call and the receive of each reply.
  HttpConnection(const char* userAgent, int timeoutSeconds);
  virtual ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Opens a fresh connection (closing an open one). bodyLength 0 selects chunked transfer for an
  // HTTP/1.1 PUT. user/password may be null (stored as empty). Errors: kServerNameMissing,
  // kServerUnreachable.
  bool Connect(const char* serverName, int port, uint64_t bodyLength, const char* user,
               const char* password);
  // Stores server, port and credentials for later requests without connecting; false for a
  // null or empty server name.
  bool SetTarget(const char* serverName, int port, const char* user, const char* password);
  // Writes the request head of a GET, HEAD or PUT (401 or 402). target must not hold CR or LF.
  // extraHeaders (may be null) is written only when longer than 2 bytes and ended by CRLF.
  // A GET or HEAD completes the request and receives the reply head.
  bool SendRequest(int32_t method, int32_t version, const char* target, int copies,
                   const char* extraHeaders);
  // Sends one piece; in chunked mode (isBody, no body length, HTTP/1.1 PUT) as one chunk, and a
  // length of 0 is the last chunk. *sent (may be null) gets length. The data stays the caller's.
  bool SendData(const void* data, int length, int* sent, bool isBody);
  // Sends the last chunk of a chunked PUT and receives the reply head (kChunkedOnlyForPut else).
  bool FinishUpload();
  // Parses the reply received for the current method; for a PUT keeps its job id.
  bool ReadReply();
  // Receives the rest of a body announced by Content-Length (capped at kMaxMemoryBody).
  bool ReadRemainingBody();
  // One GET of url with the stored credentials; the body goes to filePath when it is not empty
  // (through a temporary file beside it, renamed over it only when complete; the whole body must
  // arrive within the time-out). Always leaves the connection closed.
  bool ExecuteRequest(const char* url, int32_t version, const char* filePath,
                      const char* extraHeaders);
  // Closes the socket; the error index stays.
  void Close();

  bool IsConnected() const { return connected_; }
  uint32_t GetErrorCode() const { return http::GetErrorCode(errorIndex_); }
  uint32_t GetErrorIndex() const { return errorIndex_; }
  void SetErrorIndex(ErrorIndex index) { errorIndex_ = static_cast<uint32_t>(index); }
  ACE_Message_Block& GetReceiveBlock() { return *receiveBlock_; }
  void SetReplyContentLength(int64_t length) { replyContentLength_ = length; }
  int64_t GetReplyContentLength() const { return replyContentLength_; }
  std::string& GetScratchText() { return scratchText_; }
  HttpReplyReader& GetReplyReader() { return *replyReader_; }
  const HttpReplyReader& GetReplyReader() const { return *replyReader_; }
  uint64_t GetBodyRemaining() const { return bodyRemaining_; }
  int32_t GetMethod() const { return methodCode_; }
  int32_t GetVersion() const { return versionCode_; }
  int GetLastJobId() const { return lastJobId_; }
  int GetJobStatus() const;
  int GetServerStatus() const;
  const std::string& GetRealmHost() const { return digest_.realmHost; }
  const std::string& GetServerName() const { return serverName_; }
  DigestState& GetDigestState() { return digest_; }
  // Hands a WWW-Authenticate value to the Digest state and records the result.
  void TakeChallenge(const std::string& challenge);
  // True while the reply body goes to a file rather than into memory.
  bool IsBodyToFile() const { return bodyToFile_; }

 private:
  bool ReceiveBlock();
  // Sends the parts whole, bounded by the time-out; more as SendParts. Error index 14 on failure.
  bool SendPieces(const IoPart* parts, int count, bool more = false);
  bool ReceiveBodyToFile(const std::string& filePath);
  bool Fail(ErrorIndex index) {
    SetErrorIndex(index);
    return false;
  }

  std::string userName_, password_, serverName_, userAgent_;
  int port_ = 80;
  int lastJobId_ = -1;
  std::string scratchText_;
  int64_t replyContentLength_ = 0;
  uint64_t bodyRemaining_ = 0;
  std::unique_ptr<ACE_Message_Block> receiveBlock_;
  std::unique_ptr<HttpReplyReader> replyReader_;
  int32_t versionCode_ = kHttpNone;
  int32_t methodCode_ = kMethodNone;
  bool connected_ = false;
  bool bodyToFile_ = false;
  ACE_SOCK_Stream peer_;
  ACE_INET_Addr remoteAddress_;
  ACE_SOCK_Connector connector_;
  int timeoutSeconds_ = 10;
  ACE_Time_Value timeout_;
  DigestState digest_;
  uint32_t errorIndex_ = 0;
};

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_CONNECTION_H
