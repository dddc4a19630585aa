// SPDX-License-Identifier: GPL-2.0-or-later
// Reading passwords without ever taking them from the command line.
#include "credentials.h"

#include "text.h"
#include "tool_error.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tavonet::tool {
namespace {

// Longest password line read from a file or a prompt.
constexpr size_t kMaxPassword = 1024;

void StripLineEnd(std::string& line) {
  const size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
}

// The terminal the prompt turned echo off on, for the signal handler to give it back.
int gPromptTty = -1;
termios gPromptSaved {};
volatile sig_atomic_t gPromptSignal = 0;

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal at the prompt: echo goes back on at once (tcsetattr may be called in a handler);
// the read returns EINTR and the prompt ends as interrupted.
extern "C" void OnPromptSignal(int signal) {
  const int saved = errno;
  gPromptSignal = signal;
  if (gPromptTty >= 0) ::tcsetattr(gPromptTty, TCSANOW, &gPromptSaved);
  errno = saved;
}

// The settings with echo off, and the prompt, for the stop handler to put back after a resume.
termios gPromptQuiet {};
const char* gPromptText = nullptr;
size_t gPromptLength = 0;

constexpr int kPromptStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Ctrl-Z at the prompt: the terminal's settings go back while the process is stopped; once it
// is continued, echo goes off again and the prompt is shown once more. Only async-signal-safe
// calls: the default action is raised with the handler put aside, then the handler comes back.
extern "C" void OnPromptStop(int signal) {
  const int saved = errno;
  if (gPromptTty >= 0) ::tcsetattr(gPromptTty, TCSANOW, &gPromptSaved);
  struct sigaction ours {};
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(signal, &stop, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::kill(::getpid(), signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);  // stops here until SIGCONT
  ::sigaction(signal, &ours, nullptr);
  if (gPromptTty >= 0) {
    ::tcsetattr(gPromptTty, TCSANOW, &gPromptQuiet);
    if (gPromptText != nullptr) (void)!::write(gPromptTty, gPromptText, gPromptLength);
  }
  errno = saved;
}

// Echo off on tty while it lives, with handlers that give it back; the terminal's settings
// and the earlier handlers are restored on every way out.
class QuietTerminal {
 public:
  explicit QuietTerminal(int tty) : tty_(tty) {
    gPromptSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnPromptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the read ends with EINTR
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      ::sigaction(kPromptSignals[i], &action, &previous_[i]);
    }
    if (::tcgetattr(tty, &gPromptSaved) != 0) return;
    quiet_ = true;
    gPromptQuiet = gPromptSaved;
    gPromptQuiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    gPromptQuiet.c_lflag |= ECHONL;
    gPromptTty = tty;
    struct sigaction stop {};
    stop.sa_handler = OnPromptStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;  // the read goes on after a resume
    for (size_t i = 0; i < std::size(kPromptStopSignals); ++i) {
      ::sigaction(kPromptStopSignals[i], &stop, &previousStop_[i]);
    }
    ::tcsetattr(tty, TCSAFLUSH, &gPromptQuiet);
  }
  ~QuietTerminal() {
    if (quiet_) {
      ::tcsetattr(tty_, TCSAFLUSH, &gPromptSaved);
      for (size_t i = 0; i < std::size(kPromptStopSignals); ++i) {
        ::sigaction(kPromptStopSignals[i], &previousStop_[i], nullptr);
      }
    }
    gPromptTty = -1;
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
      ::sigaction(kPromptSignals[i], &previous_[i], nullptr);
    }
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  int tty_;
  bool quiet_ = false;
  struct sigaction previous_[std::size(kPromptSignals)] {};
  struct sigaction previousStop_[std::size(kPromptStopSignals)] {};
};

std::string PromptPassword(const std::string& user) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) {
    throw ToolError(kExitCredentials,
                    "no password: there is no terminal to ask on; use --password-file FILE or " +
                        std::string(kPasswordVariable));
  }
  const std::string prompt = "Password for " + Printable(user) + ": ";
  (void)!::write(tty, prompt.data(), prompt.size());
  gPromptText = prompt.c_str();
  gPromptLength = prompt.size();
  std::string line;
  bool ended = false;
  int readError = 0;
  {
    QuietTerminal quiet(tty);
    char c = 0;
    while (line.size() <= kMaxPassword && gPromptSignal == 0) {
      const ssize_t n = ::read(tty, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readError = errno;
      if (n <= 0) break;
      if (c == '\n' || c == '\r') {
        ended = true;
        break;
      }
      line += c;
    }
    c = 0;
  }
  gPromptText = nullptr;
  // Input that ended without a line end (Ctrl-D) leaves the cursor after the prompt: end the
  // line there, before any message.
  if (!ended && gPromptSignal == 0) (void)!::write(tty, "\n", 1);
  if (gPromptSignal != 0) {
    // The line the terminal echoed no newline for ends here, before the failure line.
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    Wipe(line);
    throw ToolError(kExitInterrupted, "interrupted");
  }
  ::close(tty);
  if (readError != 0) {
    Wipe(line);
    throw ToolError(kExitCredentials,
                    std::string("reading the password failed: ") + std::strerror(readError));
  }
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
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw ToolError(kExitCredentials,
                    "the password file " + Printable(path) + " is a directory, not a file");
  }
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
