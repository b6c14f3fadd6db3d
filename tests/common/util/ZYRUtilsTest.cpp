/*
 * Checks string helpers, conversions, registry-based settings, the internet test and the uninstall
 * launcher, mostly through tables of cases. String helpers are called directly, while the others
 * that take settings read them through an accessor rooted at a scratch registry key, which has to
 * be seeded before the call. Table tests that use the registry build a new scratch key for each
 * row, so a value from one row cannot decide the next. The internet tests also look at whether the
 * network layer was initialized, and the uninstall test starts a real child process and reads back
 * the command line it recorded.
 */
#include "util/ZYRUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "ChildProgram.h"
#include "LoopbackNet.h"
#include "net/PlatformNet.h"
#include "RegistrySeed.h"
#include "TestSupport.h"
#include "config/VekRegistry.h"
#include "config/VekSetting.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "config/ZYRSettings.h"
#include "config/ConfigConstants.h"
#include "net/NetConstants.h"
#include "util/UtilConstants.h"

namespace {

// TrimString changes its argument in place, so each row works on a copy and the untouched input
// stays available for the failure message.
TEST(TrimStringTest, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::wstring text;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"", L""},
      {L"abc", L"abc"},
      {L"  abc  ", L"abc"},
      {L"\t\r\n abc\r\n", L"abc"},
      {L"\v\fabc\f\v", L"abc"},
      {L" \t \r\n ", L""},
      {L"a b\tc", L"a b\tc"},          // inner white space stays
      {L" /Install:zyrvek ", L"/Install:zyrvek"},
      {L"x ", L"x"},
      {L" x", L"x"},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    TrimString(text);
    EXPECT_EQ(c.expected, text) << "input [" << std::string(c.text.begin(), c.text.end()) << "]";
  }
}

// With empty pieces kept, n separators give n + 1 pieces: "=" gives two empty ones and "a==b"
// gives three. Empty text is the exception, giving no piece at all in either mode. Pieces are not
// trimmed, as "A " in the command-line row shows.
TEST(SplitAtCharacterTest, KeepsOrDropsEmptyPieces) {
  using Pieces = std::vector<std::wstring>;
  struct Case {
    std::wstring text;
    wchar_t separator;
    bool dropEmpty;
    Pieces expected;
  };
  const Case cases[] = {
      {L"", L'=', false, {}},
      {L"", L'=', true, {}},
      {L"a==b", L'=', true, {L"a", L"b"}},
      {L"a==b", L'=', false, {L"a", L"", L"b"}},
      {L"=", L'=', false, {L"", L""}},
      {L"=", L'=', true, {}},
      {L"a=", L'=', false, {L"a", L""}},
      {L"a=", L'=', true, {L"a"}},
      {L"=a", L'=', false, {L"", L"a"}},
      {L"abc", L'=', false, {L"abc"}},
      {L"/A /B:x:y", L'/', true, {L"A ", L"B:x:y"}},
      {L"B:x::y", L':', false, {L"B", L"x", L"", L"y"}},
      {L"a=b", L'B', false, {L"a=b"}},  // the separator is matched exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, SplitAtCharacter(c.text, c.separator, c.dropEmpty))
        << "input [" << std::string(c.text.begin(), c.text.end()) << "] drop " << c.dropEmpty;
  }
}

// The search moves on past whatever was inserted, which keeps a replacement containing the
// searched text from looping forever. In "aaaa" with "aa" to "b", the first match leaves "baa",
// the search resumes at index 1 and the second match gives "bb". Matches inside longer words count
// too, so the TEMP in TEMPLATES is replaced as well.
TEST(ReplaceAllTest, ReplacesEveryExactOccurrenceOnce) {
  struct Case {
    std::wstring text;
    std::wstring what;
    std::wstring by;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"%ProgramFiles%\\x%.exe", L"%", L"", L"ProgramFiles\\x.exe"},  // empty replacement deletes
      {L"abc", L"B", L"x", L"abc"},                                    // case-sensitive
      {L"aBc", L"B", L"x", L"axc"},
      {L"aaa", L"a", L"aa", L"aaaaaa"},  // a replacement holding the searched text is not replaced again
      {L"aaaa", L"aa", L"b", L"bb"},     // search resumes after the inserted text
      {L"abab", L"ab", L"ba", L"baba"},
      {L"x.y.z", L".", L"\\", L"x\\y\\z"},
      {L"", L"a", L"b", L""},
      {L"abc", L"", L"x", L"abc"},  // nothing to search for changes nothing
      {L"TEMP\\TEMPLATES", L"TEMP", L"C:\\T", L"C:\\T\\C:\\TLATES"},
      {L"abc", L"abcd", L"x", L"abc"},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    ReplaceAll(text, c.what, c.by);
    EXPECT_EQ(c.expected, text) << "input [" << std::string(c.text.begin(), c.text.end()) << "]";
  }
}


// --- Conversions -------------------------------------------------------------------------

TEST(WideToMultiByteTest, ConvertsOrGivesNothing) {
  // An empty result stands both for empty input and for text that could not be converted, so a
  // caller that must tell them apart has to look at the input. No partial text is returned: the
  // "a" before the euro sign is lost too.
  struct Case {
    std::wstring text;
    std::string expected;
  };
  const Case cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"@&;'%\r\n\"", "@&;'%\r\n\""},
      {L"\u4e2d", ""},      // no multibyte form in the runtime's "C" locale
      {L"a\u20acb", ""},    // one character that does not convert spoils the whole text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, WideToMultiByte(c.text)) << c.expected;
  }
}

TEST(IntToWStringTest, GivesDecimalText) {
  struct Case {
    // The 64-bit type lets one table cover both int limits and LLONG_MIN, whose magnitude has no
    // positive counterpart in the type, so negating it before conversion would overflow.
    long long value;
    std::wstring expected;
  };
  const Case cases[] = {
      {0, L"0"},
      {1033, L"1033"},
      {-1, L"-1"},
      {INT_MIN, L"-2147483648"},
      {INT_MAX, L"2147483647"},
      {LLONG_MIN, L"-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IntToWString(c.value)) << c.value;
}

TEST(GetSystemLocaleNameTest, NamesTheSystemLocale) {
  const std::wstring name = GetSystemLocaleName();
  ASSERT_FALSE(name.empty());
  // Turning the name back into an identifier avoids a hard-coded locale, so the test holds
  // whatever language the machine is set to.
  EXPECT_EQ(GetSystemDefaultLCID(), LocaleNameToLCID(name.c_str(), 0));
}

// --- Test mode and the internet test --------------------------------------------------------

class ScratchRegistryTest : public ::testing::Test {
 protected:
  // Writes to the fixture's own scratch key. Rows that build a local scratch key must seed that
  // one directly, since values written here are invisible to their accessor.
  LONG SeedRootText(const std::wstring& name, const std::wstring& text) {
    return ZyrTest::SeedText(scratch_.Get(), Zyr::kRootKeyPath, name, text);
  }

  // Must stay declared before reg_, whose initializer uses it. Members are also destroyed in
  // reverse order, so the fixture lets go of its accessor before the scratch key goes away.
  ZyrTest::ScratchRegKey scratch_;
  std::shared_ptr<CYXReg> reg_ = ZyrTest::AccessorRootedAt(scratch_);
};

using IsTestModeTest = ScratchRegistryTest;

// The comparison is exact text, without trimming or number parsing: "01" and "1 " both leave test
// mode off, and so does a missing value.
TEST_F(IsTestModeTest, OnlyTheExactTextOneTurnsItOn) {
  struct Case {
    const char* name;
    const wchar_t* text;  // null: no value
    bool expected;
  };
  const Case cases[] = {
      {"missing", nullptr, false}, {"one", L"1", true},   {"zero", L"0", false},
      {"leading zero", L"01", false}, {"blank after", L"1 ", false}, {"empty", L"", false},
      {"true", L"true", false},
  };
  for (const Case& c : cases) {
    ZyrTest::ScratchRegKey scratch;
    auto reg = ZyrTest::AccessorRootedAt(scratch);
    // A null text skips the write, which keeps the missing value distinct from the row that stores
    // an empty string.
    if (c.text != nullptr) {
      ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), Zyr::kRootKeyPath, Zyr::kValueTestMode, c.text));
    }
    EXPECT_EQ(c.expected, IsTestMode(*reg)) << c.name;
  }
  // A number is not the text "1".
  ASSERT_EQ(0, ZyrTest::SeedDword(scratch_.Get(), Zyr::kRootKeyPath, Zyr::kValueTestMode, 1));
  EXPECT_FALSE(IsTestMode(*reg_));
}

using IsInternetAvailableTest = ScratchRegistryTest;

// With both values set to "1" the answer is true without asking the network. The counters and
// lists of LoopbackNet must therefore stay empty.
TEST_F(IsInternetAvailableTest, TestModeOverrideNeedsNoNetwork) {
  ZyrTest::LoopbackNet net;
  ASSERT_EQ(0, SeedRootText(Zyr::kValueTestMode, L"1"));
  ASSERT_EQ(0, SeedRootText(Zyr::kValueInternet, L"1"));
  EXPECT_TRUE(IsInternetAvailable(*reg_));
  // The connectivity check was not even set up.
  int state = 0;
  // The return code serves as a probe: a connect attempt reports kNetNotInitialized only while the
  // network layer has not been set up. It has to follow the IsInternetAvailable call, and nothing
  // earlier in the test may initialize the layer.
  EXPECT_EQ(Zyr::kNetNotInitialized, PlatformNetConnectTcp(ZyrTest::LoopbackIpv4(), htons(1), &state));
  EXPECT_TRUE(net.resolved.empty());
  EXPECT_TRUE(net.connects.empty());
  EXPECT_EQ(0, net.detectCalls);
}

// These rows each lack one of the two values needed for the override, so the real check runs. The
// first and third have a proxy auto-configuration address and can come out true; the other two
// must be false on any machine.
TEST_F(IsInternetAvailableTest, OtherwiseTheOnlineCheckDecides) {
  struct Case {
    const char* name;
    const wchar_t* testMode;  // null: no value
    const wchar_t* internet;
    bool autoConfigured;      // the user's proxy auto-configuration address is set
  };
  const Case cases[] = {
      {"test mode, internet off", L"1", L"0", true},
      {"test mode, internet missing", L"1", nullptr, false},
      {"internet without test mode", L"0", L"1", true},
      {"no settings", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::ScratchRegKey scratch;
    auto reg = ZyrTest::AccessorRootedAt(scratch);
    if (c.testMode != nullptr) {
      ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), Zyr::kRootKeyPath, Zyr::kValueTestMode, c.testMode));
    }
    if (c.internet != nullptr) {
      ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), Zyr::kRootKeyPath, Zyr::kValueInternet, c.internet));
    }
    ZyrTest::LoopbackNet net;
    if (c.autoConfigured) {
      ASSERT_EQ(0, ZyrTest::SeedText(net.UserRoot().Get(), Zyr::kInternetSettingsKeyPath,
                                     Zyr::kValueUserAutoConfigUrl, L"http://wpad.zyr.test/proxy.pac", 0));
    }
    // What the check itself says on this machine (it depends on the
    // machine's addresses); the keep-alive host never answers here.
    ASSERT_EQ(0, PlatformNetInit());
    // Starts as undetermined so that a connected state can come only from the query below.
    int addressState = kNetStateUndetermined;
    ASSERT_EQ(0, PlatformNetHasAddress(&addressState));
    // Needed before the call under test. If the layer stayed initialized from this query, the
    // kNetAlreadyInitialized result further down would prove nothing about whether the check ran.
    PlatformNetShutdown();

    const bool available = IsInternetAvailable(*reg);
    EXPECT_EQ(Zyr::kNetAlreadyInitialized, PlatformNetInit()) << "the check ran";
    // The expected value is computed, not fixed, because the machine may have no usable address.
    // For "internet without test mode" it is true when an address is present and false otherwise;
    // without auto-configuration it is false either way.
    EXPECT_EQ(c.autoConfigured && addressState == kNetStateConnected, available);
    // Any connection made during the check has to stay on the loopback address, so the test does
    // not depend on outside hosts. An empty list passes as well.
    for (const ZyrTest::RecordedConnect& connect : net.connects) {
      EXPECT_EQ(ZyrTest::LoopbackIpv4(), connect.address);
    }
  }
}

// --- The suite's display name and version ----------------------------------------------------

TEST(VekDisplayTest, ReadsTheUninstallKeyThenItsWow6432NodeTwin) {
  struct Entry {
    const wchar_t* name;     // null: no value
    const wchar_t* version;
  };
  struct Case {
    const char* label;
    Entry main;
    Entry wow;
    bool expectedFound;
    std::wstring expectedName;
    int expectedResult;
    std::wstring expectedVersion;
  };
  const Case cases[] = {
      {"not installed", {nullptr, nullptr}, {nullptr, nullptr}, false, L"", 1627, L""},
      {"64-bit registration", {L"Vek Suite", L"3.1.0"}, {nullptr, nullptr}, true, L"Vek Suite", 0, L"3.1.0"},
      {"only under Wow6432Node", {nullptr, nullptr}, {L"Vek Suite 32", L"2.0.5"}, true, L"Vek Suite 32", 0, L"2.0.5"},
      {"both: the main key wins", {L"Main", L"9.9"}, {L"Twin", L"1.1"}, true, L"Main", 0, L"9.9"},
      {"name here, version in the twin", {L"Main", nullptr}, {nullptr, L"1.1"}, true, L"Main", 0, L"1.1"},
      {"name without any version", {L"Main", nullptr}, {nullptr, nullptr}, true, L"Main", 1627, L""},
      {"version without a name", {nullptr, L"9.9"}, {nullptr, nullptr}, false, L"", 1627, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZyrTest::ScratchRegKey scratch;
    auto reg = ZyrTest::AccessorRootedAt(scratch);
    // Pairs each key path with the values for that place, so one loop seeds both; a null field
    // leaves its value out of the registry.
    const std::pair<const wchar_t*, Entry> places[] = {{Vek::kUninstallKeyPath, c.main},
                                                        {Vek::kUninstallKeyPathWow64, c.wow}};
    for (const auto& place : places) {
      if (place.second.name != nullptr) {
        ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), place.first, Vek::kValueDisplayName, place.second.name));
      }
      if (place.second.version != nullptr) {
        ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), place.first, Vek::kValueDisplayVersion, place.second.version));
      }
    }
    std::wstring name;
    EXPECT_EQ(c.expectedFound, GetVekDisplayName(*reg, name));
    // The name is compared only when it was found, so its content after a failed lookup is left
    // open.
    if (c.expectedFound) {
      EXPECT_EQ(c.expectedName, name);
    }
    // Unlike the name, the version must be cleared on failure: the rows with result 1627 expect an
    // empty string in place of this old text.
    std::wstring version = L"stale";
    EXPECT_EQ(c.expectedResult, GetVekDisplayVersion(*reg, version));
    EXPECT_EQ(c.expectedVersion, version);
  }
}

// --- The framework's uninstall through the maker's installer --------------------------------

std::wstring InstallerStandIn(bool signedCopy) {
  return ZyrTest::BuildDir() + (signedCopy ? L"\\testbed\\vqinst\\vqinst.exe" : L"\\testbed\\vqinst\\vqinst_unsigned.exe");
}

// The uninstall file comes from InstallPath under the application's key, or from CORE when the
// application has none. The installer comes from a separate folder setting and must exist and be
// signed before it is started. Each failing row breaks one of these conditions and keeps the
// others valid, so its error code points to that condition.
TEST(UninstallZYRTest, StartsTheCheckedInstallerWithTheUninstallFile) {
  // Separates an absent folder setting from an empty one, and a valid folder without the program
  // from one holding it. The first two give ERROR_CANTREAD, while the missing file gives
  // ERROR_FILE_NOT_FOUND.
  enum class Installer { kNoSetting, kEmptyFolder, kMissingFile, kSigned, kUnsigned };
  struct Case {
    const char* name;
    const char* appId;
    const wchar_t* appsInstallPath;  // APPS\XOB; null: none
    const wchar_t* coreInstallPath;  // CORE; null: none
    Installer installer;
    int expected;
    const wchar_t* expectedFile;  // the uninstall file passed; null: nothing started
  };
  const wchar_t* appFile = L"C:\\Program Files\\Ombrix Security\\ZYR\\zyr uninstall.inf";
  const wchar_t* coreFile = L"C:\\ZYR\\core.inf";
  const Case cases[] = {
      {"started", "XOB", appFile, nullptr, Installer::kSigned, 0, appFile},
      {"InstallPath from CORE", "XOB", nullptr, coreFile, Installer::kSigned, 0, coreFile},
      {"no InstallPath", "XOB", nullptr, nullptr, Installer::kSigned, ERROR_INVALID_PARAMETER, nullptr},
      {"empty InstallPath", "XOB", L"", nullptr, Installer::kSigned, ERROR_INVALID_PARAMETER, nullptr},
      {"no application id", "", appFile, nullptr, Installer::kSigned, ERROR_INVALID_PARAMETER, nullptr},
      {"no application", nullptr, appFile, nullptr, Installer::kSigned, ERROR_INVALID_PARAMETER, nullptr},
      {"no installer folder", "XOB", appFile, nullptr, Installer::kNoSetting, ERROR_CANTREAD, nullptr},
      {"empty installer folder", "XOB", appFile, nullptr, Installer::kEmptyFolder, ERROR_CANTREAD, nullptr},
      {"installer missing", "XOB", appFile, nullptr, Installer::kMissingFile, ERROR_FILE_NOT_FOUND, nullptr},
      {"unsigned installer", "XOB", appFile, nullptr, Installer::kUnsigned, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::ScratchRegKey scratch;
    ZyrTest::TempFolder temp;
    // A folder with a long name, so that its short form differs.
    const std::wstring folder = temp.File(L"Tarsel Installer Folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring installer = folder + L"\\vqinst.exe";
    // The started program is expected to leave its record beside itself, so this file doubles as
    // evidence of whether a process ran.
    const std::wstring record = folder + L"\\vqinst.record";

    // The key is always the one for XOB, even in the rows with an empty or null id. Those rows
    // therefore have a usable InstallPath in the registry and must be refused because of the id.
    const std::wstring apps = std::wstring(Zyr::kAppsKeyPath) + L"\\XOB";
    if (c.appsInstallPath != nullptr) {
      ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), apps, Zyr::kValueInstallPath, c.appsInstallPath));
    }
    if (c.coreInstallPath != nullptr) {
      ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), Zyr::kCoreKeyPath, Zyr::kValueInstallPath, c.coreInstallPath));
    }
    switch (c.installer) {
      case Installer::kNoSetting: break;
      case Installer::kEmptyFolder:
        ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir, L""));
        break;
      case Installer::kMissingFile:
      case Installer::kSigned:
      case Installer::kUnsigned:
        ASSERT_EQ(0, ZyrTest::SeedText(scratch.Get(), Vek::kInstallerSettingsKeyPath, Vek::kValueInstallDir, folder));
        break;
    }
    // The kMissingFile row skips the copy, leaving a real folder with no installer in it.
    if (c.installer == Installer::kSigned || c.installer == Installer::kUnsigned) {
      ASSERT_TRUE(CopyFileW(InstallerStandIn(c.installer == Installer::kSigned).c_str(), installer.c_str(), FALSE));
    }

    auto reg = ZyrTest::AccessorRootedAt(scratch);
    // Both settings objects share one accessor, so the application paths and the installer folder
    // come from the same scratch key.
    CZYRSettings settings(std::make_shared<CZYRRegConfig>(reg));
    CVekSetting vekSetting(reg);
    EXPECT_EQ(c.expected, ZYR::UninstallZYR(c.appId, settings, vekSetting));

    if (c.expectedFile == nullptr) {
      // Refused before any process was made.
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(record.c_str()));
      continue;
    }
    // The installer runs as a separate process, so its record may appear after the call has
    // returned. Reading has to wait for it, and the front() call below needs a command line that
    // is not empty.
    ASSERT_TRUE(ZyrTest::WaitForChildRecord(record, 20000));
    const std::wstring commandLine = ZyrTest::ReadChildRecord(record)[L"commandline"];
    // "<installer in 8.3 form>" /uninstall "<file>"
    ASSERT_EQ(L'"', commandLine.front()) << std::string(commandLine.begin(), commandLine.end());
    // The search starts at index 1 to skip the opening quote. For a program "ab" in quotes, close
    // is 3 and substr(1, 2) gives ab without either quote.
    const size_t close = commandLine.find(L'"', 1);
    ASSERT_NE(std::wstring::npos, close);
    const std::wstring program = commandLine.substr(1, close - 1);
    // Compares the whole rest of the line, so extra arguments would fail too. The quotes matter
    // because the file path can contain blanks, as in "zyr uninstall.inf", and would otherwise
    // split into several arguments.
    EXPECT_EQ(L" /uninstall \"" + std::wstring(c.expectedFile) + L"\"", commandLine.substr(close + 1));
    EXPECT_EQ(std::wstring::npos, program.find(L"Tarsel Installer Folder")) << "short form";
    wchar_t longForm[MAX_PATH] = {};
    ASSERT_NE(0u, GetLongPathNameW(program.c_str(), longForm, MAX_PATH));
    // Expanding the short path must lead back to the copied installer, which proves that the right
    // file was started and not merely one with a short name. Case is ignored because Windows paths
    // normally are not case-sensitive.
    EXPECT_EQ(0, lstrcmpiW(installer.c_str(), longForm));
  }
}

}  // namespace
