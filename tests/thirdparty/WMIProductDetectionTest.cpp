/*
 * Checks which registered products make the detection report a third-party product, and what it
 * logs on the way. Each test fills a FakeSecurityCenter and a FakeFirewall, passes both by pointer
 * through ProductSources and runs the detection on them. The first test goes through a table of
 * machines, the second covers a machine where no source answers, and the third uses the
 * WMIProductDetection class with a legacy-namespace product. Log checks start from a mark, because
 * the log is shared by the whole program.
 */
#include "WMIProductDetection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ThirdPartyTestSupport.h"

namespace {

using ZyrTest::FakeFirewall;
using ZyrTest::FakeSecurityCenter;
using ZyrTest::NewInstance;
using ZyrTest::OldInstance;
using ZyrThird::WmiInstance;

// Serves both as the key under which the fake keeps its instances and as the class name the
// detection has to ask for, so the spelling must match exactly.
constexpr wchar_t kAntiVirus[] = L"AntiVirusProduct";
constexpr wchar_t kFirewall[] = L"FirewallProduct";
// Log lines are compared whole, so this must equal the logged text character for character, its
// spelling included.
constexpr wchar_t kNothingFound[] = L"Unable to get product deteced via WMI. OR no 3rd party product installed";

// The defaults describe a Windows Firewall that opens and is enabled; table rows that stop after
// the two product lists rely on them.
struct Machine {
  std::vector<WmiInstance> antiVirus;
  std::vector<WmiInstance> firewalls;
  HRESULT windowsFirewallOpen = S_OK;
  VARIANT_BOOL windowsFirewallEnabled = VARIANT_TRUE;
};

TEST(DetectThirdPartyProduct, OnlyProductsOtherThanTheWindowsComponentsCount) {
  struct Case {
    const char* what;
    Machine machine;
    bool expected;
    // Whether the FirewallProduct class was queried, not whether the Windows Firewall object was
    // opened.
    bool firewallAsked;
  };
  // Where an anti-virus entry already decides the answer, the firewall class must not be queried:
  // "Brisk AV" gives true and false, even when disabled or out of date. Windows Defender alone
  // decides nothing, so the firewalls are asked next. There the state matters: a disabled "Brisk
  // FW" counts only while Windows Firewall is disabled too. A disabled Windows Firewall with no
  // other firewall registered is still no product.
  const Case cases[] = {
      {"only Windows Defender, Windows Firewall enabled",
       {{NewInstance(L"Windows Defender", ZyrTest::kStateEnabledUpToDate)}, {}, S_OK, VARIANT_TRUE}, false, true},
      {"Windows Defender disabled and out of date",
       {{NewInstance(L"Windows Defender", ZyrTest::kStateDisabledOutOfDate)}, {}, S_OK, VARIANT_TRUE}, false, true},
      {"another vendor's anti-virus, disabled",
       {{NewInstance(L"Brisk AV", ZyrTest::kStateDisabledUpToDate)}, {}, S_OK, VARIANT_TRUE}, true, false},
      {"another vendor's anti-virus, out of date",
       {{NewInstance(L"Brisk AV", ZyrTest::kStateEnabledOutOfDate)}, {}, S_OK, VARIANT_TRUE}, true, false},
      {"two anti-virus products, one of the maker's",
       {{NewInstance(L"Windows Defender", ZyrTest::kStateDisabledUpToDate),
         NewInstance(L"Tarsel Vek Security", ZyrTest::kStateEnabledUpToDate)},
        {}, S_OK, VARIANT_TRUE},
       true, false},
      {"the maker's own anti-virus alone", {{NewInstance(L"Tarsel Vek Security", ZyrTest::kStateEnabledUpToDate)}, {}},
       true, false},
      {"two anti-virus products, none of the maker's",
       {{NewInstance(L"Brisk AV", ZyrTest::kStateEnabledUpToDate), NewInstance(L"Keen AV", ZyrTest::kStateEnabledUpToDate)},
        {}},
       true, false},
      // Two entries of the same name in the new namespace are two products.
      {"two Windows Defender entries count as several products",
       {{NewInstance(L"Windows Defender", ZyrTest::kStateEnabledUpToDate),
         NewInstance(L"Windows Defender", ZyrTest::kStateEnabledUpToDate)},
        {}},
       true, false},
      {"names compare exactly",
       {{NewInstance(L"windows defender", ZyrTest::kStateEnabledUpToDate)}, {}, S_OK, VARIANT_TRUE}, true, false},
      {"names compare whole",
       {{NewInstance(L"Windows Defender ", ZyrTest::kStateEnabledUpToDate)}, {}, S_OK, VARIANT_TRUE}, true, false},
      {"another firewall disabled, Windows Firewall enabled",
       {{}, {NewInstance(L"Brisk FW", ZyrTest::kStateDisabledUpToDate)}, S_OK, VARIANT_TRUE}, false, true},
      {"another firewall disabled, Windows Firewall disabled",
       {{}, {NewInstance(L"Brisk FW", ZyrTest::kStateDisabledUpToDate)}, S_OK, VARIANT_FALSE}, true, true},
      {"another firewall enabled", {{}, {NewInstance(L"Brisk FW", ZyrTest::kStateEnabledUpToDate)}}, true, true},
      {"Windows Firewall registered as a product",
       {{}, {NewInstance(L"Windows Firewall", ZyrTest::kStateEnabledUpToDate)}}, false, true},
      {"nothing registered, Windows Firewall disabled", {{}, {}, S_OK, VARIANT_FALSE}, false, true},
      {"nothing registered, no Windows Firewall", {{}, {}, REGDB_E_CLASSNOTREG, VARIANT_FALSE}, false, true},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that queried holds the class names of this case only.
    FakeSecurityCenter source;
    source.current.classes = {{kAntiVirus, c.machine.antiVirus}, {kFirewall, c.machine.firewalls}};
    FakeFirewall firewall;
    firewall.openResult = c.machine.windowsFirewallOpen;
    firewall.enabled = c.machine.windowsFirewallEnabled;
    ZyrThird::ProductSources sources;
    sources.securityCenter = &source;
    sources.firewall = &firewall;

    EXPECT_EQ(ZyrThird::DetectThirdPartyProduct(sources), c.expected) << c.what;
    bool firewallQueried = false;
    // The comparison binds tighter than |=, so the flag becomes true if any recorded name is the
    // firewall class.
    for (const std::wstring& name : source.queried) firewallQueried |= name == kFirewall;
    EXPECT_EQ(firewallQueried, c.firewallAsked) << c.what;
  }
}

TEST(DetectThirdPartyProduct, NothingFoundIsLoggedOncePerProductType) {
  FakeSecurityCenter source;
  // With both namespaces disconnected each query fails, and the firewall object cannot be opened
  // either, so no source yields a product.
  source.current.connected = false;
  source.legacy.connected = false;
  FakeFirewall firewall;
  firewall.openResult = REGDB_E_CLASSNOTREG;
  ZyrThird::ProductSources sources;
  sources.securityCenter = &source;
  sources.firewall = &firewall;
  // Taken right before the call, so that lines logged by earlier tests are not counted.
  const size_t mark = ZyrTest::LogMark();

  EXPECT_FALSE(ZyrThird::DetectThirdPartyProduct(sources));
  // One line for the anti-virus search and one for the firewall search; a search that stopped
  // after the first type would give 1.
  EXPECT_EQ(ZyrTest::CountLogLines(mark, kNothingFound), 2);
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, kNothingFound, LOG_LEVEL_ERROR));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"Failed to open WMI DB 'AntiVirusProduct'", LOG_LEVEL_WARNING));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"Failed to open WMI DB 'FirewallProduct'", LOG_LEVEL_WARNING));
}

TEST(WMIProductDetection, TheProductFoundIsLoggedAndAFailedRefreshCountsAsNone) {
  FakeSecurityCenter source;
  // Only the legacy namespace answers, so the product has to be found through its two boolean
  // properties instead of productState.
  source.current.connected = false;
  source.legacy.classes = {{kAntiVirus, {OldInstance(L"Brisk AV", "1", "1")}}};
  FakeFirewall firewall;
  ZyrThird::ProductSources sources;
  sources.securityCenter = &source;
  sources.firewall = &firewall;
  ZyrThird::WMIProductDetection detection(sources);

  size_t mark = ZyrTest::LogMark();
  EXPECT_TRUE(detection.isThirdPartyProductInstalled(1));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"WMI Detection returned:Brisk AV", LOG_LEVEL_NORMAL));
  // The state 3 comes from a legacy entry with both flags true. OldInstance sets no company, so
  // nothing stands between "Name = " and the comma.
  EXPECT_TRUE(ZyrTest::HasLogLine(mark,
                                  L"CVqWMIProductInfo::Refresh, Product Type = 1, Product Name = Brisk AV, Company "
                                  L"Name = , Product State = 3",
                                  LOG_LEVEL_NORMAL));

  // A new mark keeps the lines of the first call out of the check on the second.
  mark = ZyrTest::LogMark();
  // The anti-virus product is still registered, yet type 3 has to give false and an error line: a
  // result from the earlier call must not carry over.
  EXPECT_FALSE(detection.isThirdPartyProductInstalled(3));
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"WMI Detection - FAILED", LOG_LEVEL_ERROR));
}

}  // namespace
