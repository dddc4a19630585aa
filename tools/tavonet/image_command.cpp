// SPDX-License-Identifier: GPL-2.0-or-later
// The image command: images written to files (or standard output) as they are made.
#include "image_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console.h"
#include "failure_report.h"
#include "interrupt.h"
#include "progress.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

// One read of the image, one write of the file.
constexpr size_t kPieceSize = 1 << 20;

void WriteAll(int fd, const char* data, size_t n, const std::string& name) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      throw ToolError(kExitUsage, "cannot write " + Printable(name) + ": " + std::strerror(errno));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

// A file written beside its final name and renamed onto it once whole; removed otherwise. A
// name that is no regular file (a FIFO, a device, /dev/null) is written to as it is, and a
// symbolic link to a file has the file it points at replaced.
class OutputFile {
 public:
  explicit OutputFile(const std::string& name) : name_(name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) Refuse();
      direct_ = true;
      return;
    }
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      name_ = real;
      std::free(real);
    }
    const size_t slash = name_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
    temp_ = dir + "." + base + ".XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) Refuse();
    // Readable as a file the user made, not as a private temporary one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !direct_) ::unlink(temp_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int Fd() const { return fd_; }
  void Commit() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || (!direct_ && ::rename(temp_.c_str(), name_.c_str()) != 0)) Refuse();
    committed_ = true;
  }

 private:
  [[noreturn]] void Refuse() const {
    throw ToolError(kExitUsage, "cannot write " + Printable(name_) + ": " + std::strerror(errno));
  }

  std::string name_;
  std::string temp_;
  int fd_ = -1;
  bool direct_ = false;
  bool committed_ = false;
};

// Copies the whole image to fd, with progress; a signal stops it (ToolError kExitInterrupted).
void Copy(ByteSource& source, int fd, const std::string& name, const std::string& what,
          ProgressMeter::Mode mode) {
  ProgressMeter meter(what, source.Size(), mode);
  std::unique_ptr<char[]> buffer(new char[kPieceSize]);
  uint64_t done = 0;
  meter.Update(0);
  for (;;) {
    Interrupts::Check();
    const size_t n = source.Read(buffer.get(), kPieceSize);
    if (n == 0) break;
    WriteAll(fd, buffer.get(), n, name);
    done += n;
    meter.Update(done);
  }
  meter.Finish();
}

std::string ImageLine(const std::string& name, const discimage::DiscFacts& facts) {
  const std::string disc = DiscName(facts);
  return name + ": " + (disc.empty() ? "" : disc + ", ") + "volume " + facts.volumeId + ", " +
         std::to_string(facts.files) + (facts.files == 1 ? " file, " : " files, ") +
         FormatBytes(facts.imageBytes) + " (" + std::to_string(facts.imageBytes) +
         " bytes), sha256 " + facts.imageSha256;
}

// The real path of the folder a file name lies in ("" when it cannot be had).
std::string FolderOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  return out;
}

// An image written into the folder it is made of would find itself there next time.
void RefuseOutputInside(const std::string& dir, const std::string& output) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return;  // the plan says why
  const std::string folder = std::string(real) + "/";
  std::free(real);
  const std::string target = FolderOf(output) + "/";
  if (target.compare(0, folder.size(), folder) == 0) {
    throw ToolError(kExitUsage, Printable(output) + " lies in " + Printable(dir) +
                                    ", the folder it would be made of");
  }
}

}  // namespace

std::string SetMemberName(const std::string& output, int disc, int discs) {
  if (discs <= 1) return output;
  const size_t slash = output.find_last_of('/');
  const size_t dot = output.find_last_of('.');
  const bool extension = dot != std::string::npos && dot > 0 &&
                         (slash == std::string::npos || dot > slash + 1);
  const std::string number = "-" + std::to_string(disc);
  return extension ? output.substr(0, dot) + number + output.substr(dot) : output + number;
}

int RunImage(const GlobalOptions& global, const ImageCommandOptions& options) {
  Interrupts::Install();
  const bool toStdout = options.output == "-";
  if (toStdout && global.json) {
    throw ToolError(kExitUsage, "--json and -o - would both write to standard output");
  }
  if (!toStdout) RefuseOutputInside(options.dir, options.output);
  const std::unique_ptr<discimage::FolderPlan> plan = PlanFolder(options.dir, options.disc);
  const int discs = plan->DiscCount();
  if (toStdout && discs > 1) {
    throw ToolError(kExitUsage, "the folder needs " + std::to_string(discs) +
                                    " discs of that medium; -o - takes a single image");
  }
  FILE* lines = toStdout ? stderr : Out();
  const ProgressMeter::Mode progress = ProgressMeter::ModeFor(stderr, global.quiet);
  nlohmann::json report = {{"folder", options.dir},
                           {"reproducible", plan->Reproducible()},
                           {"discs", nlohmann::json::array()},
                           {"notes", NotesJson(*plan)}};
  for (int disc = 1; disc <= discs; ++disc) {
    const std::string name =
        toStdout ? "standard output" : SetMemberName(options.output, disc, discs);
    try {
      DiscSource image(*plan, disc);
      PacedSource source(image);
      const std::string what = discs > 1 ? DiscName(image.Facts()) : "image";
      if (toStdout) {
        std::fflush(Out());
        Copy(source, ::fileno(Out()), name, what, progress);
      } else {
        OutputFile file(name);
        Copy(source, file.Fd(), name, what, progress);
        file.Commit();
      }
      nlohmann::json entry = DiscJson(image.Facts());
      entry["image"] = toStdout ? nlohmann::json() : nlohmann::json(name);
      report["discs"].push_back(entry);
      if (!global.json) {
        std::fprintf(lines, "%s\n", ImageLine(Printable(name), image.Facts()).c_str());
        std::fflush(lines);
      }
    } catch (ToolError& e) {
      ReportFailureJson(global.json, e, report);
      throw;
    }
  }
  if (global.json) PrintJson(report);
  return kExitOk;
}

}  // namespace tavonet::tool
