// ServerStatus filled from reply headers, and the locked StatusFlags word.
#include "server/server_status.h"

#include <new>

#include <ace/Guard_T.h>

#include "base/decimal.h"
#include "http/headers.h"

namespace tavonet::server {

namespace {
using Guard = ACE_Guard<ACE_Recursive_Thread_Mutex>;

uint64_t Bit(int bit) { return uint64_t{1} << bit; }

// atoi rules over a text (leading white space, a sign, the leading digits); refused when the
// value does not fit an int.
base::DecimalParse<int32_t> ReadInt(const std::string& text) {
  return base::ParseDecimal<int32_t>(text.data(), text.data() + text.size(),
                                     base::Blanks::kAnyWhiteSpace, base::Sign::kAllowed,
                                     base::Overflow::kRefuse);
}

// A numeric header text: -1 when empty or when its value does not fit an int, else as
// DecimalValue.
int HeaderInt(const std::string& text) {
  if (text.empty()) return -1;
  const base::DecimalParse<int32_t> number = ReadInt(text);
  if (!number.ok && number.next != text.data()) return -1;  // digits beyond int
  return number.value;  // 0 without digits
}

}  // namespace

uint64_t StatusFlags::Get() const {
  Guard guard(lock_);
  return value_;
}

void StatusFlags::SetAll(uint64_t value) {
  Guard guard(lock_);
  value_ = value;
}

void StatusFlags::SetBits(uint64_t mask) {
  Guard guard(lock_);
  value_ |= mask;
}

void StatusFlags::ClearBits(uint64_t mask) {
  Guard guard(lock_);
  value_ &= ~mask;
}

void StatusFlags::Clear() {
  Guard guard(lock_);
  value_ = 0;
}

bool StatusFlags::TestBit(int bit) const {
  if (bit < 0 || bit > 63) return false;
  Guard guard(lock_);
  return (value_ & Bit(bit)) != 0;
}

void StatusFlags::SetBit16(bool on) {
  Guard guard(lock_);
  if (on) {
    value_ |= Bit(kFlagClearedWhenAbsent);
  } else {
    value_ &= ~Bit(kFlagClearedWhenAbsent);
  }
}

void StatusFlags::ToggleBit2(bool on) {
  Guard guard(lock_);
  const bool set = (value_ & Bit(kFlagKeptByToggle)) != 0;
  if (set != on) value_ ^= Bit(kFlagKeptByToggle);
}

ServerStatus::ServerStatus() : flags_(new (std::nothrow) StatusFlags(0)) {}

void ServerStatus::UpdateFromReply(const http::HttpHeaders* headers) {
  if (headers == nullptr) return;
  hasServerStatus_ = headers->HasServerStatus();
  hasLocation_ = headers->HasServerLocation();
  hasDescription_ = headers->HasServerDescription();
  hasVersion_ = headers->HasServerVersion();
  hasRecorderSpeed_ = headers->HasRecorderSpeed();
  hasFreeDiskSpace_ = headers->HasFreeDiskSpace();
  hasJobStatus_ = headers->HasJobStatus();
  hasBurnRight_ = headers->HasBurnRight();

  description_ = headers->GetServerDescription();
  location_ = headers->GetServerLocation();

  // The numbers are read from their texts here: a value beyond int counts as absent rather
  // than being clamped into a flag word that claims every capability.
  const int burnRight = HeaderInt(headers->Get(http::HttpHeaders::kBurnRight));
  burnRight_ = burnRight == -1 ? kBurnRightAbsent : burnRight;

  const int serverStatus = HeaderInt(headers->Get(http::HttpHeaders::kServerStatus));
  if (flags_ == nullptr) flags_.reset(new (std::nothrow) StatusFlags(kFlagsInitial));
  if (flags_ != nullptr) {
    if (serverStatus == -1) {
      flags_->Clear();
      flags_->SetBit16(false);
      flags_->ToggleBit2(false);
    } else {
      // Sign extension: a negative status fills the high word with ones.
      flags_->SetAll(static_cast<uint64_t>(static_cast<int64_t>(serverStatus)));
    }
  }

  jobStatus_ = HeaderInt(headers->Get(http::HttpHeaders::kJobStatus));
  version_ = headers->GetServerVersion();
  recorderSpeed_ = DecimalValue(headers->GetRecorderSpeed());
  freeDiskSpace_ = DecimalValue(headers->GetFreeDiskSpace());
}

int DecimalValue(const std::string& text) { return ReadInt(text).value; }

}  // namespace tavonet::server
