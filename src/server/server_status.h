// SPDX-License-Identifier: MIT
// ServerStatus: what the server said about itself and the current job in its last reply,
// including the server's 64-bit flag word.
#ifndef TAVONET_SERVER_SERVER_STATUS_H
#define TAVONET_SERVER_SERVER_STATUS_H

#include <cstdint>
#include <optional>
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

// The burn right a login reply without one counts as (the protocol's "none").
constexpr int kBurnRightAbsent = 11;

// Every fact is the last reply's: nullopt when that reply did not carry it.
class ServerStatus {
 public:
  // Overwrites every fact from one reply's header record. Null changes nothing.
  void UpdateFromReply(const protocol::BurnHeaders* headers);

  // Numbers read from their texts by atoi rules (leading white space, a sign, the leading
  // digits; 0 without digits). The burn right and the job status count as absent when empty or
  // beyond int; recorder speed and free disk space are 0 then.
  const std::optional<int>& BurnRight() const { return burnRight_; }
  const std::optional<int>& JobStatus() const { return jobStatus_; }
  const std::optional<int>& RecorderSpeed() const { return recorderSpeed_; }
  const std::optional<int>& FreeDiskSpace() const { return freeDiskSpace_; }
  const std::optional<std::string>& Location() const { return location_; }
  const std::optional<std::string>& Description() const { return description_; }
  const std::optional<std::string>& Version() const { return version_; }
  // The flag word: the server status sign-extended; present whenever the reply carried the
  // field, 0 when its value is empty or beyond int.
  const std::optional<uint64_t>& Flags() const { return flags_; }
  // One bit of the flag word; false for a bit number outside 0..63 and without a flag word.
  bool TestFlag(int bit) const;

 private:
  std::optional<std::string> location_;
  std::optional<std::string> description_;
  std::optional<std::string> version_;
  std::optional<uint64_t> flags_;
  std::optional<int> burnRight_;
  std::optional<int> jobStatus_;
  std::optional<int> recorderSpeed_;
  std::optional<int> freeDiskSpace_;
};

// The value of a decimal text by atoi rules (leading white space, a sign, the leading digits; 0
// when there are none), except that a value outside int gives 0 instead of undefined behaviour.
int DecimalValue(const std::string& text);

}  // namespace tavonet::server

#endif  // TAVONET_SERVER_SERVER_STATUS_H
