// SPDX-License-Identifier: MIT
// The client's error table: every ClientErrorCode with its fixed message, and the names of the
// rows (error indices) that the HTTP client records when an operation fails.
#ifndef TAVONET_HTTP_ERROR_CODES_H
#define TAVONET_HTTP_ERROR_CODES_H

#include <cstdint>

namespace tavonet::http {

// Row numbers of the table that the client itself sets. The library keeps failures as indices;
// GetErrorCode gives the public code only where it leaves the library.
enum class ErrorIndex : uint32_t {
  kNoFailure = 0,
  kHeaderDecode = 1,
  kServerNameMissing = 2,
  kNotConnected = 3,
  kBadUrl = 4,
  kDigestBuildFailed = 5,
  kChunkedOnlyForPut = 6,
  kMountpointMissing = 7,
  kUriMissing = 8,
  kCredentialsMissing = 9,
  kOnlyForPut = 10,
  kJobIdUnusable = 11,
  kApproxLengthOnlyChunked = 12,
  kServerUnreachable = 13,
  kSendFailed = 14,
  kReceiveFailed = 15,
  kConnectionLost = 16,
  kNameNotResolved = 17,
  kReplyLineCorrupt = 18,
  kReplyVersion = 19,
  kReplyHeader = 20,
  kUnsupportedMethod = 21,
  kUnsupportedVersion = 22,
  kTargetMissing = 23,
  kChunkedNeedsHttp11 = 24,
  kMediaTypeUnsupported = 25,
  kNoAuthScheme = 26,
  kChallengeRejected = 27,
  kNoContentLength = 28,
  kFileTypeUnsupported = 29,
  kFileWriteFailed = 34,
  // Rows of the server's part of the table that describe what the server said of an upload.
  kBurnRequestRefused = 71,       // it refused the upload before its end (a 3xx to 5xx reply)
  kAuthenticationRequested = 79,  // it answered 401 with a challenge the next request answers
  kReplyHeadTooLong = 136,  // a reply head longer than the client's receive block
  kContentLengthsDiffer = 137,        // Content-Length fields (or list items) that disagree
  kDigestAlgorithmUnsupported = 138,  // a Digest challenge in an algorithm this client lacks
  kDigestQopUnsupported = 139,        // a Digest challenge that offers only qop auth-int
  kUnknownFailure = 140,  // the last row: any code the table does not hold
};

struct ErrorRow {
  uint32_t code;
  const char* message;  // single-byte Windows code page text
  uint32_t number;      // running number of the row, counted from 1
};

// The public code of a row; that of kUnknownFailure for an index outside the table.
uint32_t GetErrorCode(ErrorIndex index);
uint32_t GetErrorCode(uint32_t index);
// The message of a public code; "Unknown failure." for a code not in the table.
const char* MessageOf(uint32_t code);
// The whole table, for tests and tools.
const ErrorRow* ErrorTable(uint32_t* rowCount);

}  // namespace tavonet::http

#endif  // TAVONET_HTTP_ERROR_CODES_H
