// SPDX-License-Identifier: MIT
// LabelSinkImpl: the label bitmap upload of a job whose image went up before.
#ifndef TAVONET_JOB_LABEL_SINK_H
#define TAVONET_JOB_LABEL_SINK_H

#include "job/data_sink.h"

namespace tavonet::job {

class LabelSinkImpl final : public DataSinkBase<LabelSink> {
 public:
  // Connects and sends the PUT head of "label/<user>_<time>_<random>.bmp" for the server's
  // current job id: state 1, 4 without properties or job id, 2 on a failure.
  explicit LabelSinkImpl(SinkHost* server);
  // The same for jobId (not negative) in place of the server's current job id.
  LabelSinkImpl(SinkHost* server, int jobId);

  // Last chunk and reply; 1 when the server added the label (label result 0), else 3. The
  // detail is CheckLabelReply's.
  int EndData() override;
  // Builds the upload URL and sends the head with "tn_ext_job_id: <jobId>" and copies 1.
  bool OpenUpload(int jobId) override;
  // The label result of this sink's last reply read whole (LabelResult, or the server status
  // it carried); 18 without a server, before a reply and after a request that got none.
  int CheckLabelReply() override;

 private:
  // Opens the upload for jobId once the common part connected: state 1, 4 for job id -1, 2 on
  // a failure (the connection closed again).
  void Open(int jobId);
};

}  // namespace tavonet::job

#endif  // TAVONET_JOB_LABEL_SINK_H
