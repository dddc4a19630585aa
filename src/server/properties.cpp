// SPDX-License-Identifier: MIT
// ServerPropertiesImpl: name checks, the property tables, the data sink type list and the
// internal version.
#include "server/properties.h"

#include <cstring>

#include "base/decimal.h"
#include "base/guarded.h"
#include "base/platform.h"
#include "base/wide_text.h"
#include "http/connection.h"
#include "server/remote_server.h"
#include "server/server_status.h"

namespace tavonet::server {

namespace {

using base::Guarded;

constexpr const char kTypeString[] = "_STR_";
constexpr const char kTypeInt[] = "_INT_";
constexpr const char kTypeDouble[] = "_DBL_";
constexpr const char kWriteOnly[] = "WO_";
constexpr const char kReadOnly[] = "RO_";

bool Contains(const char* name, const char* part) { return std::strstr(name, part) != nullptr; }
bool Is(const char* name, const char* property) { return std::strcmp(name, property) == 0; }

constexpr bool kTextProperty = true;
constexpr bool kNumberProperty = false;

// The name checks of a getter; 0 when the name passes.
int CheckGetName(const char* name, const char* typePart) {
  if (name == nullptr) return kPropertyRejected;
  if (!Contains(name, typePart)) return kPropertyWrongType;
  if (Contains(name, kWriteOnly)) return kPropertyWriteOnly;
  return 0;
}

// The name checks of a setter; 0 when the name passes.
int CheckSetName(const char* name, const char* typePart) {
  if (name == nullptr) return kPropertyRejected;
  if (!Contains(name, typePart)) return kPropertyWrongType;
  if (Contains(name, kReadOnly)) return kPropertyReadOnly;
  return 0;
}

using Reading = ServerPropertiesImpl::Reading;

Reading Refused(int result) { return Reading{result, 0, nullptr}; }
Reading NotReported() { return Refused(kPropertyNotReported); }
Reading Number(int number) { return Reading{kPropertyDone, number, nullptr}; }
Reading Text(const std::string& text) { return Reading{kPropertyDone, 0, &text}; }
Reading NumberOf(const std::optional<int>& number) {
  return number ? Number(*number) : NotReported();
}
Reading TextOf(const std::optional<std::string>& text) {
  return text ? Text(*text) : NotReported();
}
// A flag bit as 0 or 1; not reported when the last reply carried no server status.
Reading FlagOf(const ServerStatus& status, int bit) {
  return status.Flags() ? Number(status.TestFlag(bit) ? 1 : 0) : NotReported();
}

// The decimal count of a data sink type entry: digits only, saturated at INT_MAX, 0 without
// digits.
int CountValue(const std::string& text) {
  return base::ParseDecimal<int32_t>(text.data(), text.data() + text.size(), base::Blanks::kNone,
                                     base::Sign::kNone, base::Overflow::kSaturate)
      .value;
}

}  // namespace

bool NormaliseVersion(const std::string& text, std::string& out) {
  if (text.size() < 2 || text[0] != 'v') return false;
  std::string result;
  int parts = 0;
  size_t pos = 1;
  for (;;) {
    const size_t dot = text.find('.', pos);
    const size_t end = dot == std::string::npos ? text.size() : dot;
    // The whole part is digits, and its value below 1000.
    const char* partEnd = text.data() + end;
    const base::DecimalParse<int32_t> number =
        base::ParseDecimal<int32_t>(text.data() + pos, partEnd, base::Blanks::kNone,
                                    base::Sign::kNone, base::Overflow::kRefuse);
    if (!number.ok || number.next != partEnd || number.value >= 1000) return false;
    const int value = number.value;
    if (++parts > 4) return false;
    if (!result.empty()) result += '.';
    if (value < 10) {
      result += "00";
    } else if (value < 100) {
      result += "0";
    }
    result += std::to_string(value);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  if (parts != 4) return false;
  out = result;
  return true;
}

ServerPropertiesImpl::ServerPropertiesImpl(RemoteServerImpl* server, const std::string& hostName,
                                           int port, int recorderName)
    : server_(server), hostName_(hostName), port_(port), recorderName_(recorderName) {}

const ServerPropertiesImpl::Readable* ServerPropertiesImpl::FindReadable(const char* name) {
  using Self = ServerPropertiesImpl;
  // Every property a host reads, with what it answers; a value the server's last reply did not
  // carry is kPropertyNotReported.
  static const Readable kReadable[] = {
      {kPropLocation, kTextProperty, false,
       [](const Self&, const ServerStatus& status) { return TextOf(status.Location()); }},
      {kPropDescription, kTextProperty, false,
       [](const Self&, const ServerStatus& status) { return TextOf(status.Description()); }},
      {kPropHostName, kTextProperty, false,
       [](const Self& self, const ServerStatus&) { return Text(self.hostName_); }},
      {kPropDisplayServerVersion, kTextProperty, false,
       [](const Self&, const ServerStatus& status) { return TextOf(status.Version()); }},
      {kPropInternalServerVersion, kTextProperty, false,
       [](const Self& self, const ServerStatus& status) {
         return status.Version() ? Text(self.internalVersion_) : NotReported();
       }},
      {kPropDataSinkTypes, kTextProperty, false,
       [](const Self& self, const ServerStatus&) {
         return self.loggedIn_ ? Text(self.sinkTypes_) : Refused(kPropertyNeedsLogin);
       }},
      {kPropDigestAlgorithm, kTextProperty, false,
       [](const Self& self, const ServerStatus&) {
         const std::string& name =
             self.server_->LoginConnection().GetDigestState().challengeAlgorithm;
         return name.empty() ? NotReported() : Text(name);
       }},
      {kPropPortNumber, kNumberProperty, false,
       [](const Self& self, const ServerStatus&) { return Number(self.port_); }},
      {kPropRecorderName, kNumberProperty, false,
       [](const Self& self, const ServerStatus&) { return Number(self.recorderName_); }},
      {kPropDoesPrintLabel, kNumberProperty, false,
       [](const Self&, const ServerStatus& status) { return FlagOf(status, kFlagPrintsLabel); }},
      {kPropNeedsImageBeforeLabel, kNumberProperty, false,
       [](const Self&, const ServerStatus& status) {
         return FlagOf(status, kFlagNeedsImageBeforeLabel);
       }},
      {kPropCanHandleManyDataSinksPerType, kNumberProperty, false,
       [](const Self&, const ServerStatus& status) {
         return FlagOf(status, kFlagManySinksPerType);
       }},
      {kPropCanBurnProt, kNumberProperty, false,
       [](const Self&, const ServerStatus& status) {
         return FlagOf(status, kFlagCanBurnProtected);
       }},
      {kPropRecorderSpeed, kNumberProperty, false,
       [](const Self&, const ServerStatus& status) { return NumberOf(status.RecorderSpeed()); }},
      {kPropNumberOfCopies, kNumberProperty, false,
       [](const Self& self, const ServerStatus&) {
         return self.loggedIn_ ? Number(self.copies_) : Refused(kPropertyNeedsLogin);
       }},
      {kPropJobStatus, kNumberProperty, true,
       [](const Self& self, const ServerStatus& status) {
         if (!self.loggedIn_) return Refused(kPropertyNeedsLogin);
         return status.JobStatus() ? Number(self.jobStatus_) : NotReported();
       }},
      {kPropUserJobId, kNumberProperty, false,
       [](const Self& self, const ServerStatus&) {
         return self.loggedIn_ ? Number(self.jobId_) : Refused(kPropertyNeedsLogin);
       }},
      {kPropApproxTransferDataSize, kNumberProperty, false,
       [](const Self& self, const ServerStatus&) {
         return Number(static_cast<int>(static_cast<uint32_t>(self.approxSize_ & 0xFFFFFFFFu)));
       }},
      {kPropFreeUserDiscSpace, kNumberProperty, false,
       [](const Self&, const ServerStatus& status) { return NumberOf(status.FreeDiskSpace()); }},
  };
  for (const Readable& row : kReadable) {
    if (name != nullptr && std::strcmp(name, row.name) == 0) return &row;
  }
  return nullptr;
}

int ServerPropertiesImpl::GetString(const char* name, WideText** value) {
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckGetName(name, kTypeString)) return check;
    if (value == nullptr) return int{kPropertyRejected};
    base::WideTextImpl* target = nullptr;
    if (*value != nullptr) {
      target = base::OwnObjectOf<base::WideTextImpl>(*value);  // a host text is refused
      if (target == nullptr) return int{kPropertyRejected};
    }
    const Readable* row = FindReadable(name);
    server_->RefreshStatus(row != nullptr && row->forJob);
    if (row == nullptr || row->kind != kTextProperty) return int{kPropertyUnknown};
    const Reading found = row->read(*this, server_->Status());
    if (found.result != kPropertyDone) return found.result;
    if (target != nullptr) {
      target->Assign(found.text->c_str());
    } else {
      *value = new base::WideTextImpl(*found.text);
    }
    return int{kPropertyDone};
  });
}

int ServerPropertiesImpl::GetInt(const char* name, int* value) {
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckGetName(name, kTypeInt)) return check;
    if (value == nullptr) return int{kPropertyRejected};
    const Readable* row = FindReadable(name);
    server_->RefreshStatus(row != nullptr && row->forJob);
    if (row == nullptr || row->kind != kNumberProperty) return int{kPropertyUnknown};
    const Reading found = row->read(*this, server_->Status());
    if (found.result == kPropertyDone) *value = found.number;
    return found.result;
  });
}

int ServerPropertiesImpl::GetDouble(const char* name, double* value) {
  (void)value;
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckGetName(name, kTypeDouble)) return check;
    server_->RefreshStatus(false);
    return int{kPropertyUnknown};
  });
}

int ServerPropertiesImpl::SetString(const char* name, const WideText* value) {
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckSetName(name, kTypeString)) return check;
    if (!Is(name, kPropDataSinkTypes)) return int{kPropertyUnknown};
    sinkTypes_ = base::Narrow(value);
    return ApplySinkTypes();
  });
}

int ServerPropertiesImpl::SetInt(const char* name, int value) {
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckSetName(name, kTypeInt)) return check;
    if (Is(name, kPropNumberOfCopies)) {
      if (!loggedIn_) return int{kPropertyNeedsLogin};
      if (value <= 0) return int{kPropertyOutOfRange};
      copies_ = value;
      return int{kPropertyDone};
    }
    if (Is(name, kPropApproxTransferDataSize)) {
      approxSize_ = static_cast<uint64_t>(static_cast<int64_t>(value));
      return int{kPropertyDone};
    }
    return int{kPropertyUnknown};
  });
}

int ServerPropertiesImpl::SetDouble(const char* name, double value) {
  (void)value;
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckSetName(name, kTypeDouble)) return check;
    return int{kPropertyUnknown};
  });
}

int ServerPropertiesImpl::SetInt64(const char* name, uint32_t low, uint32_t high) {
  return Guarded(int{kPropertyRejected}, [&] {
    if (const int check = CheckSetName(name, kTypeInt)) return check;
    if (!Is(name, kPropApproxTransferDataSize)) return int{kPropertyUnknown};
    approxSize_ = (static_cast<uint64_t>(high) << 32) | low;
    return int{kPropertyDone};
  });
}

int ServerPropertiesImpl::ApplySinkTypes() {
  struct Known {
    const char* name;
    int type;
  };
  static const Known kKnown[] = {{kDataSinkTypeImageName, kDataSinkImage},
                                 {kDataSinkTypeLabelName, kDataSinkLabel}};
  server_->SetLabelWanted(false);
  for (const Known& known : kKnown) {
    const size_t at = sinkTypes_.find(known.name);
    if (at == std::string::npos) continue;
    // The count starts one separator character after the name and runs to the next ",".
    const size_t start = at + std::strlen(known.name) + 1;
    std::string countText;
    if (start < sinkTypes_.size()) {
      const size_t comma = sinkTypes_.find(',', start);
      countText = sinkTypes_.substr(start, comma == std::string::npos ? std::string::npos
                                                                       : comma - start);
    }
    const int count = CountValue(countText);
    if (count > 1 && !server_->Status().TestFlag(kFlagManySinksPerType)) {
      return int{kPropertyRejected};
    }
    if (known.type == kDataSinkLabel) {
      if (count == 1) server_->SetLabelWanted(true);
      if (count == 0) server_->SetLabelWanted(false);
    }
  }
  return int{kPropertyDone};
}

int ServerPropertiesImpl::Refresh() {
  const std::optional<std::string>& version = server_->Status().Version();
  return version && NormaliseVersion(*version, internalVersion_) ? int{kPropertyDone}
                                                                 : int{kPropertyRejected};
}

int ServerPropertiesImpl::JobId() const {
  return jobId_;
}

void ServerPropertiesImpl::SetJobId(int jobId) {
  // Another job's status is not this one's.
  if (jobId != jobId_) jobStatus_ = -1;
  jobId_ = jobId;
}

void ServerPropertiesImpl::SetJobStatus(int jobStatus) {
  jobStatus_ = jobStatus;
}

void ServerPropertiesImpl::SetLoggedIn(bool loggedIn) {
  loggedIn_ = loggedIn;
}

uint64_t ServerPropertiesImpl::ApproxSize() const {
  return approxSize_;
}

}  // namespace tavonet::server
