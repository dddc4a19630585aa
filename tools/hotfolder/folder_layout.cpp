// SPDX-License-Identifier: GPL-2.0-or-later
// Names in the hot folder: which files are images or labels, journal names, and names that fit
// the file system's limit.
#include "folder_layout.h"

#include <cctype>
#include <cstring>

#include "image_reader.h"

namespace tavonet::hotfolder {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EndsWithAnyCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && EqualsAnyCase(text.substr(text.size() - end.size()), end);
}

// The position of the last extension's dot, or npos ("disc" and ".hidden" have none).
size_t ExtensionDot(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// The first `digits` hex digits of SHA-256(text).
std::string HashHex(const std::string& text, size_t digits) {
  return Sha256OfBytes(text).substr(0, digits);
}

// text cut to at most bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // Back off continuation bytes, then the lead byte of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

constexpr size_t kHashDigits = 8;
// Hex digits of SHA-256(name) in the names of an item's journal and rendered labels.
constexpr size_t kNameHashDigits = 16;
constexpr char kRenderedLabelPrefix[] = ".label-";
// An end longer than this is not kept (it is not an extension a person would miss).
constexpr size_t kLongestKeptEnd = 32;

}  // namespace

bool EqualsAnyCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

const char* FinalFolderOf(ImageState state) {
  switch (state) {
    case ImageState::kDone: return kDoneFolder;
    case ImageState::kFailed: return kFailedFolder;
    case ImageState::kUncertain: return kUncertainFolder;
    default: return "";
  }
}

bool IsIgnoredName(const std::string& name) {
  return name.empty() || name[0] == '.' || EndsWithAnyCase(name, ".part") ||
         EndsWithAnyCase(name, ".tmp") || name == kDoneFolder || name == kFailedFolder ||
         name == kUncertainFolder;
}

bool IsLabelName(const std::string& name) {
  for (const char* ending : kLabelEndings) {
    if (name.size() > std::strlen(ending) && EndsWithAnyCase(name, ending)) return true;
  }
  return false;
}

bool IsImageName(const std::string& name) { return !IsIgnoredName(name) && !IsLabelName(name); }

std::string StemOf(const std::string& name) {
  const size_t dot = ExtensionDot(name);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string LabelBaseOf(const std::string& item, bool folder) {
  return folder ? item : StemOf(item);
}

std::string NumberedName(const std::string& name, int n, bool folder) {
  const size_t dot = folder ? std::string::npos : ExtensionDot(name);
  const std::string suffix = "-" + std::to_string(n);
  return dot == std::string::npos ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

bool IsLabelOf(const std::string& label, const std::string& item, bool folder) {
  const std::string base = LabelBaseOf(item, folder);
  for (const char* ending : kLabelEndings) {
    if (EqualsAnyCase(label, base + ending)) return true;
  }
  return false;
}

std::string JournalName(const std::string& image) {
  return ".job-" + HashHex(image, kNameHashDigits) + ".json";
}

std::string RenderedLabelName(const std::string& image, int disc) {
  return kRenderedLabelPrefix + HashHex(image, kNameHashDigits) +
         (disc > 0 ? "-" + std::to_string(disc) : "") + ".bmp";
}

std::string JournalNameOfRenderedLabel(const std::string& name) {
  const size_t prefix = sizeof kRenderedLabelPrefix - 1;
  if (name.compare(0, prefix, kRenderedLabelPrefix) != 0 || name.size() < prefix + kNameHashDigits) {
    return "";
  }
  return ".job-" + name.substr(prefix, kNameHashDigits) + ".json";
}

std::string FitName(const std::string& name, size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  // The end kept: the last extension, or the last two when the name is a receipt's.
  size_t endAt = ExtensionDot(name);
  if (endAt != std::string::npos && EndsWithAnyCase(name, kReceiptSuffix) && endAt > 0) {
    const size_t before = name.rfind('.', endAt - 1);
    if (before != std::string::npos && before != 0) endAt = before;
  }
  std::string end = endAt == std::string::npos ? "" : name.substr(endAt);
  if (end.size() > kLongestKeptEnd || end.find('/') != std::string::npos) end.clear();
  const std::string mark = "~" + HashHex(name, kHashDigits);
  const size_t room = maxBytes > mark.size() + end.size() ? maxBytes - mark.size() - end.size() : 0;
  return CutUtf8(name.substr(0, name.size() - end.size()), room) + mark + end;
}

std::string ReceiptNameOf(const std::string& image, size_t maxBytes) {
  return FitName(image + kReceiptSuffix, maxBytes);
}

}  // namespace tavonet::hotfolder
