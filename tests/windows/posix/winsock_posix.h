// SPDX-License-Identifier: MIT
// The POSIX socket names that the suite's loopback peers use, on Winsock: only for the Windows
// test build, which includes this file first in every peer source (-include), so that the C
// runtime's close() is hidden and close() here can tell sockets from files.
#ifndef TAVONET_TESTS_WINDOWS_POSIX_WINSOCK_POSIX_H
#define TAVONET_TESTS_WINDOWS_POSIX_WINSOCK_POSIX_H

#define close tavonet_crt_close_hidden
#include <io.h>
#undef close

#include <winsock2.h>
#include <ws2tcpip.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>

#define MSG_NOSIGNAL 0
#define SHUT_RD SD_RECEIVE
#define SHUT_WR SD_SEND
#define SHUT_RDWR SD_BOTH

namespace tavonet::wintest {

// Winsock is started before main for the life of the test process: the peers call socket()
// before anything else would start it.
inline bool StartWinsock() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}
inline const bool kWinsockStarted = StartWinsock();

// The peers hold descriptors as int, as POSIX has them.
struct PollEntry {
  int fd;
  short events;
  short revents;
};

}  // namespace tavonet::wintest

// A socket, or a file descriptor when it is none.
inline int close(int fd) {
  if (::closesocket(static_cast<SOCKET>(fd)) == 0) return 0;
  return ::_close(fd);
}

// GNU memmem, which the C runtime lacks.
inline void* memmem(const void* haystack, size_t length, const void* needle, size_t needleLength) {
  if (needleLength == 0) return const_cast<void*>(haystack);
  const auto* bytes = static_cast<const unsigned char*>(haystack);
  for (size_t i = 0; i + needleLength <= length; ++i) {
    if (std::memcmp(bytes + i, needle, needleLength) == 0) return const_cast<unsigned char*>(bytes + i);
  }
  return nullptr;
}

template <class Fd, class Value, class Length>
inline int setsockopt(Fd fd, int level, int name, const Value* value, Length length) {
  return ::setsockopt(static_cast<SOCKET>(fd), level, name, reinterpret_cast<const char*>(value),
                      static_cast<int>(length));
}

template <class Fd, class Value>
inline int getsockopt(Fd fd, int level, int name, Value* value, socklen_t* length) {
  return ::getsockopt(static_cast<SOCKET>(fd), level, name, reinterpret_cast<char*>(value), length);
}

template <class Fd, class Byte, class Length>
inline ssize_t recv(Fd fd, Byte* buffer, Length length, int flags) {
  return ::recv(static_cast<SOCKET>(fd), reinterpret_cast<char*>(buffer), static_cast<int>(length),
                flags);
}

template <class Fd, class Byte, class Length>
inline ssize_t send(Fd fd, const Byte* data, Length length, int flags) {
  return ::send(static_cast<SOCKET>(fd), reinterpret_cast<const char*>(data),
                static_cast<int>(length), flags);
}

#define pollfd tavonet_pollfd
using tavonet_pollfd = tavonet::wintest::PollEntry;

template <class Count>
inline int poll(tavonet_pollfd* entries, Count count, int timeoutMs) {
  WSAPOLLFD polled[16];
  const ULONG n = static_cast<ULONG>(count) < 16 ? static_cast<ULONG>(count) : 16;
  for (ULONG i = 0; i < n; ++i) {
    polled[i].fd = static_cast<SOCKET>(entries[i].fd);
    polled[i].events = entries[i].events;
    polled[i].revents = 0;
  }
  const int ready = ::WSAPoll(polled, n, timeoutMs);
  for (ULONG i = 0; i < n; ++i) entries[i].revents = polled[i].revents;
  return ready;
}

// recvmsg with IP_PKTINFO, for the discovery responder (TAVONET_POSIX_MESSAGES: ACE declares an
// iovec of its own, so sources that include ACE go without).
#if defined(TAVONET_POSIX_MESSAGES)
#include <mswsock.h>

struct iovec {
  void* iov_base;
  size_t iov_len;
};

struct msghdr {
  void* msg_name;
  int msg_namelen;
  iovec* msg_iov;
  size_t msg_iovlen;
  void* msg_control;
  size_t msg_controllen;
  int msg_flags;
};

using cmsghdr = WSACMSGHDR;

inline cmsghdr* TavonetCmsgFirst(msghdr* message) {
  return message->msg_controllen >= sizeof(cmsghdr) ? static_cast<cmsghdr*>(message->msg_control)
                                                    : nullptr;
}

inline cmsghdr* TavonetCmsgNext(msghdr* message, cmsghdr* current) {
  if (current == nullptr) return TavonetCmsgFirst(message);
  auto* next = reinterpret_cast<unsigned char*>(current) + WSA_CMSGHDR_ALIGN(current->cmsg_len);
  auto* end = static_cast<unsigned char*>(message->msg_control) + message->msg_controllen;
  return next + sizeof(cmsghdr) > end ? nullptr : reinterpret_cast<cmsghdr*>(next);
}

#define CMSG_FIRSTHDR(message) TavonetCmsgFirst(message)
#define CMSG_NXTHDR(message, current) TavonetCmsgNext(message, current)
#undef CMSG_DATA  // wincrypt.h has a constant of that name
#define CMSG_DATA(current) WSA_CMSG_DATA(current)

inline ssize_t recvmsg(int fd, msghdr* message, int flags) {
  LPFN_WSARECVMSG receive = nullptr;
  GUID id = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (::WSAIoctl(static_cast<SOCKET>(fd), SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id,
                 &receive, sizeof receive, &bytes, nullptr, nullptr) != 0 ||
      receive == nullptr || message->msg_iovlen != 1) {
    return -1;
  }
  WSABUF buffer{static_cast<ULONG>(message->msg_iov[0].iov_len),
                static_cast<char*>(message->msg_iov[0].iov_base)};
  WSAMSG wsa{};
  wsa.name = static_cast<sockaddr*>(message->msg_name);
  wsa.namelen = message->msg_namelen;
  wsa.lpBuffers = &buffer;
  wsa.dwBufferCount = 1;
  wsa.Control.len = static_cast<ULONG>(message->msg_controllen);
  wsa.Control.buf = static_cast<char*>(message->msg_control);
  wsa.dwFlags = static_cast<DWORD>(flags);
  DWORD received = 0;
  if (receive(static_cast<SOCKET>(fd), &wsa, &received, nullptr, nullptr) != 0) return -1;
  message->msg_namelen = wsa.namelen;
  message->msg_controllen = wsa.Control.len;
  message->msg_flags = static_cast<int>(wsa.dwFlags);
  return static_cast<ssize_t>(received);
}
#endif  // TAVONET_POSIX_MESSAGES

// The file names of the download and hardening tests (TAVONET_POSIX_FILES). Windows has no
// symbolic links for these tests to plant, so symlink fails and lstat is stat.
#if defined(TAVONET_POSIX_FILES)
#include <direct.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
inline char* mkdtemp(char* pattern) {
  if (::_mktemp(pattern) == nullptr || ::_mkdir(pattern) != 0) return nullptr;
  return pattern;
}
inline int symlink(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
inline int lstat(const char* path, struct stat* st) { return ::stat(path, st); }
#define S_ISLNK(mode) 0
// The two shell commands the tests run, done here: "rm -rf 'DIR'" and "ls -A 'DIR'" (the names
// one a line, sorted). Other commands: system() hands them to the Windows command processor,
// popen() fails.
inline bool TavonetQuotedOperand(const char* command, const char* verb, std::string& operand) {
  const std::string text(command);
  const std::string prefix = std::string(verb) + " '";
  if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + 1 || text.back() != '\'') {
    return false;
  }
  operand = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return true;
}

inline int tavonet_posix_system(const char* command) {
  std::string folder;
  if (command != nullptr && TavonetQuotedOperand(command, "rm -rf", folder)) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return error ? 1 : 0;
  }
  return ::system(command);
}
namespace std {
using ::tavonet_posix_system;
}  // namespace std
#define system(command) tavonet_posix_system(command)

inline FILE* popen(const char* command, const char* mode) {
  std::string folder;
  if (TavonetQuotedOperand(command, "ls -A", folder)) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    FILE* listing = std::tmpfile();
    if (listing == nullptr) return nullptr;
    for (const std::string& name : names) std::fprintf(listing, "%s\n", name.c_str());
    std::rewind(listing);
    return listing;
  }
  (void)mode;
  errno = ENOSYS;  // no POSIX shell to run anything else
  return nullptr;
}
inline int pclose(FILE* stream) { return std::fclose(stream); }
#endif  // TAVONET_POSIX_FILES

#endif  // TAVONET_TESTS_WINDOWS_POSIX_WINSOCK_POSIX_H
