// SPDX-License-Identifier: GPL-2.0-or-later
// The job status table.
#include "job_status.h"

namespace tavonet::hotfolder {
namespace {

// Holds what is known of one status value. The values rise in the order a job passes them, which
// JobStatusWentBack relies on when it compares numbers; a value without a row has no name, does
// not end a job and is not judged to go back.
struct StatusRow {
  int value;
  const char* name;
  bool ends;
  bool failed;
};
constexpr StatusRow kStatuses[] = {
    {1, "queued", false, false},
    {2, "burning", false, false},
    {3, "printing the label", false, false},
    {4, "done", true, false},
    {5, "failed", true, true},
};

const StatusRow* Find(int status) {
  for (const StatusRow& row : kStatuses) {
    if (row.value == status) return &row;
  }
  return nullptr;
}

}  // namespace

std::string JobStatusText(int status) {
  if (status < 0) return std::to_string(status) + " (not reported)";
  const StatusRow* row = Find(status);
  return row != nullptr ? std::to_string(status) + " (" + row->name + ")" : std::to_string(status);
}

bool JobStatusEnds(int status) {
  const StatusRow* row = Find(status);
  return row != nullptr && row->ends;
}

bool JobStatusFailed(int status) {
  const StatusRow* row = Find(status);
  return row != nullptr && row->failed;
}

bool JobStatusWentBack(int earlier, int later) {
  const StatusRow* a = Find(earlier);
  const StatusRow* b = Find(later);
  if (a == nullptr || b == nullptr || earlier == later) return false;
  // After an end, a different known status counts as going back, so 4 then 5 is true, while 3 then
  // 5 reaches the next line and is false.
  if (a->ends) return true;
  return !b->ends && later < earlier;
}

}  // namespace tavonet::hotfolder
