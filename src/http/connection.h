// SPDX-License-Identifier: MIT
// HttpConnection: the client end of one HTTP/1.x exchange over TCP: connect with a time-out,
// the request writer, chunked bodies, the timed receive of the reply (parsed by ParseReplyHead),
// its body and the file download. All socket I/O of the HTTP client happens here.
#ifndef TAVONET_HTTP_CONNECTION_H
#define TAVONET_HTTP_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/SOCK_Stream.h>

#include "http/digest.h"
#include "http/error_codes.h"
#include "http/header_fields.h"
#include "http/reply_outcome.h"
#include "http/reply_parser.h"
#include "http/socket_io.h"
#include "http/url.h"

namespace tavonet::http {

// Size of the receive block that holds the head of every reply.
constexpr size_t kReceiveBlockSize = 8192;
// Largest reply body kept in memory; a longer announced body fails with kReceiveFailed.
constexpr uint64_t kMaxMemoryBody = 1024 * 1024;
// Send buffer of every connection.
constexpr int kSendBufferSize = 327680;

// Errors: every operation but SetTarget, Close and the accessors starts by resetting the error
// index; what it records on the way (the first failure that stops it, or a 401 challenge that
// was missing or refused) stays until the next operation starts.
class HttpConnection {
 public:
  // userAgent may be null (empty); timeoutSeconds <= 0 means 10. The time-out bounds silence:
  // connecting, the receive of each reply head (however it is split; on Linux counted from when
  // the server took the last bytes of the request from the send buffer), each wait
  // of a send for the peer to take more bytes, and each read of a body; a transfer that keeps
  // moving is never cut, whatever its length.
  HttpConnection(const char* userAgent, int timeoutSeconds);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Opens a fresh connection to serverName (closing an open one). bodyLength 0 selects chunked
  // transfer for an HTTP/1.1 PUT. user/password may be null (stored as empty). hostName is the
  // server's name as requests write it (Host, the Digest realm, the realm host of HA1 when no
  // challenge gave one); null: serverName. It must hold no line break. Errors:
  // kServerNameMissing, kServerUnreachable.
  bool Connect(const char* serverName, int port, uint64_t bodyLength, const char* user,
               const char* password, const char* hostName = nullptr);
  // Stores server (also as the host name), port and credentials for later requests without
  // connecting; false for a null or empty server name.
  bool SetTarget(const char* serverName, int port, const char* user, const char* password);
  // Writes the request head of a GET, HEAD or PUT (401 or 402). target must not hold CR or LF.
  // extraHeaders (may be null) is written only when longer than 2 bytes and ended by CRLF, before
  // the framing and Authorization lines; authorizedHeaders (may be null), whole header lines
  // ended by CRLF, follows the Authorization line of a PUT and is not written for another
  // method. A GET or HEAD is complete with its head: the reply head is received. A PUT's body
  // follows in SendBody pieces: chunked when Connect was given no body length (FinishUpload
  // ends it), else the bytes of that length.
  bool SendRequest(int32_t method, int32_t version, const char* target, const char* extraHeaders,
                   const char* authorizedHeaders = nullptr);
  // One piece of the PUT body (kOnlyForPut for another method): one chunk of a chunked body (an
  // empty piece sends nothing), or the next bytes of a body with a length, whose last byte ends
  // the request and receives the reply head. *sent (may be null) gets length. The data stays
  // the caller's. Fails when the server has already refused the upload (RefusedEarly).
  bool SendBody(const void* data, int length, int* sent);
  // Ends a chunked PUT body with the last chunk and receives the reply head
  // (kChunkedOnlyForPut for any other request).
  bool FinishUpload();
  // Reads the reply received for the current method (GET, HEAD or PUT; kUnsupportedMethod
  // else): its head, then for GET and PUT its body, kept in memory (at most kMaxMemoryBody):
  // none for a 1xx, 204 or 304, a chunked body decoded, else Content-Length bytes, else
  // everything up to the close. A head longer than the receive block gives kReplyHeadTooLong;
  // Content-Length fields that disagree (without chunks) give kContentLengthsDiffer before any
  // body is read. A HEAD reply needs Content-Length (kNoContentLength) and has no body. A 401
  // to a PUT hands its WWW-Authenticate challenge to the Digest state (the next upload answers
  // it): true with kAuthenticationRequested, yet kNoAuthScheme without a challenge, and the
  // fault ReadChallenge finds when it refuses one (the state then back at its defaults); a
  // 401 to a GET or HEAD is only read for those faults and leaves the Digest state as it was.
  // Errors: kNotConnected, kConnectionLost (nothing received), the head's kReplyLineCorrupt,
  // kReplyVersion or kReplyHeader, kReceiveFailed (body).
  bool ReadReply();
  // One GET of url with the stored credentials; the body goes to filePath when it is not empty
  // (through a temporary file beside it, renamed over it only when complete; a reply without a
  // body, or with a length of 0, leaves an empty file). Always leaves the connection closed.
  bool ExecuteRequest(const char* url, int32_t version, const char* filePath,
                      const char* extraHeaders);
  // One GET of target (the request line's target, as SendRequest takes it) on the server, port
  // and credentials stored by SetTarget or the last Connect, as ExecuteRequest after its URL is
  // split.
  bool Get(const char* target, int32_t version, const char* filePath, const char* extraHeaders);
  // Closes the socket; the error index stays.
  void Close();

  bool IsConnected() const { return connected_; }
  // Whether the current request's reply was read whole (its body too, when kept in memory);
  // until then the reply record below is empty.
  bool HasReply() const { return replyRead_; }
  uint32_t GetErrorCode() const { return http::GetErrorCode(errorIndex_); }
  uint32_t GetErrorIndex() const { return errorIndex_; }
  // The last reply: its head, header record and body (the part of the body kept in memory).
  const ReplyHead& GetReplyHead() const { return replyHead_; }
  int GetStatusIndex() const { return replyHead_.statusIndex; }
  // The header lines of the last reply as name/value pairs.
  const HeaderFields& GetHeaders() const { return replyHeaders_; }
  const std::string& GetReplyBody() const { return replyBody_; }
  // The status code of the current request's reply once its status line was read, even when
  // the rest of the reply then failed (-1 before), and its reason phrase as sent (printable
  // ASCII, other bytes as '?', at most 64 characters).
  int GetReplyStatusCode() const { return replyHead_.statusCode; }
  const std::string& GetReplyReason() const { return replyReason_; }
  // Whether the wait for the current request's reply head ran out of time before the head was
  // complete.
  bool HeadTimedOut() const { return headTimedOut_; }
  // What the server said to the current request, copied into outcome (see ReplyOutcome).
  void CopyReplyOutcome(ReplyOutcome& outcome) const;
  // The Content-Length of the last reply read as a 64-bit number (0 without one).
  int64_t GetReplyContentLength() const { return replyContentLength_; }
  uint64_t GetBodyRemaining() const { return bodyRemaining_; }
  int32_t GetMethod() const { return methodCode_; }
  int32_t GetVersion() const { return versionCode_; }
  const std::string& GetRealmHost() const { return digest_.realmHost; }
  const std::string& GetServerName() const { return serverName_; }
  const std::string& GetHostName() const { return hostName_; }
  DigestState& GetDigestState() { return digest_; }

 private:
  // Receives the reply head into the block within one deadline: until ParseReplyHead has a
  // verdict, the block is full, the peer closes or the deadline passes; before the first byte
  // the deadline moves on while the request's unsent bytes (UnsentBytes) still go down.
  // Interim 1xx replies (but 101) are dropped. kReceiveFailed when no byte of a final reply
  // arrived.
  bool ReceiveHead();
  // Whether the server answered the upload under way before its end with a final reply that is
  // not a success (a 401 for a stale nonce, a 413, a 5xx). Looked for every 100 ms or MiB sent
  // (justSent: the bytes of the piece just sent), by a peek that waits for nothing. When it
  // did, the reply is read as the request's reply and the error index tells what it said:
  // kAuthenticationRequested for a 401 whose challenge was taken, kBurnRequestRefused for
  // another refusal, or the reply's own fault.
  bool RefusedEarly(uint64_t justSent);
  // The rest of the body announced by `announced` (the Content-Length field, not empty) after
  // the bytes of it already in replyBody_; kReceiveFailed above kMaxMemoryBody or when it comes
  // up short (the peer closes, or stays silent for the time-out).
  bool ReceiveRestOfBody(int64_t announced);
  // Reads the 401 reply's WWW-Authenticate value, and when keep hands it to the Digest state;
  // records kNoAuthScheme when there is none, and a fault ReadChallenge finds (the reply still
  // counts as read).
  void TakeChallenge(bool keep);
  // Opens the socket to serverName_:port_ and connects it within the time-out; forBody also
  // sets the send buffer and turns Nagle off, for a request with a body. kServerUnreachable.
  bool OpenSocket(bool forBody);
  // Sends the parts whole; each wait for the peer to take more bytes has the time-out. Error
  // index 14 on failure.
  bool SendPieces(const IoPart* parts, int count);
  // How the body of the reply just parsed ends.
  enum class BodyFraming {
    kNone,        // no body (a HEAD reply, a 1xx, 204 or 304)
    kLength,      // Content-Length bytes
    kChunked,     // Transfer-Encoding chunked: up to the last chunk
    kUntilClose,  // neither: up to the close
  };
  // hasLength: the reply carries a Content-Length.
  BodyFraming FramingOfReply(bool hasLength) const;
  // Whether the body ends where its framing says rather than after a known length.
  bool BodyIsDelimited() const {
    return bodyFraming_ == BodyFraming::kChunked || bodyFraming_ == BodyFraming::kUntilClose;
  }
  // Receives a chunked or close-delimited body (bodyFraming_), the bytes that came with the head
  // first, each read within the time-out, handing the body's bytes to sink(data, count). A chunk larger
  // than maxChunk, a malformed chunk frame, a close before the last chunk or the deadline give
  // kReceiveFailed; a sink returning false gives sinkFailure.
  template <class Sink>
  bool ReceiveDelimitedBody(const std::string& withHead, uint64_t maxChunk,
                            ErrorIndex sinkFailure, Sink&& sink);
  // The body of the reply ReadReply read, into filePath.
  bool ReceiveBodyToFile(const std::string& filePath);
  // Closes the finished temporary file and renames it over filePath (kFileWriteFailed).
  bool KeepDownload(ACE_HANDLE file, const std::string& tempPath, const std::string& filePath);
  // Empties the reply record (head, headers, body, length): every request starts from
  // it, so a request that fails before its reply is read leaves no earlier reply behind.
  void ResetReply();
  // Keeps the status line's reason phrase for GetReplyReason.
  void KeepReason(const char* reason, size_t length);
  void SetErrorIndex(ErrorIndex index) { errorIndex_ = static_cast<uint32_t>(index); }
  void BeginOperation() { SetErrorIndex(ErrorIndex::kNoFailure); }
  bool Fail(ErrorIndex index) {
    SetErrorIndex(index);
    return false;
  }

  // serverName_ is what the socket connects to, hostName_ what the requests name.
  std::string userName_, password_, serverName_, hostName_, userAgent_;
  int port_ = 80;
  // The target remoteAddress_ was resolved for ("" before the first).
  std::string addressName_;
  int addressPort_ = -1;
  std::string scratchText_;
  int64_t replyContentLength_ = 0;
  uint64_t bodyRemaining_ = 0;
  // The reply head as received (after ReadReply its read position stands at the blank line that
  // ends the head); also the download's transfer buffer.
  std::unique_ptr<ACE_Message_Block> receiveBlock_;
  ReplyHead replyHead_;
  HeaderFields replyHeaders_;
  std::string replyBody_;
  std::string replyReason_;
  bool headTimedOut_ = false;
  int32_t versionCode_ = kHttpNone;
  int32_t methodCode_ = kMethodNone;
  bool connected_ = false;
  bool replyRead_ = false;
  bool replyStored_ = true;  // the reply record may hold something ResetReply must empty
  std::string requestHead_;  // the buffer each request head is written into
  bool corked_ = false;  // a chunked body is being sent under TCP_CORK
  bool chunkedBody_ = false;  // the current request is a PUT with a chunked body
  std::chrono::steady_clock::time_point lastRefusalCheck_{};
  uint64_t bytesSinceRefusalCheck_ = 0;
  bool bodyToFile_ = false;
  BodyFraming bodyFraming_ = BodyFraming::kNone;
  ACE_SOCK_Stream peer_;
  ACE_INET_Addr remoteAddress_;
  int timeoutSeconds_ = 10;
  DigestState digest_;
  uint32_t errorIndex_ = 0;
};

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_CONNECTION_H
