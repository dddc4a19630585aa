// SPDX-License-Identifier: GPL-2.0-or-later
// A folder in a temporary directory for the disc image tests, and what they read of an image.
#ifndef TAVONET_TESTS_TOOLS_DISCIMAGE_FOLDER_FIXTURE_H
#define TAVONET_TESTS_TOOLS_DISCIMAGE_FOLDER_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "discimage/disc_image.h"
#include "folder_files.h"
#include "process_runner.h"

namespace tavonet::discimage::testing {

using tavonet::testing::MakeTempDir;
using tavonet::testing::RemoveTree;

class FolderFixture : public ::testing::Test {
 public:
  FolderFixture() : base_(MakeTempDir()), dir_(base_ + "/folder") { ::mkdir(dir_.c_str(), 0755); }
  ~FolderFixture() override { RemoveTree(base_); }

  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }

  // A file of size seeded bytes, its times a day ago.
  void Write(const std::string& relative, size_t size, unsigned seed = 1) const {
    ASSERT_TRUE(tavonet::testing::WriteSeededFile(Path(relative), size, seed)) << relative;
  }
  void Folder(const std::string& relative) const { ::mkdir(Path(relative).c_str(), 0755); }

  std::string base_;
  std::string dir_;
};

// The whole image, read piece bytes at a time; the Read after the last byte must give 0.
inline std::string ReadAll(DiscImage& image, size_t piece) {
  std::string out;
  std::string buffer(piece, '\0');
  for (;;) {
    const ssize_t n = image.Read(buffer.data(), piece);
    EXPECT_GE(n, 0) << image.Error();
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<size_t>(n));
  }
  return out;
}

using tavonet::testing::Sha256Hex;

}  // namespace tavonet::discimage::testing

#endif  // TAVONET_TESTS_TOOLS_DISCIMAGE_FOLDER_FIXTURE_H
