// Reading passwords without ever taking them from the command line.
#include "credentials.h"

#include "text.h"
#include "tool_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavonet::tool {
namespace {

// Longest password line read from a file or a prompt.
constexpr size_t kMaxPassword = 1024;

void StripLineEnd(std::string& line) {
  const size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
}

std::string PromptPassword(const std::string& user) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    throw ToolError(kExitCredentials,
                    "no password: there is no terminal to ask on; use --password-file FILE or " +
                        std::string(kPasswordVariable));
  }
  const std::string prompt = "Password for " + Printable(user) + ": ";
  (void)!::write(tty, prompt.data(), prompt.size());
  termios saved {};
  const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  std::string line;
  char c = 0;
  bool ended = false;
  while (line.size() <= kMaxPassword) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    line += c;
  }
  if (isTerminal) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  c = 0;
  if (!ended && line.empty()) throw ToolError(kExitCredentials, "no password was entered");
  return line;
}

}  // namespace

Credentials::Credentials(const std::string& user, std::string password)
    : userUtf8_(user), user_(Utf8ToUtf16(user)), password_(Utf8ToUtf16(password)) {
  Wipe(password);
}

Credentials::~Credentials() { Wipe(password_); }

Credentials::Credentials(Credentials&& other) noexcept
    : userUtf8_(std::move(other.userUtf8_)),
      user_(std::move(other.user_)),
      password_(std::move(other.password_)) {
  other.password_.clear();
}

Credentials& Credentials::operator=(Credentials&& other) noexcept {
  if (this != &other) {
    Wipe(password_);
    userUtf8_ = std::move(other.userUtf8_);
    user_ = std::move(other.user_);
    password_ = std::move(other.password_);
    other.password_.clear();
  }
  return *this;
}

std::string ReadPasswordFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw ToolError(kExitCredentials,
                    "cannot read the password file " + Printable(path) + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    std::fprintf(stderr, "tavonet: warning: the password file %s can be read by others\n",
                 Printable(path).c_str());
  }
  std::string content(kMaxPassword + 2, '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t n = ::read(fd, &content[filled], content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(filled);
  StripLineEnd(content);
  if (content.empty()) {
    throw ToolError(kExitCredentials, "the password file " + Printable(path) + " holds no password");
  }
  if (content.size() > kMaxPassword) {
    Wipe(content);
    throw ToolError(kExitCredentials, "the password in " + Printable(path) + " is too long");
  }
  return content;
}

Credentials ReadCredentials(const std::string& user, const std::string& passwordFile) {
  if (user.empty()) throw ToolError(kExitCredentials, "no user name: give one with --user NAME");
  const char* env = std::getenv(kPasswordVariable);
  std::string fromEnv = env != nullptr ? env : "";
  ::unsetenv(kPasswordVariable);
  std::string password;
  if (!passwordFile.empty()) {
    password = ReadPasswordFile(passwordFile);
  } else if (!fromEnv.empty()) {
    password = fromEnv;
  } else {
    password = PromptPassword(user);
  }
  Wipe(fromEnv);
  return Credentials(user, std::move(password));
}

}  // namespace tavonet::tool
