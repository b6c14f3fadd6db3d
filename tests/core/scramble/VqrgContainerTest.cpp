/*
 * Checks the sealing of a typed payload into a container and the way back. A container is a
 * 32-byte header followed by the scrambled payload; the header holds the magic, version, payload
 * length and type as four little-endian fields of 4 bytes, then a 16-byte MD5 digest. Golden
 * containers made with a test key pin these bytes in both directions. Other tests alter a copy of
 * a golden container, and call Redigest when the change must get past the digest and reach the
 * checks behind it. The functions without a key argument use the build's own key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scramble/Md5.h"
#include "scramble/VqrgContainer.h"

namespace {

using Halden::SealContainer;
using Halden::UnsealContainer;
using Halden::internal::SealContainerWithKey;
using Halden::internal::UnsealContainerWithKey;

// A key text of the tests' own: the golden containers below are made with it,
// so they pin the format whatever key texts a build is configured with.
constexpr char kTestKey[] = "{6B1D4C0E-3A57-4F2B-9E8D-1C2A3B4C5D6E}";
constexpr size_t kTestKeyLength = sizeof(kTestKey) - 1;

using Bytes = std::vector<uint8_t>;

// Made once with an independent implementation of the format.
const Bytes kGoldenDword1 = {
    0x56, 0x51, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x16, 0x92,
    0xBB, 0xEF, 0x41, 0x6F, 0x46, 0xCA, 0xDE, 0xA8, 0xB8, 0x85, 0xD1, 0x6A, 0x86, 0x73, 0x85, 0x60, 0xDB, 0x93};
// Byte 8 holds the length 4, which counts the string's terminating zero, and byte 12 holds the
// type 1, REG_SZ. The scrambled payload is the last 4 of the 36 bytes.
const Bytes kGoldenStringAbc = {
    0x56, 0x51, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xD6, 0x7F,
    0x5F, 0x5C, 0x28, 0x50, 0x17, 0x91, 0xAB, 0xF3, 0x65, 0xC9, 0x86, 0x2F, 0x8A, 0x2F, 0xA5, 0x5E, 0x7C, 0xB4};

// Sizes the output exactly, 32 header bytes plus the payload, so 4 payload bytes give a container
// of 36.
Bytes SealWithTestKey(const Bytes& payload, DWORD type) {
  Bytes container(payload.size() + 32);
  EXPECT_EQ(0, SealContainerWithKey(kTestKey, kTestKeyLength, payload.data(), static_cast<DWORD>(payload.size()),
                                    type, container.data(), static_cast<DWORD>(container.size())));
  return container;
}

// Takes the size of payload as the buffer's capacity. On success the vector is cut to the length
// reported back, so comparing it with the expected bytes checks that length too; on failure it
// keeps its size.
LONG UnsealWithTestKey(const Bytes& container, DWORD* type, Bytes* payload) {
  DWORD length = static_cast<DWORD>(payload->size());
  const LONG result = UnsealContainerWithKey(kTestKey, kTestKeyLength, container.data(),
                                             static_cast<DWORD>(container.size()), type, payload->data(), &length);
  if (result == 0) payload->resize(length);
  return result;
}

// Computes the digest anew over the whole container, with the digest field set to zero first
// because the digest cannot cover itself. The container must hold at least the 32 header bytes.
void Redigest(Bytes* container) {
  std::memset(container->data() + 16, 0, 16);
  uint8_t digest[16];
  Halden::internal::CMd5::Compute(container->data(), container->size(), digest);
  std::memcpy(container->data() + 16, digest, 16);
}

TEST(VqrgContainer, SealsAndUnsealsTheGoldenContainersBitExactly) {
  struct Case {
    Bytes payload;
    DWORD type;
    const Bytes& golden;
  } cases[] = {
      {{0x01, 0x00, 0x00, 0x00}, REG_DWORD, kGoldenDword1},
      {{'a', 'b', 'c', 0x00}, REG_SZ, kGoldenStringAbc},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SealWithTestKey(c.payload, c.type), c.golden) << "type " << c.type;
    DWORD type = 0;
    // Larger than the 4 bytes expected, so the comparison below also fails if the reported length
    // is wrong.
    Bytes payload(16);
    ASSERT_EQ(0, UnsealWithTestKey(c.golden, &type, &payload));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(VqrgContainer, BuildKeyRoundTripsAndDiffersFromTheTestKey) {
  const Bytes payload = {0x01, 0x00, 0x00, 0x00};
  Bytes container(36);
  ASSERT_EQ(0, SealContainer(payload.data(), 4, REG_DWORD, container.data(), 36));
  EXPECT_NE(container, kGoldenDword1);
  DWORD type = 0;
  Bytes back(4);
  DWORD length = 4;
  ASSERT_EQ(0, UnsealContainer(container.data(), 36, &type, back.data(), &length));
  EXPECT_EQ(back, payload);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // A container made with another key does not open.
  Bytes wrong(4);
  length = 4;
  // The call succeeds although the key is wrong: the digest covers the stored, scrambled bytes and
  // needs no key. Only the payload that comes out shows the mismatch.
  ASSERT_EQ(0, UnsealContainer(kGoldenDword1.data(), 36, &type, wrong.data(), &length));
  EXPECT_NE(wrong, payload);
}

// Flips the lowest bit at each of the 36 offsets in turn, so header, digest and payload are all
// covered. At byte 4 the version goes from 1 to 0, a value that is accepted under a matching
// digest, so there it is the digest that refuses the change.
TEST(VqrgContainer, EverySingleChangedByteIsRefused) {
  for (size_t n = 0; n < kGoldenDword1.size(); ++n) {
    Bytes damaged = kGoldenDword1;
    damaged[n] ^= 0x01;
    DWORD type = 0;
    Bytes payload(8);
    EXPECT_EQ(ERROR_INVALID_DATA, UnsealWithTestKey(damaged, &type, &payload)) << "byte " << n;
  }
}

// Header fields changed with a matching digest: only the version is free.
TEST(VqrgContainer, HeaderFieldsAreCheckedBehindAValidDigest) {
  struct Case {
    const char* name;
    // Offsets 8 to 11 are the length field, lowest byte first. 0xFF at 11 makes it 0xFF000004,
    // while 4 payload bytes follow the header.
    size_t offset;
    uint8_t value;
    LONG expected;
  } cases[] = {
      {"version 2", 4, 0x02, 0},
      {"version 0", 4, 0x00, 0},
      {"magic", 0, 'X', ERROR_INVALID_DATA},
      {"magic last byte", 3, 'H', ERROR_INVALID_DATA},
      {"length 3", 8, 0x03, ERROR_INVALID_DATA},
      {"length 5", 8, 0x05, ERROR_INVALID_DATA},
      {"length huge", 11, 0xFF, ERROR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    Bytes changed = kGoldenDword1;
    changed[c.offset] = c.value;
    Redigest(&changed);
    DWORD type = 0;
    Bytes payload(8);
    EXPECT_EQ(c.expected, UnsealWithTestKey(changed, &type, &payload)) << c.name;
    if (c.expected == 0) {
      EXPECT_EQ(payload, (Bytes{1, 0, 0, 0})) << c.name;
    }
  }
}

TEST(VqrgContainer, WrongSizesAreRefused) {
  // The sizes sit around the limits: 31 is one byte short of a header, 32 is a header without the
  // 4 bytes it announces, and 35 lacks the last payload byte.
  for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{35}}) {
    Bytes cut(kGoldenDword1.begin(), kGoldenDword1.begin() + size);
    DWORD type = 0;
    Bytes payload(8);
    EXPECT_EQ(ERROR_INVALID_DATA, UnsealWithTestKey(cut, &type, &payload)) << size;
  }
  Bytes longer = kGoldenDword1;
  longer.push_back(0);
  // With the digest made to match, only the size is wrong: 37 bytes, where the header's length
  // calls for 32 + 4 = 36. A surplus byte is refused, not ignored.
  Redigest(&longer);
  DWORD type = 0;
  Bytes payload(8);
  EXPECT_EQ(ERROR_INVALID_DATA, UnsealWithTestKey(longer, &type, &payload));
  DWORD length = 4;
  // A null container counts as bad data, not as a bad parameter, even when its size is plausible.
  EXPECT_EQ(ERROR_INVALID_DATA, UnsealContainerWithKey(kTestKey, kTestKeyLength, nullptr, 36, &type, payload.data(), &length));
}

// The container is never changed, so it opens the same way any number of times.
TEST(VqrgContainer, UnsealLeavesTheContainerAsItWas) {
  const Bytes container = kGoldenDword1;
  for (int round = 0; round < 3; ++round) {
    DWORD type = 0;
    Bytes payload(4);
    ASSERT_EQ(0, UnsealWithTestKey(container, &type, &payload)) << round;
    EXPECT_EQ(container, kGoldenDword1);
  }
}

// Follows the contract of RegQueryValueExW: a null buffer with a length asks for the size, a short
// buffer gives ERROR_MORE_DATA and the size needed, and a buffer without a length is an invalid
// parameter.
TEST(VqrgContainer, MeasuresAndReportsShortBuffers) {
  DWORD type = 0;
  DWORD length = 0;
  ASSERT_EQ(0, UnsealContainerWithKey(kTestKey, kTestKeyLength, kGoldenStringAbc.data(), 36, &type, nullptr, &length));
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

  uint8_t small[3] = {0xEE, 0xEE, 0xEE};
  length = 3;
  EXPECT_EQ(ERROR_MORE_DATA,
            UnsealContainerWithKey(kTestKey, kTestKeyLength, kGoldenStringAbc.data(), 36, &type, small, &length));
  EXPECT_EQ(length, 4u);
  // The marker byte must survive: a buffer that is too short gets no part of the payload.
  EXPECT_EQ(small[0], 0xEE);

  // Cleared so that the check after the call proves the type was written again, and is not left
  // over from the calls above.
  type = 0;
  EXPECT_EQ(0, UnsealContainerWithKey(kTestKey, kTestKeyLength, kGoldenStringAbc.data(), 36, &type, nullptr, nullptr));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            UnsealContainerWithKey(kTestKey, kTestKeyLength, kGoldenStringAbc.data(), 36, &type, small, nullptr));
}

TEST(VqrgContainer, SealRefusesShortOutputsAndEmptyPayloads) {
  const uint8_t payload[4] = {1, 2, 3, 4};
  uint8_t out[64] = {};
  struct Case {
    const void* payload;
    // 0xFFFFFFF0 + 32 wraps to 16 in 32 bits and would seem to fit the 64-byte output, so the size
    // check must not rely on that sum. For 4 bytes the limit is 36, and 35 is refused.
    DWORD length;
    void* output;
    DWORD outputSize;
    LONG expected;
  } cases[] = {
      {payload, 4, out, 35, ERROR_INSUFFICIENT_BUFFER},
      {payload, 4, out, 36, 0},
      {payload, 0, out, 64, 6000},
      {nullptr, 4, out, 64, 6000},
      {payload, 4, nullptr, 64, 6000},
      {payload, 0xFFFFFFF0u, out, 64, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, SealContainer(c.payload, c.length, REG_BINARY, c.output, c.outputSize))
        << c.length << "/" << c.outputSize;
  }
}

// A payload of length 0 behind a valid digest (forged) opens to nothing and
// fails when asked for its bytes.
TEST(VqrgContainer, ForgedEmptyPayload) {
  Bytes forged(kGoldenDword1.begin(), kGoldenDword1.begin() + 32);
  // The other three length bytes are zero already, so the field becomes 0 and agrees with the 32
  // bytes that are left.
  forged[8] = 0;
  Redigest(&forged);
  DWORD type = 0;
  DWORD length = 0;
  EXPECT_EQ(0, UnsealContainerWithKey(kTestKey, kTestKeyLength, forged.data(), 32, &type, nullptr, &length));
  EXPECT_EQ(length, 0u);
  uint8_t out[4];
  length = 4;
  EXPECT_EQ(6001, UnsealContainerWithKey(kTestKey, kTestKeyLength, forged.data(), 32, &type, out, &length));
}

}  // namespace
