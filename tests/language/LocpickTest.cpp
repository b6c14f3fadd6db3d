/*
 * Checks which language id CLocpick answers with for a named folder, and which folder it reports
 * for the suite. The map tests write a map or a broken file into a temporary folder, build a
 * CLocpick on it and compare the result code with the outputs. Outputs are mostly preset to
 * markers such as 0xDEAD and -1, so a call that leaves them alone can be told from one that
 * writes. Loading happens on the first question, and a successful load is kept, so a test that
 * wants a fresh load builds a new object.
 */
#include "Locpick.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LangMapFixture.h"
#include "TestSupport.h"

namespace {

using LocpickTest::RegistryValue;

// A map whose entries send this machine's languages to its UI language.
std::string MachineMap() {
  // Both keys lead to the UI language, so the answer is the same whether the selection settles on
  // the entry of the UI language or on that of the system locale. The default 1040 gives a lookup
  // that misses both entries something else to return.
  const LCID ui = GetUserDefaultUILanguage();
  const LCID system = GetSystemDefaultLCID();
  return LocpickTest::MapXml({{ui, {ui}}, {system, {ui}}}, {{1040, true}});
}

TEST(Locpick, AnswersFromTheMapInTheNamedFolder) {
  struct Case {
    const char* name;
    std::string xml;
    DWORD expected;
    LCID lcid;
    // 0 when an entry answered, 1 when the default list did, -1 when the call failed and left the
    // preset value.
    int defaultUsed;
  };
  const LCID ui = GetUserDefaultUILanguage();
  const Case cases[] = {
      {"machine's languages mapped", MachineMap(), ERROR_SUCCESS, ui, 0},
      {"default only", LocpickTest::DefaultOnlyMap(1040), ERROR_SUCCESS, 1040, 1},
      {"entries that map to nothing", LocpickTest::MapXml({{ui, {}}}, {{1042, false}}), ERROR_SUCCESS, 1042, 1},
      // Neither a mapping nor a default: nothing to answer with.
      {"no defaults", LocpickTest::MapXml({{1, {1}}}, {}), ERROR_NO_MATCH, 0xDEAD, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::TempFolder folder;
    LocpickTest::WriteMap(folder.Path(), c.xml);
    CLocpick locpick(folder.Path().c_str());
    // The "no defaults" case expects this marker back: a failing call must not write the output.
    LCID lcid = 0xDEAD;
    EXPECT_EQ(c.expected, locpick._GetLCID(&lcid));
    EXPECT_EQ(c.lcid, lcid);

    // A second object, because the first already holds its loaded map; this way _GetLCIDForUvo has
    // to load the map itself.
    CLocpick forUvo(folder.Path().c_str());
    lcid = 0xDEAD;
    int defaultUsed = -1;
    EXPECT_EQ(c.expected, forUvo._GetLCIDForUvo(&lcid, defaultUsed));
    EXPECT_EQ(c.lcid, lcid);
    EXPECT_EQ(c.defaultUsed, defaultUsed);
  }
}

TEST(Locpick, AMapThatLoadsWithAnEmptyDefaultListAnswersNotFound) {
  // The defaults section holds only nodes of other names: the map loads,
  // maps nothing for this machine and has no default.
  ZyrTest::TempFolder folder;
  LocpickTest::WriteMap(folder.Path(), "<langlist><resourceselector><lcidmap><langmap lcid=\"1\"><tarsel>1</tarsel>"
                                       "</langmap><defaults><other>1033</other></defaults>"
                                       "</lcidmap></resourceselector></langlist>");
  CLocpick locpick(folder.Path().c_str());
  LCID lcid = 0xDEAD;
  // Differs from the "no defaults" case above, where the load itself fails with ERROR_NO_MATCH.
  // Here the load succeeds and only the later search for an answer comes up empty.
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), locpick._GetLCID(&lcid));
  EXPECT_EQ(0xDEADu, lcid);
  int defaultUsed = -1;
  CLocpick forUvo(folder.Path().c_str());
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), forUvo._GetLCIDForUvo(&lcid, defaultUsed));
  EXPECT_EQ(-1, defaultUsed);
}

TEST(Locpick, ANamedFolderWithoutAUsableMapIsTheAnswer) {
  // The suite's folder holds a map, but a caller who names a folder gets
  // that folder's result and nothing else.
  ZyrTest::TempFolder suite;
  LocpickTest::WriteMap(suite.Path(), LocpickTest::DefaultOnlyMap(1040));
  // This value leads to a usable map with default 1040, so a fallback to the suite's folder would
  // show as ERROR_SUCCESS with 1040 instead of the expected error. Writing under
  // HKEY_LOCAL_MACHINE normally needs elevated rights; the assertion below stops the test when the
  // value could not be set.
  RegistryValue installDir = RegistryValue::Text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath, Vek::kValueInstallDir,
                                                 suite.Path(), KEY_WOW64_32KEY);
  ASSERT_EQ(ERROR_SUCCESS, installDir.Result());

  struct Case {
    const char* name;
    const char* file;  // nullptr: no map file
    DWORD expected;
  };
  const Case cases[] = {
      {"no map", nullptr, ERROR_FILE_NOT_FOUND},
      {"unscrambled XML", "<langlist/>", ERROR_INVALID_DATA},
      {"too short", "LMXM", ERROR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::TempFolder folder;
    if (c.file != nullptr) {
      ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"langmap.dat"), c.file));
    }
    CLocpick locpick(folder.Path().c_str());
    LCID lcid = 0xDEAD;
    int defaultUsed = -1;
    EXPECT_EQ(c.expected, locpick._GetLCIDForUvo(&lcid, defaultUsed));
    EXPECT_EQ(0xDEADu, lcid);
    EXPECT_EQ(-1, defaultUsed);  // left alone when no map loads
  }
}

TEST(Locpick, AFailedInitializeIsTriedAgainAndASuccessfulOneIsKept) {
  ZyrTest::TempFolder folder;
  // The folder exists but is still empty, so the first question fails. The same object is asked
  // again below and must not have remembered that failure.
  CLocpick locpick(folder.Path().c_str());
  LCID lcid = 0;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), locpick._GetLCID(&lcid));

  LocpickTest::WriteMap(folder.Path(), LocpickTest::DefaultOnlyMap(1040));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), locpick._GetLCID(&lcid));
  EXPECT_EQ(1040u, lcid);

  // Loaded once: a changed file is not read again by the same object.
  LocpickTest::WriteMap(folder.Path(), LocpickTest::DefaultOnlyMap(1042));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), locpick._GetLCID(&lcid));
  EXPECT_EQ(1040u, lcid);

  // A copy keeps the loaded map and its own share of the document.
  auto copy = std::make_unique<CLocpick>(locpick);
  // Starts without a folder of its own, so what it answers below can only come from the
  // assignment.
  CLocpick assigned;
  assigned = *copy;
  // Destroyed before the assigned object is asked: that object must hold its own reference to the
  // document and not lean on its source.
  copy.reset();
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), assigned._GetLCID(&lcid));
  EXPECT_EQ(1040u, lcid);
  CLocpick moved(std::move(assigned));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), moved._GetLCID(&lcid));
  EXPECT_EQ(1040u, lcid);
}

TEST(Locpick, SuiteFolderComesInItsShortFormWithTheBackslashAsAsked) {
  ZyrTest::TempFolder suite;
  // The name is too long for the 8.3 form and contains blanks, so its short form differs where the
  // volume keeps short names. Where it keeps none, GetShortPathNameW gives the long name and the
  // comparison still holds.
  const std::wstring longFolder = suite.File(L"Suite Folder With Long Name");
  ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
  wchar_t expectedShort[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(longFolder.c_str(), expectedShort, MAX_PATH));
  // The stored path ends in a backslash. The answer must have one only when the third argument
  // asks for it, so the lookup cannot simply pass the stored text on.
  RegistryValue installDir = RegistryValue::Text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath,
                                                 Vek::kValueInstallDir, longFolder + L"\\", KEY_WOW64_32KEY);
  ASSERT_EQ(ERROR_SUCCESS, installDir.Result());

  wchar_t folder[MAX_PATH] = {};
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CLocpick::GetSuiteFolder(folder, MAX_PATH, false));
  EXPECT_STREQ(expectedShort, folder);
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), CLocpick::GetSuiteFolder(folder, MAX_PATH, true));
  EXPECT_EQ(std::wstring(expectedShort) + L"\\", folder);
  // Five characters cannot hold this path. A size of 0 or a null buffer is a different error,
  // ERROR_INVALID_PARAMETER, as the next two lines show.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), CLocpick::GetSuiteFolder(folder, 5, true));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), CLocpick::GetSuiteFolder(nullptr, MAX_PATH, true));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), CLocpick::GetSuiteFolder(folder, 0, true));
}

}  // namespace
