// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet demo: the main job end to end against a simulator the tool starts on loopback.
#include "commands.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "burn_report.h"
#include "console.h"
#include "demo_media.h"
#include "interrupt.h"
#include "job_query.h"
#include "result_words.h"
#include "sim_process.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

constexpr char kDemoUser[] = "demo";
constexpr int kLabelSide = 240;

int RemoveTree(const std::string& path) {
  const auto remove = [](const char* entry, const struct stat*, int, struct FTW*) {
    return ::remove(entry);
  };
  return ::nftw(path.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

// A private folder (mode 0700) for the simulator's files, removed with its content. It holds
// the one-time password for a moment, so it goes however the tool ends: when the folder object
// goes, and otherwise (a signal, a kill, a crash) by a small remover process that waits for
// the tool's end, seen as the end of a pipe only the tool holds.
class DemoFolder {
 public:
  DemoFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tavonet-demo-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw ToolError(kExitInternal, std::string("cannot make a temporary folder: ") +
                                         std::strerror(errno));
    }
    path_ = pattern;
    StartRemover();
  }
  ~DemoFolder() {
    if (RemoveTree(path_) != 0) std::fprintf(stderr, "tavonet: could not remove %s\n", path_.c_str());
    if (toRemover_ >= 0) ::close(toRemover_);
    if (remover_ > 0) ::waitpid(remover_, nullptr, 0);
  }
  DemoFolder(const DemoFolder&) = delete;
  DemoFolder& operator=(const DemoFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  // Made before the plug-in is loaded: the tool has no other thread to fork beside.
  void StartRemover() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    remover_ = ::fork();
    if (remover_ == 0) {
      // Ctrl-C reaches the whole process group; the remover outlives the tool on purpose.
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_IGN);
      // It keeps only its end of the pipe: no output the tool's readers wait on.
      const int fromTool = ::fcntl(ends[0], F_DUPFD, 3);
      const int null = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2 && null >= 0; ++fd) ::dup2(null, fd);
      ::close_range(3, static_cast<unsigned>(fromTool) - 1, 0);
      ::close_range(static_cast<unsigned>(fromTool) + 1, ~0U, 0);
      char byte = 0;
      while (::read(fromTool, &byte, 1) < 0 && errno == EINTR) {
      }
      // The simulator ends with the tool and may write for a moment more.
      for (int i = 0; i < 50 && ::access(path_.c_str(), F_OK) == 0 && RemoveTree(path_) != 0; ++i) {
        ::usleep(100000);
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    if (remover_ < 0) {
      ::close(ends[1]);
      return;
    }
    toRemover_ = ends[1];
  }

  std::string path_;
  pid_t remover_ = -1;
  int toRemover_ = -1;
};

// A password made for this run only, from the system's random source.
std::string RandomPassword() {
  unsigned char bytes[12] = {};
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
  if (fd >= 0) ::close(fd);
  if (!ok) throw ToolError(kExitInternal, "cannot read /dev/urandom");
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string password;
  for (unsigned char b : bytes) password += kAlphabet[b % (sizeof kAlphabet - 1)];
  return password;
}

// The users file holds the password, so that it appears in no command line.
void WriteUsersFile(const std::string& path, const std::string& password) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw ToolError(kExitInternal, "cannot write " + path + ": " + std::strerror(errno));
  std::string text = std::string("{\"users\": [{\"name\": \"") + kDemoUser +
                     "\", \"password\": \"" + password + "\", \"burn_rights\": [0]}]}\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  Wipe(text);
  ::close(fd);
  if (!ok) throw ToolError(kExitInternal, "cannot write " + path);
}

// The HTTP port from the simulator's first line "tavonet-sim http=ADDRESS:PORT discovery=...".
int HttpPortOf(const std::string& line) {
  const size_t at = line.find("http=");
  const size_t colon = at == std::string::npos ? at : line.find(':', at);
  if (colon == std::string::npos) return -1;
  const int port = std::atoi(line.c_str() + colon + 1);
  return port > 0 && port <= 65535 ? port : -1;
}

bool FileEquals(const std::string& path, const std::vector<uint8_t>& expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  return got == expected;
}

}  // namespace

int RunDemo(const GlobalOptions& global, const DemoOptions& options) {
  // scripts/netns-run marks the private network namespace it runs commands in.
  const char* netns = std::getenv("TAVONET_NETNS");
  if (netns != nullptr && std::string(netns) == "1") {
    PrintLine(
        "tavonet demo: this sends one discovery broadcast (UDP port 5000) to find the simulator");
    PrintLine(
        "it starts on loopback. It runs inside a private network namespace (scripts/netns-run),");
    PrintLine("so the broadcast reaches only that simulator and never a real network.");
  } else {
    PrintLine(
        "tavonet demo: this sends one discovery broadcast on the local network (UDP port 5000)");
    PrintLine("to find the simulator it starts on loopback; run it with scripts/demo to keep the");
    PrintLine("broadcast inside a private network namespace.");
  }
  // SIGINT and SIGTERM end the demo as they end a burn, the simulator and the folder with it.
  Interrupts::Install();
  const std::string simulator = FindSimulator(options.simulator);
  ::unsetenv(kPasswordVariable);  // the demo needs none, and the simulator inherits nothing
  DemoFolder folder;
  // Starting the simulator, discovery, opening and login end at once on a signal.
  std::optional<InterruptibleWait> wait(std::in_place);
  const std::string spool = folder.Path() + "/spool";
  if (::mkdir(spool.c_str(), 0700) != 0) {
    throw ToolError(kExitInternal, "cannot make " + spool + ": " + std::strerror(errno));
  }
  const std::string usersFile = folder.Path() + "/users.json";
  std::string password = RandomPassword();
  WriteUsersFile(usersFile, password);
  Credentials credentials(kDemoUser, std::move(password));

  SimulatorProcess sim(simulator,
                       {"--port", "0", "--bind", "127.0.0.1", "--users", usersFile, "--spool",
                        spool, "--job-step-ms", "500"},
                       folder.Path() + "/sim.out", folder.Path() + "/sim.log", 10.0);
  // The simulator read its users before it said where it listens: the password leaves the disk.
  ::unlink(usersFile.c_str());
  const int httpPort = HttpPortOf(sim.FirstLine());
  if (httpPort < 0) {
    throw ToolError(kExitSimulator, "tavonet-sim said \"" + Printable(sim.FirstLine()) +
                                        "\", not its ports");
  }
  PrintLine("started tavonet-sim (pid " + std::to_string(sim.Pid()) + ") on 127.0.0.1:" +
            std::to_string(httpPort) + " with the user \"" + kDemoUser +
            "\" and a one-time password");

  Session session(global.library);
  const auto isOurs = [&](const DiscoveredServer& s) { return s.port == httpPort; };
  const std::vector<DiscoveredServer> servers = session.Discover(std::max(global.wait, 6.0), isOurs);
  const DiscoveredServer* found = nullptr;
  for (const DiscoveredServer& s : servers) {
    if (isOurs(s)) found = &s;
  }
  if (found == nullptr) {
    throw ToolError(kExitServer, "discovery did not find the simulator (" +
                                     std::to_string(servers.size()) + " other server(s) answered)");
  }
  PrintLine("discovered " + Printable(found->name) + " at " + Printable(found->address) + ":" +
            std::to_string(found->port) + " (number " + std::to_string(found->number) +
            ", flag " + (found->flag ? "set" : "clear") + ")");
  PrintLine(
      "  (a server's discovery reply names its HTTP port, a recorder number, which the plug-in");
  PrintLine(
      "  also reports as the recorder name, and a flag; the address is where the reply came from)");

  // The simulator sends its reply from the address its HTTP listens on (loopback here), so the
  // discovered address is the one to open. A reply from another local address (a simulator
  // that does not do so) is opened on loopback instead, and the demo says why.
  const bool onLoopback = found->address.rfind("127.", 0) == 0;
  OpenedServer server = onLoopback ? session.Open(*found)
                                   : session.Open("127.0.0.1:" + std::to_string(httpPort), 0);
  PrintLine("opened " + server.label +
            (onLoopback ? ", the discovered address"
                        : ": the reply came from " + Printable(found->address) +
                              ", another address of this machine, but the simulator listens on "
                              "loopback only"));
  session.Login(server, credentials);
  PrintLine(std::string("logged in as ") + kDemoUser);
  wait.reset();  // an upload is aborted at its next piece

  const std::vector<uint8_t> image = MakeDemoImage(options.imageBytes);
  const std::vector<uint8_t> label = MakeDemoLabel(kLabelSide);
  MemorySource imageSource(image);
  MemorySource labelSource(label);
  const ProgressMeter::Mode progress = ProgressMeter::ModeFor(stderr, global.quiet);
  const UploadResult sent = UploadImage(session, server, imageSource, 1, true, progress);
  PrintLine("uploaded a generated image of " + FormatBytes(sent.bytes) + ": job id " +
            std::to_string(sent.jobId));
  UploadLabel(session, server, labelSource, progress);
  PrintLine("uploaded a generated " + std::to_string(kLabelSide) + "x" +
            std::to_string(kLabelSide) + " label bitmap: added");

  WatchOptions watch;
  watch.interval = 0.25;
  watch.timeLimit = options.timeLimit;
  watch.settle = options.timeLimit;
  const WatchResult watched =
      FollowJobById(session, server, sent.jobId, watch, StatusPrinter(global, sent.jobId), false);
  server.server->ClearCredentials();
  server.server.reset();

  const std::string jobDir = spool + "/job-" + std::to_string(sent.jobId);
  const bool imageKept = FileEquals(jobDir + "/image.tvg", image);
  const bool labelKept = FileEquals(jobDir + "/label.bmp", label);
  sim.Stop();
  PrintLine("stopped tavonet-sim");

  char rate[64];
  std::snprintf(rate, sizeof rate, "%s/s",
                FormatBytes(static_cast<uint64_t>(sent.seconds > 0 ? sent.bytes / sent.seconds : 0)).c_str());
  PrintLine("summary: job " + std::to_string(sent.jobId) + " on " + server.label + ": image " +
            FormatBytes(sent.bytes) + " at " + rate + ", label " + FormatBytes(label.size()) +
            ", final status " + JobStatusWords(watched.status) + "; the simulator's spool " +
            (imageKept && labelKept ? "holds both files unchanged"
                                    : "does NOT hold both files unchanged"));
  if (watched.timedOut) {
    throw ToolError(kExitTimeLimit, "the demo job did not end within " +
                                        std::to_string(static_cast<int>(options.timeLimit)) + " s");
  }
  if (JobStatusIsFailure(watched.status)) throw ToolError(kExitJobFailed, "the demo job failed");
  if (!imageKept || !labelKept) {
    throw ToolError(kExitImage, "the simulator's spooled files differ from what was sent");
  }
  return kExitOk;
}

}  // namespace tavonet::tool
