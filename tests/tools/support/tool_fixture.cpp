// SPDX-License-Identifier: MIT
// Paths, the per-test simulator and test files for the tool tests.
#include "tool_fixture.h"


#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

namespace tavonet::testing {

// Prepares what the tool tests run against: program paths, random and bitmap test data, a
// simulator process and a listener that leaves connects unanswered. A simulator's constructor
// makes a private folder, writes a users file with a random password, starts the process and takes
// the port from its first output line; its destructor stops the process and then removes the
// folder. The tool and the two external bitmap readers run to their end through RunProcess, and
// the readers' output comes back trimmed.
std::string ToolPath() { return TAVONET_TEST_TOOL; }

std::string SimPath() {
  const char* env = std::getenv("TAVONET_TEST_SIM");
  // An empty variable counts as unset, so the built simulator is used.
  return env != nullptr && *env != 0 ? env : TAVONET_TEST_SIM_BUILT;
}

std::string PluginPath() { return TAVONET_TEST_PLUGIN; }

bool InPrivateNamespace() {
  const char* netns = std::getenv("TAVONET_NETNS");
  return netns != nullptr && std::string(netns) == "1";
}

std::string RandomText(size_t n) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::mt19937 random(device());
  std::string out;
  // The -1 leaves out the literal's closing NUL, so the index runs from 0 to 61 over 62
  // characters.
  for (size_t i = 0; i < n; ++i) out += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return out;
}

std::string RandomBytes(size_t n) {
  std::mt19937_64 random(std::random_device{}());
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::string SmallBmp(int w, int h) {
  // Appends the low bytes of v, lowest first, as BMP fields need: 54 in 4 bytes becomes 36 00 00
  // 00 in hex.
  const auto le = [](std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  };
  // BMP rows fill whole groups of 4 bytes: w = 5 gives 15 + 3 = 18, masked down to 16.
  const uint32_t row = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  const uint32_t pixels = row * static_cast<uint32_t>(h);
  std::string bmp = "BM";
  le(bmp, 54 + pixels, 4);
  le(bmp, 0, 4);
  le(bmp, 54, 4);
  le(bmp, 40, 4);
  le(bmp, static_cast<uint32_t>(w), 4);
  le(bmp, static_cast<uint32_t>(h), 4);
  le(bmp, 1, 2);
  le(bmp, 24, 2);
  le(bmp, 0, 4);
  le(bmp, pixels, 4);
  le(bmp, 2835, 4);
  le(bmp, 2835, 4);
  le(bmp, 0, 4);
  le(bmp, 0, 4);
  // The pattern fills row padding too.
  for (uint32_t i = 0; i < pixels; ++i) bmp += static_cast<char>(i * 7);
  return bmp;
}

int ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Stays -1 when bind or getsockname fails. The zero port in the address lets the kernel choose a
  // free one, which must be read back before the close.
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  // A CR stays in its line, and a final newline adds no empty line: "a\n\nb\n" gives "a", "" and
  // "b".
  return out;
}

Sim::Sim(std::vector<std::string> extraArgs, bool discovery)
    : dir_(MakeTempDir()), password_(RandomText(20)) {
  ::mkdir((dir_ + "/spool").c_str(), 0700);
  // The password holds letters and digits, so it needs no JSON escaping.
  WriteFileText(dir_ + "/users.json",
                "{\"users\": [{\"name\": \"alice\", \"password\": \"" + password_ +
                    "\", \"burn_rights\": [0]}, {\"name\": \"bob\", \"password\": \"" + password_ +
                    "\", \"burn_rights\": [1]}]}\n");
  argv_ = {SimPath(), "--port", "0", "--users", dir_ + "/users.json", "--spool", dir_ + "/spool"};
  // Job status steps of 200 ms unless the test asks for others.
  if (std::find(extraArgs.begin(), extraArgs.end(), "--job-step-ms") == extraArgs.end()) {
    argv_.insert(argv_.end(), {"--job-step-ms", "200"});
  }
  if (!discovery) argv_.push_back("--no-discovery");
  argv_.insert(argv_.end(), extraArgs.begin(), extraArgs.end());
  process_ = std::make_unique<BackgroundProcess>(argv_, dir_ + "/sim.out", dir_ + "/sim.err");
  // Port 0 was asked for, so the real port is known from this line alone. Without it port_ stays
  // -1 and Started() is false.
  firstLine_ = process_->WaitFirstLine(10.0);
  // "tavonet-sim http=ADDRESS:PORT discovery=..."
  const size_t http = firstLine_.find("http=");
  const size_t colon = http == std::string::npos ? http : firstLine_.find(':', http);
  if (colon != std::string::npos) port_ = std::atoi(firstLine_.c_str() + colon + 1);
}

Sim::~Sim() {
  // The process goes first, because its output files and spool lie in the folder.
  process_->Stop();
  RemoveTree(dir_);
}

namespace {

// The 14-byte file header and the first 24 bytes of the info header are unpacked as little-endian
// fields; abs(height) also admits rows stored top down.
constexpr char kBmpHeaderReader[] = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, size, _, offset = struct.unpack('<2sIII', data[:14])
header, width, height, planes, bits, compression, _ = struct.unpack('<IiiHHII', data[14:38])
row = (width * bits // 8 + 3) // 4 * 4
print(magic.decode('latin-1'), size == len(data), offset, header, width, height, planes, bits,
      compression, offset + row * abs(height) == len(data)))";

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string BmpHeaderByPython(const std::string& path) {
  const ProcessResult r = RunProcess({"/usr/bin/python3", "-c", kBmpHeaderReader, path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Trimmed(r.out);
}

std::string IdentifySays(const std::string& path) {
  const ProcessResult r =
      RunProcess({"/usr/bin/identify", "-format", "%m %w %h %z %[channels] %#", path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Trimmed(r.out);
}

ProcessResult RunTool(const std::vector<std::string>& args, EnvChanges env, double timeoutSeconds) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  // emplace leaves an existing entry alone, so a password set by the caller wins over this
  // removal.
  env.emplace("TAVONET_PASSWORD", std::nullopt);
  return RunProcess(argv, env, timeoutSeconds);
}

SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  // The sockets are non-blocking, since a connect that finds the queue full would otherwise hang
  // here.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }
  // Gives the kernel time to fill the queue before the address is handed out.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

SilentServer::~SilentServer() {
  for (const int fd : fillers_) ::close(fd);
  ::close(listener_);
}

}  // namespace tavonet::testing
