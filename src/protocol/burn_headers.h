// SPDX-License-Identifier: MIT
// BurnHeaders: what a burn server's reply says in its headers (job id, job status, burn right,
// server status and texts, label reply, offset and length, and the standard fields by name),
// read from the name/value pairs the HTTP layer hands up, through one header-name table.
#ifndef TAVONET_PROTOCOL_BURN_HEADERS_H
#define TAVONET_PROTOCOL_BURN_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/header_fields.h"

namespace tavonet::protocol {

class BurnHeaders {
 public:
  // Every field of the record; the standard headers first, in alphabetical order.
  enum Field : int {
    kAccept, kAcceptCharset, kAcceptEncoding, kAcceptLanguage, kAcceptRanges, kAge, kAllow,
    kAuthorization, kCacheControl, kConnection, kContentEncoding, kContentLanguage,
    kContentLength, kContentLocation, kContentMd5, kContentRange, kContentType, kDate, kEtag,
    kExpect, kExpires, kFrom, kHost, kIfMatch, kIfModifiedSince, kIfNoneMatch, kIfRange,
    kIfUnmodifiedSince, kLastModified, kLocation, kMaxForwards, kPragma, kProxyAuthenticate,
    kProxyAuthorization, kRange, kReferer, kRetryAfter, kServer, kTe, kTrailer,
    kTransferEncoding, kUpgrade, kUserAgent, kVary, kVia, kWarning, kWwwAuthenticate,
    // Extension fields.
    kOffset, kLength, kCopies, kJobId, kLabelReply, kJobStatus, kBurnRight, kApproxImageSize,
    kBurnSetting, kServerStatus, kServerLocation, kServerDescription, kServerVersion,
    kRecorderSpeed, kFreeDiskSpace,
    // Further text fields.
    kMethods,
    kFieldCount
  };
  BurnHeaders() = default;
  // The record of one reply's fields.
  explicit BurnHeaders(const http::HeaderFields& fields) { Read(fields); }

  // Reads the fields into the record, in their order. A field is present once a line of its
  // name came, in either form where it has two ("tn_ext_job_status" and "JobStatus", say),
  // even with an empty value; a later non-empty value replaces an earlier one ("<not set>"
  // empties it), except WWW-Authenticate, whose values are kept together, joined by ", ".
  void Read(const http::HeaderFields& fields);
  // Parses the header lines in [begin, end) (HeaderFields::Parse) and reads them. False (record
  // left as it was) when the range holds no text.
  bool ParseHeaderBlock(const char* begin, const char* end);
  // Makes every field absent.
  void Reset();

  // A field's text: nullopt when the reply carried no line of it; "" for an empty value.
  const std::optional<std::string>& Find(Field field) const { return fields_[field]; }
  // A field's text, "" when absent; for tests and tools.
  const std::string& Get(Field field) const;

  // The numbers a reply carries: nullopt when it carried none (no line, or an empty value); else
  // the decimal prefix (0 without digits), clamped to the int range.
  std::optional<int> JobId() const { return NumberOf(kJobId); }
  std::optional<int> JobStatus() const { return NumberOf(kJobStatus); }
  std::optional<int> BurnRight() const { return NumberOf(kBurnRight); }
  std::optional<int> ServerStatus() const { return NumberOf(kServerStatus); }
  // The 64-bit offset and length, read the same way.
  std::optional<int64_t> Offset() const { return WideNumberOf(kOffset); }
  std::optional<int64_t> Length() const { return WideNumberOf(kLength); }

  // The texts a reply carries; nullopt when it carried no line of them.
  const std::optional<std::string>& ServerLocation() const { return fields_[kServerLocation]; }
  const std::optional<std::string>& ServerDescription() const {
    return fields_[kServerDescription];
  }
  const std::optional<std::string>& ServerVersion() const { return fields_[kServerVersion]; }
  const std::optional<std::string>& RecorderSpeed() const { return fields_[kRecorderSpeed]; }
  const std::optional<std::string>& FreeDiskSpace() const { return fields_[kFreeDiskSpace]; }

  // The decimal prefix of a text (leading spaces and tabs skipped, optional sign), saturated
  // to the int64 range; 0 without digits.
  static int64_t DecimalPrefix(std::string_view text) {
    return http::HeaderFields::DecimalPrefix(text);
  }

 private:
  std::optional<int> NumberOf(Field field) const;
  std::optional<int64_t> WideNumberOf(Field field) const;
  void Store(std::string_view value, Field field);

  std::optional<std::string> fields_[kFieldCount];
};

}  // namespace tavonet::protocol

#endif  // TAVONET_PROTOCOL_BURN_HEADERS_H
