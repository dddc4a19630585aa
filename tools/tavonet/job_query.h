// The status of a job named by its id, through the plug-in's public operations only.
#ifndef TAVONET_TOOLS_TAVONET_JOB_QUERY_H
#define TAVONET_TOOLS_TAVONET_JOB_QUERY_H

#include <optional>
#include <string>

#include "session.h"

namespace tavonet::tool {

// The job status a job status reply body states: a line "JobStatus=N", "JobStatus: N" or
// "tn_ext_job_status: N" (key case-insensitive). nullopt when there is none.
std::optional<int> JobStatusFromBody(const std::string& body);

// Sends the job status request for jobId (BuildJobStatusUrl, SendGet with the reply body saved
// to a private temporary file) and returns the status: the plug-in's own value when jobId is
// the job it uploaded, else the one the reply body states. Throws ToolError: kExitUsage for a
// negative id, kExitQuery when the request fails or the status cannot be read.
int QueryJobStatusById(Session& session, OpenedServer& server, int jobId);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_JOB_QUERY_H
