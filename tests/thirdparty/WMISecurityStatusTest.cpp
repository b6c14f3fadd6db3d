/*
 * Checks how antivirus, firewall and registry findings are turned into one product record and then
 * into the state that CVqWMIProductInfo reports. Most tests walk a table of rows: a row sets up
 * fakes or a scratch registry key, calls the function and compares the fields, and the row's text
 * names it in a failure. GetWMIStatus, GetWinFWStatus and GetPathwellStatus are tried on their
 * own, and the refresh tests run the same kinds of source through Refresh, where types 1, 2 and 4
 * pick among them. Tests of log text take a mark before the call, so that only later lines count.
 */
#include "WMISecurityStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ThirdPartyTestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::FakeFirewall;
using ZyrTest::FakeSecurityCenter;
using ZyrTest::NewInstance;
using ZyrTest::NewInstanceWithoutState;
using ZyrTest::OldInstance;
using ZyrThird::ProductRecord;
using ZyrThird::WmiInstance;
using ZyrThird::WmiValue;

constexpr wchar_t kAntiVirus[] = L"AntiVirusProduct";
constexpr wchar_t kFirewall[] = L"FirewallProduct";
// Apart from the two trademark signs this equals the service name that the old namespace's entries
// use below, so a plain comparison of names would take the two for different products.
constexpr wchar_t kNewService[] = L"Tarsel\u00AE Aegiline\u2122 Service";

// --- The security center's products of one class -----------------------------------

TEST(GetWMIStatus, ProductListsOfBothNamespacesGiveOneRecord) {
  struct Case {
    const char* what;
    bool currentConnected;
    std::vector<WmiInstance> current;
    bool legacyConnected;
    std::vector<WmiInstance> legacy;
    // 0 is unknown, 1 not installed, 3 enabled, 4 disabled and 5 more than one product. With 5 the
    // company is empty, and the name is that of the last product with the maker's name in it, or
    // else "Multiple Products".
    int32_t state;
    // 0 is unknown, 1 up to date and 2 out of date. In the rows with several products it is 0 even
    // where all of them are up to date.
    int32_t upToDate;
    std::wstring name;
    std::wstring company;
  };
  const std::wstring longName(300, L'x');
  const Case cases[] = {
      {"nothing connected", false, {}, false, {}, 1, 0, L"", L""},
      {"no instances", true, {}, true, {}, 1, 0, L"", L""},
      {"one enabled, up to date", true, {NewInstance(L"Windows Defender", ZyrTest::kStateEnabledUpToDate, L"Microsoft")},
       true, {}, 3, 1, L"Windows Defender", L"Microsoft"},
      {"one disabled", true, {NewInstance(L"Brisk AV", ZyrTest::kStateDisabledUpToDate)}, true, {}, 4, 1, L"Brisk AV",
       L""},
      {"one enabled, out of date", true, {NewInstance(L"Brisk AV", ZyrTest::kStateEnabledOutOfDate)}, true, {}, 3, 2,
       L"Brisk AV", L""},
      {"product state missing", true, {NewInstanceWithoutState(L"Brisk AV")}, true, {}, 0, 0, L"Brisk AV", L""},
      {"product state not an integer", true,
       {[] {
         WmiInstance i = NewInstanceWithoutState(L"Brisk AV");
         // Only the kind of the value is wrong here. Its digits could be converted to a number, so
         // the expected 0 and 0 show that text is not parsed, while the product still counts by
         // its name.
         i[L"productState"] = WmiValue::MakeText(L"397568");
         return i;
       }()},
       true, {}, 0, 0, L"Brisk AV", L""},
      {"two, one of the maker's", true,
       {NewInstance(L"Brisk AV", ZyrTest::kStateEnabledUpToDate, L"Brisk"),
        NewInstance(L"Tarsel Vek Security", ZyrTest::kStateEnabledUpToDate, L"Tarsel")},
       true, {}, 5, 0, L"Tarsel Vek Security", L""},
      {"two, none of the maker's", true,
       {NewInstance(L"Brisk AV", ZyrTest::kStateEnabledUpToDate), NewInstance(L"Windows Defender", ZyrTest::kStateDisabledUpToDate)},
       true, {}, 5, 0, L"Multiple Products", L""},
      {"the later maker's name wins", true,
       {NewInstance(L"Tarsel One", ZyrTest::kStateEnabledUpToDate), NewInstance(L"Tarsel Two", ZyrTest::kStateEnabledUpToDate)},
       true, {}, 5, 0, L"Tarsel Two", L""},
      {"maker's name is case-sensitive", true,
       {NewInstance(L"tarsel lower", ZyrTest::kStateEnabledUpToDate), NewInstance(L"Brisk AV", ZyrTest::kStateEnabledUpToDate)},
       true, {}, 5, 0, L"Multiple Products", L""},
      {"old namespace only", false, {}, true, {OldInstance(L"Old AV", "1", "0")}, 3, 2, L"Old AV", L""},
      {"old: disabled, up to date", false, {}, true, {OldInstance(L"Old AV", "0", "1")}, 4, 1, L"Old AV", L""},
      {"old: enabled not a boolean counts as enabled", false, {}, true, {OldInstance(L"Old AV", "i", "i")}, 3, 1,
       L"Old AV", L""},
      {"old: enabled unreadable, up to date not read", false, {}, true, {OldInstance(L"Old AV", "-", "0")}, 0, 0,
       L"Old AV", L""},
      {"old: up to date unreadable", false, {}, true, {OldInstance(L"Old AV", "0", "-")}, 4, 0, L"Old AV", L""},
      {"same product in both namespaces counts once", true,
       {NewInstance(L"Brisk AV", ZyrTest::kStateDisabledOutOfDate)}, true, {OldInstance(L"Brisk AV", "1", "1")}, 4, 2,
       L"Brisk AV", L""},
      {"different products of both namespaces", true, {NewInstance(L"Brisk AV", ZyrTest::kStateEnabledUpToDate)}, true,
       {OldInstance(L"Old AV", "1", "1")}, 5, 0, L"Multiple Products", L""},
      {"old duplicates count when the new namespace found nothing", false, {}, true,
       {OldInstance(L"Old AV", "1", "1"), OldInstance(L"Old AV", "1", "1")}, 5, 0, L"Multiple Products", L""},
      {"new service name hides the old service entry", true, {NewInstance(kNewService, ZyrTest::kStateEnabledUpToDate)},
       true, {OldInstance(L"Tarsel Aegiline Service", "1", "1")}, 3, 1, kNewService, L""},
      {"old service entry counts without the new name", true,
       {NewInstance(L"Tarsel Vek Security", ZyrTest::kStateEnabledUpToDate)}, true,
       {OldInstance(L"Tarsel Aegiline Service", "1", "1")}, 5, 0, L"Tarsel Vek Security", L""},
      // An instance without a readable name is no product, and nothing of
      // one instance carries over to the next.
      {"instance without a name is skipped", true,
       {[] {
          // This instance is enabled, up to date and has a company, while the one after it has
          // neither state nor company. Anything left over would show as 3, 1 or a company text,
          // and counting this instance would give 5.
          WmiInstance i = NewInstance(L"", ZyrTest::kStateEnabledUpToDate, L"Nameless Inc");
          i.erase(L"displayName");
          return i;
        }(),
        NewInstanceWithoutState(L"Brisk AV")},
       true, {}, 0, 0, L"Brisk AV", L""},
      {"old instance without a name is skipped", false, {}, true,
       {[] {
         WmiInstance i = OldInstance(L"", "1", "1");
         i.erase(L"displayName");
         return i;
       }()},
       1, 0, L"", L""},
      {"long names are cut to the record", true, {NewInstance(longName, ZyrTest::kStateEnabledUpToDate, longName)}, true,
       {}, 3, 1, longName.substr(0, 259), longName.substr(0, 259)},
  };
  for (const Case& c : cases) {
    FakeSecurityCenter source;
    source.current.connected = c.currentConnected;
    source.current.classes = {{kAntiVirus, c.current}};
    source.legacy.connected = c.legacyConnected;
    source.legacy.classes = {{kAntiVirus, c.legacy}};
    ProductRecord out;
    // Values that no row expects. GetWMIStatus has to write all four fields itself, also in the
    // rows that find nothing, or 77 and "stale" would remain.
    out.state = 77;
    out.upToDate = 77;
    ZyrThird::SetProductText(out.name, L"stale");
    ZyrThird::SetProductText(out.company, L"stale");

    // In the old namespace the state is read from these two properties, and the second is skipped
    // when the first gives no answer: the row with "-" and "0" expects 0 and 0, not 2. New
    // instances carry productState instead.
    ZyrThird::GetWMIStatus(&out, kAntiVirus, L"onAccessScanningEnabled", L"productUptoDate", source);

    EXPECT_EQ(out.state, c.state) << c.what;
    EXPECT_EQ(out.upToDate, c.upToDate) << c.what;
    EXPECT_EQ(std::wstring(out.name), c.name) << c.what;
    EXPECT_EQ(std::wstring(out.company), c.company) << c.what;
  }
}

// A null property name turns the up-to-date part off in both namespaces. The same instance states
// would otherwise give 2, as the out-of-date rows of the table above do.
TEST(GetWMIStatus, WithoutAnUpToDatePropertyTheUpToDateStateStaysUnknown) {
  FakeSecurityCenter source;
  source.current.classes = {{kFirewall, {NewInstance(L"Brisk FW", ZyrTest::kStateEnabledOutOfDate)}}};
  ProductRecord out;
  ZyrThird::GetWMIStatus(&out, kFirewall, L"enabled", nullptr, source);
  EXPECT_EQ(out.state, 3);
  EXPECT_EQ(out.upToDate, 0);

  FakeSecurityCenter old;
  old.current.connected = false;
  // The property is present with a false value, so the 0 expected below is due to the null
  // argument and not to a missing value.
  old.legacy.classes = {{kFirewall, {OldInstance(L"Old FW", "0", "0", L"enabled", L"productUptoDate")}}};
  ZyrThird::GetWMIStatus(&out, kFirewall, L"enabled", nullptr, old);
  EXPECT_EQ(out.state, 4);
  EXPECT_EQ(out.upToDate, 0);
}

// No row holds any instance, so the state is 1 whether the query worked or not, and the log is the
// only place where the two can be told apart.
TEST(GetWMIStatus, EntryAndResultAreLoggedAndAWarningOnlyWhenNoNamespaceCanBeQueried) {
  struct Case {
    const char* what;
    bool currentConnected;
    bool legacyConnected;
    HRESULT legacyQuery;
    // An answer from one namespace is enough, even an empty one: with the new one connected and
    // the old one not, no warning is expected.
    bool failureLogged;
  } cases[] = {
      {"neither connected", false, false, S_OK, true},
      {"old query fails, new not connected", false, true, E_FAIL, true},
      {"new connected, old not", true, false, S_OK, false},
      {"old connected", false, true, S_OK, false},
  };
  for (const Case& c : cases) {
    FakeSecurityCenter source;
    source.current.connected = c.currentConnected;
    source.legacy.connected = c.legacyConnected;
    source.legacy.queryResult = c.legacyQuery;
    const size_t mark = ZyrTest::LogMark();
    ProductRecord out;
    ZyrThird::GetWMIStatus(&out, kAntiVirus, L"onAccessScanningEnabled", L"productUptoDate", source);
    EXPECT_EQ(out.state, 1) << c.what;
    EXPECT_EQ(ZyrTest::HasLogLine(mark, L"Failed to open WMI DB 'AntiVirusProduct'", LOG_LEVEL_WARNING),
              c.failureLogged)
        << c.what;
    EXPECT_TRUE(ZyrTest::HasLogLine(
        mark, L"Entering GetWMIStatus(L\"AntiVirusProduct\", L\"onAccessScanningEnabled\", L\"productUptoDate\")",
        LOG_LEVEL_NORMAL))
        << c.what;
    EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"GetWMIStatus returns { STAT_NOTINST, UPTODATE_UNKNOWN }", LOG_LEVEL_NORMAL))
        << c.what;
  }
}

TEST(GetWMIStatus, ProductLinesNameStatesAndTheNewServiceRule) {
  FakeSecurityCenter source;
  source.current.classes = {{kFirewall, {NewInstance(kNewService, ZyrTest::kStateDisabledUpToDate)}}};
  // Enabled here while the new entry is disabled, so the two entries disagree; the reported
  // product line must carry the new entry's STAT_DISABLED.
  source.legacy.classes = {{kFirewall, {OldInstance(L"Tarsel Aegiline Service", "1", "-", L"enabled")}}};
  const size_t mark = ZyrTest::LogMark();
  ProductRecord out;
  ZyrThird::GetWMIStatus(&out, kFirewall, L"enabled", nullptr, source);

  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"Entering GetWMIStatus(L\"FirewallProduct\", L\"enabled\", NULL)",
                                  LOG_LEVEL_NORMAL));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, std::wstring(L"NURA new name detected: '") + kNewService + L"'",
                                  LOG_LEVEL_NORMAL));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, std::wstring(L"Product found (new): ") + kNewService +
                                            L"{ STAT_DISABLED, UPTODATE_UNKNOWN }",
                                  LOG_LEVEL_NORMAL));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"NURA false duplicate detected: 'Tarsel Aegiline Service'", LOG_LEVEL_NORMAL));
  // One product and one such line: the old entry must not reach the list, where it would make the
  // size 2.
  EXPECT_EQ(ZyrTest::CountLogLines(mark, L"Size of productInfo vector: 1"), 1);
}

// --- The Windows Firewall's own state ---------------------------------------------

TEST(GetWinFWStatus, FirewallManagerAnswersGiveTheRecord) {
  // The two results stand for two stages. When the manager cannot be opened the state is 0, and
  // when it opens but the enabled flag cannot be read the state is 2; neither fills in the name or
  // company.
  struct Case {
    const char* what;
    HRESULT open;
    HRESULT enabledResult;
    // VARIANT_TRUE is -1. The row with 1 expects 4, so the flag has to be compared with
    // VARIANT_TRUE and not merely tested for being nonzero.
    VARIANT_BOOL enabled;
    int32_t state;
    std::wstring name;
    std::wstring company;
  } cases[] = {
      {"not creatable", REGDB_E_CLASSNOTREG, S_OK, VARIANT_TRUE, 0, L"", L""},
      {"enabled", S_OK, S_OK, VARIANT_TRUE, 3, L"Windows Firewall", L"Microsoft"},
      {"disabled", S_OK, S_OK, VARIANT_FALSE, 4, L"Windows Firewall", L"Microsoft"},
      {"a true value other than VARIANT_TRUE", S_OK, S_OK, 1, 4, L"Windows Firewall", L"Microsoft"},
      {"state not readable", S_OK, E_NOTIMPL, VARIANT_TRUE, 2, L"", L""},
  };
  for (const Case& c : cases) {
    FakeFirewall firewall;
    firewall.openResult = c.open;
    firewall.enabledResult = c.enabledResult;
    firewall.enabled = c.enabled;
    ProductRecord out;
    ZyrThird::SetProductText(out.name, L"stale");
    out.upToDate = 2;
    ZyrThird::GetWinFWStatus(&out, firewall);
    EXPECT_EQ(out.state, c.state) << c.what;
    EXPECT_EQ(out.upToDate, 0) << c.what;
    EXPECT_EQ(std::wstring(out.name), c.name) << c.what;
    EXPECT_EQ(std::wstring(out.company), c.company) << c.what;
  }
}

TEST(GetWinFWStatus, AComErrorIsLoggedWithItsCode) {
  FakeFirewall firewall;
  firewall.enabledResult = E_NOTIMPL;
  const size_t mark = ZyrTest::LogMark();
  ProductRecord out;
  ZyrThird::GetWinFWStatus(&out, firewall);
  bool found = false;
  for (const ZyrTest::LoggedRecord& record : ZyrTest::LogLinesSince(mark)) {
    // rfind from position 0 makes this a test for the beginning. The prefix has 23 characters, so
    // a longer text means that a description follows the dash, whatever its wording.
    if (record.text.rfind(L"COM error 0x80004001 - ", 0) == 0 && record.text.size() > 23) found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"GetWinFWStatus returns { STAT_INST, UPTODATE_UNKNOWN }", LOG_LEVEL_NORMAL));
}

// --- Refreshed product info -------------------------------------------------------

TEST(CVqWMIProductInfo, FirewallStateComesFromTheProductsOrTheWindowsFirewall) {
  // A product that is enabled (3) or a group of several (5) settles the answer. Otherwise the
  // Windows Firewall is asked, and if enabled it replaces the product. If it is disabled, a
  // disabled product keeps its name, while an unknown product or none gives way to "Windows
  // Firewall" with state 4.
  struct Case {
    const char* what;
    std::vector<WmiInstance> products;
    // When the manager cannot be opened, a disabled product stays as found with 4, and with no
    // product at all the state becomes 0, not the 1 that GetWMIStatus gives for an empty list.
    HRESULT firewallOpen;
    VARIANT_BOOL firewallEnabled;
    bool firewallAsked;
    int state;
    std::wstring name;
  } cases[] = {
      {"other firewall enabled", {NewInstance(L"Brisk FW", ZyrTest::kStateEnabledUpToDate)}, S_OK, VARIANT_TRUE, false, 3,
       L"Brisk FW"},
      {"several firewalls", {NewInstance(L"Brisk FW", 0), NewInstance(L"Keen FW", 0)}, S_OK, VARIANT_TRUE, false, 5,
       L"Multiple Products"},
      {"other firewall disabled, Windows Firewall enabled", {NewInstance(L"Brisk FW", ZyrTest::kStateDisabledUpToDate)},
       S_OK, VARIANT_TRUE, true, 3, L"Windows Firewall"},
      {"other firewall disabled, Windows Firewall disabled", {NewInstance(L"Brisk FW", ZyrTest::kStateDisabledUpToDate)},
       S_OK, VARIANT_FALSE, true, 4, L"Brisk FW"},
      {"other firewall disabled, no Windows Firewall", {NewInstance(L"Brisk FW", ZyrTest::kStateDisabledUpToDate)},
       REGDB_E_CLASSNOTREG, VARIANT_FALSE, true, 4, L"Brisk FW"},
      {"other firewall in an unknown state, Windows Firewall disabled", {NewInstanceWithoutState(L"Brisk FW")}, S_OK,
       VARIANT_FALSE, true, 4, L"Windows Firewall"},
      {"none, Windows Firewall disabled", {}, S_OK, VARIANT_FALSE, true, 4, L"Windows Firewall"},
      {"none, no Windows Firewall", {}, REGDB_E_CLASSNOTREG, VARIANT_FALSE, true, 0, L""},
  };
  for (const Case& c : cases) {
    FakeSecurityCenter source;
    source.current.classes = {{kFirewall, c.products}};
    FakeFirewall firewall;
    firewall.openResult = c.firewallOpen;
    firewall.enabled = c.firewallEnabled;
    ZyrThird::ProductSources sources;
    sources.securityCenter = &source;
    sources.firewall = &firewall;
    ZyrThird::CVqWMIProductInfo info(sources);
    ASSERT_EQ(info.Refresh(2), 0) << c.what;
    EXPECT_EQ(info.GetType(), 2) << c.what;
    EXPECT_EQ(info.GetState(), c.state) << c.what;
    EXPECT_EQ(info.GetName(), c.name) << c.what;
    EXPECT_EQ(firewall.opened > 0, c.firewallAsked) << c.what;
  }
}

// Refresh folds the record's two values into one. Enabled with out-of-date, which GetWMIStatus
// reports as 3 and 2, becomes 6, while disabled with out-of-date stays 4.
TEST(CVqWMIProductInfo, AntiVirusStateMarksProductsThatAreNotUpToDate) {
  struct Case {
    const char* what;
    std::vector<WmiInstance> products;
    int state;
    std::wstring name;
    std::wstring company;
  } cases[] = {
      {"none", {}, 1, L"", L""},
      {"enabled, up to date", {NewInstance(L"Brisk AV", ZyrTest::kStateEnabledUpToDate, L"Brisk")}, 3, L"Brisk AV",
       L"Brisk"},
      {"enabled, out of date", {NewInstance(L"Brisk AV", ZyrTest::kStateEnabledOutOfDate)}, 6, L"Brisk AV", L""},
      {"disabled, out of date", {NewInstance(L"Brisk AV", ZyrTest::kStateDisabledOutOfDate)}, 4, L"Brisk AV", L""},
      {"state unknown", {NewInstanceWithoutState(L"Brisk AV")}, 0, L"Brisk AV", L""},
  };
  for (const Case& c : cases) {
    FakeSecurityCenter source;
    source.current.classes = {{kAntiVirus, c.products}};
    FakeFirewall firewall;
    ZyrThird::ProductSources sources;
    sources.securityCenter = &source;
    sources.firewall = &firewall;
    ZyrThird::CVqWMIProductInfo info(sources);
    ASSERT_EQ(info.Refresh(1), 0) << c.what;
    EXPECT_EQ(info.GetState(), c.state) << c.what;
    EXPECT_EQ(info.GetName(), c.name) << c.what;
    EXPECT_EQ(info.GetCompany(), c.company) << c.what;
    EXPECT_EQ(firewall.opened, 0) << c.what;
  }
}

TEST(CVqWMIProductInfo, UnknownTypesAreRefusedWithoutAsking) {
  // Types 1, 2 and 4 are accepted in the other tests. 3 and 5 are sums of these, so their refusal
  // with 87, ERROR_INVALID_PARAMETER, also shows that types are not combined as flags.
  for (int type : {0, 3, 5, 8, -1}) {
    FakeSecurityCenter source;
    FakeFirewall firewall;
    ZyrThird::ProductSources sources;
    sources.securityCenter = &source;
    sources.firewall = &firewall;
    ZyrThird::CVqWMIProductInfo info(sources);
    EXPECT_EQ(info.Refresh(type), 87) << type;
    EXPECT_EQ(info.GetState(), 0) << type;
    EXPECT_TRUE(info.GetName().empty()) << type;
    EXPECT_TRUE(source.queried.empty()) << type;
    EXPECT_EQ(firewall.opened, 0) << type;
  }
}

// --- The Pathwell product (registry) ----------------------------------------------

void SetString(HKEY root, const wchar_t* subkey, const wchar_t* name, const std::wstring& text, bool terminated,
               DWORD type = REG_SZ) {
  // Creates the key with any missing parents, so a row can start from an empty root. A failed
  // ASSERT returns from this helper only, and the calling test goes on.
  Halden::UniqueRegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(), nullptr), ERROR_SUCCESS);
  // RegSetValueExW takes bytes and stores just as many as it is given: "Installed" is 20 with the
  // terminator and 18 without, which leaves the stored text unterminated.
  const DWORD bytes = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
  ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
            ERROR_SUCCESS);
}

// Either place is enough: a version value under the first key, even an empty one, or a State under
// the downloads key that equals "Installed" apart from case. The match is of the whole text, so
// "Installing" and "NotInstalled" give 1, and a REG_BINARY value with the same bytes does too.
TEST(GetPathwellStatus, RegistryStatesGiveInstalledOrNot) {
  struct Case {
    const char* what;
    std::function<void(HKEY)> seed;
    int32_t state;
  } cases[] = {
      {"nothing", [](HKEY) {}, 1},
      {"version present", [](HKEY r) { SetString(r, L"Software\\Tarsel\\Pathwell", L"version", L"2.1", true); }, 3},
      {"empty version present", [](HKEY r) { SetString(r, L"Software\\Tarsel\\Pathwell", L"version", L"", true); }, 3},
      {"key without version",
       [](HKEY r) { SetString(r, L"Software\\Tarsel\\Pathwell", L"other", L"2.1", true); }, 1},
      {"downloads installed",
       [](HKEY r) { SetString(r, L"Software\\Pathwell\\downloads", L"State", L"Installed", true); }, 3},
      {"downloads installed, other case",
       [](HKEY r) { SetString(r, L"Software\\Pathwell\\downloads", L"State", L"iNSTALLED", true); }, 3},
      {"downloads installed, stored without terminator",
       [](HKEY r) { SetString(r, L"Software\\Pathwell\\downloads", L"State", L"Installed", false); }, 3},
      {"downloads installing",
       [](HKEY r) { SetString(r, L"Software\\Pathwell\\downloads", L"State", L"Installing", true); }, 1},
      {"downloads installed with a prefix",
       [](HKEY r) { SetString(r, L"Software\\Pathwell\\downloads", L"State", L"NotInstalled", true); }, 1},
      {"downloads state not a string",
       [](HKEY r) { SetString(r, L"Software\\Pathwell\\downloads", L"State", L"Installed", true, REG_BINARY); }, 1},
      {"key without version, downloads installed",
       [](HKEY r) {
         SetString(r, L"Software\\Tarsel\\Pathwell", L"other", L"2.1", true);
         SetString(r, L"Software\\Pathwell\\downloads", L"State", L"Installed", true);
       },
       3},
  };
  for (const Case& c : cases) {
    // A fresh key for each row, since a value left by an earlier one would turn a later 1 into 3.
    // The flag selects the 32-bit registry view.
    ZyrTest::ScratchRegKey scratch(KEY_WOW64_32KEY);
    c.seed(scratch.Get());
    ProductRecord out;
    ZyrThird::GetPathwellStatus(&out, scratch.Get());
    EXPECT_EQ(out.state, c.state) << c.what;
    EXPECT_EQ(out.upToDate, 1) << c.what;
    EXPECT_EQ(std::wstring(out.name), L"Pathwell") << c.what;
    EXPECT_EQ(std::wstring(out.company), L"Tarsel") << c.what;

    ZyrThird::ProductSources sources;
    sources.registryRoot = scratch.Get();
    ZyrThird::CVqWMIProductInfo info(sources);
    ASSERT_EQ(info.Refresh(4), 0) << c.what;
    EXPECT_EQ(info.GetState(), c.state) << c.what;
    EXPECT_EQ(info.GetName(), L"Pathwell") << c.what;
  }
}

// With an empty root both opens fail with 2, ERROR_FILE_NOT_FOUND. The second line can only appear
// if the first failure does not end the search.
TEST(GetPathwellStatus, EachRegistryStepIsLogged) {
  ZyrTest::ScratchRegKey scratch(KEY_WOW64_32KEY);
  const size_t mark = ZyrTest::LogMark();
  ProductRecord out;
  ZyrThird::GetPathwellStatus(&out, scratch.Get());
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"Pathwell status RegOpenKey (HKLM\\Software\\Tarsel\\Pathwell): 2",
                                  LOG_LEVEL_NORMAL));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"Pathwell status RegOpenKey (HKLM\\Software\\Pathwell\\downloads): 2",
                                  LOG_LEVEL_NORMAL));
}

}  // namespace
