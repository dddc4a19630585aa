// SPDX-License-Identifier: MIT
// RemoteServerImpl: login, protocol check, URL builders, status requests and sink hand-out.
#include "server/remote_server.h"

#include <ctime>
#include <mutex>
#include <new>

#include <ace/OS_NS_sys_socket.h>

#include "base/guarded.h"
#include "base/wide_text.h"
#include "http/connection.h"
#include "http/error_codes.h"
#include "http/header_fields.h"
#include "http/md5.h"
#include "job/data_sink.h"
#include "job/label_sink.h"
#include "protocol/burn_headers.h"
#include "server/properties.h"
#include "server/server_status.h"

namespace tavonet::server {

namespace {

using base::GuardedVoid;

constexpr const char kUserDirectory[] = "user";
constexpr const char kUserResource[] = "user.html";
constexpr const char kProtocolResource[] = "dyn_server_protocol_version.html";
constexpr const char kJobStatusPath[] = "/jobstatus/job.html?jobID=";
// The server status resource as the request line names it (after the origin's "/").
constexpr const char kServerStatusTarget[] = "status/dyn_serverstatus_serverstatus.html";
constexpr const char kHashRealmUser[] = "TavoNETUser";
constexpr const char kProtocolKey[] = "ProtocolVersion";

void StartSocketsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ACE_OS::socket_init(2, 2); });
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsAddressCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_';
}

// The first non-empty line of a body; lines break at CR and LF.
std::string FirstLine(const std::string& body) {
  size_t begin = body.find_first_not_of("\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = body.find_first_of("\r\n", begin);
  return body.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

std::string PercentEncode(const std::string& text, bool encodeDot) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsUnreserved(c) && !(encodeDot && c == '.')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

bool IsSendableUserName(const char16_t* userName) {
  if (userName == nullptr) return false;
  for (const char16_t* p = userName; *p != 0; ++p) {
    const char16_t c = *p;
    if (c < 0x20 || c == 0x7F || c == u'"' || c == u'\\' || c > 0xFF) return false;
  }
  return true;
}

RemoteServerImpl::RemoteServerImpl(const ServerInfo& descriptor, int timeoutSeconds,
                                   std::shared_ptr<base::RandomSource> uploadNames)
    : server_(&descriptor),
      uploadNames_(uploadNames != nullptr ? std::move(uploadNames)
                                          : std::make_shared<base::RandomSource>()),
      properties_(new ServerPropertiesImpl(this, server_.NarrowName(), server_.GetPort(),
                                           server_.GetNumber())),
      address_(UsableAddress()),
      origin_(OriginOf(address_, server_.GetPort())) {
  StartSocketsOnce();
  loginConnection_.reset(new http::HttpConnection(kUserAgent, timeoutSeconds));
  statusConnection_.reset(new http::HttpConnection(kUserAgent, timeoutSeconds));
  status_.reset(new ServerStatus());
}

RemoteServerImpl::~RemoteServerImpl() {
  if (liveSink_ != nullptr) liveSink_->DetachServer();
  liveSink_ = nullptr;
  sinkCreated_ = false;
  loginConnection_.reset();
  statusConnection_.reset();
  status_.reset();
  properties_.reset();
}

int RemoteServerImpl::Login(const char16_t* userName, const char16_t* password) {
  return Boundary(int{kLoginFailed}, [&] {
    if (userName == nullptr || password == nullptr) return int{kLoginNullArgument};
    const int result = LoginChecked(userName, password);
    // A login the server did not grant, sent or not, leaves the server logged out and keeps no
    // credentials of it: "already logged in" holds only for a user the server accepted, and no
    // later upload signs with refused credentials.
    if (result != kLoginDone && result != kLoginAlready) {
      SetLoggedIn(false);
      ClearCredentials();
    }
    return result;
  });
}

int RemoteServerImpl::LoginChecked(const char16_t* userName, const char16_t* password) {
  // Narrowing keeps the low byte, so a unit above 0xFF would log in as someone else; a quote,
  // backslash or line break would rewrite the Digest header of later uploads. Such credentials
  // count as missing.
  if (!IsSendableUserName(userName) || !base::FitsInOneByte(password)) {
    SetLastError(http::ErrorIndex::kCredentialsMissing);
    return int{kLoginFailed};
  }
  std::string narrowUser = base::Narrow(userName);
  if (narrowUser == userName_ && loggedIn_) return int{kLoginAlready};
  userName_ = std::move(narrowUser);
  password_ = base::Narrow(password);

  int attempts = 0;
  if (!BuildUserUrlBody()) return int{kLoginFailed};
  for (;;) {
    // Only a reply read whole updates the status record; any failed request ends the login.
    if (SendGetBody(requestUrl_.c_str(), "", true)) {
      const protocol::BurnHeaders reply(loginConnection_->GetHeaders());
      status_->UpdateFromReply(&reply);
    }
    if (lastError_ != http::ErrorIndex::kNoFailure) {
      return int{kLoginFailed};
    }
    const int burnRight = status_->BurnRight().value_or(kBurnRightAbsent);
    if (burnRight == kBurnRightAbsent) {
      return int{kLoginFailed};
    }
    properties_->Refresh();
    ++attempts;
    switch (burnRight) {
      case 0:
        SetLoggedIn(true);
        return int{kLoginDone};
      case 1:
        return int{kLoginBurnRight1};
      case 4:
        return int{kLoginBurnRight4};
      case 5:
        if (attempts < 2) {
          if (!BuildUserUrlBody()) return int{kLoginFailed};
          continue;
        }
        // Busy twice: said as the server's own refusal of new work; the reply stays on record.
        lastError_ = http::ErrorIndex::kBurnRequestRefused;
        return int{kLoginFailed};
      default:
        return int{kLoginFailed};
    }
  }
}

void RemoteServerImpl::ClearCredentials() {
  GuardedVoid([&] {
    userName_.clear();
    password_.clear();
  });
}

ServerProperties* RemoteServerImpl::GetProperties() { return properties_.get(); }

DataSink* RemoteServerImpl::CreateDataSink(int type) {
  return Boundary(static_cast<DataSink*>(nullptr), [&]() -> DataSink* {
    if (!loggedIn_ || sinkCreated_) return nullptr;
    if (type == kDataSinkImage) return HandOut(std::make_unique<job::ImageSink>(this));
    if (type == kDataSinkLabel) return HandOut(std::make_unique<job::LabelSinkImpl>(this));
    return nullptr;
  });
}

LabelSink* RemoteServerImpl::CreateLabelSinkFor(int jobId) {
  return Boundary(static_cast<LabelSink*>(nullptr), [&]() -> LabelSink* {
    if (!loggedIn_ || sinkCreated_ || jobId < 0) return nullptr;
    return HandOut(std::make_unique<job::LabelSinkImpl>(this, jobId));
  });
}

template <class Sink>
Sink* RemoteServerImpl::HandOut(std::unique_ptr<Sink> sink) {
  if (sink->GetState() != kSinkOpen) return nullptr;
  liveSink_ = sink.get();
  sinkCreated_ = true;
  return sink.release();
}

void RemoteServerImpl::SinkDestroyed(job::SinkAttachment* sink) {
  if (sink != nullptr && sink == liveSink_) {
    liveSink_ = nullptr;
    sinkCreated_ = false;
  }
}

const char* RemoteServerImpl::GetRequestUrl() const { return requestUrl_.c_str(); }

bool RemoteServerImpl::BuildUploadUrl(const char* prefix, const char* ending) {
  return Boundary(false, [&] {
    if (prefix == nullptr || ending == nullptr) {
      SetLastError(http::ErrorIndex::kMountpointMissing);
      return false;
    }
    std::string url(prefix);
    url += '/';
    url += PercentEncode(userName_);
    url += '_';
    url += std::to_string(static_cast<long long>(std::time(nullptr)));
    url += '_';
    url += std::to_string(uploadNames_->Next());
    url += '.';
    url += ending;
    requestUrl_ = std::move(url);
    return true;
  });
}

bool RemoteServerImpl::SendGet(const char* url, const char* replyFile, bool http11) {
  return Boundary(false, [&] { return SendGetBody(url, replyFile, http11); });
}

bool RemoteServerImpl::SendGetBody(const char* url, const char* replyFile, bool http11) {
  if (url == nullptr) {
    SetLastError(http::ErrorIndex::kBadUrl);
    return false;
  }
  // The first connection carries the live sink's upload: this request ends it, explicitly.
  if (liveSink_ != nullptr) liveSink_->CutUpload();
  const int32_t version = http11 ? http::kHttp11 : http::kHttp10;
  const bool ok = loginConnection_->ExecuteRequest(
      url, version, replyFile == nullptr ? "" : replyFile, "");
  TakeOutcome(*loginConnection_);
  return ok;
}

int RemoteServerImpl::QueryJobStatus() {
  return Boundary(-1, [&] { return QueryJobStatusBody(); });
}

int RemoteServerImpl::QueryJobStatusBody() {
  int jobId = properties_->JobId();
  if (!BuildJobStatusUrlBody(&jobId)) return -1;
  // No reply, no status: the properties keep what the last reply said, and lastError_ why.
  if (!SendGetBody(requestUrl_.c_str(), "", true)) return -1;
  const protocol::BurnHeaders reply(loginConnection_->GetHeaders());
  status_->UpdateFromReply(&reply);
  const int jobStatus = reply.JobStatus().value_or(-1);
  properties_->SetJobStatus(jobStatus);
  return jobStatus;
}

bool RemoteServerImpl::BuildUserUrl() {
  return Boundary(false, [&] { return BuildUserUrlBody(); });
}

bool RemoteServerImpl::BuildUserUrlBody() {
  const std::string& origin = Origin();
  if (origin.empty()) return false;
  const std::string host = HashHost();
  if (userName_.empty() || password_.empty() || host.empty()) {
    SetLastError(http::ErrorIndex::kDigestBuildFailed);
    return false;
  }
  const std::string hashInput = userName_ + ":" + kHashRealmUser + "@" + host + ":" + password_;
  const std::string hash = http::MD5Hex(hashInput.c_str());
  if (hash.size() != 32) {
    SetLastError(http::ErrorIndex::kDigestBuildFailed);
    return false;
  }
  requestUrl_ = origin + "/" + kUserDirectory + "/" + kUserResource + "?user=" +
                PercentEncode(userName_, true) + "&pass=" + hash;
  SetLastError(http::ErrorIndex::kNoFailure);
  return true;
}

bool RemoteServerImpl::BuildJobStatusUrl(int* jobId) {
  return Boundary(false, [&] { return BuildJobStatusUrlBody(jobId); });
}

bool RemoteServerImpl::BuildJobStatusUrlBody(const int* jobId) {
  if (jobId == nullptr || *jobId < 0) return false;
  const std::string& origin = Origin();
  if (origin.empty()) return false;
  requestUrl_ = origin + kJobStatusPath + std::to_string(*jobId);
  SetLastError(http::ErrorIndex::kNoFailure);
  return true;
}

bool RemoteServerImpl::BuildServerStatusUrl() {
  return Boundary(false, [&] { return BuildServerStatusUrlBody(); });
}

bool RemoteServerImpl::BuildServerStatusUrlBody() {
  const std::string& origin = Origin();
  if (origin.empty()) return false;
  requestUrl_ = origin;
  requestUrl_ += '/';
  requestUrl_ += kServerStatusTarget;
  SetLastError(http::ErrorIndex::kNoFailure);
  return true;
}

uint32_t RemoteServerImpl::GetLastError() const { return http::GetErrorCode(lastError_); }

int RemoteServerImpl::GetLastReplyStatus(const char** reason) const {
  if (reason != nullptr) *reason = lastReply_.reason.c_str();
  if (lastReply_.statusCode > 0) return lastReply_.statusCode;
  return lastReply_.timedOut ? int{kReplyTimedOut} : int{kReplyNone};
}

void RemoteServerImpl::SetLastError(http::ErrorIndex error, const http::HttpConnection* replyFrom) {
  lastError_ = error;
  if (replyFrom != nullptr) {
    replyFrom->CopyReplyOutcome(lastReply_);
  } else {
    lastReply_.statusCode = 0;
    lastReply_.reason.clear();
    lastReply_.timedOut = false;
  }
}

void RemoteServerImpl::TakeOutcome(const http::HttpConnection& connection) {
  SetLastError(static_cast<http::ErrorIndex>(connection.GetErrorIndex()), &connection);
}

bool RemoteServerImpl::CheckProtocolVersion(int* version) {
  int found = -1;
  if (version != nullptr) *version = -1;
  const std::string& origin = Origin();
  if (origin.empty()) return false;
  const std::string url = origin + "/" + kUserDirectory + "/" + kProtocolResource;
  SendGetBody(url.c_str(), "", true);
  if (lastError_ == http::ErrorIndex::kNoFailure) {
    const std::string line = FirstLine(loginConnection_->GetReplyBody());
    const size_t equals = line.find('=');
    if (equals != std::string::npos && line.find('=', equals + 1) == std::string::npos &&
        line.compare(0, equals, kProtocolKey) == 0) {
      found = DecimalValue(line.substr(equals + 1));
    }
  }
  if (version != nullptr) *version = found;
  return found > 0;
}

int RemoteServerImpl::ProbeServer() {
  // Without a usable address nothing is asked, and nothing may count as an answer.
  if (Origin().empty()) {
    SetLastError(http::ErrorIndex::kServerNameMissing);
    return int{kOpenUnreachable};
  }
  const bool answered = RefreshServerStatus();
  TakeOutcome(*statusConnection_);
  if (lastError_ == http::ErrorIndex::kServerUnreachable) return int{kOpenUnreachable};
  // A reply that was not read whole carries no burn right, whatever an earlier one said.
  if (!answered || status_->BurnRight().value_or(kBurnRightAbsent) == kBurnRightAbsent) {
    return int{kOpenNoProtocol};
  }
  return int{kOpenDone};
}

bool RemoteServerImpl::RefreshStatus(bool forJob) {
  // The job status goes over the login client, which a live sink's upload may be holding
  // open; then the server status request (second client) stands in, so the upload survives.
  const bool uploading = liveSink_ != nullptr && liveSink_->UploadOpen();
  if (forJob && loggedIn_ && properties_->JobId() != -1 && !uploading) {
    QueryJobStatusBody();
  } else {
    RefreshServerStatus();
  }
  return true;
}

bool RemoteServerImpl::RefreshServerStatus() {
  if (address_.empty()) return false;
  if (!statusConnection_->SetTarget(address_.c_str(), server_.GetPort(), userName_.c_str(),
                                password_.c_str())) {
    return false;
  }
  if (!BuildServerStatusUrlBody()) return false;
  // The GET goes to the target just stored: the URL is built for GetRequestUrl, not parsed back.
  if (statusConnection_->Get(kServerStatusTarget, http::kHttp11, "", "")) {
    const protocol::BurnHeaders reply(statusConnection_->GetHeaders());
    status_->UpdateFromReply(&reply);
    return true;
  }
  TakeOutcome(*statusConnection_);
  return false;
}

int RemoteServerImpl::Copies() {
  int copies = -1;
  if (properties_->GetInt(kPropNumberOfCopies, &copies) != kPropertyDone) return -1;
  return copies;
}

uint64_t RemoteServerImpl::ApproxSize() const { return properties_->ApproxSize(); }

int RemoteServerImpl::JobId() const { return properties_->JobId(); }

void RemoteServerImpl::SetJobId(int jobId) { properties_->SetJobId(jobId); }

void RemoteServerImpl::UpdateStatus(const protocol::BurnHeaders& headers) {
  status_->UpdateFromReply(&headers);
}

std::string RemoteServerImpl::Address() const { return address_; }

std::string RemoteServerImpl::UsableAddress() const {
  // Narrowing keeps low bytes, so a wide unit could pose as an address character.
  if (!base::FitsInOneByte(server_.AddressText().GetText())) return std::string();
  std::string address = server_.NarrowAddress();
  for (unsigned char c : address) {
    if (!IsAddressCharacter(c)) return std::string();
  }
  return address;
}

std::string RemoteServerImpl::HostName() const {
  // The name goes into a header line, so it must be a host text; else the address stands in.
  if (base::FitsInOneByte(server_.NameText().GetText())) {
    std::string name = server_.NarrowName();
    bool usable = !name.empty();
    for (unsigned char c : name) usable = usable && IsAddressCharacter(c);
    if (usable) return name;
  }
  return Address();
}

void RemoteServerImpl::SetLabelWanted(bool wanted) {
  if (wanted) {
    labelWanted_ |= 1;
  } else {
    labelWanted_ &= ~uint64_t{1};
  }
}

void RemoteServerImpl::SetLoggedIn(bool loggedIn) {
  loggedIn_ = loggedIn;
  properties_->SetLoggedIn(loggedIn);
}

std::string RemoteServerImpl::OriginOf(const std::string& address, int port) {
  if (address.empty() || port < 1 || port > 65535) return std::string();
  return "http://" + address + ":" + std::to_string(port);
}

std::string RemoteServerImpl::HashHost() {
  std::string host = loginConnection_->GetRealmHost();
  return host.empty() ? Address() : host;
}

}  // namespace tavonet::server
