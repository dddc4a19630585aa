// SPDX-License-Identifier: GPL-2.0-or-later
// Custody of an image after a temporary failure of its server.
#include "custody.h"

namespace tavonet::hotfolder {

Custody CustodyAfterLoss(ImageState state, bool resendUncertain) {
  switch (state) {
    case ImageState::kTaken:
    case ImageState::kUploading:
      return Custody::kAnyServer;
    case ImageState::kSentAwaitingAnswer:
      return resendUncertain ? Custody::kAnyServer : Custody::kUncertain;
    case ImageState::kAccepted:
    case ImageState::kLabelSent:
    case ImageState::kFollowing:
      return Custody::kItsServer;
    case ImageState::kDone:
    case ImageState::kFailed:
    case ImageState::kUncertain:
      return Custody::kFinal;
  }
  return Custody::kUncertain;
}

}  // namespace tavonet::hotfolder
