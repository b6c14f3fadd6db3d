// The real WMI and firewall-manager sources under this platform. The test
// platform has no security-center namespaces, so the WMI read path is also
// driven over ROOT\CIMV2.

#include "WmiSecurityCenter.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "ThirdPartyTestSupport.h"
#include "WMISecurityStatus.h"
#include "WindowsFirewallManager.h"

namespace {

using ZyrThird::SecurityCenterNamespace;
using ZyrThird::WmiInstance;
using ZyrThird::WmiValue;

class ComThread {
 public:
  ComThread() : entered_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComThread() {
    if (SUCCEEDED(entered_)) CoUninitialize();
  }
  bool Entered() const { return SUCCEEDED(entered_); }

 private:
  HRESULT entered_;
};

TEST(CWmiSecurityCenter, MissingSecurityCenterNamespacesAreNotConnected) {
  ComThread com;
  ASSERT_TRUE(com.Entered());
  ZyrThird::CWmiSecurityCenter source;
  EXPECT_FALSE(source.IsConnected(SecurityCenterNamespace::Current));
  std::vector<WmiInstance> instances(1);
  const HRESULT hr = source.Query(SecurityCenterNamespace::Legacy, L"AntiVirusProduct", &instances);
  // WBEM_E_INVALID_NAMESPACE
  EXPECT_EQ(hr, static_cast<HRESULT>(0x8004100E));
  EXPECT_TRUE(instances.empty());

  // The machine's answer: nothing registered, the failure logged.
  const size_t mark = ZyrTest::LogMark();
  ZyrThird::ProductRecord out;
  ZyrThird::GetWMIStatus(&out, L"AntiVirusProduct", L"onAccessScanningEnabled", L"productUptoDate", source);
  EXPECT_EQ(out.state, 1);
  EXPECT_EQ(std::wstring(out.name), L"");
  EXPECT_TRUE(ZyrTest::HasLogLine(mark, L"Failed to open WMI DB 'AntiVirusProduct'", LOG_LEVEL_WARNING));
}

TEST(CWmiSecurityCenter, InstancesAreReadWithTheirPropertyValues) {
  ComThread com;
  ASSERT_TRUE(com.Entered());
  ZyrThird::CWmiSecurityCenter source(L"ROOT\\CIMV2", L"ROOT\\SecurityCenter");
  ASSERT_TRUE(source.IsConnected(SecurityCenterNamespace::Current));

  std::vector<WmiInstance> instances;
  ASSERT_EQ(source.Query(SecurityCenterNamespace::Current, L"Win32_OperatingSystem", &instances), S_OK);
  ASSERT_EQ(instances.size(), 1u);
  // Property names compare without regard to case, as WMI's do.
  auto caption = instances[0].find(L"caption");
  ASSERT_NE(caption, instances[0].end());
  EXPECT_EQ(caption->second.kind, WmiValue::Kind::Text);
  const std::wstring captionText = caption->second.text;
  EXPECT_NE(captionText.find(L"Windows"), std::wstring::npos) << captionText;

  ASSERT_EQ(source.Query(SecurityCenterNamespace::Current, L"Win32_Processor", &instances), S_OK);
  ASSERT_FALSE(instances.empty());
  auto cores = instances[0].find(L"NumberOfCores");
  ASSERT_NE(cores, instances[0].end());
  EXPECT_EQ(cores->second.kind, WmiValue::Kind::Integer32);
  EXPECT_GT(cores->second.integer, 0);

  // A second query of a class answers from the first one.
  std::vector<WmiInstance> again;
  ASSERT_EQ(source.Query(SecurityCenterNamespace::Current, L"Win32_OperatingSystem", &again), S_OK);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].at(L"Caption").text, captionText);
}

TEST(CWindowsFirewallManager, TheWindowsFirewallStateIsRead) {
  ComThread com;
  ASSERT_TRUE(com.Entered());
  ZyrThird::CWindowsFirewallManager unopened;
  VARIANT_BOOL enabled = VARIANT_TRUE;
  EXPECT_EQ(unopened.GetFirewallEnabled(&enabled), E_POINTER);

  ZyrThird::CWindowsFirewallManager firewall;
  ZyrThird::ProductRecord out;
  ZyrThird::GetWinFWStatus(&out, firewall);
  // This platform's firewall manager reports the firewall as disabled.
  EXPECT_EQ(out.state, 4);
  EXPECT_EQ(std::wstring(out.name), L"Windows Firewall");
  EXPECT_EQ(std::wstring(out.company), L"Microsoft");
}

}  // namespace
