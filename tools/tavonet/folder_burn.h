// SPDX-License-Identifier: GPL-2.0-or-later
// burn of a folder: one burn job per disc of its plan, in order, each image made as it is
// uploaded; then, with --watch, each job followed to its end.
#ifndef TAVONET_TOOLS_TAVONET_FOLDER_BURN_H
#define TAVONET_TOOLS_TAVONET_FOLDER_BURN_H

#include "burn_job.h"
#include "commands.h"
#include "data_disc.h"
#include "progress.h"
#include "session.h"

namespace tavonet::tool {

// One disc of a folder's burn: what it holds (the facts a report or a label names: its place
// in the set, volume id, files, size, the image's SHA-256 once sent) and the job it became.
struct BurnDisc {
  discimage::DiscFacts facts;
  int jobId = -1;
  bool labelAdded = false;
};

// Makes the label of every disc of plan, as the burn will (each with its own {disc}, {discs},
// {volume_id}, {files} and {size}), before anything is sent, so that a label that cannot be
// made costs no upload; {sha256}, known only once a disc's image was sent, is checked with a
// stand-in. Nothing when options gives no label. Throws ToolError as PrepareLabel does.
void CheckDiscLabels(const BurnOptions& options, const discimage::FolderPlan& plan);

// Burns every disc of plan on the opened, logged-in server: an image upload per disc (copies,
// the approximate size announced equal to the bytes sent), the disc's own label (when one is
// given: made from the artwork with the disc's fields, its {sha256} that of the image just
// sent) for each disc's job, and with --watch each job followed in turn. Prints "job id: N" ("disc K of N:
// job id: J" for a set), and under --json one report listing the discs. Returns the exit status
// (kExitJobFailed when a followed job failed, kExitTimeLimit when one did not end in time).
// Throws ToolError as UploadImage and UploadLabel do, and kExitFolderChanged when a disc's
// image could not be made whole; the jobs of earlier discs stay, and --json says which.
int BurnFolder(const GlobalOptions& global, const BurnOptions& options, Session& session,
               OpenedServer& server, const discimage::FolderPlan& plan,
               ProgressMeter::Mode progress);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_FOLDER_BURN_H
