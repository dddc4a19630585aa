// SPDX-License-Identifier: MIT
// One HTTP connection of the simulator: request loop, resources, faults and replies.
#include "connection_handler.h"

#include <ace/Time_Value.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

#include "crypto.h"
#include "sim_log.h"

namespace tavonet::sim {
namespace {

constexpr std::size_t kReceivePiece = 64 * 1024;
constexpr const char kRealmUser[] = "TavoNETUser";

const char* ReasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Time-out";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

bool Route(const Request& request, Resource& resource) {
  const std::string& path = request.path;
  if (path == "user/dyn_server_protocol_version.html") {
    resource = kResVersion;
  } else if (path == "user/user.html") {
    resource = kResUser;
  } else if (path == "status/dyn_serverstatus_serverstatus.html") {
    resource = kResStatus;
  } else if (path == "jobstatus/job.html") {
    resource = kResJob;
  } else if (path.compare(0, 6, "image/") == 0) {
    resource = kResImage;
  } else if (path.compare(0, 6, "label/") == 0) {
    resource = kResLabel;
  } else {
    return false;
  }
  return true;
}

// The upload name after "image/" or "label/": one path segment with the expected ending.
bool UploadName(const std::string& path, const char* ending, std::string& name) {
  name = path.substr(6);
  const std::string suffix(ending);
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

// The target for the log: the login hash replaced.
std::string RedactedTarget(const std::string& target) {
  std::size_t pass = target.find("pass=");
  while (pass != std::string::npos && pass != 0 && target[pass - 1] != '?' && target[pass - 1] != '&') {
    pass = target.find("pass=", pass + 1);
  }
  if (pass == std::string::npos) return Printable(target);
  std::size_t end = target.find('&', pass);
  return Printable(target.substr(0, pass + 5)) + "<hidden>" +
         (end == std::string::npos ? std::string() : Printable(target.substr(end)));
}

ACE_Time_Value Milliseconds(int ms) {
  ACE_Time_Value value;
  value.msec(static_cast<long>(ms));
  return value;
}

bool HostOf(const Request& request, std::string& host) {
  const std::string* field = request.Find("host");
  unsigned port = 0;
  return field != nullptr && SplitHostField(*field, host, port);
}

const std::string* Single(const Request& request, const char* name) {
  return request.Count(name) == 1 ? request.Find(name) : nullptr;
}

bool HasBody(const Request& request) {
  return request.chunked || (request.hasContentLength && request.contentLength > 0);
}

// "Expect: 100-continue" on an HTTP/1.1 request (HTTP/1.0 requests' expectations are ignored).
bool ExpectsContinue(const Request& request) {
  const std::string* expect = request.Find("expect");
  if (expect == nullptr || request.versionMinor < 1) return false;
  std::string value = *expect;
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "100-continue";
}

}  // namespace

ConnectionHandler::ConnectionHandler(ServerContext& context, ACE_SOCK_Stream& stream,
                                     std::string peer, Closer closer)
    : context_(context), stream_(stream), peer_(std::move(peer)), closer_(std::move(closer)) {}

std::string ConnectionHandler::BusyReply() {
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

void ConnectionHandler::Run() {
  try {
    while (!closed_ && !context_.stopping.load() && ServeOne()) {
    }
  } catch (const std::exception& e) {
    LogLine(peer_ + " connection failed: " + Printable(e.what()));
  } catch (...) {
    LogLine(peer_ + " connection failed");
  }
}

ConnectionHandler::Fill ConnectionHandler::Receive() {
  char piece[kReceivePiece];
  const ACE_Time_Value timeout = Milliseconds(context_.config.ioTimeoutMs);
  ssize_t n = stream_.recv(piece, sizeof piece, &timeout);
  if (n > 0) {
    buffer_.append(piece, static_cast<std::size_t>(n));
    return Fill::kData;
  }
  return n == 0 ? Fill::kClosed : (errno == ETIME ? Fill::kTimeout : Fill::kClosed);
}

int ConnectionHandler::StatusFor(BodyOutcome outcome) {
  switch (outcome) {
    case BodyOutcome::kTooLarge: return 413;
    case BodyOutcome::kTimeout: return 408;
    case BodyOutcome::kWriteFailed: return 500;
    default: return 400;
  }
}

bool ConnectionHandler::SendContinue() {
  if (!continueOwed_) return true;
  continueOwed_ = false;
  static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
  const ACE_Time_Value timeout = Milliseconds(context_.config.ioTimeoutMs);
  size_t sent = 0;
  return stream_.send_n(kContinue, sizeof kContinue - 1, &timeout, &sent) ==
         static_cast<ssize_t>(sizeof kContinue - 1);
}

bool ConnectionHandler::RefuseBeforeBody(const Request& request) {
  if (continueOwed_) return true;
  if (!HasBody(request) || !buffer_.empty()) return false;
  // A closed peer is found again by ReadBody; data stays in buffer_ for it.
  return Receive() == Fill::kTimeout;
}

bool ConnectionHandler::Omitted(const char* name) const { return context_.config.omitted.count(name) != 0; }

bool ConnectionHandler::Pause(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (context_.stopping.load()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
  }
  return true;
}

void ConnectionHandler::Abort(bool reset) {
  if (!closed_) closer_(reset);
  closed_ = true;
}

void ConnectionHandler::LingeringClose() {
  // Half-close, then drain what the peer still sends for a bounded time, so that the reply is
  // not destroyed by a reset caused by unread request bytes.
  stream_.close_writer();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::size_t drained = 0;
  char piece[16384];
  while (std::chrono::steady_clock::now() < until && drained < (64u << 20) && !context_.stopping.load()) {
    const ACE_Time_Value step(0, 100000);
    ssize_t n = stream_.recv(piece, sizeof piece, &step);
    if (n == 0 || (n < 0 && errno != ETIME)) break;
    if (n > 0) drained += static_cast<std::size_t>(n);
  }
  Abort(false);
}

void ConnectionHandler::AddStatusHeaders(Reply& reply) {
  const Config& c = context_.config;
  if (!Omitted("server-status")) reply.headers.emplace_back("tn_ext_server_status", std::to_string(c.serverStatus));
  if (!Omitted("location")) reply.headers.emplace_back("tn_ext_srv_location", c.location);
  if (!Omitted("description")) reply.headers.emplace_back("tn_ext_srv_description", c.description);
  if (!Omitted("version")) reply.headers.emplace_back("tn_ext_srv_version", c.version);
  if (!Omitted("recorder-speed")) reply.headers.emplace_back("tn_ext_recorder_speed", std::to_string(c.recorderSpeed));
  if (!Omitted("free-disk-space")) reply.headers.emplace_back("tn_ext_free_disk_space", std::to_string(c.freeDiskSpace));
}

bool ConnectionHandler::Send(const Request* request, Reply& reply, const ResourceFaults* faults, bool close) {
  AddStatusHeaders(reply);
  std::string head = "HTTP/1.1 " + std::to_string(reply.code) + " " + ReasonPhrase(reply.code) + "\r\n";
  head += "Server: tavonet-sim\r\n";
  head += "Content-Type: " + reply.contentType + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (!reply.challengeRealm.empty()) {
    NonceStore::Challenge challenge = context_.nonces.Issue();
    head += "WWW-Authenticate: Digest realm=\"" + reply.challengeRealm + "\", qop=\"auth\", nonce=\"" +
            challenge.nonce + "\", opaque=\"" + challenge.opaque + "\"";
    // MD5 goes unnamed, as burn servers have always challenged.
    const std::string& algorithm = context_.config.digestAlgorithm;
    if (!algorithm.empty()) head += ", algorithm=" + algorithm;
    head += "\r\n";
  }
  if (close) {
    head += "Connection: close\r\n";
  } else if (request != nullptr && request->versionMinor == 0) {
    // An HTTP/1.0 client takes a reply without this as the last on the connection.
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  const bool withBody = request == nullptr || request->method != "HEAD";
  std::string wire = head + (withBody ? reply.body : std::string());

  Log(request, reply);
  if (faults != nullptr && faults->delayMs > 0 && !Pause(faults->delayMs)) return false;
  const ACE_Time_Value timeout = Milliseconds(context_.config.ioTimeoutMs);
  std::size_t offset = 0;
  if (faults != nullptr && faults->splitMs >= 0) {
    const std::size_t first = head.size() / 2;
    size_t sent = 0;
    if (stream_.send_n(wire.data(), first, &timeout, &sent) != static_cast<ssize_t>(first)) return false;
    if (!Pause(faults->splitMs)) return false;
    offset = first;
  }
  size_t sent = 0;
  return stream_.send_n(wire.data() + offset, wire.size() - offset, &timeout, &sent) ==
         static_cast<ssize_t>(wire.size() - offset);
}

void ConnectionHandler::Log(const Request* request, const Reply& reply) {
  std::string line = peer_ + " ";
  line += request != nullptr ? Printable(request->method) + " " + RedactedTarget(request->target) : "-";
  line += " -> " + std::to_string(reply.code);
  if (!reply.detail.empty()) line += " " + reply.detail;
  LogLine(line);
}

ConnectionHandler::BodyOutcome ConnectionHandler::ReadBody(const Request& request,
                                                           const ResourceFaults* faults,
                                                           SpoolUpload* upload, std::string& why) {
  std::int64_t trigger = -1;
  bool reset = false;
  if (faults != nullptr && faults->resetAfter >= 0) {
    trigger = faults->resetAfter;
    reset = true;
  } else if (faults != nullptr && faults->closeAfter >= 0) {
    trigger = faults->closeAfter;
  }
  if (trigger == 0 || (trigger > 0 && !HasBody(request))) {
    why = reset ? "reset after the head" : "closed after the head";
    Abort(reset);
    return BodyOutcome::kFault;
  }
  if (!SendContinue()) {
    why = "peer gone before 100 Continue";
    return BodyOutcome::kPeerGone;
  }
  const std::uint64_t max = context_.config.maxUploadBytes;
  std::uint64_t received = 0;
  BodyOutcome stop = BodyOutcome::kOk;
  // Takes one piece of body data; false to stop reading.
  auto take = [&](const char* data, std::size_t length) {
    if (received + length > max) {
      stop = BodyOutcome::kTooLarge;
      return false;
    }
    bool fault = trigger > 0 && received + length >= static_cast<std::uint64_t>(trigger);
    if (fault) length = static_cast<std::size_t>(static_cast<std::uint64_t>(trigger) - received);
    if (upload != nullptr && !upload->Write(data, length)) {
      stop = BodyOutcome::kWriteFailed;
      return false;
    }
    received += length;
    if (fault) {
      stop = BodyOutcome::kFault;
      return false;
    }
    return true;
  };
  const int rate = faults != nullptr ? faults->readKibPerSecond : 0;
  const auto bodyStart = std::chrono::steady_clock::now();
  // Receives more body bytes; kOk when some came. With --read-rate it first waits until the
  // bytes received so far are due.
  auto more = [&]() {
    if (rate > 0) {
      const auto due = bodyStart + std::chrono::microseconds(received * 1000000 / (std::uint64_t{1024} * rate));
      const auto now = std::chrono::steady_clock::now();
      if (due > now &&
          !Pause(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()))) {
        why = "server stopping";
        return BodyOutcome::kPeerGone;
      }
    }
    switch (Receive()) {
      case Fill::kData:
        return BodyOutcome::kOk;
      case Fill::kTimeout:
        why = "body stalled: nothing for " + std::to_string(context_.config.ioTimeoutMs) + " ms after " +
              std::to_string(received) + " body bytes";
        return BodyOutcome::kTimeout;
      case Fill::kClosed:
        break;
    }
    why = "peer gone after " + std::to_string(received) + " body bytes";
    return BodyOutcome::kPeerGone;
  };
  auto finishStop = [&]() {
    if (stop == BodyOutcome::kFault) {
      why = (reset ? "reset after " : "closed after ") + std::to_string(received) + " body bytes";
      Abort(reset);
    } else if (stop == BodyOutcome::kTooLarge) {
      why = "body larger than --max-upload-bytes";
    } else if (stop == BodyOutcome::kWriteFailed) {
      why = "spool write failed";
    }
    return stop;
  };

  if (request.hasContentLength) {
    if (request.contentLength > max) {
      why = "body larger than --max-upload-bytes";
      return BodyOutcome::kTooLarge;
    }
    std::uint64_t remaining = request.contentLength;
    while (remaining > 0) {
      if (buffer_.empty()) {
        BodyOutcome got = more();
        if (got != BodyOutcome::kOk) return got;
      }
      std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer_.size()));
      std::uint64_t before = received;
      bool more = take(buffer_.data(), length);
      buffer_.erase(0, static_cast<std::size_t>(received - before));
      remaining -= received - before;
      if (!more) return finishStop();
    }
    return BodyOutcome::kOk;
  }
  if (!request.chunked) return BodyOutcome::kOk;
  ChunkedDecoder decoder;
  while (true) {
    std::size_t consumed = 0;
    ChunkedDecoder::Result result = decoder.Feed(buffer_.data(), buffer_.size(), consumed, take);
    buffer_.erase(0, consumed);
    switch (result) {
      case ChunkedDecoder::Result::kDone:
        return BodyOutcome::kOk;
      case ChunkedDecoder::Result::kError:
        why = decoder.Error();
        return BodyOutcome::kMalformed;
      case ChunkedDecoder::Result::kStopped:
        return finishStop();
      case ChunkedDecoder::Result::kNeedMore:
        break;
    }
    BodyOutcome got = more();
    if (got != BodyOutcome::kOk) return got;
  }
}

bool ConnectionHandler::ServeOne() {
  // Head.
  // A head must be complete within two I/O time-outs of its first byte, so that a peer
  // dribbling bytes cannot hold the connection's thread for long.
  HeadScan scan;
  const auto headLimit = std::chrono::milliseconds(2 * context_.config.ioTimeoutMs);
  auto headStart = std::chrono::steady_clock::now();
  bool started = !buffer_.empty();
  while (true) {
    scan = ScanForHeadEnd(buffer_);
    if (scan.outcome != HeadScan::kIncomplete) break;
    const bool late = started && std::chrono::steady_clock::now() - headStart > headLimit;
    Fill fill = late ? Fill::kTimeout : Receive();
    if (fill == Fill::kData) {
      if (!started) headStart = std::chrono::steady_clock::now();
      started = true;
      continue;
    }
    if (fill == Fill::kTimeout && !buffer_.empty()) {
      Reply reply;
      reply.code = 408;
      reply.detail = "request head not complete in time";
      Send(nullptr, reply, nullptr, true);
      LingeringClose();
    }
    return false;
  }
  Request request;
  std::string why;
  int status = 400;
  if (scan.outcome == HeadScan::kComplete) {
    status = ParseRequestHead(std::string_view(buffer_).substr(0, scan.length), request, why);
    buffer_.erase(0, scan.length);
  } else {
    why = scan.outcome == HeadScan::kTooLong ? "head longer than 8 KiB" : "line ended by a bare LF";
  }
  if (status != 0) {
    Reply reply;
    reply.code = status;
    reply.detail = "bad request: " + why;
    Send(status == 505 || scan.outcome != HeadScan::kComplete ? nullptr : &request, reply, nullptr, true);
    LingeringClose();
    return false;
  }

  Reply reply;
  continueOwed_ = ExpectsContinue(request) && HasBody(request);
  Resource resource = kResourceCount;
  const bool known = Route(request, resource);
  const ResourceFaults* faults = known ? FaultsFor(resource) : nullptr;
  const bool isGet = request.method == "GET" || request.method == "HEAD";
  const bool isPut = request.method == "PUT";
  const bool wantsPut = resource == kResImage || resource == kResLabel;

  if (!known || (isGet && wantsPut) || (isPut && !wantsPut) || (!isGet && !isPut)) {
    static const std::vector<std::string> kMethods = {"GET", "HEAD", "PUT", "POST", "DELETE",
                                                      "OPTIONS", "TRACE", "CONNECT", "PATCH"};
    bool standard = std::find(kMethods.begin(), kMethods.end(), request.method) != kMethods.end();
    if (!standard) {
      reply.code = 501;
      reply.detail = "unknown method";
    } else if (!known) {
      reply.code = 404;
    } else {
      reply.code = 405;
      reply.headers.emplace_back("Allow", wantsPut ? "PUT" : "GET, HEAD");
    }
    if (!request.chunked && !request.hasContentLength && request.method != "PUT") {
      return Send(&request, reply, nullptr, !request.keepAlive) && request.keepAlive;
    }
    BodyOutcome outcome = RefuseBeforeBody(request) ? BodyOutcome::kOk : ReadBody(request, nullptr, nullptr, why);
    if (outcome == BodyOutcome::kTimeout) {
      reply = Reply();
      reply.code = 408;
      reply.detail = why;
    }
    Send(&request, reply, nullptr, true);
    if (outcome != BodyOutcome::kPeerGone) LingeringClose();
    return false;
  }

  if (isGet) {
    BodyOutcome outcome = ReadBody(request, faults, nullptr, why);
    if (outcome == BodyOutcome::kFault) {
      reply.code = 0;
      reply.detail = "fault: " + why;
      Log(&request, reply);
      return false;
    }
    if (outcome != BodyOutcome::kOk) {
      if (outcome == BodyOutcome::kPeerGone) return false;
      reply.code = StatusFor(outcome);
      reply.detail = why;
      Send(&request, reply, faults, true);
      LingeringClose();
      return false;
    }
    HandleGet(request, resource, *faults, reply);
    bool sent = Send(&request, reply, faults, !request.keepAlive);
    if (sent && !request.keepAlive) LingeringClose();
    return sent && request.keepAlive;
  }
  bool keep = HandlePut(request, resource, *faults, reply);
  if (closed_) return false;
  bool sent = Send(&request, reply, faults, !keep || !request.keepAlive);
  if (sent && (!keep || !request.keepAlive)) LingeringClose();
  return sent && keep && request.keepAlive;
}

const ResourceFaults* ConnectionHandler::FaultsFor(Resource resource) {
  static const ResourceFaults kNone;
  const ResourceFaults& faults = context_.config.faults[resource];
  const std::int64_t before = context_.counts.requests[resource].fetch_add(1);
  return faults.times >= 0 && before >= faults.times ? &kNone : &faults;
}

void ConnectionHandler::HandleGet(const Request& request, Resource resource,
                                  const ResourceFaults& faults, Reply& reply) {
  const Config& config = context_.config;
  if (faults.statusCode != 0) {
    reply.code = faults.statusCode;
    reply.detail = "fault: status code";
    std::string host;
    if (reply.code == 401 && HostOf(request, host)) reply.challengeRealm = std::string(kRealmUser) + "@" + host;
    return;
  }
  std::vector<std::pair<std::string, std::string>> query;
  if (!ParseQuery(request.query, query)) {
    reply.code = 400;
    reply.detail = "bad escape in the query";
    return;
  }
  auto param = [&](const char* key) -> const std::string* {
    for (const auto& [k, v] : query) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  switch (resource) {
    case kResVersion:
      reply.contentType = "text/plain";
      reply.body = "ProtocolVersion=" + std::to_string(config.protocolVersion);
      return;
    case kResStatus:
      if (!Omitted("burn-right")) {
        reply.headers.emplace_back("tn_ext_burn_right", std::to_string(config.statusBurnRight));
      }
      return;
    case kResUser: {
      const std::string* user = param("user");
      const std::string* pass = param("pass");
      std::string host;
      if (user == nullptr || pass == nullptr) {
        reply.code = 400;
        reply.detail = "user and pass needed";
        return;
      }
      if (!HostOf(request, host)) {
        reply.code = 400;
        reply.detail = "no Host field for the login hash";
        return;
      }
      std::optional<std::string> password = context_.users.PasswordOf(*user);
      int right = kBurnRightBadLogin;
      if (password && ConstantTimeEquals(
                          Md5Hex(*user + ":" + kRealmUser + "@" + host + ":" + *password), *pass)) {
        right = config.busyLogins > 0 && context_.counts.busyLogins.fetch_add(1) < config.busyLogins
                    ? context_.users.AnswerBusy(*user)
                    : context_.users.NextBurnRight(*user);
        reply.detail = "user=" + Printable(*user) + " burn_right=" + std::to_string(right);
      } else {
        reply.detail = "user=" + Printable(*user) + " refused: unknown user or wrong hash";
      }
      if (!Omitted("burn-right")) reply.headers.emplace_back("tn_ext_burn_right", std::to_string(right));
      return;
    }
    case kResJob: {
      const std::string* id = param("jobID");
      std::uint64_t number = 0;
      if (id == nullptr || !ParseDecimal(*id, number) || number > INT_MAX) {
        reply.code = 400;
        reply.detail = "jobID must be a job number";
        return;
      }
      std::optional<int> status = context_.jobs.StatusOf(static_cast<int>(number));
      if (!status) {
        reply.code = 404;
        reply.detail = "no job " + std::to_string(number);
        return;
      }
      if (!Omitted("job-id")) reply.headers.emplace_back("tn_ext_job_id", std::to_string(number));
      if (!Omitted("job-status")) reply.headers.emplace_back("tn_ext_job_status", std::to_string(*status));
      // The body says it too, for hosts that read a job's status by id from the page.
      if (!Omitted("job-status-line")) reply.body = "JobStatus=" + std::to_string(*status) + "\r\n";
      reply.detail = "job=" + std::to_string(number) + " status=" + std::to_string(*status);
      return;
    }
    default:
      reply.code = 500;
      return;
  }
}

bool ConnectionHandler::HandlePut(const Request& request, Resource resource,
                                  const ResourceFaults& faults, Reply& reply) {
  const Config& config = context_.config;
  std::string why;
  // Answers after reading and dropping the body; false when the connection must end (also when
  // the answer goes out without the body, see RefuseBeforeBody).
  auto refuse = [&](int code, const std::string& detail) {
    reply.code = code;
    reply.detail = detail;
    if (RefuseBeforeBody(request)) return false;
    BodyOutcome outcome = ReadBody(request, &faults, nullptr, why);
    if (outcome == BodyOutcome::kOk) return true;
    if (outcome == BodyOutcome::kFault || outcome == BodyOutcome::kPeerGone) {
      reply.code = 0;
      reply.detail = detail + "; " + why;
      Log(&request, reply);
      Abort(outcome == BodyOutcome::kFault ? faults.resetAfter >= 0 : false);
      return false;
    }
    reply.code = StatusFor(outcome);
    reply.detail = why;
    return false;
  };

  if (!request.chunked && !request.hasContentLength) {
    reply.code = 411;
    reply.detail = "PUT without Content-Length or chunked body";
    return false;
  }
  std::string host;
  if (!HostOf(request, host)) {
    reply.code = 400;
    reply.detail = "no Host field for the realm";
    return false;
  }
  const std::string realm = std::string(kRealmUser) + "@" + host;
  if (faults.statusCode != 0) {
    bool keep = refuse(faults.statusCode, "fault: status code");
    if (reply.code == 401) reply.challengeRealm = realm;
    return keep;
  }
  std::string name;
  if (!UploadName(request.path, resource == kResImage ? ".tvg" : ".bmp", name)) {
    return refuse(404, "upload name must be one segment ending in " +
                           std::string(resource == kResImage ? ".tvg" : ".bmp"));
  }
  DigestCheck check = VerifyDigest(
      request, realm, [&](const std::string& user) { return context_.users.PasswordOf(user); },
      config.strictNonces ? &context_.nonces : nullptr, config.digestAlgorithm);
  if (!check.ok) {
    reply.challengeRealm = realm;
    return refuse(401, "user=" + Printable(check.user) + " " + check.reason);
  }
  if (!context_.users.Granted(check.user)) {
    return refuse(403, "user=" + Printable(check.user) + " has no burn right 0 from a login");
  }
  std::uint64_t copies = 1;
  const std::string* copiesField = Single(request, "copies");
  if ((copiesField == nullptr && (resource == kResImage || request.Count("copies") != 0)) ||
      (copiesField != nullptr && (!ParseDecimal(*copiesField, copies) || copies < 1 || copies > 999))) {
    return refuse(400, "Copies must be one number from 1 to 999");
  }
  JobSettings settings;
  settings.user = check.user;
  settings.copies = static_cast<int>(copies);
  std::uint64_t labelJob = 0;
  if (resource == kResImage) {
    const std::string* setting = Single(request, "tn_ext_burn_setting");
    if (setting == nullptr || !ParseHex(*setting, settings.burnSetting)) {
      return refuse(400, "tn_ext_burn_setting must be one hex number");
    }
    if (request.Count("tn_ext_appr_img_size") != 0) {
      const std::string* size = Single(request, "tn_ext_appr_img_size");
      std::uint64_t value = 0;
      if (size == nullptr || !ParseHex(*size, value)) return refuse(400, "tn_ext_appr_img_size must be one hex number");
      settings.approxSize = value;
    }
  } else {
    const std::string* id = Single(request, "tn_ext_job_id");
    if (id == nullptr || !ParseDecimal(*id, labelJob) || labelJob > INT_MAX) {
      return refuse(400, "tn_ext_job_id must be one job number");
    }
  }

  SpoolUpload upload(context_.jobs.SpoolFolder());
  std::string error;
  if (!upload.Open(error)) return refuse(500, error);
  BodyOutcome outcome = ReadBody(request, &faults, &upload, why);
  if (outcome == BodyOutcome::kFault || outcome == BodyOutcome::kPeerGone) {
    reply.code = 0;
    reply.detail = "upload ended: " + why;
    Log(&request, reply);
    Abort(false);
    return false;
  }
  if (outcome != BodyOutcome::kOk) {
    reply.code = StatusFor(outcome);
    reply.detail = why;
    return false;
  }
  StoredFile file{name, upload.Size(), upload.FinishHash()};
  const std::string fileText = " size=" + std::to_string(file.size) + " sha256=" + file.sha256;
  if (resource == kResImage) {
    if (file.size == 0) {
      reply.code = 400;
      reply.detail = "empty image";
      return true;
    }
    int id = context_.jobs.AddJob(settings, file, upload, error);
    if (id < 0) {
      reply.code = 500;
      reply.detail = error;
      return true;
    }
    if (!Omitted("job-id")) reply.headers.emplace_back("tn_ext_job_id", std::to_string(id));
    if (!Omitted("job-status")) reply.headers.emplace_back("tn_ext_job_status", std::to_string(kJobQueued));
    reply.detail = "job=" + std::to_string(id) + " user=" + Printable(check.user) + " copies=" +
                   std::to_string(copies) + fileText;
    return true;
  }
  std::string keyword;
  if (!config.forcedLabelReply.empty()) {
    keyword = config.forcedLabelReply;
  } else if (!config.labelPrinter) {
    keyword = "LABEL_NOT_ADDED";
  } else {
    switch (context_.jobs.AddLabel(static_cast<int>(labelJob), check.user, file, upload, error)) {
      case LabelOutcome::kAdded: keyword = "LABEL_ADDED"; break;
      case LabelOutcome::kWrongId: keyword = "WRONG_LABEL_ID"; break;
      case LabelOutcome::kNotAdded: keyword = "LABEL_NOT_ADDED"; break;
    }
  }
  if (!Omitted("label-reply")) reply.headers.emplace_back("tn_ext_label_reply", keyword);
  if (!Omitted("job-id")) reply.headers.emplace_back("tn_ext_job_id", std::to_string(labelJob));
  reply.detail = "job=" + std::to_string(labelJob) + " label " + keyword + fileText +
                 (error.empty() ? std::string() : " (" + error + ")");
  return true;
}

}  // namespace tavonet::sim
