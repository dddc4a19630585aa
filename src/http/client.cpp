// HttpClient: forwards to its HttpConnection.
#include "http/client.h"

#include "http/connection.h"
#include "http/header_fields.h"

namespace tavonet::http {

HttpClient::HttpClient(const char* userAgent, int timeoutSeconds)
    : connection_(std::make_unique<HttpConnection>(userAgent, timeoutSeconds)) {}

HttpClient::~HttpClient() = default;

bool HttpClient::Connect(const char* serverName, int port, uint64_t bodyLength, const char* user,
                         const char* password, const char* hostName) {
  return connection_->Connect(serverName, port, bodyLength, user, password, hostName);
}

bool HttpClient::SetTarget(const char* serverName, int port, const char* user,
                           const char* password) {
  return connection_->SetTarget(serverName, port, user, password);
}

bool HttpClient::SendRequest(HttpMethod method, HttpVersion version, const char* target,
                             const char* extraHeaders, const char* authorizedHeaders) {
  return connection_->SendRequest(method, version, target, extraHeaders, authorizedHeaders);
}

bool HttpClient::ExecuteRequest(const char* url, bool http11, const char* filePath,
                                const char* extraHeaders) {
  return connection_->ExecuteRequest(url, http11 ? kHttp11 : kHttp10, filePath, extraHeaders);
}

bool HttpClient::Get(const char* target, bool http11, const char* filePath,
                     const char* extraHeaders) {
  return connection_->Get(target, http11 ? kHttp11 : kHttp10, filePath, extraHeaders);
}

bool HttpClient::ReadReply() { return connection_->ReadReply(); }

bool HttpClient::SendBody(const void* data, int length, int* sent) {
  return connection_->SendBody(data, length, sent);
}

bool HttpClient::FinishUpload() { return connection_->FinishUpload(); }

void HttpClient::CloseConnection() { connection_->Close(); }

bool HttpClient::IsConnected() const { return connection_->IsConnected(); }

bool HttpClient::HasReply() const { return connection_->HasReply(); }

uint32_t HttpClient::GetErrorCode() const { return connection_->GetErrorCode(); }

ErrorIndex HttpClient::GetErrorIndex() const {
  return static_cast<ErrorIndex>(connection_->GetErrorIndex());
}


const std::string& HttpClient::GetReplyBody() const { return connection_->GetReplyBody(); }

uint64_t HttpClient::GetBodyRemaining() const { return connection_->GetBodyRemaining(); }

const HeaderFields* HttpClient::GetHeaders() const { return &connection_->GetHeaders(); }

const std::string& HttpClient::GetServerName() const { return connection_->GetServerName(); }

int HttpClient::GetStatusIndex() const { return connection_->GetStatusIndex(); }

const std::string& HttpClient::GetRealmHost() const { return connection_->GetRealmHost(); }

void HttpClient::CopyReplyOutcome(ReplyOutcome& outcome) const {
  const int code = connection_->GetReplyStatusCode();
  outcome.statusCode = code > 0 ? code : 0;
  // assign keeps the text's storage: a query answered "OK" allocates nothing here.
  if (code > 0) {
    outcome.reason.assign(connection_->GetReplyReason());
  } else {
    outcome.reason.clear();
  }
  outcome.timedOut = connection_->HeadTimedOut();
}

}  // namespace tavonet::http
