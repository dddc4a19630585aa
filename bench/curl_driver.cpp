// SPDX-License-Identifier: MIT
// CurlDriver: the same upload and status query with libcurl.
#include "curl_driver.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "stats.h"

namespace tavonet::bench {

namespace {

// Uploads and queries through two separate easy handles, so resetting one before an upload leaves
// the query options in place. Upload keeps a ReadState on its stack, and ReadPiece feeds the body
// from it and notes when the data ended. That is sound because curl_easy_perform returns only
// after the transfer is over. Success takes curl's own result, status 200 and a body handed over
// completely.
constexpr long kUploadBuffer = 1024 * 1024;  // one 1 MiB piece per callback
constexpr long kChunkFraming = 64;           // room curl keeps for the size line and CRLFs

struct ReadState {
  const char* data;
  uint64_t left;      // body bytes still to hand over
  size_t piece;       // piece size
  size_t pieceSize;   // size of the current piece
  size_t pieceLeft;   // bytes of the current piece still to hand over
  double endTime;     // when the callback reported the end of the data
  size_t maxOffered;  // largest buffer curl offered
};

// Every piece is read from the start of data, so the buffer needs to hold one piece only. A piece
// larger than the room is spread over calls: with a 100-byte piece and room for 60, the first call
// copies 60 bytes from offset 0 and the next 40 from offset 60.
size_t ReadPiece(char* buffer, size_t size, size_t count, void* user) {
  auto* s = static_cast<ReadState*>(user);
  const size_t room = size * count;
  s->maxOffered = std::max(s->maxOffered, room);
  // Returning 0 tells curl that the body is complete. The time is taken here, before curl sends
  // the closing chunk and waits for the reply.
  if (s->left == 0) {
    s->endTime = WallSeconds();
    return 0;
  }
  // A new piece starts only when the last one is used up, and the final one shrinks to what is
  // left: 5 bytes in pieces of 2 go as 2, 2, 1.
  if (s->pieceLeft == 0) s->pieceSize = s->pieceLeft = size_t(std::min<uint64_t>(s->piece, s->left));
  const size_t n = std::min(room, s->pieceLeft);
  memcpy(buffer, s->data + (s->pieceSize - s->pieceLeft), n);
  s->pieceLeft -= n;
  s->left -= n;
  return n;
}

// Claims all bytes as written, since a smaller count would make curl abort; without a callback
// curl would write the reply to standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

CurlDriver::CurlDriver(int httpPort)
    : easy_(curl_easy_init()), queryEasy_(curl_easy_init()), port_(httpPort) {
  if (queryEasy_ == nullptr) return;
  char url[160];
  snprintf(url, sizeof url, "http://127.0.0.1:%d/status/dyn_serverstatus_serverstatus.html",
           port_);
  curl_easy_setopt(queryEasy_, CURLOPT_URL, url);
  curl_easy_setopt(queryEasy_, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(queryEasy_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(queryEasy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(queryEasy_, CURLOPT_TIMEOUT, 10L);
}

CurlDriver::~CurlDriver() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (queryEasy_ != nullptr) curl_easy_cleanup(queryEasy_);
}

UploadResult CurlDriver::Upload(uint64_t size, size_t piece, const char* data) {
  UploadResult result;
  if (easy_ == nullptr) {
    result.error = "curl_easy_init failed";
    return result;
  }
  ReadState state{data, size, piece, 0, 0, 0, 0};
  char url[160];
  snprintf(url, sizeof url, "http://127.0.0.1:%d/image/bench_%u.tvg", port_, ++uploadNumber_);
  char sizeHeader[64];
  snprintf(sizeHeader, sizeof sizeHeader, "tn_ext_appr_img_size: %llX",
           static_cast<unsigned long long>(size));
  curl_slist* headers = nullptr;
  // A header name with nothing after the colon makes curl leave out that header.
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, sizeHeader);

  curl_easy_reset(easy_);
  curl_easy_setopt(easy_, CURLOPT_URL, url);
  // No body size is given to curl, which is why it sends the upload chunked.
  curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy_, CURLOPT_READFUNCTION, ReadPiece);
  curl_easy_setopt(easy_, CURLOPT_READDATA, &state);
  // A 64 KiB piece keeps the 1 MiB buffer, while a 1 MiB piece asks for 1048640 bytes.
  curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE,
                   std::max<long>(kUploadBuffer, long(piece) + kChunkFraming));
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT, 300L);
  const CURLcode code = curl_easy_perform(easy_);
  const double done = WallSeconds();
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  // The list has to live until the transfer is over, as curl does not copy it.
  curl_slist_free_all(headers);
  lastOffered_ = state.maxOffered;
  // endTime is still 0 if the callback never reached the end of the data; the result is then 0,
  // not a raw clock value.
  result.endSeconds = state.endTime > 0 ? done - state.endTime : 0;
  result.ok = code == CURLE_OK && status == 200 && state.left == 0;
  if (!result.ok)
    result.error = std::string("curl: ") + curl_easy_strerror(code) + ", status " +
                   std::to_string(status);
  return result;
}

bool CurlDriver::QueryStatus() {
  if (queryEasy_ == nullptr) return false;
  long status = 0;
  return curl_easy_perform(queryEasy_) == CURLE_OK &&
         curl_easy_getinfo(queryEasy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
         status == 200;
}

}  // namespace tavonet::bench
