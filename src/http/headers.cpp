// The header-name table and the header-line parser of HttpHeaders.
#include "http/headers.h"

#include <cstring>
#include <string_view>

#include "base/decimal.h"

namespace tavonet::http {
namespace {

using F = HttpHeaders;

struct NameRow {
  std::string_view name;  // matched without regard to case, colon included
  HttpHeaders::Field field;
  HttpHeaders::Flag flag;
};

// Tried in this order; the first match wins (so "accept:" never takes "accept-charset:").
constexpr NameRow kNames[] = {
    {"allow:", F::kAllow, F::kNoFlag},
    {"authorization:", F::kAuthorization, F::kNoFlag},
    {"accept:", F::kAccept, F::kNoFlag},
    {"accept-charset:", F::kAcceptCharset, F::kNoFlag},
    {"accept-encoding:", F::kAcceptEncoding, F::kNoFlag},
    {"accept-language:", F::kAcceptLanguage, F::kNoFlag},
    {"accept-ranges:", F::kAcceptRanges, F::kNoFlag},
    {"burn-right:", F::kBurnRight, F::kNoFlag},
    {"cache-control:", F::kCacheControl, F::kNoFlag},
    {"connection:", F::kConnection, F::kNoFlag},
    {"content-encoding:", F::kContentEncoding, F::kNoFlag},
    {"Content-md5:", F::kContentMd5, F::kNoFlag},
    {"content-range:", F::kContentRange, F::kNoFlag},
    {"content-type:", F::kContentType, F::kNoFlag},
    {"content-language:", F::kContentLanguage, F::kNoFlag},
    {"content-length:", F::kContentLength, F::kNoFlag},
    {"content-location:", F::kContentLocation, F::kNoFlag},
    {"copies:", F::kCopies, F::kNoFlag},
    {"date:", F::kDate, F::kNoFlag},
    {"etag:", F::kEtag, F::kNoFlag},
    {"expect:", F::kExpect, F::kNoFlag},
    {"expires:", F::kExpires, F::kNoFlag},
    {"from:", F::kFrom, F::kNoFlag},
    {"host:", F::kHost, F::kNoFlag},
    {"if-match:", F::kIfMatch, F::kNoFlag},
    {"if-modified-since:", F::kIfModifiedSince, F::kNoFlag},
    {"if-none-match:", F::kIfNoneMatch, F::kNoFlag},
    {"if-range:", F::kIfRange, F::kNoFlag},
    {"if-unmodified-since:", F::kIfUnmodifiedSince, F::kNoFlag},
    {"JobStatus:", F::kJobStatus, F::kNoFlag},
    {"JobID:", F::kJobId, F::kNoFlag},
    {"last-modified:", F::kLastModified, F::kNoFlag},
    {"label-reply:", F::kLabelReply, F::kNoFlag},
    {"location:", F::kLocation, F::kNoFlag},
    {"Length:", F::kLength, F::kNoFlag},
    {"methods:", F::kMethods, F::kNoFlag},
    {"max-forwards:", F::kMaxForwards, F::kNoFlag},
    {"tn_ext_appr_img_size:", F::kApproxImageSize, F::kNoFlag},
    {"tn_ext_burn_setting:", F::kBurnSetting, F::kNoFlag},
    {"tn_ext_job_id:", F::kJobId, F::kNoFlag},
    {"tn_ext_job_status:", F::kJobStatus, F::kHasJobStatus},
    {"tn_ext_server_status:", F::kServerStatus, F::kHasServerStatus},
    {"tn_ext_srv_version:", F::kServerVersion, F::kHasServerVersion},
    {"tn_ext_recorder_speed:", F::kRecorderSpeed, F::kHasRecorderSpeed},
    {"tn_ext_free_disk_space:", F::kFreeDiskSpace, F::kHasFreeDiskSpace},
    {"tn_ext_burn_right:", F::kBurnRight, F::kHasBurnRight},
    {"tn_ext_label_reply:", F::kLabelReply, F::kNoFlag},
    {"tn_ext_length:", F::kLength, F::kNoFlag},
    {"tn_ext_offset:", F::kOffset, F::kNoFlag},
    {"tn_ext_srv_location:", F::kServerLocation, F::kHasServerLocation},
    {"tn_ext_srv_description:", F::kServerDescription, F::kHasServerDescription},
    {"OffSet:", F::kOffset, F::kNoFlag},
    {"pragma:", F::kPragma, F::kNoFlag},
    {"proxy-authenticate:", F::kProxyAuthenticate, F::kNoFlag},
    {"proxy-authorization:", F::kProxyAuthorization, F::kNoFlag},
    {"range:", F::kRange, F::kNoFlag},
    {"referer:", F::kReferer, F::kNoFlag},
    {"retry-after:", F::kRetryAfter, F::kNoFlag},
    {"server:", F::kServer, F::kNoFlag},
    {"te:", F::kTe, F::kNoFlag},
    {"transfer-encoding:", F::kTransferEncoding, F::kNoFlag},
    {"trailer:", F::kTrailer, F::kNoFlag},
    {"user-agent:", F::kUserAgent, F::kNoFlag},
    {"upgrade:", F::kUpgrade, F::kNoFlag},
    {"via:", F::kVia, F::kNoFlag},
    {"vary:", F::kVary, F::kNoFlag},
    {"www-authenticate:", F::kWwwAuthenticate, F::kNoFlag},
    {"warning:", F::kWarning, F::kNoFlag},
};

// ASCII only, as header names are, and whatever locale the host has set.
inline char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* line, size_t lineLength, const char* name, size_t nameLength) {
  if (lineLength < nameLength) return false;
  for (size_t i = 0; i < nameLength; ++i) {
    if (Lower(line[i]) != Lower(name[i])) return false;
  }
  return true;
}

// A line is only compared with the rows of its own first letter.
char GroupOf(std::string_view name) { return Lower(name[0]); }

inline bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A header number: blanks (space, tab) and a sign allowed, saturated to T, 0 without digits.
template <class T>
T HeaderNumber(const std::string& text) {
  return base::ParseDecimal<T>(text.data(), text.data() + text.size(), base::Blanks::kSpaceAndTab,
                               base::Sign::kAllowed, base::Overflow::kSaturate)
      .value;
}

}  // namespace

int64_t HttpHeaders::DecimalPrefix(const std::string& text) { return HeaderNumber<int64_t>(text); }

int HttpHeaders::IntOf(Field field) const {
  const std::string& text = fields_[field];
  if (text.empty()) return -1;
  return HeaderNumber<int32_t>(text);
}

bool HttpHeaders::StoreHeaderValue(const char* line, size_t lineLength, const char* name,
                                   Field field) {
  if (line == nullptr || name == nullptr || lineLength == 0) return false;
  const size_t nameLength = std::strlen(name);
  if (lineLength < nameLength) return false;
  const char* p = line + nameLength;
  const char* end = line + lineLength;
  // Optional white space around the value is spaces and tabs (RFC 7230 3.2.3).
  while (p < end && (*p == '\r' || *p == '\n' || *p == ' ' || *p == '\t')) ++p;
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
  const char* valueEnd = lf != nullptr ? lf : end;
  while (valueEnd > p && (valueEnd[-1] == '\r' || valueEnd[-1] == ' ' || valueEnd[-1] == '\t')) {
    --valueEnd;
  }
  if (valueEnd == p) return true;  // an empty rest leaves the field unchanged
  fields_[field].assign(p, valueEnd);
  if (fields_[field] == "<not set>") fields_[field].clear();
  return true;
}

bool HttpHeaders::ParseHeaderBlock(const char* begin, const char* end) {
  if (begin == nullptr || end == nullptr || begin >= end) return false;
  const char* p = begin;
  bool challengeSeen = false;
  while (p + 1 < end && !IsAlnum(*p)) ++p;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = lf != nullptr ? lf : end;
    const size_t lineLength = static_cast<size_t>(lineEnd - p);
    if (lineLength > 0) {
      const char group = Lower(*p);
      for (const NameRow& row : kNames) {
        if (GroupOf(row.name) != group) continue;
        const size_t nameLength = row.name.size();
        if (!StartsWithNoCase(p, lineLength, row.name.data(), nameLength)) continue;
        if (row.field == kWwwAuthenticate && challengeSeen) {
          // Every challenge of the reply is kept, as one comma-separated list (RFC 7230 3.2.2),
          // so that the Digest one is found wherever it stands.
          std::string earlier = std::move(fields_[kWwwAuthenticate]);
          fields_[kWwwAuthenticate].clear();
          StoreHeaderValue(p, lineLength, row.name.data(), row.field);
          std::string& all = fields_[kWwwAuthenticate];
          all = all.empty() ? std::move(earlier) : earlier + ", " + all;
        } else {
          StoreHeaderValue(p, lineLength, row.name.data(), row.field);
        }
        if (row.field == kWwwAuthenticate) challengeSeen = !fields_[kWwwAuthenticate].empty();
        if (row.flag != kNoFlag) flags_[row.flag] = true;
        break;
      }
    }
    if (lf == nullptr) break;
    p = lf + 1;
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
  }
  hasLength_ = !fields_[kLength].empty();
  length_ = hasLength_ ? DecimalPrefix(fields_[kLength]) : 0;
  hasOffset_ = !fields_[kOffset].empty();
  offset_ = hasOffset_ ? DecimalPrefix(fields_[kOffset]) : 0;
  return true;
}

bool ListHasToken(const std::string& value, const char* token) {
  if (token == nullptr) return false;
  const size_t tokenLength = std::strlen(token);
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    size_t first = start, last = end;
    while (first < last && (value[first] == ' ' || value[first] == '\t')) ++first;
    while (last > first && (value[last - 1] == ' ' || value[last - 1] == '\t')) --last;
    if (last - first == tokenLength &&
        StartsWithNoCase(value.data() + first, tokenLength, token, tokenLength)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

void HttpHeaders::Reset() {
  hasOffset_ = false;
  hasLength_ = false;
  for (std::string& field : fields_) field.clear();
  for (bool& flag : flags_) flag = false;
}

}  // namespace tavonet::http
