/*
 * Pins the output of CScrambler for a fixed key text and checks that Unscramble undoes Scramble. A
 * scrambler is built from a key text, its length and an optional round count, and its state moves
 * on with the bytes it handles. The tests therefore build a new object for each independent pass,
 * and keep one object only where they check that running state. The rest covers the choice of key
 * and the arguments that are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scramble/Scrambler.h"
#include "scramble/ScramblerKeys.h"

namespace {

using Halden::internal::CScrambler;

// A key text of the tests' own; the build's key texts are not pinned here.
constexpr char kTestKey[] = "{6B1D4C0E-3A57-4F2B-9E8D-1C2A3B4C5D6E}";
// sizeof counts the terminating zero, which is not part of the key: 39 - 1 = 38 characters.
constexpr size_t kTestKeyLength = sizeof(kTestKey) - 1;

// Gives repeatable bytes that run through all 256 values before they repeat, because 7 is odd. The
// cast wraps the sum: n = 36 gives 255, n = 37 gives 262 - 256 = 6.
std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t n = 0; n < length; ++n) bytes[n] = static_cast<uint8_t>(n * 7 + 3);
  return bytes;
}

// Fixed outputs for a fixed key text: they pin the feedback combination and
// the round structure that every deliverable and stand-in must share.
TEST(Scrambler, KnownOutputForAFixedKey) {
  // The array holds 21 bytes with its terminator; the cases scramble the 20 visible characters
  // only, to match the 20 expected bytes.
  const char message[] = "The quick brown fox!";
  struct Case {
    unsigned rounds;
    std::vector<uint8_t> expected;
  } cases[] = {
      {1, {0xD8, 0x75, 0x93, 0xAB, 0x5E, 0x6E, 0x2C, 0x9A, 0xA0, 0x85,
           0x47, 0xBC, 0x19, 0xE3, 0x4C, 0x13, 0x1D, 0x07, 0x1D, 0x2E}},
      {3, {0x57, 0xEB, 0x20, 0xA7, 0x75, 0xE5, 0xCE, 0x6C, 0x9A, 0x5D,
           0x2F, 0xEE, 0xAC, 0xBD, 0x03, 0x35, 0x8C, 0x25, 0xA3, 0x35}},
      {0, {0xD8, 0x75, 0x93, 0xAB, 0x5E, 0x6E, 0x2C, 0x9A, 0xA0, 0x85,  // below 2 counts as 1
           0x47, 0xBC, 0x19, 0xE3, 0x4C, 0x13, 0x1D, 0x07, 0x1D, 0x2E}},
  };
  for (const Case& c : cases) {
    CScrambler scrambler(kTestKey, kTestKeyLength, c.rounds);
    std::vector<uint8_t> out(20);
    ASSERT_TRUE(scrambler.Scramble(reinterpret_cast<const uint8_t*>(message), out.data(), out.size()));
    EXPECT_EQ(out, c.expected) << "rounds " << c.rounds;
  }
}

TEST(Scrambler, UnscrambleInvertsScrambleForEveryLengthAndRoundCount) {
  for (unsigned rounds : {1u, 2u, 5u}) {
    for (size_t length : {size_t{1}, size_t{2}, size_t{255}, size_t{256}, size_t{1000}}) {
      const std::vector<uint8_t> plain = Pattern(length);
      std::vector<uint8_t> scrambled(length);
      std::vector<uint8_t> back(length);
      ASSERT_TRUE(CScrambler(kTestKey, kTestKeyLength, rounds).Scramble(plain.data(), scrambled.data(), length));
      // An implementation that merely copied its input would pass the round trip below, so the
      // scrambled bytes must differ from the plain ones.
      EXPECT_NE(scrambled, plain);
      ASSERT_TRUE(CScrambler(kTestKey, kTestKeyLength, rounds).Unscramble(scrambled.data(), back.data(), length));
      EXPECT_EQ(back, plain) << "rounds " << rounds << " length " << length;
    }
  }
}

// One scrambler serves one payload: its state runs on, so two calls equal
// one pass, and the same buffer may be both input and output.
TEST(Scrambler, StateRunsOnAcrossCallsAndInPlace) {
  const std::vector<uint8_t> plain = Pattern(300);
  std::vector<uint8_t> onePass(plain.size());
  CScrambler(kTestKey, kTestKeyLength).Scramble(plain.data(), onePass.data(), plain.size());

  std::vector<uint8_t> inPlace = plain;
  CScrambler twoCalls(kTestKey, kTestKeyLength);
  ASSERT_TRUE(twoCalls.Scramble(inPlace.data(), inPlace.data(), 100));
  ASSERT_TRUE(twoCalls.Scramble(inPlace.data() + 100, inPlace.data() + 100, 200));
  EXPECT_EQ(inPlace, onePass);

  CScrambler back(kTestKey, kTestKeyLength);
  // Splits at 37 although the data was scrambled in pieces of 100 and 200: the two directions need
  // not cut the payload at the same places, as long as the bytes come in order.
  ASSERT_TRUE(back.Unscramble(inPlace.data(), inPlace.data(), 37));
  ASSERT_TRUE(back.Unscramble(inPlace.data() + 37, inPlace.data() + 37, 263));
  EXPECT_EQ(inPlace, plain);
}

TEST(Scrambler, KeysSelectDifferentStreams) {
  const std::vector<uint8_t> plain = Pattern(64);
  // Starts a new scrambler on the same 64 bytes each time, so two results can differ only through
  // the key text or its length.
  auto scramble = [&](const char* key, size_t length) {
    std::vector<uint8_t> out(plain.size());
    CScrambler(key, length).Scramble(plain.data(), out.data(), out.size());
    return out;
  };
  using namespace Halden::internal;
  // No key at all means the default key text.
  EXPECT_EQ(scramble(nullptr, 0), scramble(kScramblerKeyDefault, kScramblerKeyLength));
  // A length of 0 selects the default key even when the key pointer is not null.
  EXPECT_EQ(scramble(kTestKey, 0), scramble(kScramblerKeyDefault, kScramblerKeyLength));
  EXPECT_NE(scramble(kScramblerKeyRegistry, kScramblerKeyLength), scramble(kScramblerKeyIni, kScramblerKeyLength));
  EXPECT_NE(scramble(kScramblerKeyRegistry, kScramblerKeyLength), scramble(kScramblerKeyDefault, kScramblerKeyLength));
  // Leaving out the closing brace changes the stream, so the given length decides how much of the
  // text is used, not its terminator.
  EXPECT_NE(scramble(kTestKey, kTestKeyLength), scramble(kTestKey, kTestKeyLength - 1));
}

// Each case spoils one argument and leaves the other two usable, and both directions must refuse
// it.
TEST(Scrambler, RefusesMissingBuffersAndEmptyPayloads) {
  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[4] = {};
  struct Case {
    const uint8_t* input;
    uint8_t* output;
    size_t length;
  } cases[] = {{nullptr, out, 4}, {in, nullptr, 4}, {in, out, 0}};
  for (const Case& c : cases) {
    EXPECT_FALSE(CScrambler(kTestKey, kTestKeyLength).Scramble(c.input, c.output, c.length));
    EXPECT_FALSE(CScrambler(kTestKey, kTestKeyLength).Unscramble(c.input, c.output, c.length));
  }
}

}  // namespace
