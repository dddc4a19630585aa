// SPDX-License-Identifier: GPL-2.0-or-later
// The status of a job named by its id, through the plug-in's public operations only.
#ifndef TAVONET_TOOLS_TAVONET_JOB_QUERY_H
#define TAVONET_TOOLS_TAVONET_JOB_QUERY_H

#include <optional>
#include <string>

#include "burn_job.h"
#include "session.h"

namespace tavonet::tool {

// The job status a job status reply body states: a line "JobStatus=N", "JobStatus: N" or
// "tn_ext_job_status: N" (key case-insensitive). nullopt when there is none.
std::optional<int> JobStatusFromBody(const std::string& body);

// What asking for a job's status page gave.
enum class JobPage {
  kBadId,    // the id cannot be asked for: nothing was sent
  kNoReply,  // no reply was read whole (GetLastError and GetLastReplyStatus say why)
  kReplied,  // a reply came; its body is the page
};

// One GET of the status page of job jobId (BuildJobStatusUrl, then SendGet with the body saved
// to bodyFile); on kReplied *body holds the page's first 64 KiB.
JobPage FetchJobStatusPage(RemoteServer& remote, int jobId, const std::string& bodyFile,
                           std::string* body);

// Sends the job status request for jobId (BuildJobStatusUrl, SendGet with the reply body saved
// to a private temporary file) and returns the status the reply body states: the one reading
// of a job's status, whoever uploaded the job, for `tavonet job` and `burn --watch` alike.
// Throws ToolError: kExitUsage for a negative id, kExitQuery when the request fails, the server
// does not know the job (404) or the status cannot be read.
int QueryJobStatusById(Session& session, OpenedServer& server, int jobId);

// Follows job jobId (FollowJob) through QueryJobStatusById. With firstFailureEnds a failure of
// the first query ends it at once (a job the server does not know); later failed queries, and
// every one without it, are retried as FollowJob says.
WatchResult FollowJobById(Session& session, OpenedServer& server, int jobId,
                          const WatchOptions& options,
                          const std::function<void(int, double)>& onChange,
                          bool firstFailureEnds);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_JOB_QUERY_H
