// SPDX-License-Identifier: MIT
// MD5 against the RFC 1321 A.5 suite and OpenSSL's MD5 on random inputs; misuse guards.
#include "http/md5.h"

#include <openssl/md5.h>

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tavonet::http {
namespace {

// Compares MD5Hex and the incremental MD5 class with known digests and with OpenSSL. The class is
// fed by update, closed by finalize and read by hex_digest, in that order; the last test breaks
// the order on purpose and checks the messages on stderr and the digest that remains.
TEST(MD5, Rfc1321Suite) {
  const struct {
    const char* text;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : suite) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MD5Hex(c.text), c.digest);
  }
  // A null text gives an empty string, unlike the empty text above, which has a digest of its own.
  EXPECT_EQ(MD5Hex(nullptr), "");
}

TEST(MD5, MatchesOpenSslOnRandomInputs) {
  std::mt19937 random(20261231);
  // MD5 works on 64-byte blocks and pads the last one, with an extra block once 56 or more of its
  // bytes are used. Lengths 0 to 200 cross that edge at 56, 120 and 184.
  for (size_t length = 0; length <= 200; ++length) {
    SCOPED_TRACE(length);
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(random());
    unsigned char digest[MD5_DIGEST_LENGTH];
    ::MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    char hex[33];
    // Each call writes two digits and a NUL that the next call overwrites; the last one starts at
    // 30 and puts its NUL in hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(MD5Hex(data.data(), data.size()), hex);
    // The same bytes fed in uneven pieces.
    tavonet::http::MD5 pieces;
    size_t at = 0;
    // The steps run 1, 4, 13, 40, 54, 29, 21, 64 and so on. The + 1 keeps a step from being 0,
    // which would loop forever.
    for (size_t step = 1; at < length; step = step * 3 % 67 + 1) {
      const size_t n = std::min(step, length - at);
      pieces.update(data.data() + at, n);
      at += n;
    }
    pieces.finalize();
    EXPECT_STREQ(pieces.hex_digest(), hex);
  }
}

TEST(MD5, MisuseWritesMessageAndChangesNothing) {
  tavonet::http::MD5 md5;
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(md5.hex_digest(), "");
  md5.update("abc", 3);
  md5.finalize();
  // This update comes after finalize, so it must leave the digest of "abc" as it is and only write
  // a message.
  md5.update("x", 1);
  md5.finalize();
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_STREQ(md5.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(messages,
            "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n"
            "MD5::update:  Can't update a finalized digest!\n"
            "MD5::finalize:  Already finalized this digest!\n");
}

}  // namespace
}  // namespace tavonet::http
