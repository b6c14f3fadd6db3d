/*
 * Checks how the map reader turns a language map into lookup lists, a default list and three
 * display flags, and how it picks an entry for a pair of UI language and system locale. The tests
 * build XML text, and Load puts it into a temporary folder as a map and calls _Init on the reader.
 * After that the lookups work on what the reader kept. A reader that never loaded answers 21,
 * while one whose load failed counts as loaded but empty and answers kNoEntry, so the order of
 * _Init and lookup shows in the result.
 */
#include "VqHDXMLDirectMapReaderEx.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LangMapFixture.h"
#include "TestSupport.h"

namespace {

using Lcids = std::vector<LCID>;
// Result of a lookup in a loaded map that has no entry for the language. It is distinct from 21,
// which a reader gives before its first _Init or after it was moved from.
constexpr LONG kNoEntry = 50;

const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Layout 1.0 body: the language in the text of "tarsel".
std::string Layout1(const std::string& rootAttributes, const std::string& selector) {
  // The attributes are joined straight to the element name, so a caller must start them with a
  // blank, as in " version=\"1.0\"", or pass an empty string.
  return std::string(kHead) + "<langlist" + rootAttributes + "><resourceselector>" + selector +
         "</resourceselector></langlist>";
}
// The preferred default, 1033, stands second on purpose of the checks below: the reader must
// return {1033, 1036}, not the order of the text.
const char kLayout1Body[] =
    "<optionpage display=\"no\"/><freetrial display=\"yes\"/><installer wait=\"no\"/>"
    "<lcidmap>"
    "<langmap lcid=\"1033\"><tarsel>1033</tarsel><tarsel>2057</tarsel></langmap>"
    "<langmap lcid=\"1031\"><tarsel>1031</tarsel></langmap>"
    "<defaults><tarsel>1036</tarsel><tarsel default=\"1\">1033</tarsel></defaults>"
    "</lcidmap>";

// Layout 2.0 body: the language in the attribute "lcid" of "tarsel".
std::string Layout2(const std::string& version) {
  // Holds the same languages, defaults and flags as kLayout1Body, so one set of expectations
  // covers both layouts. The flags stay under "resourceselector", while the map moves to
  // "packagedetails/languagemapping".
  return std::string(kHead) + "<packageinfo" + version +
         "><resourceselector><optionpage display=\"no\"/><freetrial display=\"yes\"/><installer wait=\"no\"/>"
         "</resourceselector><packagedetails><languagemapping>"
         "<langmap lcid=\"1033\"><tarsel lcid=\"1033\"/><tarsel lcid=\"2057\"/></langmap>"
         "<langmap lcid=\"1031\"><tarsel lcid=\"1031\"/></langmap>"
         "<defaults><tarsel lcid=\"1036\"/><tarsel lcid=\"1033\" default=\"1\"/></defaults>"
         "</languagemapping></packagedetails></packageinfo>";
}

// Loads xml as the map of a fresh folder.
LONG Load(VqHDXMLDirectMapReaderEx* reader, const std::string& xml) {
  // The folder object ends with this function, so what a test asks of the reader afterwards has to
  // come from what _Init kept. The code of _Init is returned unchanged for the caller to compare.
  ZyrTest::TempFolder folder;
  LocpickTest::WriteMap(folder.Path(), xml);
  return reader->_Init(folder.Path().c_str(), nullptr);
}

Lcids Mapped(const VqHDXMLDirectMapReaderEx& reader, LCID lcid, LONG* result) {
  // Starts with a marker entry to show that a lookup replaces the caller's list. A lookup that
  // appended would return 0xDEAD in front, and one that left the list alone on failure would not
  // come back empty.
  Lcids list{0xDEAD};
  *result = reader.GetMappedTarselLCID(lcid, &list);
  return list;
}

TEST(VqHDXMLDirectMapReaderEx, ReadsTheLayoutThatTheRootVersionNames) {
  struct Case {
    const char* name;
    std::string xml;
    LONG expected;
    bool mapRead;
  };
  // The version text selects the layout: exactly "2.0" means layout 2.0, and other values, or
  // none, mean layout 1.0. When the chosen layout does not fit the document, its defaults are not
  // found and the load ends with ERROR_NO_MATCH.
  const Case cases[] = {
      {"1.0", Layout1(" version=\"1.0\"", kLayout1Body), ERROR_SUCCESS, true},
      {"no version", Layout1("", kLayout1Body), ERROR_SUCCESS, true},
      {"3.0", Layout1(" version=\"3.0\"", kLayout1Body), ERROR_SUCCESS, true},
      {"2.0", Layout2(" version=\"2.0\""), ERROR_SUCCESS, true},
      // Not trimmed: a 2.0 document whose version reads "2.0 " is searched as 1.0 and has no defaults there.
      {"2.0 with a blank", Layout2(" version=\"2.0 \""), ERROR_NO_MATCH, false},
      {"1.0 body named 2.0", Layout1(" version=\"2.0\"", kLayout1Body), ERROR_NO_MATCH, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VqHDXMLDirectMapReaderEx reader;
    EXPECT_EQ(c.expected, Load(&reader, c.xml));
    LONG result = 0;
    const Lcids english = Mapped(reader, 1033, &result);
    if (c.mapRead) {
      EXPECT_EQ(ERROR_SUCCESS, result);
      EXPECT_EQ((Lcids{1033, 2057}), english);
      EXPECT_EQ((Lcids{1031}), Mapped(reader, 1031, &result));
      EXPECT_EQ((Lcids{1033, 1036}), reader.GetDefaultTarselLCIDs());
      EXPECT_FALSE(reader.ShowOptionPage());
      EXPECT_TRUE(reader.ShowFreeTrial());
      EXPECT_FALSE(reader.WaitForInstaller());
    } else {
      // The failed load still counts as a load, so the lookup answers kNoEntry and not 21.
      EXPECT_EQ(kNoEntry, result);
      EXPECT_TRUE(english.empty());
      EXPECT_TRUE(reader.GetDefaultTarselLCIDs().empty());
    }
    // Folds two checks into one: an empty list lets the result through, and any other list turns
    // the value into -1, which cannot equal kNoEntry. The lookup runs in the condition, so result
    // is already set when it is read.
    EXPECT_EQ(kNoEntry, Mapped(reader, 1041, &result).size() == 0 ? result : -1);
  }
}

TEST(VqHDXMLDirectMapReaderEx, DisplayFlagsAreOnOnlyForYes) {
  struct Case {
    const char* attributes;  // of optionpage, freetrial and installer alike
    bool expectedOptionPage;
    bool expectedFreeTrial;
    bool expectedWait;
  };
  // The comparison ignores case but accepts no other word. An element that is present with another
  // value switches its flag off even where the default is on: "On" gives false for the option
  // page, whereas a missing element gives true.
  const Case cases[] = {
      {"YES", true, true, true},
      {"yes", true, true, true},
      {"On", false, false, false},
      {"true", false, false, false},
      {"1", false, false, false},
      {nullptr, true, false, true},  // elements absent: the defaults
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes == nullptr ? "absent" : c.attributes);
    std::string selector;
    if (c.attributes != nullptr) {
      const std::string v = c.attributes;
      selector = "<optionpage display=\"" + v + "\"/><freetrial display=\"" + v + "\"/><installer wait=\"" + v +
                 "\"/>";
    }
    // One default is the least a map needs; without it the load would fail with ERROR_NO_MATCH
    // before the flags could be checked.
    selector += "<lcidmap><defaults><tarsel>1033</tarsel></defaults></lcidmap>";
    VqHDXMLDirectMapReaderEx reader;
    ASSERT_EQ(ERROR_SUCCESS, Load(&reader, Layout1("", selector)));
    EXPECT_EQ(c.expectedOptionPage, reader.ShowOptionPage());
    EXPECT_EQ(c.expectedFreeTrial, reader.ShowFreeTrial());
    EXPECT_EQ(c.expectedWait, reader.WaitForInstaller());
  }
}

TEST(VqHDXMLDirectMapReaderEx, MapEntriesKeepTheFirstOfDuplicatesAndSkipBrokenOnes) {
  // Two entries share the key 1036, and the first wins, so 1031 must not appear under it. The
  // entry without a key is dropped and not filed under 0: it stands before the "abc" entry, which
  // does read as 0, and as the first of two it would make key 0 answer {1040} instead of {1044}.
  const std::string selector =
      "<lcidmap>"
      "<langmap lcid=\"1036\"><tarsel>1036</tarsel><tarsel>3084</tarsel></langmap>"
      "<langmap lcid=\"1036\"><tarsel>1031</tarsel></langmap>"
      "<langmap><tarsel>1040</tarsel></langmap>"                       // no key
      "<langmap lcid=\"1040\"></langmap>"                              // no tarsel
      "<langmap lcid=\"1041\"><tarsel></tarsel><tarsel/></langmap>"    // no language in any tarsel
      "<langmap lcid=\"1043\"><tarsel/><tarsel>1043</tarsel></langmap>"  // one of two
      "<langmap lcid=\"abc\"><tarsel>1044</tarsel></langmap>"          // key reads as 0
      "<defaults><tarsel>1033</tarsel></defaults>"
      "</lcidmap>";
  VqHDXMLDirectMapReaderEx reader;
  ASSERT_EQ(ERROR_SUCCESS, Load(&reader, Layout1("", selector)));
  struct Case {
    LCID lcid;
    LONG expected;
    Lcids list;
  };
  // For 1043 the empty tarsel is skipped and the other one kept. For 1041 nothing remains after
  // skipping, so the whole entry disappears.
  const Case cases[] = {
      {1036, ERROR_SUCCESS, {1036, 3084}},
      {1040, kNoEntry, {}},
      {1041, kNoEntry, {}},  // an entry that maps to nothing is no entry
      {1043, ERROR_SUCCESS, {1043}},
      {0, ERROR_SUCCESS, {1044}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    LONG result = 0;
    EXPECT_EQ(c.list, Mapped(reader, c.lcid, &result));
    EXPECT_EQ(c.expected, result);
  }
}

TEST(VqHDXMLDirectMapReaderEx, PreferredDefaultsComeFirstTheLastReadFirstOfAll) {
  struct Case {
    const char* name;
    std::string defaults;
    LONG expected;
    Lcids list;
  };
  // In the first case 1031 is preferred and goes to the front, 1036 is added at the end, and 1040
  // is preferred and goes in front of both, which gives {1040, 1031, 1036}. The attribute is
  // compared as text, so "01" does not count as "1", and without preferred ones the order of the
  // document stays.
  const Case cases[] = {
      {"third, first, second",
       "<tarsel default=\"1\">1031</tarsel><tarsel>1036</tarsel><tarsel default=\"1\">1040</tarsel>", ERROR_SUCCESS,
       {1040, 1031, 1036}},
      {"only exactly 1 is preferred",
       "<tarsel default=\"yes\">1031</tarsel><tarsel default=\"01\">1036</tarsel><tarsel>1040</tarsel>",
       ERROR_SUCCESS, {1031, 1036, 1040}},
      {"unknown nodes are skipped", "<other>1031</other><tarsel>1036</tarsel>", ERROR_SUCCESS, {1036}},
      // The last tarsel decides the result, though the ones before it were read.
      {"last default without a language", "<tarsel>1031</tarsel><tarsel default=\"1\">1036</tarsel><tarsel/>",
       ERROR_INVALID_DATA, {1036, 1031}},
      {"an earlier default without a language", "<tarsel/><tarsel>1036</tarsel>", ERROR_SUCCESS, {1036}},
      {"no defaults", "", ERROR_NO_MATCH, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VqHDXMLDirectMapReaderEx reader;
    EXPECT_EQ(c.expected,
              Load(&reader, Layout1("", "<lcidmap><langmap lcid=\"1033\"><tarsel>1033</tarsel></langmap><defaults>" +
                                            c.defaults + "</defaults></lcidmap>")));
    // Compared after failed loads too: with a last default that has no language, the load reports
    // ERROR_INVALID_DATA, yet the defaults read before it remain available.
    EXPECT_EQ(c.list, reader.GetDefaultTarselLCIDs());
  }
}

TEST(VqHDXMLDirectMapReaderEx, AFailedLoadLeavesAnEmptyLoadedMap) {
  VqHDXMLDirectMapReaderEx reader;
  LONG result = 0;
  Mapped(reader, 1033, &result);
  EXPECT_EQ(21, result);  // never loaded

  // A good load first, so that the failing _Init below has something to clear. Entries and
  // defaults of the earlier map must not survive it.
  ASSERT_EQ(ERROR_SUCCESS, Load(&reader, Layout2(" version=\"2.0\"")));
  ZyrTest::TempFolder empty;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, reader._Init(empty.Path().c_str(), nullptr));
  Mapped(reader, 1033, &result);
  EXPECT_EQ(kNoEntry, result);
  EXPECT_TRUE(reader.GetDefaultTarselLCIDs().empty());
  Lcids list;
  EXPECT_EQ(kNoEntry, reader.GetOSSupportedLCID(&list));
}

TEST(VqHDXMLDirectMapReaderEx, MapPathMustFitItsBuffer) {
  struct Case {
    size_t folderLength;
    LONG expected;
  };
  // "langmap.dat" has 11 characters; the path with its separator must stay below 260.
  const Case cases[] = {{247, ERROR_PATH_NOT_FOUND}, {248, 266}, {249, 266}, {400, 266}};
  // A folder of 247 characters plus separator and file name makes 247 + 1 + 11 = 259, which fits,
  // so the call gets as far as opening the file and fails because the folder is missing. With 248
  // the sum is 260 and the length check answers 266 instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderLength);
    // The drive prefix counts for three characters, hence the subtraction; the whole path then has
    // exactly folderLength characters.
    const std::wstring folder = L"C:\\" + std::wstring(c.folderLength - 3, L'a');
    VqHDXMLDirectMapReaderEx reader;
    EXPECT_EQ(c.expected, reader._Init(folder.c_str(), nullptr));
  }
}

TEST(VqHDXMLDirectMapReaderEx, SelectsByUserInterfaceLanguageAndSystemLocale) {
  VqHDXMLDirectMapReaderEx reader;
  // Some entries lead elsewhere so that key and target can be told apart: 3082 and 1034 point at
  // each other, and 1040 points at 1031.
  ASSERT_EQ(ERROR_SUCCESS, Load(&reader, LocpickTest::MapXml({{1033, {1033}},
                                                               {2057, {2057}},
                                                               {4105, {4105, 1033}},
                                                               {1031, {1031}},
                                                               {1036, {1036}},
                                                               {3084, {3084}},
                                                               {3082, {1034}},
                                                               {1034, {3082}},
                                                               {2058, {2058}},
                                                               {1040, {1031}}},
                                                              {{1033, true}})));
  struct Case {
    LANGID ui;
    LCID system;
    LONG expected;
    LCID first;
  };
  // For the UI languages 1033, 1036 and 3082 the system locale's entry takes over when its first
  // target belongs to the same language family. So 1036 with 3084 gives 3084, but 1036 with 1040
  // stays at 1036. For the UI languages 1031 and 2057 the entry of the UI language stands. A UI
  // language without an entry fails, even if the system locale has one.
  const Case cases[] = {
      {1033, 2057, ERROR_SUCCESS, 2057},  // English system locale of the English family
      {1033, 4105, ERROR_SUCCESS, 4105},
      {1033, 1031, ERROR_SUCCESS, 1033},  // German is no English: the UI language's entry
      {1033, 1041, ERROR_SUCCESS, 1033},  // no entry for the system locale
      {1031, 2057, ERROR_SUCCESS, 1031},  // the system locale is never consulted
      {1041, 1033, kNoEntry, 0},          // no entry for the UI language
      {1036, 3084, ERROR_SUCCESS, 3084},
      {1036, 1040, ERROR_SUCCESS, 1036},  // 1040 maps to German first
      {3082, 2058, ERROR_SUCCESS, 2058},
      {3082, 3082, ERROR_SUCCESS, 1034},
      {3082, 1034, ERROR_SUCCESS, 1034},  // 3082 itself is not accepted from the system locale
      {2057, 1033, ERROR_SUCCESS, 2057},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ui " << c.ui << " system " << c.system);
    // The marker must be gone after a failure as well: the list is cleared and not left as the
    // caller passed it.
    Lcids list{0xDEAD};
    EXPECT_EQ(c.expected, reader.GetOSSupportedLCIDFor(c.ui, c.system, &list));
    if (c.expected == ERROR_SUCCESS) {
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(c.first, list.front());
    } else {
      EXPECT_TRUE(list.empty());
    }
  }
}

TEST(VqHDXMLDirectMapReaderEx, AnEnglishEntryThatMapsToNothingFallsBackToTheUserInterfaceLanguage) {
  // The system locale's entry exists but yields no language at all.
  const std::string selector =
      "<lcidmap><langmap lcid=\"2057\"><tarsel/></langmap><langmap lcid=\"1033\"><tarsel>1033</tarsel></langmap>"
      "<defaults><tarsel>1031</tarsel></defaults></lcidmap>";
  VqHDXMLDirectMapReaderEx reader;
  ASSERT_EQ(ERROR_SUCCESS, Load(&reader, Layout1("", selector)));
  Lcids list;
  // The UI language 1033 would let the English system locale 2057 take over, but that entry's only
  // tarsel is empty and so it counts as absent. The whole list is compared, which also shows that
  // the default 1031 is not mixed in.
  ASSERT_EQ(ERROR_SUCCESS, reader.GetOSSupportedLCIDFor(1033, 2057, &list));
  EXPECT_EQ((Lcids{1033}), list);
}

TEST(VqHDXMLDirectMapReaderEx, CopiesAndMovesEachHoldTheirOwnMap) {
  // Kept on the heap so that it can be destroyed while its copies live on.
  auto original = std::make_unique<VqHDXMLDirectMapReaderEx>();
  ASSERT_EQ(ERROR_SUCCESS, Load(original.get(), Layout2(" version=\"2.0\"")));
  VqHDXMLDirectMapReaderEx copy(*original);
  VqHDXMLDirectMapReaderEx assigned;
  assigned = *original;
  original.reset();  // releases its own reference to the shared document only

  VqHDXMLDirectMapReaderEx moved(std::move(copy));
  LONG result = 0;
  EXPECT_EQ((Lcids{1033, 2057}), Mapped(moved, 1033, &result));
  EXPECT_EQ((Lcids{1033, 2057}), Mapped(assigned, 1033, &result));
  EXPECT_EQ((Lcids{1033, 1036}), assigned.GetDefaultTarselLCIDs());
  // Reading the moved-from object is intended here: it must answer like a reader that was never
  // loaded, not with leftovers of the old map.
  Mapped(copy, 1033, &result);
  EXPECT_EQ(21, result);  // a moved-from reader is empty

  // Reloading one leaves the other alone.
  ZyrTest::TempFolder folder;
  LocpickTest::WriteMap(folder.Path(), LocpickTest::DefaultOnlyMap(1040));
  // _Init on a reader that already holds a map replaces that map. The moved reader came from the
  // same document, so its unchanged defaults show that the two share no lists.
  ASSERT_EQ(ERROR_SUCCESS, assigned._Init(folder.Path().c_str(), nullptr));
  EXPECT_EQ((Lcids{1040}), assigned.GetDefaultTarselLCIDs());
  EXPECT_EQ((Lcids{1033, 1036}), moved.GetDefaultTarselLCIDs());
}

}  // namespace
