/*
 * Checks CMd5 against known digests, then checks its incremental use against its one-shot use. Raw
 * digests are turned into lowercase hex before comparison, so a failure prints readable text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "scramble/Md5.h"

namespace {

using Halden::internal::CMd5;

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Two hex digits plus the terminator snprintf writes. The 02 width keeps leading zeros, so byte
  // 0x0c gives "0c" rather than "c".
  char pair[3];
  for (size_t n = 0; n < count; ++n) {
    std::snprintf(pair, sizeof(pair), "%02x", bytes[n]);
    text += pair;
  }
  return text;
}

struct Vector {
  const char* message;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesThePublishedTestSuite) {
  for (const Vector& v : kRfc1321) {
    uint8_t digest[CMd5::kDigestSize];
    // strlen leaves out the terminator, so the first entry hashes zero bytes.
    CMd5::Compute(v.message, std::strlen(v.message), digest);
    EXPECT_EQ(Hex(digest, sizeof(digest)), v.digest) << '"' << v.message << '"';
  }
}

// Feeding a message in pieces must give the digest of the whole, whatever
// the split relative to the 64-byte block and the 56-byte padding boundary.
TEST(Md5, PiecewiseUpdatesGiveTheWholeDigest) {
  std::string message;
  for (int n = 0; n < 200; ++n) message += static_cast<char>('A' + n % 26);
  uint8_t whole[CMd5::kDigestSize];
  CMd5::Compute(message.data(), message.size(), whole);
  // A first piece of 63 and a second of 7 cross a block edge: one byte completes the block and six
  // begin the next. Zero sizes exercise empty updates.
  for (size_t first : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{130}}) {
    for (size_t second : {size_t{0}, size_t{7}, size_t{64}}) {
      // Keeps the unsigned subtraction for the last piece from wrapping; the largest pair, 130 +
      // 64 = 194, leaves 6 bytes.
      if (first + second > message.size()) continue;
      CMd5 md5;
      md5.Update(message.data(), first);
      md5.Update(message.data() + first, second);
      md5.Update(message.data() + first + second, message.size() - first - second);
      uint8_t pieces[CMd5::kDigestSize];
      md5.Final(pieces);
      EXPECT_EQ(Hex(pieces, sizeof(pieces)), Hex(whole, sizeof(whole))) << first << "+" << second;
    }
  }
}

TEST(Md5, FinalLeavesTheObjectReadyForANewMessage) {
  CMd5 md5;
  md5.Update("garbage", 7);
  uint8_t digest[CMd5::kDigestSize];
  md5.Final(digest);
  // No reset comes between the messages, so any state left from the first would change this
  // digest.
  md5.Update("abc", 3);
  md5.Final(digest);
  EXPECT_EQ(Hex(digest, sizeof(digest)), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
