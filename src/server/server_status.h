// ServerStatus: what the server said about itself and the current job in its last reply, and
// StatusFlags, the server's 64-bit flag word under a lock of its own.
#ifndef TAVONET_SERVER_SERVER_STATUS_H
#define TAVONET_SERVER_SERVER_STATUS_H

#include <cstdint>
#include <memory>
#include <string>

#include <ace/Recursive_Thread_Mutex.h>

namespace tavonet::http {
class HttpHeaders;
}

namespace tavonet::server {

// Bits of the flag word that readers test.
constexpr int kFlagKeptByToggle = 2;
constexpr int kFlagPrintsLabel = 11;
constexpr int kFlagClearedWhenAbsent = 16;
constexpr int kFlagCanBurnProtected = 17;
constexpr int kFlagManySinksPerType = 18;
constexpr int kFlagNeedsImageBeforeLabel = 19;

// The burn right stored when a reply carried none.
constexpr int kBurnRightAbsent = 11;
// The flag word a lazily created flag set starts with (bits 0, 1 and 3).
constexpr uint64_t kFlagsInitial = 11;

// The server's flag word. Every read and write takes the recursive mutex.
class StatusFlags {
 public:
  explicit StatusFlags(uint64_t value = 0) : value_(value) {}

  uint64_t Get() const;
  void SetAll(uint64_t value);
  void SetBits(uint64_t mask);    // OR
  void ClearBits(uint64_t mask);  // AND NOT
  void Clear();
  // False for a bit number outside 0..63.
  bool TestBit(int bit) const;
  // Sets or clears bit 16.
  void SetBit16(bool on);
  // Sets or clears bit 2, writing only when it differs from on.
  void ToggleBit2(bool on);

 private:
  mutable ACE_Recursive_Thread_Mutex lock_;
  uint64_t value_;
};

class ServerStatus {
 public:
  ServerStatus();

  // Overwrites every field from one reply's header record (absent headers give the absent
  // forms: empty text, -1, 11, 0, false). Null changes nothing.
  void UpdateFromReply(const http::HttpHeaders* headers);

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
  // The flag set; null only while its allocation has failed (remade by the next update).
  const StatusFlags* Flags() const { return flags_.get(); }
  // A flag bit; false without a flag set.
  bool TestFlag(int bit) const { return flags_ != nullptr && flags_->TestBit(bit); }

 private:
  std::string location_;
  std::string description_;
  std::unique_ptr<StatusFlags> flags_;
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
