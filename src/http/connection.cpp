// SPDX-License-Identifier: MIT
// HttpConnection: connecting, the request writer and chunk framing, the timed receive of the
// reply head and body, reading the reply by method, and the GET-to-file download.
#include "http/connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <ace/ACE.h>
#include <ace/os_include/netinet/os_tcp.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_stdio.h>
#include <ace/OS_NS_unistd.h>
#include <ace/Time_Value.h>

#include "http/chunked_decoder.h"

namespace tavonet::http {
namespace {

constexpr int kDefaultTimeoutSeconds = 10;
// Pacing of the request writer: a write whose last 1460-byte segment is short is followed by a
// 1 ms pause, so that the peer sees it before the next one.
constexpr uint64_t kSegmentSize = 1460;
constexpr uint64_t kShortSegment = 876;
constexpr const char kCrlf[] = "\r\n";
constexpr int kTempNameAttempts = 16;
// How often an upload looks for a reply the server sent before the body's end: every 100 ms or
// every MiB sent, whichever comes first.
constexpr auto kRefusalCheckInterval = std::chrono::milliseconds(100);
constexpr uint64_t kRefusalCheckBytes = 1 << 20;

// True when the head in [begin, end) is an interim 1xx reply (100 Continue, 102 Processing,
// 103 Early Hints, ...) that precedes the final reply (RFC 7231 6.2). 101 Switching Protocols
// ends the exchange instead: this client never asks for an upgrade.
bool IsInterimReply(const char* begin, const char* end) {
  constexpr char kPrefix[] = "HTTP/1.";
  if (end - begin < 13 || std::memcmp(begin, kPrefix, 7) != 0) return false;
  const char* code = begin + 9;
  if (begin[8] != ' ' || code[0] != '1' || code[1] < '0' || code[1] > '9' || code[2] < '0' ||
      code[2] > '9') {
    return false;
  }
  return (code[1] != '0' || code[2] != '1') &&
         (code[3] == ' ' || code[3] == '\r' || code[3] == '\n');
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool WriteAll(ACE_HANDLE file, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ACE_OS::write(file, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Creates a new file beside target that nobody else holds: O_EXCL refuses an existing name and
// a planted symbolic link alike.
ACE_HANDLE CreateTempBeside(const std::string& target, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".part-%ld-%u", static_cast<long>(ACE_OS::getpid()),
                  ++counter);
    tempPath = target + suffix;
    int flags = O_WRONLY | O_CREAT | O_EXCL;
#ifdef O_NOFOLLOW
    flags |= O_NOFOLLOW;
#endif
#ifdef O_BINARY
    flags |= O_BINARY;
#endif
    const ACE_HANDLE file = ACE_OS::open(tempPath.c_str(), flags, 0644);
    if (file != ACE_INVALID_HANDLE) return file;
    if (errno != EEXIST) break;
  }
  return ACE_INVALID_HANDLE;
}

}  // namespace

HttpConnection::HttpConnection(const char* userAgent, int timeoutSeconds)
    : userAgent_(userAgent != nullptr ? userAgent : ""),
      receiveBlock_(std::make_unique<ACE_Message_Block>(kReceiveBlockSize)),
      timeoutSeconds_(timeoutSeconds > 0 ? timeoutSeconds : kDefaultTimeoutSeconds) {
  scratchText_.reserve(128);
  replyBody_.reserve(64);
}

HttpConnection::~HttpConnection() {
  if (connected_) peer_.close();
}

bool HttpConnection::SetTarget(const char* serverName, int port, const char* user,
                               const char* password) {
  if (serverName == nullptr || *serverName == '\0') return false;
  serverName_ = serverName;
  hostName_ = serverName;
  port_ = port;
  userName_ = user != nullptr ? user : "";
  password_ = password != nullptr ? password : "";
  return true;
}

void HttpConnection::ResetReply() {
  if (!replyStored_) return;  // nothing was stored since the last reset
  replyStored_ = false;
  replyHeaders_.Clear();
  replyHead_ = ReplyHead{};
  replyBody_.clear();
  replyReason_.clear();
  replyContentLength_ = 0;
  replyRead_ = false;
}

bool HttpConnection::Connect(const char* serverName, int port, uint64_t bodyLength,
                             const char* user, const char* password, const char* hostName) {
  BeginOperation();
  ResetReply();
  if (connected_) Close();
  if (serverName == nullptr) return Fail(ErrorIndex::kServerNameMissing);
  serverName_ = serverName;
  hostName_ = hostName != nullptr ? hostName : serverName;
  port_ = port;
  userName_ = user != nullptr ? user : "";
  password_ = password != nullptr ? password : "";
  bodyRemaining_ = bodyLength;
  return OpenSocket(true);
}

bool HttpConnection::OpenSocket(bool forBody) {
  headTimedOut_ = false;
  methodCode_ = kMethodNone;
  chunkedBody_ = false;
  // The address is resolved again only when the target changed since the last connect.
  if (addressName_ != serverName_ || addressPort_ != port_) {
    addressName_.clear();
    const bool addressOk =
        port_ >= 0 && port_ <= 0xFFFF &&
        remoteAddress_.set(static_cast<u_short>(port_), serverName_.c_str(), 1, AF_INET) == 0;
    if (!addressOk) return Fail(ErrorIndex::kServerUnreachable);
    addressName_ = serverName_;
    addressPort_ = port_;
  }
  if (!OpenNonBlocking(peer_, AF_INET)) return Fail(ErrorIndex::kServerUnreachable);
  if (forBody) {
    // The options are set before the connect, so that the request follows the handshake at
    // once: a server that reads as soon as it accepts finds the request there instead of
    // waiting.
    int size = kSendBufferSize;
    peer_.set_option(SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Nagle off: the end of a body (the last chunk) never waits for the server's delayed
    // acknowledgement of earlier data; the chunks are coalesced into full segments under the
    // cork instead (SendBody). A GET head is one write on a fresh connection, which Nagle never
    // holds, and needs neither option.
    int noDelay = 1;
    peer_.set_option(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  }
  if (!ConnectBefore(peer_, remoteAddress_, DeadlineIn(timeoutSeconds_))) {
    return Fail(ErrorIndex::kServerUnreachable);
  }
  connected_ = true;
  return true;
}

bool HttpConnection::SendRequest(int32_t method, int32_t version, const char* target,
                                 const char* extraHeaders, const char* authorizedHeaders) {
  BeginOperation();
  ResetReply();
  headTimedOut_ = false;
  chunkedBody_ = false;
  if (!connected_) return Fail(ErrorIndex::kNotConnected);
  if (method != kMethodGet && method != kMethodHead && method != kMethodPut) {
    methodCode_ = kMethodNone;
    return Fail(ErrorIndex::kUnsupportedMethod);
  }
  methodCode_ = method;
  if (version != kHttp10 && version != kHttp11) {
    versionCode_ = kHttpNone;
    return Fail(ErrorIndex::kUnsupportedVersion);
  }
  versionCode_ = version;
  bytesSinceRefusalCheck_ = 0;
  // A line break in the target would let it write header lines of its own.
  if (target == nullptr || HasLineBreak(target)) return Fail(ErrorIndex::kTargetMissing);
  const bool put = method == kMethodPut;
  if (put) lastRefusalCheck_ = std::chrono::steady_clock::now();
  if (put && bodyRemaining_ == 0 && version == kHttp10) {
    return Fail(ErrorIndex::kChunkedNeedsHttp11);
  }

  // The head is written into a buffer the connection keeps, so a request allocates nothing.
  std::string& head = requestHead_;
  head.clear();
  head += HttpMethodName(method);
  head += ' ';
  head += target;
  head += version == kHttp11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n";
  head += "user-agent: ";
  head += userAgent_;
  head += kCrlf;
  head += "Host: ";
  head += hostName_;
  head += ':';
  head += std::to_string(port_);
  head += kCrlf;
  head += "accept: */*\r\n";
  if (const char* dot = std::strrchr(target, '.')) {
    const char* type = MediaTypeForEnding(dot + 1);
    if (type == nullptr) return Fail(ErrorIndex::kMediaTypeUnsupported);
    head += "content-type: ";
    head += type;
    head += kCrlf;
  }
  if (extraHeaders != nullptr) {
    const size_t length = std::strlen(extraHeaders);
    if (length > 2 && std::strcmp(extraHeaders + length - 2, kCrlf) == 0) head += extraHeaders;
  }
  if (put) {
    if (bodyRemaining_ != 0) {
      FormatDecimal64(bodyRemaining_, scratchText_);
      head += "content-length: ";
      head += scratchText_;
      head += kCrlf;
    } else {
      head += "transfer-encoding: chunked\r\n";
    }
    std::string authorization;
    if (!BuildAuthorizationLine(digest_, userName_, password_, hostName_, method, target,
                                authorization)) {
      return Fail(ErrorIndex::kDigestBuildFailed);
    }
    head += authorization;
    if (authorizedHeaders != nullptr) head += authorizedHeaders;
  }
  head += kCrlf;

  receiveBlock_->reset();
  chunkedBody_ = put && bodyRemaining_ == 0;
  const IoPart part = {head.data(), head.size()};
  if (!SendPieces(&part, 1)) return false;
  // A GET or HEAD is complete with its head: the reply follows.
  if (!put) return ReceiveHead();
  // A short last segment of the head is given a moment to reach the server before the body.
  if (head.size() % kSegmentSize < kShortSegment) ACE_OS::sleep(ACE_Time_Value(0, 1000));
  return true;
}

bool HttpConnection::SendPieces(const IoPart* parts, int count) {
  if (!SendParts(peer_.get_handle(), parts, count, std::chrono::seconds(timeoutSeconds_))) {
    return Fail(ErrorIndex::kSendFailed);
  }
  return true;
}

bool HttpConnection::SendBody(const void* data, int length, int* sent) {
  BeginOperation();
  if (!connected_) return Fail(ErrorIndex::kNotConnected);
  if (length < 0 || (data == nullptr && length > 0)) return Fail(ErrorIndex::kSendFailed);
  if (methodCode_ != kMethodPut) return Fail(ErrorIndex::kOnlyForPut);
  const uint64_t count = static_cast<uint64_t>(length);
  if (chunkedBody_) {
    // An empty piece adds nothing: the last chunk is FinishUpload's.
    uint64_t onWire = 0;
    if (count > 0) {
      // Size line, data and CRLF leave as one vectored send; the data is not copied.
      FormatHex64(count, scratchText_);
      scratchText_ += ";\r\n";
      const IoPart parts[3] = {{scratchText_.data(), scratchText_.size()},
                               {data, static_cast<size_t>(length)},
                               {kCrlf, 2}};
      // The data chunks of a body leave corked, in full segments however the host cuts its
      // pieces; the last chunk uncorks, so the end of the request goes out at once.
      if (!corked_) {
        HoldPartialSegments(peer_.get_handle(), true);
        corked_ = true;
      }
      if (!SendPieces(parts, 3)) return false;
      onWire = count + scratchText_.size() + 2;
    }
    if (sent != nullptr) *sent = length;
    return !RefusedEarly(onWire);
  }
  const IoPart part = {data, static_cast<size_t>(length)};
  if (!SendPieces(&part, 1)) return false;
  if (sent != nullptr) *sent = length;
  bodyRemaining_ -= std::min(bodyRemaining_, count);
  // The last byte of a body with a length ends the request: the reply follows.
  if (bodyRemaining_ == 0) return ReceiveHead();
  if (RefusedEarly(count)) return false;
  if (count % kSegmentSize < kShortSegment) ACE_OS::sleep(ACE_Time_Value(0, 1000));
  return true;
}

bool HttpConnection::RefusedEarly(uint64_t justSent) {
  bytesSinceRefusalCheck_ += justSent;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRefusalCheck_ < kRefusalCheckInterval &&
      bytesSinceRefusalCheck_ < kRefusalCheckBytes) {
    return false;
  }
  lastRefusalCheck_ = now;
  bytesSinceRefusalCheck_ = 0;
  char peek[256];
  const ssize_t n = PeekSome(peer_.get_handle(), peek, sizeof peek);
  if (n <= 0) return false;
  ReplyHead head;
  const ptrdiff_t verdict = ParseReplyHead(peek, peek + n, head, nullptr);
  // Interim and success replies, and a status line still on its way, are left for the end of
  // the upload.
  if (verdict != kReplyRefused && head.statusCode < 300) return false;
  // The refusal is read as the reply to the request: its headers update the record and its
  // challenge, if any, is taken for the next request (ReadReply records that).
  if (!ReceiveHead() || !ReadReply()) return true;
  if (errorIndex_ == static_cast<uint32_t>(ErrorIndex::kNoFailure)) {
    SetErrorIndex(ErrorIndex::kBurnRequestRefused);
  }
  return true;
}

bool HttpConnection::FinishUpload() {
  BeginOperation();
  if (!connected_) return Fail(ErrorIndex::kNotConnected);
  if (!chunkedBody_ || methodCode_ != kMethodPut || versionCode_ != kHttp11) {
    return Fail(ErrorIndex::kChunkedOnlyForPut);
  }
  // The last chunk, with the empty extension every chunk carries; it uncorks the body.
  static constexpr char kLastChunk[] = "0;\r\n\r\n";
  const IoPart part = {kLastChunk, sizeof kLastChunk - 1};
  if (!SendPieces(&part, 1)) return false;
  if (corked_) {
    HoldPartialSegments(peer_.get_handle(), false);
    corked_ = false;
  }
  return ReceiveHead();
}

bool HttpConnection::ReceiveHead() {
  ACE_Message_Block& block = *receiveBlock_;
  block.reset();
  // One deadline for the whole reply head, however the server splits or dribbles it. While the
  // server is still taking the last bytes of the request (an upload's tail in the send buffer,
  // drained by a slow link), it is not silent: the wait looks at them four times a second,
  // starts again whenever they moved, and so counts from when the server took the last of them.
  Deadline deadline = DeadlineIn(timeoutSeconds_);
  size_t unsent = UnsentBytes(peer_.get_handle());
  headTimedOut_ = false;
  ReplyHead head;
  while (block.space() > 0) {
    const Deadline wait =
        unsent > 0 && block.length() == 0
            ? std::min(deadline, DeadlineIn(std::chrono::milliseconds(250)))
            : deadline;
    // The reply follows the request: its first bytes are waited for before the first receive.
    const ssize_t n = block.length() == 0
                          ? ReceiveAwaited(peer_.get_handle(), block.wr_ptr(), block.space(), wait)
                          : ReceiveSome(peer_.get_handle(), block.wr_ptr(), block.space(), wait);
    if (n < 0 && block.length() == 0 && unsent > 0 && DeadlinePassed(wait)) {
      const size_t left = UnsentBytes(peer_.get_handle());
      if (left < unsent) {
        unsent = left;
        deadline = DeadlineIn(timeoutSeconds_);
        continue;
      }
      if (!DeadlinePassed(deadline)) continue;
    }
    if (n <= 0) {
      headTimedOut_ = n < 0 && DeadlinePassed(deadline);
      break;
    }
    block.wr_ptr(static_cast<size_t>(n));
    // Interim 1xx replies before the final one are dropped; their successor may already be here.
    // Only a status code starting with 1 can be one.
    while (block.length() >= 10 && block.base()[9] == '1') {
      const char* next = FindHeadEnd(block.base(), block.wr_ptr());
      if (next == nullptr || !IsInterimReply(block.base(), next)) break;
      const size_t rest = static_cast<size_t>(block.wr_ptr() - next);
      std::memmove(block.base(), next, rest);
      block.reset();
      block.wr_ptr(rest);
    }
    // Framing only: the header record is filled by ReadReply.
    if (ParseReplyHead(block.rd_ptr(), block.wr_ptr(), head, nullptr) != kReplyIncomplete) break;
  }
  if (block.length() == 0) return Fail(ErrorIndex::kReceiveFailed);
  return true;
}

bool HttpConnection::ReadReply() {
  BeginOperation();
  ResetReply();
  if (!connected_) return Fail(ErrorIndex::kNotConnected);
  const int32_t method = methodCode_;
  if (method != kMethodGet && method != kMethodHead && method != kMethodPut) {
    return Fail(ErrorIndex::kUnsupportedMethod);
  }
  ACE_Message_Block& block = *receiveBlock_;
  // A head cut off by a close, the deadline or the full block fails as ParseReplyHead says.
  replyStored_ = true;
  const ptrdiff_t headLength =
      ParseReplyHead(block.rd_ptr(), block.wr_ptr(), replyHead_, &replyHeaders_);
  if (replyHead_.statusCode > 0) KeepReason(replyHead_.reason, replyHead_.reasonLength);
  // A head still open when the block is full is longer than this client takes.
  if (headLength == kReplyIncomplete && block.space() == 0) {
    return Fail(ErrorIndex::kReplyHeadTooLong);
  }
  if (headLength < 0) return Fail(replyHead_.error);
  // The read position stands where the body starts.
  block.rd_ptr(static_cast<size_t>(headLength));
  replyBody_.assign(block.rd_ptr(), block.wr_ptr());

  const ContentLengthField length = ReadContentLength(replyHeaders_);
  const int64_t announced = length.value;
  replyContentLength_ = announced;
  // A HEAD reply has no body whatever its headers say; a download goes to its file.
  bodyFraming_ = method == kMethodHead ? BodyFraming::kNone : FramingOfReply(length.present);
  // Lengths that disagree leave the body's end unknown (RFC 9112 6.3): refused at once, unless
  // chunks frame it.
  if (!length.consistent && bodyFraming_ != BodyFraming::kChunked) {
    return Fail(ErrorIndex::kContentLengthsDiffer);
  }
  if (replyHead_.statusIndex == kStatusIndexUnauthorized) {
    // Only an upload's challenge is answered (uploads alone carry Digest credentials); that of
    // a GET is read for its faults and kept nowhere.
    TakeChallenge(method == kMethodPut);
    // An upload the server challenged: the next request answers the challenge it took.
    if (method == kMethodPut && errorIndex_ == static_cast<uint32_t>(ErrorIndex::kNoFailure)) {
      SetErrorIndex(ErrorIndex::kAuthenticationRequested);
    }
  }
  if (method == kMethodHead && !length.present) {
    return Fail(ErrorIndex::kNoContentLength);
  }
  if (!bodyToFile_) {
    switch (bodyFraming_) {
      case BodyFraming::kNone:
        replyBody_.clear();
        break;
      case BodyFraming::kLength:
        if (!ReceiveRestOfBody(announced)) return false;
        break;
      case BodyFraming::kChunked:
      case BodyFraming::kUntilClose: {
        const std::string withHead = std::move(replyBody_);
        replyBody_.clear();
        const auto keep = [this](const char* data, size_t count) {
          if (count > kMaxMemoryBody - replyBody_.size()) return false;
          replyBody_.append(data, count);
          return true;
        };
        if (!ReceiveDelimitedBody(withHead, kMaxMemoryBody, ErrorIndex::kReceiveFailed, keep)) {
          replyBody_.clear();
          return false;
        }
        break;
      }
    }
  }
  replyRead_ = true;
  return true;
}

bool HttpConnection::ReceiveRestOfBody(int64_t announced) {
  if (announced <= static_cast<int64_t>(replyBody_.size())) return true;
  // What a server announces is not allocated beyond the cap.
  if (static_cast<uint64_t>(announced) > kMaxMemoryBody) return Fail(ErrorIndex::kReceiveFailed);
  const size_t have = replyBody_.size();
  const size_t missing = static_cast<size_t>(announced) - have;
  replyBody_.resize(have + missing);
  const size_t got = ReceiveExactly(peer_.get_handle(), &replyBody_[have], missing,
                                    std::chrono::seconds(timeoutSeconds_));
  if (got < missing) {
    replyBody_.resize(have);
    return Fail(ErrorIndex::kReceiveFailed);
  }
  return true;
}

HttpConnection::BodyFraming HttpConnection::FramingOfReply(bool hasLength) const {
  // RFC 7230 3.3.3: a 1xx, 204 or 304 reply has no body whatever its headers say; then chunks,
  // then Content-Length; a reply with neither ends its body at the close, whatever its
  // Connection header says.
  const int code = replyHead_.statusCode;
  if ((code >= 100 && code < 200) || code == 204 || code == 304) return BodyFraming::kNone;
  const std::string_view* coding = replyHeaders_.Find("transfer-encoding");
  if (coding != nullptr && ListHasToken(*coding, "chunked")) {
    return BodyFraming::kChunked;
  }
  if (hasLength) return BodyFraming::kLength;
  return BodyFraming::kUntilClose;
}

template <class Sink>
bool HttpConnection::ReceiveDelimitedBody(const std::string& withHead, uint64_t maxChunk,
                                          ErrorIndex sinkFailure, Sink&& sink) {
  bool sinkRefused = false;
  const auto take = [&](const char* data, size_t count) {
    if (sink(data, count)) return true;
    sinkRefused = true;
    return false;
  };
  ChunkedDecoder decoder(maxChunk);
  // 1: the body ended, 0: more follows, -1: refused.
  const auto feed = [&](const char* data, size_t count) {
    if (bodyFraming_ == BodyFraming::kUntilClose) return take(data, count) ? 0 : -1;
    switch (decoder.Feed(data, data + count, take)) {
      case ChunkedDecoder::Result::kDone:
        return 1;
      case ChunkedDecoder::Result::kNeedMore:
        return 0;
      case ChunkedDecoder::Result::kRefused:
        break;
    }
    return -1;
  };
  int state = feed(withHead.data(), withHead.size());
  ACE_Message_Block& block = *receiveBlock_;
  while (state == 0) {
    block.reset();
    // Each read has the time-out to itself: a body that keeps coming is never cut.
    const ssize_t n = ReceiveSome(peer_.get_handle(), block.base(), block.space(),
                                  DeadlineIn(timeoutSeconds_));
    if (n == 0 && bodyFraming_ == BodyFraming::kUntilClose) break;  // the close ends the body
    if (n <= 0) {
      block.reset();
      return Fail(ErrorIndex::kReceiveFailed);
    }
    state = feed(block.base(), static_cast<size_t>(n));
  }
  block.reset();
  if (state < 0) return Fail(sinkRefused ? sinkFailure : ErrorIndex::kReceiveFailed);
  return true;
}

void HttpConnection::TakeChallenge(bool keep) {
  // Every challenge of the reply, as one list, so that the Digest one is found wherever it is.
  const std::string challenge = replyHeaders_.Joined("www-authenticate");
  if (challenge.empty()) {
    SetErrorIndex(ErrorIndex::kNoAuthScheme);
    return;
  }
  DigestChallenge read;
  const ErrorIndex result = ReadChallenge(challenge.data(), challenge.size(), read);
  if (keep) AdoptChallenge(digest_, read, result, hostName_);
  if (result != ErrorIndex::kNoFailure) SetErrorIndex(result);
}

bool HttpConnection::ReceiveBodyToFile(const std::string& filePath) {
  // ReadReply left the read position where the body starts.
  ACE_Message_Block& block = *receiveBlock_;
  const bool delimited = BodyIsDelimited();
  if (bodyFraming_ == BodyFraming::kLength && replyContentLength_ < 0) {
    return Fail(ErrorIndex::kReplyHeader);
  }
  std::string tempPath;
  const ACE_HANDLE file = CreateTempBeside(filePath, tempPath);
  if (file == ACE_INVALID_HANDLE) return Fail(ErrorIndex::kFileWriteFailed);
  const auto discard = [&] {
    ACE_OS::close(file);
    ACE_OS::unlink(tempPath.c_str());
  };
  const auto abandon = [&](ErrorIndex index) {
    discard();
    return Fail(index);
  };
  if (delimited) {
    // A chunked or close-delimited body has no length to check against: it is whole when its
    // framing says it ended. Its chunks are not bounded by the memory cap, only by the deadline.
    const std::string withHead(block.rd_ptr(), block.wr_ptr());
    const auto write = [file](const char* data, size_t count) {
      return WriteAll(file, data, count);
    };
    if (!ReceiveDelimitedBody(withHead, UINT64_MAX, ErrorIndex::kFileWriteFailed, write)) {
      discard();  // the error index says why
      return false;
    }
    return KeepDownload(file, tempPath, filePath);
  }
  // A body of a known length; a reply without one (a 204, or a length of 0) leaves an empty
  // file, so the target never keeps bytes of an earlier download.
  const uint64_t total = bodyFraming_ == BodyFraming::kLength
                             ? static_cast<uint64_t>(replyContentLength_)
                             : 0;
  const uint64_t inBlock = std::min<uint64_t>(block.length(), total);
  if (!WriteAll(file, block.rd_ptr(), static_cast<size_t>(inBlock))) {
    return abandon(ErrorIndex::kFileWriteFailed);
  }
  uint64_t remaining = total - inBlock;
  // Each read has the time-out to itself: a body that keeps coming at any rate arrives, one
  // that stops fails after the time-out. The block serves as the transfer buffer.
  while (remaining > 0) {
    block.reset();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, block.space()));
    const ssize_t n = ReceiveSome(peer_.get_handle(), block.base(), want,
                                  DeadlineIn(timeoutSeconds_));
    if (n <= 0) return abandon(ErrorIndex::kReceiveFailed);
    if (!WriteAll(file, block.base(), static_cast<size_t>(n))) {
      return abandon(ErrorIndex::kFileWriteFailed);
    }
    remaining -= static_cast<uint64_t>(n);
  }
  block.reset();
  return KeepDownload(file, tempPath, filePath);
}

bool HttpConnection::KeepDownload(ACE_HANDLE file, const std::string& tempPath,
                                  const std::string& filePath) {
  if (ACE_OS::close(file) != 0) {
    ACE_OS::unlink(tempPath.c_str());
    return Fail(ErrorIndex::kFileWriteFailed);
  }
  if (ACE_OS::rename(tempPath.c_str(), filePath.c_str()) != 0) {
    ACE_OS::unlink(tempPath.c_str());
    return Fail(ErrorIndex::kFileWriteFailed);
  }
  return true;
}

bool HttpConnection::ExecuteRequest(const char* url, int32_t version, const char* filePath,
                                    const char* extraHeaders) {
  BeginOperation();
  ResetReply();
  std::string server, path;
  int32_t port = 80;
  if (!ParseHttpUrl(url, server, port, path)) {
    Close();
    return Fail(ErrorIndex::kBadUrl);
  }
  serverName_ = server;
  hostName_ = server;
  port_ = port;
  return Get(path.c_str(), version, filePath, extraHeaders);
}

bool HttpConnection::Get(const char* target, int32_t version, const char* filePath,
                         const char* extraHeaders) {
  BeginOperation();
  ResetReply();
  if (connected_) Close();
  bodyRemaining_ = 0;
  if (!OpenSocket(false)) {
    Close();
    return false;
  }
  bodyToFile_ = filePath != nullptr && *filePath != '\0';
  bool ok = SendRequest(kMethodGet, version, target, extraHeaders) && ReadReply();
  if (ok && bodyToFile_) ok = ReceiveBodyToFile(filePath);
  bodyToFile_ = false;
  Close();
  return ok;
}

void HttpConnection::KeepReason(const char* reason, size_t length) {
  // A reason phrase goes into a person's message: printable ASCII only, and not all of it.
  constexpr size_t kMaxReason = 64;
  replyReason_.clear();
  for (size_t i = 0; i < length && i < kMaxReason; ++i) {
    const unsigned char c = static_cast<unsigned char>(reason[i]);
    replyReason_.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
}

void HttpConnection::Close() {
  peer_.close();
  connected_ = false;
  corked_ = false;
}

void HttpConnection::CopyReplyOutcome(ReplyOutcome& outcome) const {
  const int code = replyHead_.statusCode;
  outcome.statusCode = code > 0 ? code : 0;
  // assign keeps the text's storage: a query answered "OK" allocates nothing here.
  if (code > 0) {
    outcome.reason.assign(replyReason_);
  } else {
    outcome.reason.clear();
  }
  outcome.timedOut = headTimedOut_;
}

}  // namespace tavonet::http
