// SPDX-License-Identifier: GPL-2.0-or-later
// The states of one image in the hot folder, in the order an image passes them, and their
// names as the journal and the receipts write them.
#ifndef TAVONET_TOOLS_HOTFOLDER_IMAGE_STATE_H
#define TAVONET_TOOLS_HOTFOLDER_IMAGE_STATE_H

#include <optional>
#include <string>

namespace tavonet::hotfolder {

enum class ImageState {
  kTaken,               // "taken": in .work/, nothing sent; an upload may start (again)
  kUploading,           // "uploading": bytes are going out; not all sent, so the server has no job
  kSentAwaitingAnswer,  // "sent-awaiting-answer": every byte sent, the answer not yet read; the
                        // server may hold a job, so the image is never sent again by itself
  kAccepted,            // "accepted": the server answered with a job id (job_id, server)
  kLabelSent,           // "label-sent": the label went up for the accepted job
  kFollowing,           // "following": the job's status is being followed to its end
  kDone,                // "done": the server reported the job done (final; done/)
  kFailed,              // "failed": the image or its job failed, said why (final; failed/)
  kUncertain,           // "uncertain": the server may or may not burn it; a person decides
                        // (final; uncertain/)
};

// "taken", "uploading", ... as above.
const char* StateName(ImageState state);
// The state a name stands for; nullopt for an unknown name.
std::optional<ImageState> StateFromName(const std::string& name);
// done, failed and uncertain: the image leaves .work/ for the folder of the same name.
bool IsFinal(ImageState state);
// Whether the server may already hold a job for the image (sent-awaiting-answer and later,
// final states excepted): from here on the image is never uploaded again by itself.
bool MayHoldJob(ImageState state);

}  // namespace tavonet::hotfolder

#endif  // TAVONET_TOOLS_HOTFOLDER_IMAGE_STATE_H
