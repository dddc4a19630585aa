// SPDX-License-Identifier: GPL-2.0-or-later
// The service's messages to systemd arrive on $NOTIFY_SOCKET as sd_notify sends them: ready
// with a one-line status, and stopping; without the variable nothing is sent.
#include "fleet/service_notify.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tavonet::fleet {
namespace {

// Plays the manager's side of the protocol. Datagrams wait in the bound socket, so one thread can
// send first and call Receive afterwards.
class NotifySocket : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "/tmp/tvn-notify-" + std::to_string(::getpid()) + ".sock";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::unlink(path_.c_str());
    // bind fails if the path already exists, hence the unlink before it.
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A message that never comes ends as a failed comparison after two seconds instead of a hang.
    timeval wait{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  void TearDown() override {
    ::unsetenv("NOTIFY_SOCKET");
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::string Receive() {
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A timeout and an empty datagram both come back as an empty text.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }

  std::string path_;
  int fd_ = -1;
};

TEST_F(NotifySocket, ReadyStatusAndStoppingReachTheManager) {
  ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  // A newline separates assignments in the protocol, so the one inside the status must arrive as a
  // space.
  NotifyReady("watching /srv/hot\nsecond line");
  EXPECT_EQ(Receive(), "READY=1\nSTATUS=watching /srv/hot second line");
  NotifyStatus("3 images in the queue");
  EXPECT_EQ(Receive(), "STATUS=3 images in the queue");
  NotifyStopping();
  EXPECT_EQ(Receive(), "STOPPING=1");

  ::unsetenv("NOTIFY_SOCKET");
  NotifyReady("nobody listens");
  // Nothing is expected now, so 100 ms of silence is enough.
  timeval none{0, 100000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  EXPECT_EQ(Receive(), "");
}

}  // namespace
}  // namespace tavonet::fleet
