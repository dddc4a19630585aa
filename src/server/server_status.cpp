// ServerStatus filled from reply headers, and the locked StatusFlags word.
#include "server/server_status.h"

#include <cctype>
#include <climits>
#include <new>

#include <ace/Guard_T.h>

#include "http/headers.h"

namespace tavonet::server {

namespace {
using Guard = ACE_Guard<ACE_Recursive_Thread_Mutex>;

uint64_t Bit(int bit) { return uint64_t{1} << bit; }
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

namespace {

// atoi rules over a text; false when the value does not fit an int.
bool ParseDecimal(const std::string& text, int* value) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
  *value = static_cast<int>(signedValue);
  return true;
}

}  // namespace

int HeaderInt(const std::string& text) {
  int value = -1;
  if (text.empty() || !ParseDecimal(text, &value)) return -1;
  return value;
}

int DecimalValue(const std::string& text) {
  int value = 0;
  return ParseDecimal(text, &value) ? value : 0;
}

}  // namespace tavonet::server
