// ServerStatus: what the server said about itself and the current job in its last reply,
// including the server's 64-bit flag word.
#ifndef TAVONET_SERVER_SERVER_STATUS_H
#define TAVONET_SERVER_SERVER_STATUS_H

#include <cstdint>
#include <string>

namespace tavonet::protocol {
class BurnHeaders;
}

namespace tavonet::server {

// Bits of the flag word that readers test.
constexpr int kFlagPrintsLabel = 11;
constexpr int kFlagCanBurnProtected = 17;
constexpr int kFlagManySinksPerType = 18;
constexpr int kFlagNeedsImageBeforeLabel = 19;

// The burn right stored when a reply carried none.
constexpr int kBurnRightAbsent = 11;

class ServerStatus {
 public:
  // Overwrites every field from one reply's header record (absent headers give the absent
  // forms: empty text, -1, 11, 0, false; an absent server status clears the flag word). Null
  // changes nothing.
  void UpdateFromReply(const protocol::BurnHeaders* headers);

  int BurnRight() const { return burnRight_; }  // 11 when the last reply had none
  int JobStatus() const { return jobStatus_; }  // -1 when absent
  int RecorderSpeed() const { return recorderSpeed_; }
  int FreeDiskSpace() const { return freeDiskSpace_; }
  const std::string& Location() const { return location_; }
  const std::string& Description() const { return description_; }
  const std::string& Version() const { return version_; }
  bool HasServerStatus() const { return hasServerStatus_; }
  bool HasLocation() const { return hasLocation_; }
  bool HasDescription() const { return hasDescription_; }
  bool HasVersion() const { return hasVersion_; }
  bool HasRecorderSpeed() const { return hasRecorderSpeed_; }
  bool HasFreeDiskSpace() const { return hasFreeDiskSpace_; }
  bool HasJobStatus() const { return hasJobStatus_; }
  bool HasBurnRight() const { return hasBurnRight_; }
  // The flag word: the last server status sign-extended; 0 before the first reply and while the
  // status is absent.
  uint64_t Flags() const { return flags_; }
  // One bit of the flag word; false for a bit number outside 0..63.
  bool TestFlag(int bit) const;

 private:
  std::string location_;
  std::string description_;
  uint64_t flags_ = 0;
  int burnRight_ = 0;
  int jobStatus_ = -1;
  int recorderSpeed_ = 0;
  std::string version_;
  int freeDiskSpace_ = 0;
  bool hasServerStatus_ = false;
  bool hasLocation_ = false;
  bool hasDescription_ = false;
  bool hasVersion_ = false;
  bool hasRecorderSpeed_ = false;
  bool hasFreeDiskSpace_ = false;
  bool hasJobStatus_ = false;
  bool hasBurnRight_ = false;
};

// The value of a decimal text by atoi rules (leading white space, a sign, the leading digits; 0
// when there are none), except that a value outside int gives 0 instead of undefined behaviour.
int DecimalValue(const std::string& text);

}  // namespace tavonet::server

#endif  // TAVONET_SERVER_SERVER_STATUS_H
