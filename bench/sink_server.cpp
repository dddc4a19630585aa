// SPDX-License-Identifier: MIT
// SinkServer: the discarding loopback server of the benchmark, in a child process.
#include "sink_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chunk_decoder.h"

namespace tavonet::bench {

namespace {

constexpr int kHttpWorkers = 8;  // a host may hold one connection open while it uses another
constexpr int kRawWorkers = 2;
constexpr size_t kBufferSize = 1024 * 1024;
constexpr size_t kMaxHead = 16 * 1024;
// The data of chunks of at least this size is dropped in the kernel (MSG_TRUNC) rather than
// copied out, and the framing around them is read in small receives that leave the next
// chunk's data in the kernel too. Smaller chunks are read in large receives and parsed. So the
// sink drains a chunked body about as fast as a raw stream and the sender's buffers come back
// as soon.
constexpr uint64_t kDiscardInKernel = 16 * 1024;
constexpr uint64_t kDiscardStep = 64 * 1024 * 1024;
constexpr size_t kFramingRead = 64;

const char kStatusReply[] =
    "HTTP/1.1 200 OK\r\n"
    "tn_ext_burn_right: 0\r\n"
    "tn_ext_server_status: 0\r\n"
    "tn_ext_srv_version: v1.0.0.0\r\n"
    "Content-Length: 0\r\n"
    "\r\n";
const char kProtocolReply[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Length: 17\r\n"
    "\r\n"
    "ProtocolVersion=1";
const char kContinueReply[] = "HTTP/1.1 100 Continue\r\n\r\n";
const char kBadReply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";

uint64_t ProcessCpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

ssize_t Recv(int fd, void* buffer, size_t length, int flags) {
  for (;;) {
    const ssize_t n = recv(fd, buffer, length, flags);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// The value of a header (case-insensitive name, without its colon) in a request head, or
// an empty string.
std::string HeaderValue(const std::string& head, const char* name) {
  const size_t nameLength = strlen(name);
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t start = pos + 2;
    const size_t end = head.find("\r\n", start);
    const size_t lineEnd = end == std::string::npos ? head.size() : end;
    if (lineEnd - start > nameLength && head[start + nameLength] == ':' &&
        strncasecmp(head.c_str() + start, name, nameLength) == 0) {
      size_t v = start + nameLength + 1;
      while (v < lineEnd && (head[v] == ' ' || head[v] == '\t')) ++v;
      return head.substr(v, lineEnd - v);
    }
    pos = end;
  }
  return std::string();
}

void Answer(int fd, SinkCounters& counters, const char* reply, size_t length) {
  counters.cpuNanos.store(ProcessCpuNanos());
  SendAll(fd, reply, length);
}

// Discards a chunked body whose first bytes are already in buffer[0, have); false on bad
// framing, a time-out or an early end.
bool DiscardChunked(int fd, std::vector<char>& buffer, size_t have, uint64_t* bytes) {
  ChunkDecoder decoder;
  decoder.Consume(buffer.data(), have);
  bool afterDiscard = false;
  while (decoder.state() != ChunkDecoder::State::kDone) {
    if (decoder.state() == ChunkDecoder::State::kError) break;
    ssize_t n;
    if (decoder.DataRemaining() > 0 && decoder.ChunkSize() >= kDiscardInKernel) {
      const uint64_t want = std::min(decoder.DataRemaining(), kDiscardStep);
      n = Recv(fd, nullptr, size_t(want), MSG_TRUNC);
      if (n > 0) decoder.SkipData(uint64_t(n));
      afterDiscard = true;
    } else {
      n = Recv(fd, buffer.data(), afterDiscard ? kFramingRead : buffer.size(), 0);
      if (n > 0) decoder.Consume(buffer.data(), size_t(n));
      // Small chunks: back to large receives.
      if (decoder.state() == ChunkDecoder::State::kData && decoder.ChunkSize() < kDiscardInKernel)
        afterDiscard = false;
    }
    if (n <= 0) break;
  }
  *bytes = decoder.BodyBytes();
  return decoder.state() == ChunkDecoder::State::kDone;
}

// Discards exactly length body bytes, have of which are already read.
bool DiscardLength(int fd, uint64_t length, size_t have, uint64_t* bytes) {
  uint64_t got = std::min<uint64_t>(have, length);
  while (got < length) {
    const ssize_t n = Recv(fd, nullptr, size_t(std::min(length - got, kDiscardStep)), MSG_TRUNC);
    if (n <= 0) break;
    got += uint64_t(n);
  }
  *bytes = got;
  return got == length;
}

// buffer: the serving thread's own, at least kBufferSize bytes.
void ServeHttp(int fd, SinkCounters& counters, std::vector<char>& buffer) {
  size_t have = 0;
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    if (have >= kMaxHead) break;
    const ssize_t n = Recv(fd, buffer.data() + have, kMaxHead - have, 0);
    if (n <= 0) break;
    const size_t from = have >= 3 ? have - 3 : 0;
    have += size_t(n);
    const std::string_view view(buffer.data(), have);
    const size_t found = view.find("\r\n\r\n", from);
    if (found != std::string_view::npos) headEnd = found + 4;
  }
  if (headEnd == std::string::npos) {
    if (have > 0) counters.errors.fetch_add(1);
    return;
  }
  const std::string head(buffer.data(), headEnd);
  const size_t space = head.find(' ');
  const std::string method = head.substr(0, space);
  const size_t targetEnd = space == std::string::npos ? space : head.find(' ', space + 1);
  const std::string target =
      space == std::string::npos ? std::string() : head.substr(space + 1, targetEnd - space - 1);

  if (method == "GET" || method == "HEAD") {
    counters.queries.fetch_add(1);
    if (target.find("dyn_server_protocol_version") != std::string::npos)
      Answer(fd, counters, kProtocolReply, sizeof kProtocolReply - 1);
    else
      Answer(fd, counters, kStatusReply, sizeof kStatusReply - 1);
    return;
  }
  if (method != "PUT") {
    counters.errors.fetch_add(1);
    Answer(fd, counters, kBadReply, sizeof kBadReply - 1);
    return;
  }

  if (strcasecmp(HeaderValue(head, "expect").c_str(), "100-continue") == 0)
    SendAll(fd, kContinueReply, sizeof kContinueReply - 1);
  const std::string announced = HeaderValue(head, "tn_ext_appr_img_size");
  const std::string encoding = HeaderValue(head, "transfer-encoding");
  const std::string length = HeaderValue(head, "content-length");

  // Move what followed the head to the buffer's start.
  const size_t rest = have - headEnd;
  memmove(buffer.data(), buffer.data() + headEnd, rest);
  uint64_t bytes = 0;
  bool ok;
  if (strcasecmp(encoding.c_str(), "chunked") == 0)
    ok = DiscardChunked(fd, buffer, rest, &bytes);
  else if (!length.empty())
    ok = DiscardLength(fd, strtoull(length.c_str(), nullptr, 10), rest, &bytes);
  else
    ok = false;
  if (ok && !announced.empty()) ok = strtoull(announced.c_str(), nullptr, 16) == bytes;

  counters.bodyBytes.fetch_add(bytes);
  counters.uploads.fetch_add(1);
  if (!ok) {
    counters.errors.fetch_add(1);
    Answer(fd, counters, kBadReply, sizeof kBadReply - 1);
    return;
  }
  char reply[128];
  const int n = snprintf(reply, sizeof reply,
                         "HTTP/1.1 200 OK\r\ntn_ext_job_id: %llu\r\nContent-Length: 0\r\n\r\n",
                         static_cast<unsigned long long>(counters.nextJobId.fetch_add(1)));
  Answer(fd, counters, reply, size_t(n));
}

void ServeRaw(int fd, SinkCounters& counters) {
  uint64_t bytes = 0;
  bool ok = false;
  for (;;) {
    const ssize_t n = Recv(fd, nullptr, size_t(kDiscardStep), MSG_TRUNC);
    if (n == 0) ok = true;
    if (n <= 0) break;
    bytes += uint64_t(n);
  }
  counters.bodyBytes.fetch_add(bytes);
  counters.uploads.fetch_add(1);
  if (!ok) counters.errors.fetch_add(1);
  counters.cpuNanos.store(ProcessCpuNanos());
}

void AcceptLoop(int listenFd, bool raw, SinkCounters* counters) {
  std::vector<char> buffer(raw ? 0 : kBufferSize);
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (raw)
      ServeRaw(fd, *counters);
    else
      ServeHttp(fd, *counters, buffer);
    close(fd);
  }
}

int Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 512) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

[[noreturn]] void RunChild(int httpFd, int rawFd, int controlFd, SinkCounters* counters) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<std::thread> threads;
  for (int i = 0; i < kHttpWorkers; ++i) threads.emplace_back(AcceptLoop, httpFd, false, counters);
  for (int i = 0; i < kRawWorkers; ++i) threads.emplace_back(AcceptLoop, rawFd, true, counters);
  char c;
  for (;;) {
    const ssize_t n = read(controlFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  _exit(0);  // the parent closed the pipe or ended
}

}  // namespace

SinkServer::~SinkServer() { Stop(); }

bool SinkServer::Start() {
  void* shared = mmap(nullptr, sizeof(SinkCounters), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  counters_ = new (shared) SinkCounters();
  const int httpFd = Listen(&httpPort_);
  const int rawFd = Listen(&rawPort_);
  int control[2];
  if (httpFd < 0 || rawFd < 0 || pipe2(control, O_CLOEXEC) != 0) {
    if (httpFd >= 0) close(httpFd);
    if (rawFd >= 0) close(rawFd);
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(control[1]);
    RunChild(httpFd, rawFd, control[0], counters_);
  }
  close(control[0]);
  close(httpFd);
  close(rawFd);
  if (pid_ < 0) {
    close(control[1]);
    return false;
  }
  controlFd_ = control[1];
  return true;
}

void SinkServer::Stop() {
  if (controlFd_ >= 0) {
    close(controlFd_);
    controlFd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    // The child ends by itself when the pipe closes; a kill by its own pid backs that up.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
}

SinkSnapshot SinkServer::Snapshot() const {
  SinkSnapshot s;
  if (counters_ == nullptr) return s;
  s.uploads = counters_->uploads.load();
  s.bodyBytes = counters_->bodyBytes.load();
  s.queries = counters_->queries.load();
  s.errors = counters_->errors.load();
  s.cpuSeconds = double(counters_->cpuNanos.load()) * 1e-9;
  return s;
}

}  // namespace tavonet::bench
