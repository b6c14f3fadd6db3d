#pragma once
// Test doubles of the detection's sources, product instances as the
// security center reports them, and the log lines of this test program.

#include <windows.h>

#include <string>
#include <vector>

#include "../core/LogTestDoubles.h"
#include "SecurityCenterSource.h"
#include "WindowsFirewallSource.h"

namespace ZyrTest {

// productState values as the security center reports them.
constexpr int32_t kStateEnabledUpToDate = 0x61100;
constexpr int32_t kStateDisabledUpToDate = 0x60100;
constexpr int32_t kStateEnabledOutOfDate = 0x61110;
constexpr int32_t kStateDisabledOutOfDate = 0x60110;

// An instance of the current namespace (productState); company empty: none.
ZyrThird::WmiInstance NewInstance(const std::wstring& name, int32_t productState, const std::wstring& company = L"");
// An instance of the current namespace without productState.
ZyrThird::WmiInstance NewInstanceWithoutState(const std::wstring& name);
// An instance of the legacy namespace: enabled / up to date as booleans
// ("-" leaves the property out, "1"/"0" a boolean, "i" an integer 0).
ZyrThird::WmiInstance OldInstance(const std::wstring& name, const char* enabled, const char* upToDate,
                                  const wchar_t* enabledProperty = L"onAccessScanningEnabled",
                                  const wchar_t* upToDateProperty = L"productUptoDate");

class FakeSecurityCenter : public ZyrThird::ISecurityCenterSource {
 public:
  struct Namespace {
    bool connected = true;
    HRESULT queryResult = S_OK;
    // Instances per class.
    std::vector<std::pair<std::wstring, std::vector<ZyrThird::WmiInstance>>> classes;
  };

  bool IsConnected(ZyrThird::SecurityCenterNamespace ns) override;
  HRESULT Query(ZyrThird::SecurityCenterNamespace ns, const wchar_t* className,
                std::vector<ZyrThird::WmiInstance>* instances) override;

  Namespace current;
  Namespace legacy;
  std::vector<std::wstring> queried;  // class names, in order
};

class FakeFirewall : public ZyrThird::IWindowsFirewallSource {
 public:
  HRESULT Open() override {
    ++opened;
    return openResult;
  }
  HRESULT GetFirewallEnabled(VARIANT_BOOL* value) override {
    *value = enabled;
    return enabledResult;
  }

  HRESULT openResult = S_OK;
  HRESULT enabledResult = S_OK;
  VARIANT_BOOL enabled = VARIANT_TRUE;
  int opened = 0;
};

// Log lines of this program (log stream and log calls) from a mark on.
size_t LogMark();
std::vector<LoggedRecord> LogLinesSince(size_t mark);
int CountLogLines(size_t mark, const std::wstring& text);
bool HasLogLine(size_t mark, const std::wstring& text, LogLevel level);

}  // namespace ZyrTest
