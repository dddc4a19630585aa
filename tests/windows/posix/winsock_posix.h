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

#endif  // TAVONET_TESTS_WINDOWS_POSIX_WINSOCK_POSIX_H
