// SPDX-License-Identifier: GPL-2.0-or-later
// What happens to an image when a temporary failure meets it: unsent ones go anywhere, accepted
// ones stay with their server, those sent without an answer are uncertain. The image runner's
// hand-back and the fleet's placement both ask this one rule.
#include "hotfolder/custody.h"

#include <gtest/gtest.h>

namespace tavonet::hotfolder {
namespace {

TEST(Custody, AnImageGoesElsewhereOnlyWhileItsServerCannotHoldItsJob) {
  struct Case {
    ImageState state;
    Custody plain;
    Custody resending;
  };
  const Case cases[] = {
      {ImageState::kTaken, Custody::kAnyServer, Custody::kAnyServer},
      {ImageState::kUploading, Custody::kAnyServer, Custody::kAnyServer},
      {ImageState::kSentAwaitingAnswer, Custody::kUncertain, Custody::kAnyServer},
      {ImageState::kAccepted, Custody::kItsServer, Custody::kItsServer},
      {ImageState::kLabelSent, Custody::kItsServer, Custody::kItsServer},
      {ImageState::kFollowing, Custody::kItsServer, Custody::kItsServer},
      {ImageState::kDone, Custody::kFinal, Custody::kFinal},
      {ImageState::kFailed, Custody::kFinal, Custody::kFinal},
      {ImageState::kUncertain, Custody::kFinal, Custody::kFinal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StateName(c.state));
    EXPECT_EQ(CustodyAfterLoss(c.state, false), c.plain);
    EXPECT_EQ(CustodyAfterLoss(c.state, true), c.resending);
  }
}

}  // namespace
}  // namespace tavonet::hotfolder
