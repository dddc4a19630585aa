// Names, labels, hashes, receipts and moves of the hot folder.
#include "watch_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "text.h"
#include "tool_error.h"

namespace tavonet::tool::watch {
namespace {

// Free functions, with no state kept between calls, that decide what a name in the hot folder
// means, find its label, hash files, write and read JSON, and move files without replacing others.
// The name rules and the writer depend on each other: WriteJsonFile builds a temporary name that
// IsIgnoredName rejects, so a half-written file is not taken for an image. Writing goes through a
// temporary file, a sync, a rename and a sync of the folder, in that order.
bool EndsWith(const std::string& text, const std::string& end, bool anyCase) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char a = text[text.size() - end.size() + i];
    char b = end[i];
    if (anyCase) {
      // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
      // hence the step through unsigned char.
      a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
      b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
    }
    if (a != b) return false;
  }
  return true;
}

// The position of the last extension's dot, or npos ("disc" and ".hidden" have none).
size_t ExtensionDot(const std::string& name) {
  // Only the last dot counts: "archive.tar.gz" gives 11, so its stem is "archive.tar". A dot at
  // position 0 marks a hidden name and not an extension.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// Closes the descriptor when the scope ends, also when an exception leaves it.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool IsIgnoredName(const std::string& name) {
  return name.empty() || name[0] == '.' || EndsWith(name, ".part", true) ||
         EndsWith(name, ".tmp", true);
}

bool IsLabelName(const std::string& name) { return EndsWith(name, ".bmp", true); }

// Judges the name alone: "done" and "failed" pass too, so callers must also check that the entry
// is a regular file.
bool IsImageName(const std::string& name) { return !IsIgnoredName(name) && !IsLabelName(name); }

std::string StemOf(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// With n = 3, "archive.tar.gz" becomes "archive.tar-3.gz", and "disc", which has no extension,
// becomes "disc-3".
std::string NumberedName(const std::string& name, int n) {
  const size_t dot = ExtensionDot(name);
  const std::string suffix = "-" + std::to_string(n);
  return dot == std::string::npos ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

// The words "beside" and "none" are matched exactly; a label file that is really called none has
// to be given as "./none".
LabelRule ParseLabelRule(const std::string& text) {
  LabelRule rule;
  if (text.empty() || text == "beside") return rule;
  if (text == "none") {
    rule.kind = LabelRule::kNone;
    return rule;
  }
  rule.kind = LabelRule::kPath;
  rule.path = text;
  return rule;
}

std::string LabelPathFor(const LabelRule& rule, const std::string& dir, const std::string& name) {
  if (rule.kind != LabelRule::kPath) return "";
  std::string path = rule.path;
  const std::string stem = StemOf(name);
  // The search goes on behind the inserted stem, so an image whose own name contains "{name}" is
  // not expanded again without end. With the rule "labels/{name}.bmp", folder "/srv/hot" and
  // "disc.iso", the result is "/srv/hot/labels/disc.bmp".
  for (size_t at = path.find("{name}"); at != std::string::npos;
       at = path.find("{name}", at + stem.size())) {
    path.replace(at, 6, stem);
  }
  return path[0] == '/' ? path : dir + "/" + path;
}

std::string Sha256OfFile(const std::string& path, uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw ToolError(kExitUsage, "cannot read " + Printable(path) + ": " + std::strerror(errno));
  }
  Closer closer{fd};
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw ToolError(kExitInternal, "SHA-256 is not available");
  }
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), 1 << 16);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw ToolError(kExitUsage, "reading " + Printable(path) + " failed: " + std::strerror(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  std::string hex;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    // High half of the byte first: 0xa7 gives 'a' (10) and then '7'.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  if (size != nullptr) *size = total;
  return hex;
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Both parts come from the same reading of the clock, so the milliseconds belong to the printed
  // second: 1700000000123 ms leaves 123.
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm parts {};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

// Failures are ignored: a folder that cannot be opened or synced is not reported to the caller.
void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void WriteJsonFile(const std::string& dir, const std::string& name, const nlohmann::json& value) {
  // The temporary name starts with "." and ends in ".tmp": never taken as an image.
  const std::string temp = dir + "/." + name + ".tmp";
  // Bytes that are not valid UTF-8, possible in file names, are replaced in the output; the
  // default handler would throw instead.
  const std::string text =
      value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const auto fail = [&](const char* what) {
    // The reason is read before unlink, which may change errno.
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw ToolError(kExitInternal, std::string("cannot ") + what + " " + Printable(dir + "/" + name) +
                                       ": " + why);
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("write");
  size_t done = 0;
  // write may take only part of the text, so the loop continues from what was written.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave the final name on an
  // empty or partial file.
  if (::fsync(fd) != 0) {
    ::close(fd);
    fail("write");
  }
  ::close(fd);
  if (::rename(temp.c_str(), (dir + "/" + name).c_str()) != 0) fail("replace");
  SyncFolder(dir);
}

std::optional<nlohmann::json> ReadJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, bad JSON comes back as a discarded value. Valid JSON that is not an
  // object, such as a list, also counts as unreadable.
  nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

int MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean that the flag is not supported; others, EEXIST among them, are the
  // caller's answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // link also fails for reasons other than a taken name, for example on a folder, which cannot be
  // hard-linked. The name is then looked up and a plain rename follows.
  if (Exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// lstat does not follow links, so a dangling symbolic link counts as an existing name.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tavonet::tool::watch
