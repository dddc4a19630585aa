// SPDX-License-Identifier: MIT
// Fuzz target: ParseReplyHead on any bytes, copied so that they end right before a page that
// cannot be read (an over-read crashes even without a sanitizer). Lines may end in CRLF or a
// bare LF, and a header line may be folded onto the next. The head is parsed whole,
// framed without a header record, and as a prefix, whose verdict must hold for the whole.
#include "http/reply_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "http/header_fields.h"

using namespace tavonet::http;

namespace {

// A copy of some bytes whose end is the start of an inaccessible page. Where no such page can
// be had, a plain heap copy stands in.
class GuardedCopy {
 public:
  GuardedCopy(const uint8_t* data, size_t size) {
    const size_t page = PageSize();
    const size_t dataPages = (size + page - 1) / page;
    length_ = (dataPages + 1) * page;
    base_ = Map(length_, page);
    char* guard = base_ != nullptr ? base_ + dataPages * page : nullptr;
    if (guard == nullptr) {
      fallback_.assign(data, data + size);
      fallback_.push_back(0);
      begin_ = reinterpret_cast<const char*>(fallback_.data());
    } else {
      std::memcpy(guard - size, data, size);
      begin_ = guard - size;
    }
    end_ = begin_ + size;
  }
  ~GuardedCopy() { Unmap(base_, length_); }
  GuardedCopy(const GuardedCopy&) = delete;
  GuardedCopy& operator=(const GuardedCopy&) = delete;

  const char* begin() const { return begin_; }
  const char* end() const { return end_; }

 private:
#ifdef _WIN32
  static size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  // Reserves and commits length bytes; the last page becomes inaccessible.
  static char* Map(size_t length, size_t page) {
    void* p = VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) return nullptr;
    DWORD previous = 0;
    if (!VirtualProtect(static_cast<char*>(p) + length - page, page, PAGE_NOACCESS, &previous)) {
      VirtualFree(p, 0, MEM_RELEASE);
      return nullptr;
    }
    return static_cast<char*>(p);
  }
  static void Unmap(char* base, size_t) {
    if (base != nullptr) VirtualFree(base, 0, MEM_RELEASE);
  }
#else
  static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  // Maps length bytes; the last page becomes PROT_NONE.
  static char* Map(size_t length, size_t page) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (mprotect(static_cast<char*>(p) + length - page, page, PROT_NONE) != 0) {
      munmap(p, length);
      return nullptr;
    }
    return static_cast<char*>(p);
  }
  static void Unmap(char* base, size_t length) {
    if (base != nullptr) munmap(base, length);
  }
#endif

  char* base_ = nullptr;
  size_t length_ = 0;
  std::vector<uint8_t> fallback_;
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
};

bool IsOneOf(ErrorIndex index, std::initializer_list<ErrorIndex> allowed) {
  for (ErrorIndex a : allowed) {
    if (index == a) return true;
  }
  return false;
}

// Checks what one verdict may be for an input of `size` bytes at `begin`.
void CheckVerdict(const char* begin, size_t size, ptrdiff_t result, const ReplyHead& head) {
  if (result == kReplyIncomplete) {
    if (!IsOneOf(head.error, {ErrorIndex::kConnectionLost, ErrorIndex::kReplyLineCorrupt,
                              ErrorIndex::kReplyHeader})) {
      __builtin_trap();
    }
    return;
  }
  if (result == kReplyRefused) {
    if (!IsOneOf(head.error, {ErrorIndex::kReplyLineCorrupt, ErrorIndex::kReplyVersion,
                              ErrorIndex::kReplyHeader})) {
      __builtin_trap();
    }
    return;
  }
  if (result < 4 || static_cast<size_t>(result) > size) __builtin_trap();
  // The head ends with an empty line after a line end: "\n\n" or "\n\r\n" (CRLF or bare LF).
  const char* last = begin + result;
  if (last[-1] != '\n' || !(last[-2] == '\n' || (last[-2] == '\r' && last[-3] == '\n'))) {
    __builtin_trap();
  }
  if (head.error != ErrorIndex::kNoFailure) __builtin_trap();
  if (head.statusCode < 100 || head.statusCode > 505) __builtin_trap();
  if (head.statusIndex < 0 || head.statusIndex > kStatusIndexOther) __builtin_trap();
  if (head.version != kHttp10 && head.version != kHttp11 && head.version != kHttpNone) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GuardedCopy whole(data, size);
  static HeaderFields* headers = new HeaderFields;
  headers->Clear();
  ReplyHead head;
  const ptrdiff_t result = ParseReplyHead(whole.begin(), whole.end(), head, headers);
  CheckVerdict(whole.begin(), size, result, head);
  // A stored value is made of input bytes only.
  for (const tavonet::http::HeaderField& field : headers->All()) {
    if (field.name.size() + field.value.size() > size) __builtin_trap();
  }

  ReplyHead framed;
  if (ParseReplyHead(whole.begin(), whole.end(), framed, nullptr) != result ||
      framed.error != head.error || framed.statusIndex != head.statusIndex) {
    __builtin_trap();
  }

  // A prefix whose length the first byte picks: a verdict other than "incomplete" is final.
  if (size > 1) {
    const size_t cut = 1 + static_cast<size_t>(data[0]) * (size - 1) / 255;
    const GuardedCopy prefix(data, cut);
    ReplyHead early;
    const ptrdiff_t partial = ParseReplyHead(prefix.begin(), prefix.end(), early, nullptr);
    CheckVerdict(prefix.begin(), cut, partial, early);
    if (partial != kReplyIncomplete && (partial != result || early.error != head.error)) {
      __builtin_trap();
    }
  }
  return 0;
}
