// SPDX-License-Identifier: GPL-2.0-or-later
// The manifest, written a line at a time.
#include "manifest.h"

#include "sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace tavonet::discimage {
namespace {

// Generates the manifest's JSON in pieces, one for each Next call, which Read hands out in blocks
// of the caller's size. Measure runs the same generator without looking up hashes and adds up the
// lengths, so size and text cannot drift apart. Measuring uses up the position, so Size and
// SizeBound do it on a separate object.
std::string Quoted(const std::string& text) {
  // File names may hold bytes that are not UTF-8; the replace handler substitutes them where dump
  // would otherwise throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Manifest::Manifest(ManifestScope scope, HashOf hashOf)
    : scope_(std::move(scope)), hashOf_(std::move(hashOf)) {}

bool Manifest::Next(std::string* text, bool sizeOnly) {
  if (!headDone_) {
    headDone_ = true;
    *text += "{\"manifest\": 1, \"volume_id\": " + Quoted(scope_.volumeId) +
             ", \"disc\": " + std::to_string(scope_.disc) +
             ", \"discs\": " + std::to_string(scope_.discs) + ", \"files\": [\n";
    return true;
  }
  const std::vector<FolderEntry>& entries = scope_.tree->Entries();
  const std::vector<uint32_t>& starts = *scope_.starts;
  while (entry_ < entries.size() && entries[entry_].kind != EntryKind::kFile) ++entry_;
  if (entry_ == entries.size()) {
    if (endDone_) return false;
    endDone_ = true;
    *text += "\n]}\n";
    return true;
  }
  const uint32_t index = entry_++;
  // Discs count from 1, so starts[entryDisc_] is the next disc's first entry. With starts {0, 5,
  // 9}, entry 7 passes 5 but not 9 and is on disc 2.
  while (static_cast<size_t>(entryDisc_) < starts.size() && index >= starts[entryDisc_]) {
    ++entryDisc_;
  }
  const FolderEntry& e = entries[index];
  if (!firstLine_) *text += ",\n";
  firstLine_ = false;
  *text += "{\"path\": " + Quoted(scope_.tree->PathOf(index)) +
           ", \"size\": " + std::to_string(e.size) + ", \"disc\": " + std::to_string(entryDisc_) +
           ", \"sha256\": ";
  if (entryDisc_ != scope_.disc) {
    *text += "null}";
    return true;
  }
  static const unsigned char kUnknown[32] = {};
  // Measuring needs only a hash's width, so hashOf_ is not called and may be empty.
  const unsigned char* hash = sizeOnly ? kUnknown : hashOf_(e.content);
  if (hash == nullptr) {
    missingHash_ = true;
    *text += "null}";
    return true;
  }
  *text += '"' + HexOf(hash, 32) + "\"}";
  return true;
}

uint64_t Manifest::Measure() {
  uint64_t bytes = 0;
  std::string text;
  while (Next(&text, true)) {
    bytes += text.size();
    text.clear();
  }
  return bytes;
}

uint64_t Manifest::Size() const { return Manifest(scope_, nullptr).Measure(); }

uint64_t Manifest::SizeBound(const FolderTree& tree) {
  // Every file on the one disc, numbered as high as there are entries.
  const std::vector<uint32_t> starts = {0};
  ManifestScope scope{&tree, &starts, std::string(32, 'X'), 1, 1};
  const int widest = static_cast<int>(std::min<size_t>(tree.Entries().size(), 2147483647));
  scope.disc = scope.discs = widest;
  Manifest pass(scope, nullptr);
  // Already past the end of starts, so Next leaves it alone and each file matches scope.disc,
  // taking the longer line with a hash.
  pass.entryDisc_ = widest;
  return pass.Measure();
}

size_t Manifest::Read(char* out, size_t max) {
  size_t copied = 0;
  while (copied < max) {
    // A piece longer than max stays pending, and the next Read continues at pendingAt_.
    if (pendingAt_ == pending_.size()) {
      pending_.clear();
      pendingAt_ = 0;
      if (!Next(&pending_, false)) break;
    }
    const size_t n = std::min(max - copied, pending_.size() - pendingAt_);
    std::memcpy(out + copied, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    copied += n;
  }
  return copied;
}

}  // namespace tavonet::discimage
