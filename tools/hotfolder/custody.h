// SPDX-License-Identifier: GPL-2.0-or-later
// Where an image may go when a temporary failure meets it (its server unreachable, busy, or
// gone from a fleet): the one rule the image runner and the fleet both apply. Bytes never all
// sent mean the server holds no job: the image may go to any server. Every byte sent means the
// server may hold a job: the image is never sent elsewhere by itself.
#ifndef TAVONET_TOOLS_HOTFOLDER_CUSTODY_H
#define TAVONET_TOOLS_HOTFOLDER_CUSTODY_H

#include "image_state.h"

namespace tavonet::hotfolder {

enum class Custody {
  kAnyServer,  // back to the queue, for whichever server takes it next
  kItsServer,  // stays with the server that holds its job: followed when it answers again
  kUncertain,  // the server may or may not hold a job: it ends uncertain, a person decides
  kFinal,      // already done, failed or uncertain
};

// taken and uploading: any server; sent-awaiting-answer: uncertain (any server again with
// resendUncertain, which may burn it twice); accepted, label-sent and following: its server.
Custody CustodyAfterLoss(ImageState state, bool resendUncertain);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_CUSTODY_H
