/*
 * Tests CZYRSettings, which turns registry values into numbers with defaults, folder paths, texts,
 * binary data and a map of partner values. SettingsUnderTest builds the settings over a
 * CZYRRegConfig rooted at a scratch key and, unless told otherwise, stores Affid 12, so PARTNER\12
 * is the partner key throughout. Result code and value are checked separately because a getter can
 * report ERROR_CANTREAD and still deliver a usable default. Tests seed values before or after
 * building the fixture, which works because the getters go to the registry when called.
 */
#include "config/ZYRSettings.h"

#include <gtest/gtest.h>

#include <climits>

#include "RegistrySeed.h"
#include "TestSupport.h"

namespace {

using ZyrTest::AccessorRootedAt;
using ZyrTest::ScratchRegKey;
using ZyrTest::SeedDword;
using ZyrTest::SeedText;

const std::wstring kZyr = L"SOFTWARE\\Ombrix Security\\ZYR";
const std::wstring kPartner12 = kZyr + L"\\PARTNER\\12";
const std::wstring kOem = kZyr + L"\\OEM";
const std::wstring kCore = kZyr + L"\\CORE";

// The tests declare the scratch key before this object, so the key is destroyed after it. Keep
// that order, since the accessor inside is rooted at the key.
struct SettingsUnderTest {
  explicit SettingsUnderTest(const ScratchRegKey& scratch, bool withAffid = true)
      : settings(std::make_shared<CZYRRegConfig>(AccessorRootedAt(scratch))) {
    // An installed framework always has its CORE key: a miss there is a
    // missing value (1012), not a missing key (1011).
    ZyrTest::SeedKey(scratch.Get(), kCore);
    if (withAffid) SeedText(scratch.Get(), kZyr + L"\\PARTNER", L"Affid", L"12");
  }
  CZYRSettings settings;
};

using NumberGetter = int (CZYRSettings::*)(int&);

// The member pointer lets one loop call getters that differ in nothing but name, value name and
// default.
struct NumberSetting {
  const wchar_t* valueName;
  NumberGetter getter;
  int defaultValue;
};

// A new number setting needs a row here to be covered. Its position picks the key and the number
// it is seeded with, so the order of rows carries no other meaning.
const NumberSetting kNumberSettings[] = {
    {L"SchedulerBootWaitInSec", &CZYRSettings::GetSchedulerBootWaitInSec, 5},
    {L"SchedulerPostOobeWaitInSec", &CZYRSettings::GetSchedulerPostOobeWaitInSec, 5},
    {L"FirstProductUpdateWait", &CZYRSettings::GetFirstProductUpdateWait, 1200},
    {L"ProductUpdateFrequency", &CZYRSettings::GetProductUpdateFrequency, 86400},
    {L"FirstAlertWait", &CZYRSettings::GetFirstAlertWait, 14400},
    {L"AlertFrequency", &CZYRSettings::GetAlertFrequency, 14400},
    {L"FirstAutoDownloadCheckWait", &CZYRSettings::GetFirstAutoDownloadCheckWait, 1200},
    {L"AutoDownloadCheckFrequency", &CZYRSettings::GetAutoDownloadCheckFrequency, 14400},
    {L"MaxAutoDownloadAttempts", &CZYRSettings::GetMaxAutoDownloadAttempts, 10},
    {L"MaxVekDownloadAttempts", &CZYRSettings::GetMaxVekDownloadAttempts, 20},
    {L"FirstVekDownloadWait", &CZYRSettings::GetFirstVekDownloadWait, 1800},
    {L"DownloadZyrVekFrequency", &CZYRSettings::GetDownloadZyrVekFrequency, 10800},
    {L"UninstallWhenVEKUninstalled", &CZYRSettings::GetUninstallWhenVekUninstalled, 0},
    {L"UninstallOnTPSoftwareDetection", &CZYRSettings::GetUninstallOnTPSoftwareDetection, 0},
    {L"commonbuild", &CZYRSettings::GetCommonBuild, 0},
    {L"DownloadZyrVek", &CZYRSettings::GetDownloadZyrVek, 0},
    {L"jeula", &CZYRSettings::GetJEula, 0},
    {L"oemmode", &CZYRSettings::GetOemMode, 0},
};

// Distinct numbers expose a getter that reads another setting's value name. Row 0 is seeded as
// 1000 under PARTNER\12, row 1 as 1001 under OEM, row 2 as 1002 under CORE, and then the keys
// repeat. The 18 rows use 1000 to 1017, which stays clear of the defaults; the nearest one above
// is 1200.
TEST(ZYRSettingsTest, EveryNumberSettingHasItsDefaultAndItsOwnValueName) {
  ScratchRegKey absent;
  SettingsUnderTest empty(absent);
  // Each setting present under a different key of the lookup, with a value
  // no default has.
  ScratchRegKey present;
  SettingsUnderTest seeded(present);
  const std::wstring keys[] = {kPartner12, kOem, kCore};
  int i = 0;
  for (const auto& s : kNumberSettings) {
    ASSERT_EQ(0, SeedText(present.Get(), keys[i % 3], s.valueName, std::to_wstring(1000 + i)));
    ++i;
  }
  // The second pass must start from 0 and walk the table in the same order, because the expected
  // number is worked out again from the index.
  i = 0;
  for (const auto& s : kNumberSettings) {
    SCOPED_TRACE(testing::Message() << s.valueName);
    // No default is -1, so a getter that leaves its output alone fails the check on the default.
    int value = -1;
    EXPECT_EQ(ERROR_CANTREAD, (empty.settings.*s.getter)(value));
    EXPECT_EQ(s.defaultValue, value);
    EXPECT_EQ(0, (seeded.settings.*s.getter)(value));
    EXPECT_EQ(1000 + i, value);
    ++i;
  }
}

// Pins down which texts count as numbers. Conversion skips leading blanks, takes an optional sign
// and stops at the first non-digit, so "  12x" gives 12 and "abc" gives 0. Numbers too large for
// an int are clamped: 99999999999 becomes INT_MAX. Empty text is a special case: it ends the
// search with result 0, yet the value is the default 10800 and OEM's "1" is not used.
TEST(ZYRSettingsTest, NumbersAreConvertedFromTextLikeWtoi) {
  struct Case {
    const char* label;
    const wchar_t* partnerText;  // null: absent
    const wchar_t* oemText;
    bool partnerAsDword;
    int expectedResult;
    int expectedValue;
  } cases[] = {
      {"absent everywhere: default", nullptr, nullptr, false, ERROR_CANTREAD, 10800},
      {"under OEM only", nullptr, L"7", false, 0, 7},
      {"letters give 0, not the default", L"abc", nullptr, false, 0, 0},
      {"leading blanks, trailing letters", L"  12x", nullptr, false, 0, 12},
      {"tab and sign", L"\t-42", nullptr, false, 0, -42},
      {"plus sign", L"+8", nullptr, false, 0, 8},
      {"empty text found first: default", L"", L"1", false, 0, 10800},
      {"above the range saturates", L"99999999999", nullptr, false, 0, INT_MAX},
      {"below the range saturates", L"-99999999999", nullptr, false, 0, INT_MIN},
      {"DWORD is not read, OEM text is", nullptr, L"9", true, 0, 9},
      {"DWORD only: default", nullptr, nullptr, true, ERROR_CANTREAD, 10800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    if (c.partnerText) {
      ASSERT_EQ(0, SeedText(scratch.Get(), kPartner12, L"DownloadZyrVekFrequency", c.partnerText));
    }
    if (c.partnerAsDword) {
      // The DWORD holds 5, a number that no row expects, so reading it by mistake would show up.
      ASSERT_EQ(0, SeedDword(scratch.Get(), kPartner12, L"DownloadZyrVekFrequency", 5));
    }
    if (c.oemText) {
      ASSERT_EQ(0, SeedText(scratch.Get(), kOem, L"DownloadZyrVekFrequency", c.oemText));
    }
    SettingsUnderTest s(scratch);
    int value = -1;
    EXPECT_EQ(c.expectedResult, s.settings.GetDownloadZyrVekFrequency(value));
    EXPECT_EQ(c.expectedValue, value);
  }
}

// Without an Affid the lookup stops before OEM, so the stored "1" is not seen and the mode becomes
// its default 0. The partner folder fails as well, although PartnerInstallDir is present, because
// its last part is the Affid.
TEST(ZYRSettingsTest, UnreadableAffidYieldsDefaultsAndNoPartnerFolder) {
  ScratchRegKey scratch;
  ASSERT_EQ(0, SeedText(scratch.Get(), kOem, L"oemmode", L"1"));
  ASSERT_EQ(0, SeedText(scratch.Get(), kZyr, L"PartnerInstallDir", L"C:\\zyr\\partner"));
  SettingsUnderTest s(scratch, /*withAffid=*/false);
  int mode = -1;
  EXPECT_EQ(ERROR_CANTREAD, s.settings.GetOemMode(mode));
  EXPECT_EQ(0, mode);
  std::wstring folder = L"unchanged";
  EXPECT_EQ(ERROR_CANTREAD, s.settings.GetPartnerFolder(folder));
  EXPECT_EQ(L"unchanged", folder);
}

// An empty folder must count as missing, otherwise joining would give "\zyrdata.dat" or "\12", a
// path at the root of the current drive. The two getters treat their output differently on
// failure: GetDatabaseFilePath clears it, while GetPartnerFolder leaves it as it was.
TEST(ZYRSettingsTest, FolderSettingsNeverFormAPathFromAMissingFolder) {
  struct Case {
    const char* label;
    const wchar_t* dbPath;  // null: absent
    int expectedResult;
    const wchar_t* expectedPath;
  } cases[] = {
      {"folder set", L"C:\\ProgramData\\Ombrix Security\\ZYR", 0,
       L"C:\\ProgramData\\Ombrix Security\\ZYR\\zyrdata.dat"},
      {"folder missing", nullptr, ERROR_CANTREAD, L""},
      {"folder empty", L"", ERROR_CANTREAD, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    if (c.dbPath) {
      ASSERT_EQ(0, SeedText(scratch.Get(), kCore, L"DBPath", c.dbPath));
    }
    SettingsUnderTest s(scratch);
    std::wstring path = L"C:\\left\\over";  // a reused output must not leak into the result
    EXPECT_EQ(c.expectedResult, s.settings.GetDatabaseFilePath(path));
    EXPECT_EQ(c.expectedPath, path);
  }

  // The partner folder is PartnerInstallDir plus the Affid, so C:\zyr\partner with Affid 12 gives
  // C:\zyr\partner\12.
  struct FolderCase {
    const char* label;
    const wchar_t* installDir;
    int expectedResult;
    const wchar_t* expectedFolder;
  } folderCases[] = {
      {"folder set", L"C:\\zyr\\partner", 0, L"C:\\zyr\\partner\\12"},
      {"folder missing", nullptr, ERROR_CANTREAD, L"unchanged"},
      {"folder empty", L"", ERROR_CANTREAD, L"unchanged"},
  };
  for (const auto& c : folderCases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    if (c.installDir) {
      ASSERT_EQ(0, SeedText(scratch.Get(), kZyr, L"PartnerInstallDir", c.installDir));
    }
    SettingsUnderTest s(scratch);
    std::wstring folder = L"unchanged";
    EXPECT_EQ(c.expectedResult, s.settings.GetPartnerFolder(folder));
    EXPECT_EQ(c.expectedFolder, folder);
  }
}

TEST(ZYRSettingsTest, TextSettings) {
  ScratchRegKey scratch;
  const HKEY root = scratch.Get();
  ASSERT_EQ(0, SeedText(root, kZyr, L"CoreInstallDir", L"C:\\zyr\\core"));
  ASSERT_EQ(0, SeedText(root, kZyr, L"PartnerInstallDir", L"C:\\zyr\\partner"));
  ASSERT_EQ(0, SeedText(root, kOem, L"PartnerGuid", L"{guid-from-oem}"));
  ASSERT_EQ(0, SeedText(root, kPartner12, L"RuqInstruAppID", L"app-12"));
  // A value that exists but is empty, needed below to tell "found empty" from "absent".
  ASSERT_EQ(0, SeedText(root, kPartner12, L"AutoTune", L""));
  ASSERT_EQ(0, SeedText(root, kCore, L"InstallPath", L"C:\\zyr\\core-fallback"));
  ASSERT_EQ(0, SeedText(root, kZyr + L"\\APPS\\Suite", L"InstallPath", L"C:\\suite"));
  std::vector<BYTE> key(140);
  // Each byte equals its index, 0 to 139, so a shortened or shifted copy would not compare equal.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(i);
  ASSERT_EQ(0, ZyrTest::SeedValue(root, kCore, L"DataStore", REG_BINARY, key.data(), 140));
  SettingsUnderTest s(scratch);

  std::wstring text;
  EXPECT_EQ(0, s.settings.GetCoreInstallDir(text));
  EXPECT_EQ(L"C:\\zyr\\core", text);
  EXPECT_EQ(0, s.settings.GetPartnerInstallDir(text));
  EXPECT_EQ(L"C:\\zyr\\partner", text);
  EXPECT_EQ(0, s.settings.GetAffid(text));
  EXPECT_EQ(L"12", text);
  EXPECT_EQ(0, s.settings.GetPartnerGuid(text));
  EXPECT_EQ(L"{guid-from-oem}", text);
  EXPECT_EQ(0, s.settings.GetRuqInstruAppID(text));
  EXPECT_EQ(L"app-12", text);
  EXPECT_EQ(0, s.settings.GetAppInstallPath(L"Suite", text));
  EXPECT_EQ(L"C:\\suite", text);
  // No key exists for this application, so CORE's InstallPath answers.
  EXPECT_EQ(0, s.settings.GetAppInstallPath(L"Other", text));
  EXPECT_EQ(L"C:\\zyr\\core-fallback", text);
  CYXReg::ByteBuffer blob;
  EXPECT_EQ(0, s.settings.GetDatabaseKeyBlob(blob));
  ASSERT_TRUE(blob);
  EXPECT_EQ(key, *blob);

  text = L"unchanged";
  // The plain getter keeps the caller's text on a miss; the OrDefault form replaces it but still
  // returns the error code.
  EXPECT_EQ(ERROR_CANTREAD, s.settings.GetPartnerString(L"Missing", text));
  EXPECT_EQ(L"unchanged", text);
  EXPECT_EQ(ERROR_CANTREAD, s.settings.GetPartnerStringOrDefault(L"Missing", text, L"dflt"));
  EXPECT_EQ(L"dflt", text);
  EXPECT_EQ(0, s.settings.GetPartnerStringOrDefault(L"AutoTune", text, L"dflt"));  // empty text: default
  EXPECT_EQ(L"dflt", text);
  EXPECT_EQ(0, s.settings.GetPartnerStringOrDefault(L"RuqInstruAppID", text, L"dflt"));
  EXPECT_EQ(L"app-12", text);

  int number = -1;
  // Unlike the text getter, the number getter overwrites its output on a miss: -1 becomes 0 when
  // no default is given.
  EXPECT_EQ(ERROR_CANTREAD, s.settings.GetPartnerNumber(L"Missing", number));
  EXPECT_EQ(0, number);
  EXPECT_EQ(ERROR_CANTREAD, s.settings.GetPartnerNumberOrDefault(L"Missing", number, 33));
  EXPECT_EQ(33, number);

  std::map<std::wstring, std::wstring> values;
  EXPECT_EQ(0, s.settings.EnumPartnerSettings(values));
  // Just the values of PARTNER\12 are listed, including the empty one; OEM's PartnerGuid and the
  // Affid stored on PARTNER itself are not. The extra parentheses keep the macro from splitting
  // the braces at their commas.
  EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"RuqInstruAppID", L"app-12"}, {L"AutoTune", L""}}), values);
}

// One settings object is asked twice with a registry change in between. Keeping the first answer,
// the default 20, would hide the 3 written afterwards.
TEST(ZYRSettingsTest, SettingsAreReadAfreshOnEveryCall) {
  ScratchRegKey scratch;
  SettingsUnderTest s(scratch);
  int value = 0;
  s.settings.GetMaxVekDownloadAttempts(value);
  EXPECT_EQ(20, value);
  ASSERT_EQ(0, SeedText(scratch.Get(), kPartner12, L"MaxVekDownloadAttempts", L"3"));
  s.settings.GetMaxVekDownloadAttempts(value);
  EXPECT_EQ(3, value);
}

}  // namespace
