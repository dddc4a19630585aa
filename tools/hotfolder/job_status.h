// SPDX-License-Identifier: GPL-2.0-or-later
// Job status values as burn servers report them, and what the hot folder reads from them: the
// words, the end, and the order a job passes them (queued, burning, printing the label, then
// done or failed), so that a status going back shows another job under the same id.
#ifndef TAVONET_TOOLS_HOTFOLDER_JOB_STATUS_H
#define TAVONET_TOOLS_HOTFOLDER_JOB_STATUS_H

#include <string>

namespace tavonet::hotfolder {

// "4 (done)"; a value not known is the number alone; a negative one "(not reported)".
std::string JobStatusText(int status);
bool JobStatusEnds(int status);    // done or failed
bool JobStatusFailed(int status);  // failed
// Whether a job that reported `earlier` cannot honestly report `later` next: a known status
// before an end followed by a known status before it (2 then 1), or anything after an end.
bool JobStatusWentBack(int earlier, int later);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_JOB_STATUS_H
