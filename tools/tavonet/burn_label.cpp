// A burn's label: its fields, its rendering, and the hash a template may show.
#include "burn_label.h"

#include <openssl/evp.h>

#include <ctime>
#include <memory>

#include "label/artwork.h"
#include "label/label_layout.h"
#include "label/label_template.h"
#include "interrupt.h"
#include "progress.h"
#include "text.h"
#include "tool_error.h"

namespace tavonet::tool {
namespace {

// Digits of the SHA-256 a template's {sha256} shows.
constexpr size_t kShownHashDigits = 12;

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

label::LabelRequest RequestOf(const LabelOptions& options, label::FieldValues fields) {
  label::LabelRequest request;
  std::string why;
  if (!options.size.empty()) {
    const std::optional<label::LabelSize> size = label::ParseLabelSize(options.size, &why);
    if (!size) throw ToolError(kExitUsage, "--label-size: " + why);
    request.size = *size;
  }
  if (!options.ring.empty()) {
    request.ring = label::ParseDiscRing(options.ring, &why);
    if (!request.ring) throw ToolError(kExitUsage, "--label-ring: " + why);
  }
  request.page = options.page > 0 ? options.page : 1;
  request.fields = std::move(fields);
  return request;
}

}  // namespace

label::FieldValues BurnFields(const ImageFacts& image, const LabelOptions& options) {
  label::FieldValues fields;
  fields["date"] = Today();
  fields["disc"] = "1";
  fields["discs"] = "1";
  fields["copies"] = std::to_string(image.copies);
  if (!image.path.empty()) {
    fields["image"] = label::FieldText(BaseName(image.path));
    fields["size"] = FormatBytes(image.bytes);
  }
  if (!image.server.empty()) fields["server"] = label::FieldText(image.server);
  for (const std::string& assignment : options.fields) {
    std::string name, value, why;
    if (!label::ParseFieldAssignment(assignment, &name, &value, &why)) {
      throw ToolError(kExitUsage, "--field: " + Printable(why));
    }
    fields[name] = value;
  }
  return fields;
}

std::unique_ptr<PreparedLabel> PrepareLabel(const LabelOptions& options, label::FieldValues fields,
                                            const std::function<std::string()>& imageSha256) {
  const std::string& path = options.artwork;
  auto prepared = std::make_unique<PreparedLabel>();
  // A BMP goes up as it is, read from the file as it is sent.
  auto file = std::make_unique<FileSource>(path);
  if (label::IdentifyArtwork(file->Head(8)) == label::ArtworkFormat::kBmp) {
    if (!options.size.empty() || !options.ring.empty() || options.page > 0) {
      throw ToolError(kExitUsage, Printable(path) +
                                      " is a BMP, sent as it is: --label-size, --label-ring and "
                                      "--label-page apply to PNG, JPEG, SVG and PDF artwork");
    }
    prepared->file_ = std::move(file);
    prepared->format_ = "BMP";
    return prepared;
  }
  file.reset();
  std::string why;
  const std::optional<label::Artwork> artwork = label::LoadArtwork(path, &why);
  if (!artwork) throw ToolError(kExitUsage, Printable(path) + " " + why);
  label::LabelRequest request = RequestOf(options, std::move(fields));
  if (artwork->format == label::ArtworkFormat::kSvg && request.fields.count("sha256") == 0 &&
      imageSha256 && label::FieldNamesIn(artwork->bytes).count("sha256") > 0) {
    request.fields["sha256"] = imageSha256().substr(0, kShownHashDigits);
    prepared->showsImageHash_ = true;
  }
  label::Label made = label::MakeLabel(*artwork, request);
  if (!made.Made()) {
    std::string line = Printable(path) + " " + made.refusal;
    if (made.missingFields.size() == 1) {
      line += " (--field " + made.missingFields.front() + "=VALUE sets it)";
    } else if (!made.missingFields.empty()) {
      line += " (--field NAME=VALUE sets each)";
    }
    throw ToolError(kExitUsage, line);
  }
  prepared->rendered_ = std::move(made.bmp);
  prepared->pixels_ = std::move(made.pixels);
  prepared->memory_ = std::make_unique<MemorySource>(prepared->rendered_);
  prepared->format_ = label::FormatName(artwork->format);
  return prepared;
}

std::string Sha256Of(ByteSource& source, const std::string& name, ProgressMeter::Mode progress) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw ToolError(kExitInternal, "SHA-256 is not available");
  }
  ProgressMeter meter("hashing " + name, source.Size(), progress);
  std::vector<char> buffer(1 << 20);
  uint64_t done = 0;
  for (size_t n; (n = source.Read(buffer.data(), buffer.size())) > 0;) {
    Interrupts::Check();
    EVP_DigestUpdate(context.get(), buffer.data(), n);
    done += n;
    meter.Update(done);
  }
  meter.Finish();
  if (!source.Rewind()) throw ToolError(kExitUsage, Printable(name) + " cannot be read again");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace tavonet::tool
