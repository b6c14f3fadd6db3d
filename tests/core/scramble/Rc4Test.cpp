/*
 * Checks the RC4 cipher against published vectors and against keys it must refuse. Both vector
 * tests draw their bytes through Keystream, which keys a new CRc4 and then takes one byte for each
 * Next call, so no cipher state passes from one case to the next. One test compares windows of the
 * raw stream, the other the XOR of stream and text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scramble/Rc4.h"

namespace {

using Halden::internal::CRc4;

std::vector<uint8_t> Keystream(const std::vector<uint8_t>& key, size_t count) {
  CRc4 rc4;
  EXPECT_TRUE(rc4.Init(key.data(), key.size()));
  std::vector<uint8_t> stream(count);
  for (uint8_t& byte : stream) byte = rc4.Next();
  return stream;
}

// RFC 6229, keystream of the 40-bit key 0x0102030405 at four offsets.
TEST(Rc4, MatchesRfc6229ForThe40BitKey) {
  struct Case {
    size_t offset;
    uint8_t expected[16];
  } cases[] = {
      {0, {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27, 0xcc, 0xc3, 0x52, 0x4a, 0x0a, 0x11, 0x18, 0xa8}},
      {16, {0x69, 0x82, 0x94, 0x4f, 0x18, 0xfc, 0x82, 0xd5, 0x89, 0xc4, 0x03, 0xa4, 0x7a, 0x0d, 0x09, 0x19}},
      {240, {0x28, 0xcb, 0x11, 0x32, 0xc9, 0x6c, 0xe2, 0x86, 0x42, 0x1d, 0xca, 0xad, 0xb8, 0xb6, 0x9e, 0xae}},
      {256, {0x1c, 0xfc, 0xf6, 0x2b, 0x03, 0xed, 0xdb, 0x64, 0x1d, 0x77, 0xdf, 0xcf, 0x7f, 0x8d, 0x8c, 0x93}},
  };
  // 272 bytes are just enough for the last window, 256 + 16. The windows at 240 and 256 lie on
  // both sides of the point where RC4's 8-bit index wraps to 0.
  const std::vector<uint8_t> stream = Keystream({0x01, 0x02, 0x03, 0x04, 0x05}, 272);
  for (const Case& c : cases) {
    EXPECT_EQ(0, std::memcmp(stream.data() + c.offset, c.expected, 16)) << "offset " << c.offset;
  }
}

// The widely published text vectors: ciphertext = plaintext XOR keystream.
TEST(Rc4, MatchesTheClassicTextVectors) {
  struct Case {
    const char* key;
    const char* plaintext;
    std::vector<uint8_t> ciphertext;
  } cases[] = {
      {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
      {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
      {"Secret", "Attack at dawn", {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> stream =
        Keystream(std::vector<uint8_t>(c.key, c.key + std::strlen(c.key)), std::strlen(c.plaintext));
    std::vector<uint8_t> cipher(stream.size());
    // The XOR is done in int, so the cast takes the low byte back: 'P' is 0x50 and the first
    // stream byte for "Key" is 0xEB, which gives 0xBB.
    for (size_t n = 0; n < stream.size(); ++n) cipher[n] = static_cast<uint8_t>(c.plaintext[n] ^ stream[n]);
    EXPECT_EQ(cipher, c.ciphertext) << c.key;
  }
}

// Each call spoils one argument and keeps the other usable, so both checks are needed to pass.
TEST(Rc4, RefusesAMissingOrEmptyKey) {
  CRc4 rc4;
  const uint8_t key[] = {1};
  EXPECT_FALSE(rc4.Init(nullptr, 5));
  EXPECT_FALSE(rc4.Init(key, 0));
}

}  // namespace
