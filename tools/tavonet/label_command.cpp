// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet label: the label a burn would send, written to a file, or a PNG preview of it.
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "commands.h"
#include "console.h"
#include "label/bitmap_files.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

// Turns the label options into one output file whose name ending picks the form: .bmp for the
// label's own bytes, .png for an encoding of its pixels. RunLabel settles the form first, gathers
// the image facts that feed the label fields, has PrepareLabel build the label and passes the
// resulting bytes to WriteWhole. The report comes last, so it is printed once the output is in
// place; failures on the way leave as ToolError. A label whose pixel words are empty is artwork
// passed through as it is, and both the preview and the report branch on that.
bool EndsWithAnyCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    // Indexes from the tail: for "A.PNG" (5) and ".png" (4), i = 1 reads text[5 - 4 + 1], the 'P'.
    // The size check above keeps the subtraction from wrapping.
    const char c = text[text.size() - end.size() + i];
    // Just the text side is folded, and just A to Z, so callers must pass end in lower case.
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != end[i]) return false;
  }
  return true;
}

// Writes bytes to path through a temporary file beside it, renamed over it when whole, so that
// a reader never sees half a label.
void WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Sharing the target's folder keeps the rename within one file system; the process id keeps two
  // runs writing the same target apart.
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
  // O_EXCL makes an existing file of this name an error instead of overwriting it.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw ToolError(kExitUsage, "cannot write " + Printable(path) + ": " + std::strerror(errno));
  }
  size_t done = 0;
  int error = 0;
  // write may take fewer bytes than offered, so each pass resumes at done; EINTR leaves error at 0
  // and the write is tried again.
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR) error = errno;
  }
  // close can report a write error that surfaced late. The first error is kept, and the rename
  // happens only when there was none.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // The message uses the saved error, because unlink may change errno.
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw ToolError(kExitUsage, "cannot write " + Printable(path) + ": " + std::strerror(error));
  }
}

// Everything a source holds, from its start.
std::vector<uint8_t> ReadAll(ByteSource& source) {
  std::vector<uint8_t> bytes(static_cast<size_t>(source.Size()));
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t n = source.Read(reinterpret_cast<char*>(bytes.data() + done), bytes.size() - done);
    // A source that ends before its stated size would otherwise loop here forever; the resize
    // below drops the unfilled tail.
    if (n == 0) break;
    done += n;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

int RunLabel(const GlobalOptions& global, const LabelCommandOptions& options) {
  const bool preview = EndsWithAnyCase(options.output, ".png");
  if (!preview && !EndsWithAnyCase(options.output, ".bmp")) {
    throw ToolError(kExitUsage, "-o: " + Printable(options.output) +
                                    " must end in .bmp (the label) or .png (a preview of it)");
  }
  std::unique_ptr<FileSource> image;
  ImageFacts facts;
  facts.copies = options.copies;
  if (!options.image.empty()) {
    image = std::make_unique<FileSource>(options.image);
    facts.path = options.image;
    facts.bytes = image->Size();
  }
  const ProgressMeter::Mode progress = ProgressMeter::ModeFor(stderr, global.quiet);
  // Without --image no hash is known: a template naming {sha256} then needs --field.
  std::function<std::string()> imageSha256;
  // Passed as a function, so the image is hashed only if it is called. It captures locals by
  // reference and must not be called after RunLabel returns.
  if (image) imageSha256 = [&] { return ImageSha256(options.image, image->Size(), progress); };
  const std::unique_ptr<PreparedLabel> label =
      PrepareLabel(options.label, BurnFields(facts, options.label), imageSha256);
  std::vector<uint8_t> bytes;
  if (preview) {
    if (label->Pixels().words.empty()) {
      throw ToolError(kExitUsage, Printable(options.label.artwork) +
                                      " is a BMP, sent as it is: it has no preview (-o FILE.bmp "
                                      "copies it)");
    }
    bytes = label::EncodePng(label->Pixels());
    if (bytes.empty()) throw ToolError(kExitInternal, "the preview could not be encoded as PNG");
  } else {
    // Rendered bytes are used when there are any; otherwise the source is copied byte for byte.
    bytes = label->Rendered().empty() ? ReadAll(label->Source()) : label->Rendered();
  }
  WriteWhole(options.output, bytes);
  const label::Pixels& pixels = label->Pixels();
  if (global.json) {
    nlohmann::json report = {{"output", options.output},
                             {"artwork", options.label.artwork},
                             {"format", label->Format()},
                             {"bytes", bytes.size()},
                             {"width", nullptr},
                             {"height", nullptr}};
    if (!pixels.words.empty()) {
      report["width"] = pixels.width;
      report["height"] = pixels.height;
    }
    PrintJson(report);
  } else if (pixels.words.empty()) {
    std::fprintf(Out(), "%s: %s, copied as it is\n", Printable(options.output).c_str(),
                 Printable(options.label.artwork).c_str());
  } else {
    std::fprintf(Out(), "%s: %d x %d pixels from the %s %s\n", Printable(options.output).c_str(),
                 pixels.width, pixels.height, label->Format().c_str(),
                 Printable(options.label.artwork).c_str());
  }
  std::fflush(Out());
  return kExitOk;
}

}  // namespace tavonet::tool
