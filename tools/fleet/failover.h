// What becomes of an image when its server fails, and when an accepted job counts as lost.
// Bytes never all sent mean the server holds no job: the image may go to any server. Every
// byte sent means the server may hold a job: the image is never sent elsewhere by itself.
#ifndef TAVONET_TOOLS_FLEET_FAILOVER_H
#define TAVONET_TOOLS_FLEET_FAILOVER_H

#include <chrono>

#include "hotfolder/image_state.h"

namespace tavonet::fleet {

enum class Custody {
  kAnyServer,  // back to the queue, for whichever server takes it next
  kItsServer,  // stays with the server that holds its job: followed when it answers again
  kUncertain,  // the server may or may not hold a job: final, a person decides
  kFinal,      // already done, failed or uncertain
};

// The custody of an image in state `state` after its server stopped answering: taken and
// uploading go to any server; sent-awaiting-answer is uncertain (to any server again when
// resendUncertain, which may burn it twice); accepted, label-sent and following stay with
// their server.
Custody CustodyAfterLoss(hotfolder::ImageState state, bool resendUncertain);

// The --lost-after rule: an accepted job without an answer about it for lostAfterSeconds is
// lost from sight and becomes uncertain; never re-sent elsewhere.
class LostAfter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LostAfter(double lostAfterSeconds) : limit_(lostAfterSeconds) {}
  // Whether a job last answered for at lastAnswer is lost at now.
  bool IsLost(Clock::time_point lastAnswer, Clock::time_point now) const {
    return std::chrono::duration<double>(now - lastAnswer).count() >= limit_;
  }
  double Seconds() const { return limit_; }

 private:
  double limit_;
};

}  // namespace tavonet::fleet

#endif  // TAVONET_TOOLS_FLEET_FAILOVER_H
