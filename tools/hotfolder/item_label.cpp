// SPDX-License-Identifier: GPL-2.0-or-later
// An item's label: its artwork read, rendered with its fields, and kept in .work/.
#include "item_label.h"

#include <unistd.h>

#include "folder_layout.h"
#include "image_reader.h"
#include "label/job_label.h"

namespace tavonet::hotfolder {

// Carries the outcome of one Make to its callers, which test why before using the rest. Make
// itself writes no file and leaves the entry alone, so Prepare and Finish pass the result on to
// Keep, while Problem returns just the reason.
struct ItemLabel::Made {
  std::string why;      // "" when made
  std::string format;   // "BMP", "SVG", ...
  std::string bytes;    // what goes up: the BMP as it is, or the bitmap rendered
  bool rendered = false;
  bool showsHash = false;
};

namespace {

// The artwork as it is found: beside the item in .work/, or where --label-from names it.
std::string ArtworkPath(const Mover& mover, const LabelRecord& label) {
  return label.source == "beside" ? mover.WorkPath(label.file) : label.file;
}

// Stands for the image's SHA-256 while it is not yet known: as wide as the real one.
const std::string kStandInHash(64, '0');

}  // namespace

ItemLabel::ItemLabel(const Settings& settings, const Mover& mover, const Events& events)
    : settings_(settings), mover_(mover), events_(events) {}

ItemLabel::Made ItemLabel::Make(const JournalEntry& entry, const ItemFacts& item,
                                const std::string& imageSha256) const {
  Made made;
  const std::string name = events_.P(entry.label->file);
  std::string why;
  const std::optional<label::Artwork> artwork =
      label::LoadArtwork(ArtworkPath(mover_, *entry.label), &why);
  if (!artwork) {
    made.why = "its label " + name + " " + why;
    return made;
  }
  made.format = label::FormatName(artwork->format);
  // A BMP returns before any field is gathered, so rendered and showsHash stay false: Keep writes
  // no copy and Prepare has nothing to wait for.
  if (artwork->format == label::ArtworkFormat::kBmp) {
    made.bytes = artwork->bytes;
    return made;
  }
  label::JobFacts facts;
  facts.path = entry.image;
  facts.bytes = item.bytes;
  facts.copies = entry.copies;
  facts.server = entry.server;
  facts.disc = item.disc;
  facts.discs = item.discs;
  facts.volumeId = item.volumeId;
  facts.files = item.files;
  // The look depends on entry.server, so that must already name the destination; a label made for
  // another server may differ in size, ring or page.
  const LabelLook& look = settings_.LookFor(entry.server);
  label::LabelRequest request;
  request.size = look.size;
  request.ring = look.ring;
  request.page = look.page;
  request.fields = label::JobFields(facts);
  // Configured fields come last and replace a job field of the same name.
  for (const auto& [field, value] : settings_.labelFields) request.fields[field] = value;
  const label::JobLabel job =
      label::MakeJobLabel(*artwork, std::move(request), [&] { return imageSha256; });
  if (!job.label.Made()) {
    made.why = "its label " + name + " " + job.label.refusal +
               label::MissingFieldsHint(job.label, "--field", "[label_fields]");
    return made;
  }
  made.bytes.assign(job.label.bmp.begin(), job.label.bmp.end());
  made.rendered = true;
  made.showsHash = job.showsImageHash;
  return made;
}

bool ItemLabel::Keep(JournalEntry& entry, const Made& made, int disc, std::string* why) const {
  if (made.rendered) {
    const std::string name = RenderedLabelName(entry.image, disc);
    std::string failed;
    // The file is written before sha256 and bytes are set, so a failed write leaves those two as
    // they were.
    if (!WriteFileAtomically(mover_.Dir() + "/" + kWorkFolder, name, name + ".tmp", made.bytes, &failed)) {
      *why = "its label could not be kept in .work/: " + failed;
      return false;
    }
  }
  entry.label->sha256 = Sha256OfBytes(made.bytes);
  entry.label->bytes = made.bytes.size();
  return true;
}

bool ItemLabel::Prepare(JournalEntry& entry, const ItemFacts& item, std::string* why) {
  const Made made = Make(entry, item, kStandInHash);
  if (!made.why.empty()) {
    *why = made.why;
    return false;
  }
  entry.label->format = made.format;
  waitsForHash_ = made.showsHash;
  if (waitsForHash_) {
    entry.label->sha256.clear();
    entry.label->bytes = 0;
    return true;
  }
  // The file name takes LabelDiscOf, not item.disc: for a single image the first is 0 while the
  // second defaults to 1. LabelFileOf and RemoveRenderedLabel build the name the same way.
  return Keep(entry, made, LabelDiscOf(entry), why);
}

bool ItemLabel::Finish(JournalEntry& entry, const ItemFacts& item, const std::string& imageSha256,
                       std::string* why) {
  const Made made = Make(entry, item, imageSha256);
  if (!made.why.empty()) {
    *why = made.why;
    return false;
  }
  return Keep(entry, made, LabelDiscOf(entry), why);
}

std::string ItemLabel::Problem(const JournalEntry& entry, const ItemFacts& item) const {
  return Make(entry, item, kStandInHash).why;
}

int LabelDiscOf(const JournalEntry& entry) { return entry.folder ? entry.folder->disc : 0; }

std::string LabelFileOf(const Mover& mover, const JournalEntry& entry) {
  const LabelRecord& label = *entry.label;
  // The format is empty until Prepare has read the artwork; up to then the artwork's own path is
  // returned.
  if (!label.format.empty() && label.format != "BMP") {
    return mover.WorkPath(RenderedLabelName(entry.image, LabelDiscOf(entry)));
  }
  return ArtworkPath(mover, label);
}

void RemoveRenderedLabel(const Mover& mover, const JournalEntry& entry) {
  // A BMP has no rendered copy to remove. Call this before folder->disc moves on, since the path
  // is built from the current disc.
  if (!entry.label || entry.label->format.empty() || entry.label->format == "BMP") return;
  ::unlink(mover.WorkPath(RenderedLabelName(entry.image, LabelDiscOf(entry))).c_str());
}

}  // namespace tavonet::hotfolder
