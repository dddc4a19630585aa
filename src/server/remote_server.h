// SPDX-License-Identifier: MIT
// RemoteServerImpl: one opened burn server: login, protocol check, the URL builders, user, job
// and server status requests, and the data sinks it hands out one at a time. A server, its
// properties and its sink are used by one thread at a time and take no locks.
#ifndef TAVONET_SERVER_REMOTE_SERVER_H
#define TAVONET_SERVER_REMOTE_SERVER_H

#include <cstdint>
#include <memory>
#include <string>

#include "base/random_source.h"
#include "base/server_info.h"
#include "http/reply_outcome.h"
#include "http/error_codes.h"
#include "job/sink_host.h"
#include "tavonet/tavonet.h"

namespace tavonet::http {
class HttpConnection;
}

namespace tavonet::server {

class ServerPropertiesImpl;
class ServerStatus;

// The time-out of both clients, in seconds.
constexpr int kRequestTimeoutSeconds = 10;
// The user-agent text of every request.
constexpr const char kUserAgent[] = "TavoNetClient";
class RemoteServerImpl final : public RemoteServer, public job::SinkHost {
 public:
  // Copies the descriptor (read through its getters). Starts the socket layer once per process.
  // timeoutSeconds bounds connecting, each send and each reply of both clients. uploadNames
  // gives the random part of upload names (shared with the root object that opened the
  // server); null: a source of its own.
  explicit RemoteServerImpl(const ServerInfo& descriptor,
                            int timeoutSeconds = kRequestTimeoutSeconds,
                            std::shared_ptr<base::RandomSource> uploadNames = nullptr);
  // Detaches a data sink still alive (it then acts as one without a server), then frees all.
  ~RemoteServerImpl() override;
  RemoteServerImpl(const RemoteServerImpl&) = delete;
  RemoteServerImpl& operator=(const RemoteServerImpl&) = delete;

  // A LoginResult. Sends at most two GETs of the user resource (a burn right of 5 is retried
  // once with a fresh URL). Refused with 2 and nothing sent: a user name holding a control
  // character, '"' or '\', or either text holding a unit above 0xFF (the last error is then
  // kCredentialsMissing). A failed request gives 2. Any result but 1, 3 and 4 leaves the server
  // logged out with no user name or password stored.
  int Login(const char16_t* userName, const char16_t* password) override;
  // Forgets the stored user name and password; the logged-in state stays.
  void ClearCredentials() override;
  ServerProperties* GetProperties() override;  // owned by this object
  // A new sink owned by the caller: type 0 an image sink, type 1 a label sink. Null unless
  // logged in with no other sink alive, for another type, or when the sink could not start.
  DataSink* CreateDataSink(int type) override;
  // The URL the builders wrote last ("" before the first); valid until the next build.
  const char* GetRequestUrl() const override;
  // prefix "/" user "_" time "_" random "." ending, the user name percent-encoded, random drawn
  // from the upload name source. False with kMountpointMissing when either text is null.
  bool BuildUploadUrl(const char* prefix, const char* ending) override;
  // One GET of a full URL over the login client, HTTP/1.1 when http11 (else HTTP/1.0); the reply
  // body goes to the file replyFile names ("" or null: none). The last error becomes the
  // client's, whatever the result.
  bool SendGet(const char* url, const char* replyFile, bool http11) override;
  // The job status of the current job id from this request's reply, stored in the properties;
  // -1 without a job id or when no reply was read whole (GetLastError says why; the properties
  // and the status record keep their last known values).
  int QueryJobStatus() override;
  // ".../user/user.html?user=<name>&pass=<hash>". False without a usable address, or with
  // kDigestBuildFailed when the user name, password or host is empty.
  bool BuildUserUrl() override;
  // ".../jobstatus/job.html?jobID=<id>" (*jobId only read); false for null, a negative id or no
  // usable address.
  bool BuildJobStatusUrl(int* jobId) override;
  // ".../status/dyn_serverstatus_serverstatus.html"; false without a usable address.
  bool BuildServerStatusUrl() override;
  // The public code of the last error.
  uint32_t GetLastError() const override;
  // The status code of the reply that came with the last error, kReplyTimedOut or kReplyNone;
  // *reason (when reason is not null) its reason phrase, valid until the last error changes.
  int GetLastReplyStatus(const char** reason) const override;
  // A label sink for jobId, as CreateDataSink(kDataSinkLabel) for the current job id.
  LabelSink* CreateLabelSinkFor(int jobId) override;

  // The operations below serve the root object and the properties; out of memory they throw
  // std::bad_alloc, which the guard of the calling interface operation turns into its result.
  // Reads "ProtocolVersion=<n>" from the protocol version resource; *version gets n or -1
  // (version may be null). True when n is above 0.
  bool CheckProtocolVersion(int* version);
  // Sends the server status request: 1 answered, 4 unreachable (also without a usable
  // address: kServerNameMissing, nothing sent), 5 no burn right in the reply or no reply read
  // whole.
  int ProbeServer();
  // The job status request when forJob, logged in and a job id is known (and no sink's upload
  // holds the login connection), else the server status request. Always true.
  bool RefreshStatus(bool forJob);
  // The server status request over the second client; true when a reply was read.
  bool RefreshServerStatus();

  // What the properties use.
  http::HttpConnection& LoginConnection() { return *loginConnection_; }
  ServerStatus& Status() { return *status_; }
  ServerPropertiesImpl& Properties() { return *properties_; }
  bool IsLoggedIn() const { return loggedIn_; }
  void SetLabelWanted(bool wanted);

  // job::SinkHost, what the data sinks use.
  // The address a connection may use: letters, digits, '.', '-' and '_' only (no unit above
  // 0xFF before narrowing); "" otherwise.
  std::string Address() const override;
  // The descriptor's name when it holds only address characters (as Address), else Address().
  std::string HostName() const override;
  int Port() const override { return server_.GetPort(); }
  const std::string& UserName() const override { return userName_; }
  const std::string& Password() const override { return password_; }
  // The login client.
  http::HttpConnection& UploadConnection() override { return *loginConnection_; }
  // RW_INT_NUMBEROFCOPIES read through the properties (a server status request first).
  int Copies() override;
  uint64_t ApproxSize() const override;
  uint64_t BurnSettingFlags() const override { return labelWanted_; }
  // The job id the properties keep.
  int JobId() const override;
  void SetJobId(int jobId) override;
  // Records error as the last error, with what the server said to the request of replyFrom
  // (null: no request, no reply).
  void SetLastError(http::ErrorIndex error,
                    const http::HttpConnection* replyFrom = nullptr) override;
  void UpdateStatus(const protocol::BurnHeaders& headers) override;
  void SinkDestroyed(job::SinkAttachment* sink) override;

 private:
  // Hands out a sink whose upload started (state 1) as this server's one live sink; null (the
  // sink deleted) when it did not.
  template <class Sink>
  Sink* HandOut(std::unique_ptr<Sink> sink);
  // Runs the body of an interface operation: out of memory it gives fallback and records
  // kUnknownFailure as the last error.
  template <class Result, class Fn>
  Result Boundary(Result fallback, Fn&& fn) noexcept {
    try {
      return fn();
    } catch (...) {
      SetLastError(http::ErrorIndex::kUnknownFailure);  // no reply: allocates nothing
      return fallback;
    }
  }
  // The bodies of the operations of the same names, for use inside the library (they throw
  // only std::bad_alloc).
  bool SendGetBody(const char* url, const char* replyFile, bool http11);
  int QueryJobStatusBody();
  bool BuildUserUrlBody();
  bool BuildJobStatusUrlBody(const int* jobId);
  bool BuildServerStatusUrlBody();

  void SetLoggedIn(bool loggedIn);
  // The last error and reply of client's request.
  void TakeOutcome(const http::HttpConnection& connection);
  // "http://" address ":" port, or "" when the descriptor holds no usable address or port.
  const std::string& Origin() const { return origin_; }
  static std::string OriginOf(const std::string& address, int port);
  // The descriptor's address when every character may go into a URL and a header, else "".
  std::string UsableAddress() const;
  // The host text of the login hash: the login client's realm host, else the address.
  std::string HashHost();
  // Login once both texts are known to be there; Login logs out and clears the credentials of
  // every result but done and already.
  int LoginChecked(const char16_t* userName, const char16_t* password);

  base::ServerInfoImpl server_;
  std::shared_ptr<base::RandomSource> uploadNames_;
  std::unique_ptr<ServerPropertiesImpl> properties_;
  // Address() and Origin() of the descriptor, which does not change once copied.
  std::string address_;
  std::string origin_;
  std::string userName_;
  std::string password_;
  http::ErrorIndex lastError_ = http::ErrorIndex::kNoFailure;
  http::ReplyOutcome lastReply_;
  std::string requestUrl_;
  std::unique_ptr<http::HttpConnection> loginConnection_;
  std::unique_ptr<http::HttpConnection> statusConnection_;
  uint64_t labelWanted_ = 0;
  std::unique_ptr<ServerStatus> status_;
  bool loggedIn_ = false;
  bool sinkCreated_ = false;
  job::SinkAttachment* liveSink_ = nullptr;
};

// RFC 3986 2.1 percent-encoding: unreserved characters (2.3) stay, every other byte becomes
// "%" and two upper-case hex digits. encodeDot also encodes "." (as "%2E"): in the login query
// a dot would be taken for the start of the file-name ending that picks the content type.
std::string PercentEncode(const std::string& text, bool encodeDot = false);
// True when a user name can go into a quoted Digest username (RFC 2617 3.2.2) and a URL after
// encoding: no control character (below 0x20, 0x7F), no '"' or '\', no unit above 0xFF.
bool IsSendableUserName(const char16_t* userName);

}  // namespace tavonet::server

#endif  // TAVONET_SERVER_REMOTE_SERVER_H
