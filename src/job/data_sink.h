// SPDX-License-Identifier: MIT
// The data sinks of a burn job: DataSinkBase, the operations image and label uploads share
// (connect, chunked PUT head, one chunk per piece, reply), and ImageSink, the disc image upload.
#ifndef TAVONET_JOB_DATA_SINK_H
#define TAVONET_JOB_DATA_SINK_H

#include <cstdint>
#include <string>

#include "job/sink_host.h"
#include "job/upload.h"
#include "tavonet/tavonet.h"

namespace tavonet::job {

// What both kinds share; Interface is tavonet::DataSink or tavonet::LabelSink.
// States (SinkState): 1 open / last step done; 2 connect or request failed, or found closed
// after being open; 3 upload or its end failed; 4 missing input (no server, copies, job id or
// data); 5 never connected; 6 socket failure while sending.
template <class Interface>
class DataSinkBase : public Interface, public SinkAttachment {
 public:
  // Connects the server's upload client (state 1, or 2 when that fails; 4 without a server).
  // The kind's own opening follows in the derived constructor. server may be null.
  explicit DataSinkBase(SinkHost* server);
  // Closes an upload still open and tells the server that it may hand out the next sink.
  ~DataSinkBase() override;
  DataSinkBase(const DataSinkBase&) = delete;
  DataSinkBase& operator=(const DataSinkBase&) = delete;

  // One chunk of length bytes from data (not copied); the count sent, or -1 with the state
  // telling why. A failed send closes the connection.
  int WriteData(const void* data, int length) override;
  void Abort() override;
  int GetState() const override;
  // 0 when the server's upload client connected, -1 otherwise or without a server.
  int Connect() override;
  // 0 when an open connection was closed, -1 without a server or when not connected.
  int CloseConnection() override;
  // The PUT head (HTTP/1.1, chunked, Digest, "Copies:") for the server's request URL; false
  // without a server or URL, or when it could not be sent.
  bool SendJobRequest(int copies, const char* extraHeaders) override;
  // Reads the reply; a reply read whole updates the server's status record and the sink's
  // reply facts.
  bool ReadReply() override;
  // Sends the last chunk and takes the reply's first bytes: state 1 and true, or state 2.
  bool FinishUpload() override;

  void DetachServer() override;
  void CutUpload() override;
  bool UploadOpen() const override;

 protected:
  // The common end of both kinds: last chunk and reply; false (state 3, closed) on failure.
  bool FinishAndRead();
  // Takes the reply facts (and the server's status update) from the upload client's reply when
  // one was read whole in this request.
  void TakeReply();
  // Makes the upload client's error the server's last error (kAuthenticationRequested after a
  // 401 whose challenge it took: the next upload answers it, so a host may send again once).
  void RecordUploadError();
  // Runs the body of an operation that sets the state: out of memory the state becomes 3 and
  // fallback is returned.
  template <class Result, class Fn>
  Result Boundary(Result fallback, Fn&& fn) noexcept {
    try {
      return fn();
    } catch (...) {
      state_ = kSinkUploadFailed;
      return fallback;
    }
  }

  // What the reply of this sink's latest request said, kept from a reply read whole and
  // emptied when a request starts: its status index, the job id it carried (-1: none) and its
  // label result (kLabelOtherReply until a reply is read).
  struct ReplyFacts {
    int statusIndex = -1;
    int jobId = -1;
    int labelResult = kLabelOtherReply;
  };

  SinkHost* server_;
  // The upload on the server's first connection: the one record of whether it is open.
  Upload upload_;
  ReplyFacts reply_;
  int state_;
};

extern template class DataSinkBase<DataSink>;
extern template class DataSinkBase<LabelSink>;

// The disc image upload: "image/<user>_<time>_<random>.tvg", with the approximate size and the
// burn setting flags as "tn_ext_" headers. The reply's job id becomes the server's job.
class ImageSink final : public DataSinkBase<DataSink> {
 public:
  // Sets the server's current job id to -1 (the job this upload makes, unknown until its reply),
  // connects, reads the copies and the approximate size from the server's properties and sends
  // the PUT head: state 1 when all went through (4 without copies, 2 on a failure).
  explicit ImageSink(SinkHost* server);

  // Last chunk, reply, job id stored (-1 unless a 1xx or 2xx reply read whole carried one); 1
  // with a job id, 3 without one or on a failure.
  int EndData() override;
  // Forgets the server's current job id (-1 until this upload's reply gives one), builds the
  // upload URL and sends the head with copies. With an approximate size of 0 it refuses
  // (kApproxLengthOnlyChunked) while the upload client still has body bytes to send.
  bool OpenUpload(int copies) override;

 private:
  uint64_t approxSize_ = 0;
};

}  // namespace tavonet::job

#endif  // TAVONET_JOB_DATA_SINK_H
