/*
 * Checks an INI reader that keeps each sealed value as two lines, a header under "_Key" and a
 * scrambled payload under "Key". Some tests let one reader write and a second one load the result;
 * others build a pair by hand with MakePair and StructText, alter one piece and save the text
 * through the fixture's temporary folder. Readers constructed with true are strict and answer
 * lookups from pairs that verify, while those constructed with false also return plain text.
 * Loading one file into both kinds shows whether a pair was opened or left as text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scramble/Md5.h"
#include "ini/ObfuscatedIniReader.h"
#include "scramble/Scrambler.h"
#include "scramble/ScramblerKeys.h"
#include "TestSupport.h"

namespace {

using Halden::CObfuscatedIniReader;
using Bytes = std::vector<uint8_t>;

// The private-profile struct form: uppercase hex digits and a checksum byte
// (the sum of the bytes).
std::string StructText(const Bytes& bytes) {
  std::string text;
  unsigned sum = 0;
  // Two digits and the terminator. The bytes {5, 0, 0, 0} become "05000000" plus the checksum
  // "05"; no bytes at all give just "00".
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof(pair), "%02X", byte);
    text += pair;
    sum += byte;
  }
  std::snprintf(pair, sizeof(pair), "%02X", sum & 0xFF);
  return text + pair;
}

// Stores the lowest byte first, so 1 becomes 01 00 00 00. The vector is not grown; offset + 4 must
// lie within its size.
void PutDword(Bytes* bytes, size_t offset, uint32_t value) {
  for (int n = 0; n < 4; ++n) (*bytes)[offset + n] = static_cast<uint8_t>(value >> (8 * n));
}

// A pair made the way the writer makes it, with header fields to vary.
struct Pair {
  // 36 bytes: magic at 0, version at 4, payload length at 8, type at 12, marker at 16 and the MD5
  // digest at 20.
  Bytes header;
  Bytes payload;  // scrambled
};

Pair MakePair(const Bytes& plain, uint32_t type) {
  Pair pair;
  pair.payload.resize(plain.size());
  Halden::internal::CScrambler scrambler(Halden::internal::kScramblerKeyIni, Halden::internal::kScramblerKeyLength);
  // Scramble writes straight into the payload, which is why it was resized first. An empty vector
  // may have a null data pointer, so the call is skipped.
  if (!plain.empty()) scrambler.Scramble(plain.data(), pair.payload.data(), plain.size());
  pair.header.assign(36, 0);
  std::memcpy(pair.header.data(), "VQRG", 4);
  PutDword(&pair.header, 4, 1);
  PutDword(&pair.header, 8, static_cast<uint32_t>(plain.size()));
  PutDword(&pair.header, 12, type);
  PutDword(&pair.header, 16, 1);
  // The digest covers the scrambled bytes, so it has to come after Scramble. Its 16 bytes fill the
  // header from offset 20 to the end at 36. Changing the payload afterwards leaves a digest that
  // no longer matches.
  Halden::internal::CMd5::Compute(pair.payload.data(), pair.payload.size(), pair.header.data() + 20);
  return pair;
}

class ObfuscatedIniReaderTest : public ::testing::Test {
 protected:
  std::wstring Write(const std::string& text) {
    const std::wstring path = folder_.File(ZyrTest::UniqueName(L"ini") + L".ini");
    // EXPECT records a failed write and goes on, because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(ZyrTest::WriteFileBytes(path, text));
    return path;
  }

  ZyrTest::TempFolder folder_;
};

TEST_F(ObfuscatedIniReaderTest, WrittenPairsReadBackThroughAStrictReader) {
  const std::wstring path = folder_.File(L"log.ini");
  CObfuscatedIniReader writer(true);
  EXPECT_FALSE(writer.Load(path.c_str()));  // no file yet; the path is kept for writes
  ASSERT_TRUE(writer.WriteInt(L"Config", L"LastLogIdx", 2));
  ASSERT_TRUE(writer.WriteInt(L"Config", L"Negative", -7));
  ASSERT_TRUE(writer.WriteString(L"Config", L"Name", L"some text = with equals"));
  int value = 0;
  EXPECT_TRUE(writer.GetInt(L"Config", L"LastLogIdx", &value));
  EXPECT_EQ(value, 2);

  std::string file;
  ASSERT_TRUE(ZyrTest::ReadFileBytes(path, &file));
  const size_t at = file.find("_LastLogIdx=");
  ASSERT_NE(at, std::string::npos);
  // "_LastLogIdx=" is 12 characters long; the header text runs from there to the end of the line.
  const std::string header = file.substr(at + 12, file.find_first_of("\r\n", at) - at - 12);
  // 36 header bytes give 72 digits, and the checksum adds 2.
  EXPECT_EQ(header.size(), 74u);
  // The hex digits of the magic "VQRG".
  EXPECT_EQ(header.compare(0, 8, "56515247"), 0);
  // The leading line break keeps the search from matching the tail of "_LastLogIdx=".
  EXPECT_NE(file.find("\nLastLogIdx="), std::string::npos);
  EXPECT_EQ(file.find("some text"), std::string::npos);  // nothing in the clear

  CObfuscatedIniReader reader(true);
  ASSERT_TRUE(reader.Load(path.c_str()));
  EXPECT_TRUE(reader.GetInt(L"Config", L"LastLogIdx", &value));
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(reader.GetInt(L"Config", L"Negative", &value));
  EXPECT_EQ(value, -7);
  std::wstring text;
  EXPECT_TRUE(reader.GetString(L"Config", L"Name", &text));
  EXPECT_EQ(text, L"some text = with equals");
  EXPECT_FALSE(reader.GetString(L"Config", L"_Name", &text));  // headers are not values

  Halden::CBaseIniReader::SectionValues section;
  EXPECT_TRUE(reader.GetSection(L"Config", &section));
  // Three values although six lines were written: the header lines are left out, and the integer
  // comes back as decimal text.
  EXPECT_EQ(section.size(), 3u);
  EXPECT_EQ(section[L"LastLogIdx"], L"2");
  EXPECT_FALSE(reader.GetSection(L"Other", &section));

  // A rewrite replaces the pair in place.
  ASSERT_TRUE(reader.WriteInt(L"Config", L"LastLogIdx", 3));
  // A new reader has to take the value from disk, which proves that the rewrite reached the file
  // and not just the memory of the reader that made it.
  CObfuscatedIniReader again(true);
  ASSERT_TRUE(again.Load(path.c_str()));
  EXPECT_TRUE(again.GetInt(L"Config", L"LastLogIdx", &value));
  EXPECT_EQ(value, 3);
  // An empty text cannot be sealed.
  EXPECT_FALSE(again.WriteString(L"Config", L"Empty", L""));
}

TEST_F(ObfuscatedIniReaderTest, StrictReadersIgnorePlainValues) {
  const std::wstring path = Write(
      "; comment\r\n"
      "[Config]\r\n"
      "Severity=1\r\n"
      "Severity=5\r\n"
      "  Spaced   =   padded value  \r\n"
      "NoEquals\r\n"
      "Number= -12abc\r\n"
      "Word=abc\r\n"
      "[ Other.Section ]\r\n"
      "Key=dotted\r\n"
      "[Case]\r\n"
      "key=lower\r\n");
  CObfuscatedIniReader strict(true);
  CObfuscatedIniReader lenient(false);
  ASSERT_TRUE(strict.Load(path.c_str()));
  ASSERT_TRUE(lenient.Load(path.c_str()));
  int value = 0;
  EXPECT_FALSE(strict.GetInt(L"Config", L"Severity", &value));
  EXPECT_TRUE(lenient.GetInt(L"Config", L"Severity", &value));
  EXPECT_EQ(value, 1);  // the first occurrence wins

  // For rows with found set to false the text is not compared.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    bool found;
    const wchar_t* text;
  } cases[] = {
      {L"Config", L"Spaced", true, L"padded value"},
      {L"Config", L"NoEquals", false, L""},
      {L"Config", L"Number", true, L"-12abc"},
      {L"Other.Section", L"Key", false, L""},  // the composite key splits at the first "."
      {L"Case", L"Key", false, L""},
      {L"Case", L"key", true, L"lower"},
  };
  for (const Case& c : cases) {
    std::wstring text;
    EXPECT_EQ(lenient.GetString(c.section, c.key, &text), c.found) << c.section << L"." << c.key;
    if (c.found) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_FALSE(strict.GetString(c.section, c.key, &text));
  }
  // GetInt takes the leading number and stops at the first other character, so "-12abc" gives -12.
  // "abc" has no digits but still counts as found and gives 0, so a true result does not prove
  // that the text was numeric.
  EXPECT_TRUE(lenient.GetInt(L"Config", L"Number", &value));
  EXPECT_EQ(value, -12);
  EXPECT_TRUE(lenient.GetInt(L"Config", L"Word", &value));
  EXPECT_EQ(value, 0);
  Halden::CBaseIniReader::SectionValues section;
  EXPECT_TRUE(strict.GetSection(L"Other.Section", &section));  // sections list plain values too
  EXPECT_EQ(section[L"Key"], L"dotted");
}

// Pairs that are damaged, forged or malformed load without harm and stay
// plain: strict lookups do not see them. Payload texts must be exactly
// 2 hex digits per announced byte plus the checksum.
TEST_F(ObfuscatedIniReaderTest, MalformedPairsNeverBecomeValues) {
  const Pair good = MakePair({'t', 'e', 'x', 't'}, 1);
  // Type 4 is an integer stored lowest byte first, so these bytes mean 5; type 1 is text.
  const Pair goodInt = MakePair({5, 0, 0, 0}, 4);
  // Takes the pair by value, so the good one stays intact. The digest covers the payload alone and
  // still matches, which leaves the altered field as the reason for rejection.
  auto withField = [](Pair pair, size_t offset, uint32_t value) {
    PutDword(&pair.header, offset, value);
    return pair;
  };
  Pair flipped = good;
  // The digest in the header stays that of the unchanged payload. StructText computes a fitting
  // checksum for the changed bytes, so the digest is what has to catch this.
  flipped.payload[0] ^= 1;
  const std::string goodPayload = StructText(good.payload);
  std::string nonHexPayload = goodPayload;
  nonHexPayload[2] = 'G';
  std::string nonHexHeader = StructText(good.header);
  // Character 40 is the first digit of byte 20, where the digest starts.
  nonHexHeader[40] = 'Z';
  std::string badMagicHeader = StructText(good.header);
  badMagicHeader.replace(0, 8, "58585858");
  // MakePair fills in a matching length and digest here and for the next two pairs, so the type or
  // the size is the sole oddity.
  const Pair forgedType = MakePair({1, 2, 3, 4}, 7);
  const Pair longInt = MakePair({1, 0, 0, 0, 0, 0, 0, 0}, 4);
  const Pair emptyText = MakePair({}, 1);

  // The good payload is 4 bytes, thus 10 characters. Putting "00" in front keeps its checksum
  // right, so the length has to give it away. The announced length 0x7FFFFFFF needs 2 * 0x7FFFFFFF
  // + 2 = 0x100000000 characters, which is 0 in 32 bits and would then match the empty payload.
  struct Case {
    const char* name;
    std::string header;
    std::string payload;
  } cases[] = {
      {"empty payload", StructText(good.header), ""},
      {"payload one digit short", StructText(good.header), goodPayload.substr(0, goodPayload.size() - 1)},
      {"payload one byte short", StructText(good.header), goodPayload.substr(2)},
      {"payload one byte long", StructText(good.header), "00" + goodPayload},
      {"payload with trailing digits", StructText(good.header), goodPayload + "AB"},
      {"integer payload of two digits", StructText(goodInt.header), "05"},
      {"integer payload of one byte", StructText(goodInt.header), "0505"},
      {"non-hex payload", StructText(good.header), nonHexPayload},
      {"changed payload", StructText(good.header), StructText(flipped.payload)},
      {"non-hex header", nonHexHeader, goodPayload},
      {"bad magic", badMagicHeader, goodPayload},
      {"version 2", StructText(withField(good, 4, 2).header), goodPayload},
      {"marker 0", StructText(withField(good, 16, 0).header), goodPayload},
      {"huge length", StructText(withField(good, 8, 0xFFFFFFFF).header), goodPayload},
      {"length 0x7FFFFFFF", StructText(withField(good, 8, 0x7FFFFFFF).header), ""},
      {"type 7", StructText(forgedType.header), StructText(forgedType.payload)},
      {"integer of 8 bytes", StructText(longInt.header), StructText(longInt.payload)},
      {"empty text", StructText(emptyText.header), StructText(emptyText.payload)},
      {"header 73 characters", StructText(good.header).substr(1), goodPayload},
  };
  for (const Case& c : cases) {
    const std::wstring path = Write("[S]\r\n_K=" + c.header + "\r\nK=" + c.payload + "\r\n_Good=" +
                                    StructText(good.header) + "\r\nGood=" + goodPayload + "\r\n");
    CObfuscatedIniReader strict(true);
    ASSERT_TRUE(strict.Load(path.c_str())) << c.name;
    std::wstring text;
    EXPECT_FALSE(strict.GetString(L"S", L"K", &text)) << c.name;
    int value = 0;
    EXPECT_FALSE(strict.GetInt(L"S", L"K", &value)) << c.name;
    // The well-formed pair beside it still opens.
    EXPECT_TRUE(strict.GetString(L"S", L"Good", &text)) << c.name;
    EXPECT_EQ(text, L"text") << c.name;
    CObfuscatedIniReader lenient(false);
    ASSERT_TRUE(lenient.Load(path.c_str()));
    EXPECT_TRUE(lenient.GetString(L"S", L"K", &text)) << c.name;
    // A lenient reader hands back the payload digits as they stand in the file, even when they are
    // empty. Widening them one by one works because they are ASCII.
    EXPECT_EQ(text, std::wstring(c.payload.begin(), c.payload.end())) << c.name;
  }

  // The well-formed integer pair for comparison.
  const std::wstring path = Write("[S]\r\n_K=" + StructText(goodInt.header) + "\r\nK=" + StructText(goodInt.payload) + "\r\n");
  CObfuscatedIniReader strict(true);
  ASSERT_TRUE(strict.Load(path.c_str()));
  int value = 0;
  EXPECT_TRUE(strict.GetInt(L"S", L"K", &value));
  EXPECT_EQ(value, 5);
}

TEST_F(ObfuscatedIniReaderTest, PairsOfOtherReadersKeysDoNotOpen) {
  // A pair whose payload was scrambled with the registry key text.
  Pair pair = MakePair({'x', 'y'}, 1);
  Halden::internal::CScrambler other(Halden::internal::kScramblerKeyRegistry, Halden::internal::kScramblerKeyLength);
  const uint8_t plain[2] = {'x', 'y'};
  // Overwrites the INI-key payload from MakePair. The digest must then be computed again, or the
  // pair would be refused before the key mattered.
  other.Scramble(plain, pair.payload.data(), 2);
  Halden::internal::CMd5::Compute(pair.payload.data(), 2, pair.header.data() + 20);
  const std::wstring path = Write("[S]\r\n_K=" + StructText(pair.header) + "\r\nK=" + StructText(pair.payload) + "\r\n");
  CObfuscatedIniReader strict(true);
  ASSERT_TRUE(strict.Load(path.c_str()));
  std::wstring text;
  ASSERT_TRUE(strict.GetString(L"S", L"K", &text));  // authentic (digest matches) ...
  EXPECT_NE(text, L"xy");                            // ... but not readable with the INI key
}

TEST_F(ObfuscatedIniReaderTest, LongLinesAndOddFilesAreHandled) {
  std::string longLine = "Long=" + std::string(3000, 'x') + "\r\n";
  // The explicit length 9 keeps the zero character inside the string; without it the constructor
  // would stop after "Zero".
  const std::wstring path = Write("[S]\r\n" + longLine + "After=1\r\n" + std::string("Zero\0=x\r\n", 9) + "[]\r\nEnd=2\r\n");
  CObfuscatedIniReader lenient(false);
  ASSERT_TRUE(lenient.Load(path.c_str()));
  std::wstring text;
  ASSERT_TRUE(lenient.GetString(L"S", L"Long", &text));
  // A line is read in pieces of at most 1023 characters, and "Long=" takes 5 of the first, leaving
  // 1018 for the value.
  EXPECT_EQ(text.size(), 1023u - 5u);  // the rest of the line came as lines without "="
  int value = 0;
  EXPECT_TRUE(lenient.GetInt(L"S", L"After", &value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(lenient.GetInt(L"S", L"End", &value));  // "[]" names no section
  EXPECT_EQ(value, 2);

  CObfuscatedIniReader missing(true);
  EXPECT_FALSE(missing.Load(folder_.File(L"absent.ini").c_str()));
  // A failed load still keeps the path, which is what lets a writer create the file later.
  EXPECT_EQ(missing.GetPath(), folder_.File(L"absent.ini"));
  CObfuscatedIniReader none(true);
  EXPECT_FALSE(none.Load(L""));
  EXPECT_FALSE(none.Load(nullptr));
  EXPECT_FALSE(none.WriteInt(L"S", L"K", 1));  // no path to write to

  const std::wstring empty = Write("");
  EXPECT_TRUE(missing.Load(empty.c_str()));
  // The empty file loaded, but it has no section "S"; the lookup reports that even with no place
  // for a result.
  EXPECT_FALSE(missing.GetSection(L"S", nullptr));
}

// The base class writes in the clear, which only non-strict readers use.
TEST_F(ObfuscatedIniReaderTest, PlainWritesStayPlain) {
  const std::wstring path = Write("[S]\r\nA=1\r\n");
  CObfuscatedIniReader reader(false);
  ASSERT_TRUE(reader.Load(path.c_str()));
  // The qualified name selects the base class's version and bypasses the one that writes pairs.
  ASSERT_TRUE(reader.CBaseIniReader::WriteInt(L"S", L"A", 9));
  int value = 0;
  EXPECT_TRUE(reader.GetInt(L"S", L"A", &value));
  EXPECT_EQ(value, 9);
  CObfuscatedIniReader strict(true);
  ASSERT_TRUE(strict.Load(path.c_str()));
  EXPECT_FALSE(strict.GetInt(L"S", L"A", &value));
  CObfuscatedIniReader lenient(false);
  ASSERT_TRUE(lenient.Load(path.c_str()));
  EXPECT_TRUE(lenient.GetInt(L"S", L"A", &value));
  EXPECT_EQ(value, 9);
}

}  // namespace
