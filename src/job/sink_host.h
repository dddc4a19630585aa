// SPDX-License-Identifier: MIT
// SinkHost: what a data sink needs of the server that handed it out (its descriptor, the
// login's credentials, the copies, the job id, and the status record a reply updates), and
// SinkAttachment, the link back through which the server detaches its one live sink.
// The remote server implements SinkHost; the sinks know it only through this interface.
#ifndef TAVONET_JOB_SINK_HOST_H
#define TAVONET_JOB_SINK_HOST_H

#include <cstdint>
#include <string>

namespace tavonet::http {
class HttpConnection;
enum class ErrorIndex : uint32_t;
}  // namespace tavonet::http

namespace tavonet::protocol {
class BurnHeaders;
}

namespace tavonet::job {

// The server's link to the one sink it handed out.
class SinkAttachment {
 public:
  // The server is going away: forget it, close nothing (its connection goes with it) and act as a
  // sink without a server from now on (state 4).
  virtual void DetachServer() = 0;
  // The server is about to send a request of its own on the first connection, which carries
  // the upload: the upload ends here, its connection closed; the sink's next operation finds
  // it closed (state 2).
  virtual void CutUpload() = 0;
  // Whether the sink's upload holds the first connection open.
  virtual bool UploadOpen() const = 0;

 protected:
  ~SinkAttachment() = default;
};

// Everything here runs on the host's thread, inside the sink operation that asks for it.
class SinkHost {
 public:
  // The address a connection may use ("" when the descriptor holds none) and the port.
  virtual std::string Address() const = 0;
  // The server's name as an upload writes it into Host, the Digest realm and HA1: the
  // descriptor's name, or the address when the name is empty or not a host text.
  virtual std::string HostName() const = 0;
  virtual int Port() const = 0;
  // The user name and password of the login, sent in the upload's Digest header.
  virtual const std::string& UserName() const = 0;
  virtual const std::string& Password() const = 0;
  // The connection that carries the uploads: the login connection, shared with the server's
  // queries.
  virtual http::HttpConnection& UploadConnection() = 0;
  // The number of copies as the host set it (reading it asks the server for its status first);
  // -1 when it cannot be read.
  virtual int Copies() = 0;
  // The approximate image size the host set (0 when not set).
  virtual uint64_t ApproxSize() const = 0;
  // The burn setting flags sent with an image upload (bit 0: one label follows).
  virtual uint64_t BurnSettingFlags() const = 0;
  // The job id of the current job (-1: none), and its replacement after an image upload.
  virtual int JobId() const = 0;
  virtual void SetJobId(int jobId) = 0;
  // Builds the upload URL prefix "/" user "_" time "_" random "." ending; it is then read with
  // GetRequestUrl (valid until the next build). False when it cannot be built.
  virtual bool BuildUploadUrl(const char* prefix, const char* ending) = 0;
  virtual const char* GetRequestUrl() const = 0;
  // Records a failure as the server's last error; replyFrom (may be null: no request was
  // made) is the connection whose request it ended, whose reply the server keeps with it.
  virtual void SetLastError(http::ErrorIndex error,
                            const http::HttpConnection* replyFrom = nullptr) = 0;
  // A reply was read on the upload connection: its headers update the server's status record.
  virtual void UpdateStatus(const protocol::BurnHeaders& headers) = 0;
  // The sink is going away: the server may hand out the next one.
  virtual void SinkDestroyed(SinkAttachment* sink) = 0;

 protected:
  ~SinkHost() = default;
};

}  // namespace tavonet::job

#endif  // TAVONET_JOB_SINK_HOST_H
