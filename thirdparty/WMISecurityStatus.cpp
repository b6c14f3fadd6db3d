/*
 * Turns what Windows reports about anti-virus, firewall and Pathwell products into one product
 * record, and that record into the name, company and state a caller reads. Refresh picks the
 * source by product type: GetWMIStatus for the security center's classes, then GetWinFWStatus for
 * firewalls unless an enabled product or several were found, or GetPathwellStatus for the
 * registry. GetWMIStatus gathers its list in two passes, the newer namespace first, because the
 * older pass has to know what was already found to leave out repeats. Each status function clears
 * the caller's record before filling it, so a failed source leaves no earlier data behind.
 */
#include "WMISecurityStatus.h"

#include <cwchar>
#include <vector>

#include "system/FormatString.h"
#include "ThirdPartyLog.h"
#include "system/UniqueHandle.h"

namespace ZyrThird {
namespace {

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The result points into the instance and is valid only as long as that instance is; a missing
// property gives null.
const WmiValue* FindProperty(const WmiInstance& instance, const wchar_t* name) {
  auto it = instance.find(name);
  return it == instance.end() ? nullptr : &it->second;
}

// The argument of the entry line: L"text", or NULL.
std::wstring QuotedArgument(const wchar_t* text) {
  if (text == nullptr) return L"NULL";
  return std::wstring(L"L\"") + text + L"\"";
}

std::wstring ComErrorMessage(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself here, so the owner takes it before the early return
  // below.
  Halden::UniqueLocalMem owner(buffer);
  if (length == 0 || buffer == nullptr) {
    return Halden::FormatString(L"Unknown error 0x%08X", static_cast<unsigned>(hr));
  }
  std::wstring message(buffer, length);
  // System messages usually end in a line break, which would split the log line.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return message;
}

// Appends the new pass's instances (ROOT\SecurityCenter2, product state
// bits). Returns true when it found products.
bool RunNewPass(const std::vector<WmiInstance>& instances, const wchar_t* upToDateProperty,
                std::vector<ProductRecord>* products, std::wstring* severalName, bool* newNameSeen) {
  bool found = false;
  for (const WmiInstance& instance : instances) {
    // Each instance starts from a zeroed record, so that nothing of the
    // previous instance carries over; an instance without a readable name
    // is not a product.
    ProductRecord work;
    const WmiValue* displayName = FindProperty(instance, kDisplayNameProperty);
    if (displayName == nullptr || displayName->kind != WmiValue::Kind::Text) {
      THIRD_LOG(LOG_LEVEL_WARNING, L"Cannot get property '", kDisplayNameProperty, L"'");
      continue;
    }
    const std::wstring& name = displayName->text;
    SetProductText(work.name, name);
    // With several such products the last one in the list supplies the name, which GetWMIStatus
    // uses only when it reports more than one product.
    if (Contains(name, kMakerNameMarker)) *severalName = name;
    if (Contains(name, kNewServiceName)) {
      THIRD_LOG(LOG_LEVEL_NORMAL, L"NURA new name detected: '", name, L"'");
      *newNameSeen = true;
    }

    const WmiValue* company = FindProperty(instance, kCompanyNameProperty);
    if (company != nullptr && company->kind == WmiValue::Kind::Text) SetProductText(work.company, company->text);

    const WmiValue* productState = FindProperty(instance, kProductStateProperty);
    if (productState != nullptr && productState->kind == WmiValue::Kind::Integer32) {
      // Both flags come from one number: 0x61000 has bit 0x1000 set and bit 0x10 clear, so the
      // product is enabled and up to date; 0x61010 is enabled but out of date. Without a readable
      // number the product is still listed, with its state as the new record had it.
      work.state = (productState->integer & kProductStateEnabledBit) != 0 ? STAT_ENABLED : STAT_DISABLED;
      // The property's name is not looked up in this pass. It only tells whether the class has an
      // up-to-date notion at all; firewalls pass null.
      if (upToDateProperty != nullptr) {
        work.upToDate = (productState->integer & kProductStateOutOfDateBit) != 0 ? UPTODATE_NO : UPTODATE_YES;
      }
    } else {
      THIRD_LOG(LOG_LEVEL_WARNING, L"Vista SP1 product state is missing");
    }

    products->push_back(work);
    THIRD_LOG(LOG_LEVEL_NORMAL, L"Product found (new): ", DescribeProductRecord(work));
    THIRD_LOG(LOG_LEVEL_NORMAL, L"Size of productInfo vector: ", products->size());
    found = true;
  }
  return found;
}

// Reads a boolean property of the old pass: false when it cannot be read;
// otherwise *isFalse tells whether it holds a false boolean.
bool ReadOldFlag(const WmiInstance& instance, const wchar_t* property, bool* isFalse) {
  // A property that exists but is not a boolean is readable and not false, so the caller takes it
  // as enabled or up to date.
  const WmiValue* value = FindProperty(instance, property);
  if (value == nullptr) {
    THIRD_LOG(LOG_LEVEL_WARNING, L"Cannot get property '", property, L"'");
    return false;
  }
  *isFalse = value->kind == WmiValue::Kind::Boolean && !value->boolean;
  return true;
}

// Appends the old pass's instances (ROOT\SecurityCenter, enabled and
// up-to-date properties), leaving out those the new pass already found.
void RunOldPass(const std::vector<WmiInstance>& instances, const wchar_t* enabledProperty,
                const wchar_t* upToDateProperty, bool newPassFound, bool newNameSeen,
                std::vector<ProductRecord>* products) {
  for (const WmiInstance& instance : instances) {
    ProductRecord work;
    const WmiValue* displayName = FindProperty(instance, kDisplayNameProperty);
    if (displayName == nullptr || displayName->kind != WmiValue::Kind::Text) {
      THIRD_LOG(LOG_LEVEL_WARNING, L"Cannot get property '", kDisplayNameProperty, L"'");
      continue;
    }
    const std::wstring& name = displayName->text;
    // The same service can be registered under its new name in one namespace and its old name in
    // the other. The name comparison below can't match the two, so the old one is dropped here;
    // otherwise one product would be reported as several.
    if (newNameSeen && Contains(name, kOldServiceNameMarker)) {
      THIRD_LOG(LOG_LEVEL_NORMAL, L"NURA false duplicate detected: '", name, L"'");
      continue;
    }
    SetProductText(work.name, name);

    const WmiValue* company = FindProperty(instance, kCompanyNameProperty);
    if (company != nullptr && company->kind == WmiValue::Kind::Text) SetProductText(work.company, company->text);

    bool isFalse = false;
    if (ReadOldFlag(instance, enabledProperty, &isFalse)) {
      work.state = isFalse ? STAT_DISABLED : STAT_ENABLED;
      // The up-to-date flag is read only after the enabled flag could be read, so an instance
      // without the latter keeps both fields as they started.
      if (upToDateProperty != nullptr && ReadOldFlag(instance, upToDateProperty, &isFalse)) {
        work.upToDate = isFalse ? UPTODATE_NO : UPTODATE_YES;
      }
    }

    bool duplicate = false;
    // Names are compared only if the new pass found something. The list then also holds products
    // this pass has added, so a name repeated within the old namespace is dropped as well; with an
    // empty new pass such repeats stay and count as several products.
    if (newPassFound) {
      for (const ProductRecord& product : *products) {
        if (wcsncmp(product.name, work.name, kProductTextLength) == 0) {
          duplicate = true;
          break;
        }
      }
    }
    if (duplicate) {
      THIRD_LOG(LOG_LEVEL_NORMAL, L"Duplicate product: '", name, L"'");
    } else {
      products->push_back(work);
    }
    THIRD_LOG(LOG_LEVEL_NORMAL, L"Product found (old): ", DescribeProductRecord(work));
    THIRD_LOG(LOG_LEVEL_NORMAL, L"Size of productInfo vector: ", products->size());
  }
}

}  // namespace

void GetWMIStatus(ProductRecord* out, const wchar_t* className, const wchar_t* enabledProperty,
                  const wchar_t* upToDateProperty, ISecurityCenterSource& source) {
  THIRD_LOG(LOG_LEVEL_NORMAL, L"Entering GetWMIStatus(", QuotedArgument(className), L", ",
            QuotedArgument(enabledProperty), L", ", QuotedArgument(upToDateProperty), L")");
  ClearProductRecord(out);
  // Stays the name for several products unless the new pass meets one whose name contains the
  // maker's marker.
  std::wstring severalName = kMultipleProductsName;
  std::vector<ProductRecord> products;
  bool newPassFound = false;
  bool newNameSeen = false;

  // Asked apart from the query because the warning further down is meant for the case where the
  // newer namespace could not be reached and the older query failed too.
  const bool newConnected = source.IsConnected(SecurityCenterNamespace::Current);
  if (newConnected) {
    std::vector<WmiInstance> instances;
    const HRESULT hr = source.Query(SecurityCenterNamespace::Current, className, &instances);
    if (SUCCEEDED(hr)) {
      newPassFound = RunNewPass(instances, upToDateProperty, &products, &severalName, &newNameSeen);
    }
  }

  std::vector<WmiInstance> oldInstances;
  const HRESULT oldResult = source.Query(SecurityCenterNamespace::Legacy, className, &oldInstances);
  // The old pass runs even after a successful new one, as a product may be registered in only one
  // namespace.
  if (SUCCEEDED(oldResult)) {
    RunOldPass(oldInstances, enabledProperty, upToDateProperty, newPassFound, newNameSeen, &products);
  } else if (!newConnected) {
    THIRD_LOG(LOG_LEVEL_WARNING, L"Failed to open WMI DB '", className, L"'");
  }

  // Failed queries also end here with an empty list, so an unreachable security center reads as
  // not installed.
  if (products.empty()) {
    out->state = STAT_NOTINST;
  } else if (products.size() == 1) {
    *out = products.front();
  } else {
    THIRD_LOG(LOG_LEVEL_NORMAL, L"Size of productInfo vector: ", products.size());
    // Only state and name are set; company and up-to-date flag stay cleared, since they would
    // differ between products.
    out->state = STAT_MULTIPLE;
    SetProductText(out->name, severalName);
  }
  THIRD_LOG(LOG_LEVEL_NORMAL, L"GetWMIStatus returns ", DescribeProductRecord(*out));
}

void GetWinFWStatus(ProductRecord* out, IWindowsFirewallSource& source) {
  THIRD_LOG(LOG_LEVEL_NORMAL, L"Entering GetWinFWStatus");
  ClearProductRecord(out);
  if (SUCCEEDED(source.Open())) {
    // An opened manager proves the firewall is there, so this state stands if the query below
    // fails. The name is then left empty, which callers can't mistake for a known product.
    out->state = STAT_INST;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    const HRESULT hr = source.GetFirewallEnabled(&enabled);
    if (SUCCEEDED(hr)) {
      out->state = enabled == VARIANT_TRUE ? STAT_ENABLED : STAT_DISABLED;
      SetProductText(out->name, kWindowsFirewallName);
      SetProductText(out->company, kWindowsFirewallCompany);
    } else {
      THIRD_LOG(LOG_LEVEL_NORMAL, L"COM error ", HexCode(hr), L" - ",
                ComErrorMessage(hr));
    }
  }
  THIRD_LOG(LOG_LEVEL_NORMAL, L"GetWinFWStatus returns ", DescribeProductRecord(*out));
}

// Starts from not installed and raises the state to enabled on either of two signs: a version
// value under the product's key, whatever its type or content, or else a downloads state of
// "Installed". Name and company are filled in even when the product is absent.
void GetPathwellStatus(ProductRecord* out, HKEY root) {
  ClearProductRecord(out);
  out->state = STAT_NOTINST;
  out->upToDate = UPTODATE_YES;
  SetProductText(out->name, kPathwellName);
  SetProductText(out->company, kPathwellCompany);

  Halden::UniqueRegKey key;
  LONG result = RegOpenKeyExW(root, kPathwellKey, 0, KEY_READ, key.Put());
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Pathwell status RegOpenKey (HKLM\\Software\\Tarsel\\Pathwell): %d", result);
  if (result == ERROR_SUCCESS) {
    DWORD size = 0;
    result = RegQueryValueExW(key.Get(), kPathwellVersionValue, nullptr, nullptr, nullptr, &size);
    if (result == ERROR_SUCCESS) {
      // The extra character keeps the buffer from being empty when the stored value has no bytes.
      // The data itself is not used, only the result of reading it.
      std::vector<BYTE> data(size + sizeof(wchar_t));
      result = RegQueryValueExW(key.Get(), kPathwellVersionValue, nullptr, nullptr, data.data(), &size);
    }
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Pathwell status RegQueryValue(version): %d", result);
    if (result == ERROR_SUCCESS) {
      out->state = STAT_ENABLED;
      return;
    }
  }

  result = RegOpenKeyExW(root, kPathwellDownloadsKey, 0, KEY_READ, key.Put());
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Pathwell status RegOpenKey (HKLM\\Software\\Pathwell\\downloads): %d", result);
  if (result != ERROR_SUCCESS) return;
  // Read by the stored length and terminated here: the stored text need not
  // be.
  wchar_t text[64] = {};
  DWORD type = 0;
  // Leaves room for the terminator: 128 bytes less 2 gives 126, or 63 characters. A longer value
  // makes the read fail and the state stays not installed.
  DWORD size = sizeof(text) - sizeof(wchar_t);
  result = RegQueryValueExW(key.Get(), kPathwellStateValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Pathwell status RegQueryValue(Installed): %d", result);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return;
  // "Installed" stored with its terminator takes 20 bytes, so length starts at 10 and the loop
  // trims it to 9; stored without one it is 9 at once. Both then compare equal, in any letter
  // case.
  size_t length = size / sizeof(wchar_t);
  while (length > 0 && text[length - 1] == L'\0') --length;
  if (_wcsicmp(std::wstring(text, length).c_str(), kPathwellInstalled) == 0) out->state = STAT_ENABLED;
}

int CVqWMIProductInfo::Refresh(int type) {
  type_ = type;
  ProductRecord first;
  ProductRecord second;
  const ProductRecord* result = &first;
  switch (type) {
    case kProductTypeAntiVirus:
      GetWMIStatus(&first, kAntiVirusClass, kAntiVirusEnabledProperty, kAntiVirusUpToDateProperty,
                   *sources_.securityCenter);
      break;
    case kProductTypeFirewall:
      GetWMIStatus(&first, kFirewallClass, kFirewallEnabledProperty, nullptr, *sources_.securityCenter);
      // Copied because GetWinFWStatus clears and refills first, while the security center's answer
      // may still be needed.
      second = first;
      if (second.state == STAT_ENABLED || second.state == STAT_MULTIPLE) break;
      GetWinFWStatus(&first, *sources_.firewall);
      // An enabled Windows Firewall wins over a registered product that is disabled. If it is not
      // enabled, that product is reported instead; with nothing registered, or with an unknown
      // state, the Windows Firewall's record is kept.
      if (first.state != STAT_ENABLED && second.state != STAT_UNKNOWN && second.state != STAT_NOTINST) {
        result = &second;
      }
      break;
    case kProductTypePathwell:
      GetPathwellStatus(&first, sources_.registryRoot);
      break;
    default:
      // Returns before the fields below are set, so after an unknown type the name, company and
      // state are still those of the previous refresh, while the type is already the new one.
      return kErrorInvalidParameter;
  }

  name_ = result->name;
  company_ = result->company;
  state_ = result->state >= STAT_NOTINST && result->state <= STAT_MULTIPLE ? result->state : STAT_UNKNOWN;
  // Only installed or enabled products become 6; a disabled, out-of-date product stays 4, and
  // several products stay 5.
  if ((state_ == STAT_INST || state_ == STAT_ENABLED) && result->upToDate == UPTODATE_NO) state_ = kStateNotUpToDate;

  THIRD_LOG(LOG_LEVEL_NORMAL, L"CVqWMIProductInfo::Refresh", L", Product Type = ", type_, L", Product Name = ", name_,
            L", Company Name = ", company_, L", Product State = ", state_);
  return 0;
}

}  // namespace ZyrThird
