#pragma once
// Where the security center's product instances come from: the WMI
// namespaces of the machine (CWmiSecurityCenter), or a list that a test
// gives.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZyrThird {

// One property value of an instance, as far as the detection reads it.
struct WmiValue {
  enum class Kind { Text, Integer32, Boolean, Other };
  Kind kind = Kind::Other;
  std::wstring text;
  int32_t integer = 0;
  bool boolean = false;

  static WmiValue MakeText(const std::wstring& text) { return {Kind::Text, text, 0, false}; }
  static WmiValue MakeInteger(int32_t value) { return {Kind::Integer32, L"", value, false}; }
  static WmiValue MakeBoolean(bool value) { return {Kind::Boolean, L"", 0, value}; }
  static WmiValue MakeOther() { return {}; }
};

// WMI property names compare without regard to case.
struct WmiNameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
// The properties of one instance that could be read; a property that is
// missing or could not be read is absent.
using WmiInstance = std::map<std::wstring, WmiValue, WmiNameLess>;

enum class SecurityCenterNamespace {
  Current,  // ROOT\SecurityCenter2
  Legacy,   // ROOT\SecurityCenter
};

class ISecurityCenterSource {
 public:
  virtual ~ISecurityCenterSource() = default;
  // Connects at the first use; true when the namespace is connected.
  virtual bool IsConnected(SecurityCenterNamespace ns) = 0;
  // Every instance of the class: S_OK, or a failure when the namespace is
  // not connected or the query cannot be run.
  virtual HRESULT Query(SecurityCenterNamespace ns, const wchar_t* className, std::vector<WmiInstance>* instances) = 0;
};

}  // namespace ZyrThird
