/*
 * Checks how CVqXMLBase loads a scrambled map and how it reads attributes, texts, names and child
 * nodes from it. The loading tests start from a sealed file, damage one property at a time and
 * expect the header checks to refuse it before the XML parser sees it. An object is created with
 * new, must pass Initialise before it loads, and is given back with Release, since nodes selected
 * from it share the document. Sizes go in and out in bytes, not characters.
 */
#include "VqXMLBase.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "LangMapFixture.h"
#include "scramble/Md5.h"
#include "TestSupport.h"

namespace {

const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<langlist version=\"1.0\"><resourceselector><lcidmap>"
    "<langmap lcid=\"1033\"><tarsel>1033</tarsel></langmap>"
    "<defaults><tarsel default=\"1\">1033</tarsel></defaults>"
    "</lcidmap></resourceselector></langlist>";

// The document's own parse failure: S_FALSE on Windows, E_FAIL under Wine.
constexpr LONG kParseFailure = LONG_MIN;

// Copies the value in the machine's byte order. The string must already reach at least four bytes
// past the offset, since nothing here makes it longer.
void SetDword(std::string* file, size_t offset, DWORD value) { std::memcpy(&(*file)[offset], &value, sizeof(value)); }

// The digest takes the 16 bytes from offset 16 to 31, so the file must hold its 32-byte header
// before this is called.
void SetDigest(std::string* file, const std::string& over) {
  Halden::internal::CMd5::Compute(over.data(), over.size(), reinterpret_cast<uint8_t*>(&(*file)[16]));
}

// A file whose header is right for a payload that was never enciphered.
std::string UnscrambledMap(const std::string& xml) {
  // The header is 32 bytes: magic at 0, payload length at 8 and digest from 16, with the rest left
  // zero. The digest covers the payload as stored, here the plain text, so the header checks pass
  // and the failure comes from what deciphering makes of it.
  std::string file(32, '\0');
  SetDword(&file, 0, 0x4D584D4C);
  SetDword(&file, 8, static_cast<DWORD>(xml.size()));
  SetDigest(&file, xml);
  return file + xml;
}

LONG LoadFileBytes(const std::string& bytes) {
  ZyrTest::TempFolder folder;
  const std::wstring path = folder.File(L"langmap.dat");
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in a
  // function that returns LONG.
  EXPECT_TRUE(ZyrTest::WriteFileBytes(path, bytes));
  CVqXMLBase* document = new CVqXMLBase();
  EXPECT_TRUE(document->Initialise(nullptr));
  const LONG result = document->LoadFile(path.c_str());
  // The object is counted and ends by Release, not by delete. The result is saved first because
  // the object may be gone afterwards.
  document->Release();
  return result;
}

TEST(VqXMLBase, LoadFileAcceptsOnlyAnIntactScrambledMap) {
  struct Case {
    const char* name;
    std::function<std::string()> file;
    LONG expected;
  };
  // Each case builds its file only when it runs, so a change made by one case cannot reach
  // another. The digest case shows that the digest is taken over the scrambled bytes: one computed
  // over the readable XML is refused.
  const Case cases[] = {
      {"sealed map", [] { return LocpickTest::SealedMap(kXml); }, ERROR_SUCCESS},
      {"digest over the deciphered payload",
       [] {
         std::string file = LocpickTest::SealedMap(kXml);
         SetDigest(&file, kXml);
         return file;
       },
       ERROR_INVALID_DATA},
      {"wrong magic",
       [] {
         std::string file = LocpickTest::SealedMap(kXml);
         file[0] = 'X';
         return file;
       },
       ERROR_INVALID_DATA},
      {"length field one short",
       [] {
         std::string file = LocpickTest::SealedMap(kXml);
         SetDword(&file, 8, static_cast<DWORD>(kXml.size() - 1));
         return file;
       },
       ERROR_INVALID_DATA},
      {"payload byte changed after sealing",
       [] {
         std::string file = LocpickTest::SealedMap(kXml);
         // Offset 40 lies behind the 32-byte header, in the payload, so only the digest can notice
         // the flipped bit.
         file[40] ^= 0x01;
         return file;
       },
       ERROR_INVALID_DATA},
      {"truncated by one byte",
       [] {
         std::string file = LocpickTest::SealedMap(kXml);
         file.pop_back();
         return file;
       },
       ERROR_INVALID_DATA},
      {"plain XML without a header", [] { return kXml; }, ERROR_INVALID_DATA},
      {"header only", [] { return LocpickTest::SealedMap(kXml).substr(0, 32); }, ERROR_INVALID_DATA},
      {"ten bytes", [] { return std::string(10, 'L'); }, ERROR_INVALID_DATA},
      {"empty file", [] { return std::string(); }, ERROR_INVALID_DATA},
      // The header checks out, but the payload deciphers to bytes that are no XML.
      {"unscrambled payload", [] { return UnscrambledMap(kXml); }, kParseFailure},
      {"sealed text that is not XML", [] { return LocpickTest::SealedMap("<langlist><unclosed>"); }, kParseFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LONG result = LoadFileBytes(c.file());
    // The marker is not compared with the result itself; it selects the check that accepts either
    // of the two parse codes.
    if (c.expected == kParseFailure) {
      EXPECT_TRUE(result == S_FALSE || result == E_FAIL) << result;
    } else {
      EXPECT_EQ(c.expected, result);
    }
  }
}

TEST(VqXMLBase, LoadFileOfAMissingFileGivesTheOpenError) {
  ZyrTest::TempFolder folder;
  CVqXMLBase* document = new CVqXMLBase();
  ASSERT_TRUE(document->Initialise(nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, document->LoadFile(folder.File(L"langmap.dat").c_str()));
  // Here the folder is missing and not just the file, and the open error keeps that difference.
  // The null path is refused as a parameter error.
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, document->LoadFile(folder.File(L"missing\\langmap.dat").c_str()));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, document->LoadFile(nullptr));
  document->Release();
}

TEST(VqXMLBase, ReadsAttributesTextsAndNamesWithinTheirBuffers) {
  const std::string longValue(130, '7');
  const std::string xml = "<root version=\"2.0\"><item lcid=\"1031\" long=\"" + longValue +
                          "\" empty=\"\">  1036 </item><item/></root>";
  const std::string file = LocpickTest::SealedMap(xml);
  CVqXMLBase* document = new CVqXMLBase();
  ASSERT_TRUE(document->Initialise(nullptr));
  ASSERT_EQ(ERROR_SUCCESS, document->LoadBuffer(reinterpret_cast<const BYTE*>(file.data()),
                                                static_cast<DWORD>(file.size())));

  wchar_t value[130] = {};
  // The size is in bytes, so it covers 130 wide characters and not 130 bytes.
  DWORD bytes = sizeof(value);
  EXPECT_EQ(ERROR_SUCCESS, document->GetAttribute(L"version", value, &bytes));
  EXPECT_STREQ(L"2.0", value);

  CVqXMLBase** nodes = nullptr;
  LONG count = 0;
  ASSERT_EQ(ERROR_SUCCESS, document->SelectNodes(L"//root/item", &nodes, &count));
  ASSERT_EQ(2, count);
  struct Case {
    const wchar_t* attribute;
    DWORD bytes;
    LONG expected;
    DWORD expectedBytes;  // the size reported back when the buffer is short
  };
  // The size needed counts the terminator: "1031" takes (4 + 1) * 2 = 10 bytes, and 130 digits
  // take 131 * 2 = 262. The size is rewritten only when the buffer is short. An empty attribute is
  // reported like a missing one, and both leave the size as it was.
  const Case cases[] = {
      {L"lcid", sizeof(value), ERROR_SUCCESS, sizeof(value)},
      {L"lcid", 8, ERROR_NOT_ENOUGH_MEMORY, 10},  // "1031" needs 10 bytes with its terminator
      {L"long", sizeof(value), ERROR_NOT_ENOUGH_MEMORY, 262},  // 130 characters do not fit 130
      {L"empty", sizeof(value), ERROR_INVALID_DATA, sizeof(value)},
      {L"missing", sizeof(value), ERROR_INVALID_DATA, sizeof(value)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.attribute << " in " << c.bytes);
    DWORD size = c.bytes;
    EXPECT_EQ(c.expected, nodes[0]->GetAttribute(c.attribute, value, &size));
    EXPECT_EQ(c.expectedBytes, size);
  }
  bytes = sizeof(value);
  ASSERT_EQ(ERROR_SUCCESS, nodes[0]->GetText(value, &bytes));
  // The element's text has blanks around the number. wcstol skips leading blanks and stops at the
  // first character that is no digit, so the check holds whether or not GetText trims.
  EXPECT_EQ(1036, wcstol(value, nullptr, 10));
  bytes = sizeof(value);
  EXPECT_EQ(ERROR_INVALID_DATA, nodes[1]->GetText(value, &bytes));
  ASSERT_EQ(ERROR_SUCCESS, nodes[1]->GetNodeName(value));
  EXPECT_STREQ(L"item", value);

  CVqXMLBase** none = nullptr;
  LONG noneCount = 0;
  // The search starts at the node it is called on. No match is an error code of its own, and the
  // output pointer stays null, so there is nothing to free.
  EXPECT_EQ(ERROR_NO_MATCH, nodes[0]->SelectNodes(L"tarsel", &none, &noneCount));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, document->SelectNodes(nullptr, &none, &noneCount));

  // A node keeps its document alive after the document object is gone.
  document->Release();
  ASSERT_EQ(ERROR_SUCCESS, nodes[1]->GetNodeName(value));
  EXPECT_STREQ(L"item", value);
  // The array and its nodes belong to the caller, and FreeNodes needs the count that SelectNodes
  // gave. It comes last because nodes[1] is still read after the document's Release.
  CVqXMLBase::FreeNodes(nodes, count);
}

TEST(VqXMLBase, AnObjectWithoutElementRefusesEveryRead) {
  CVqXMLBase* document = new CVqXMLBase();
  // Initialise succeeds but loads nothing, so there is no element to read from. The four reads
  // below must answer ERROR_INVALID_DATA.
  ASSERT_TRUE(document->Initialise(nullptr));
  wchar_t value[130] = {};
  DWORD bytes = sizeof(value);
  CVqXMLBase** nodes = nullptr;
  LONG count = 0;
  EXPECT_EQ(ERROR_INVALID_DATA, document->GetAttribute(L"version", value, &bytes));
  EXPECT_EQ(ERROR_INVALID_DATA, document->GetText(value, &bytes));
  EXPECT_EQ(ERROR_INVALID_DATA, document->GetNodeName(value));
  EXPECT_EQ(ERROR_INVALID_DATA, document->SelectNodes(L"//x", &nodes, &count));
  document->Release();
}

}  // namespace
