/*
 * Cuts the host out between the https prefix and the first delimiter and accepts it only when it
 * consists of plain host name characters; the start page test compares two such hosts.
 */
#include "PageAddress.h"

#include <cwchar>

#include "WebUiConstants.h"

namespace {

constexpr wchar_t kHttpsPrefix[] = L"https://";
constexpr size_t kHttpsPrefixChars = sizeof(kHttpsPrefix) / sizeof(kHttpsPrefix[0]) - 1;

bool IsHostChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.';
}

}  // namespace

std::wstring HttpsHostOf(const std::wstring& address) {
  if (address.size() <= kHttpsPrefixChars || _wcsnicmp(address.c_str(), kHttpsPrefix, kHttpsPrefixChars) != 0) {
    return std::wstring();
  }
  // Browsers end the authority at a backslash too.
  const size_t end = address.find_first_of(L"/?#\\", kHttpsPrefixChars);
  // With a slash at index 12 the host is 12 - 8 = 4 characters long; without a delimiter it is the
  // rest of the text.
  const std::wstring host =
      address.substr(kHttpsPrefixChars, end == std::wstring::npos ? std::wstring::npos : end - kHttpsPrefixChars);
  if (host.empty()) return std::wstring();
  for (wchar_t c : host) {
    if (!IsHostChar(c)) return std::wstring();
  }
  return host;
}

bool IsStartPageAddress(const std::wstring& address) {
  const std::wstring host = HttpsHostOf(address);
  const std::wstring startHost = HttpsHostOf(WebUi::kStartAddress);
  // Both must be non-empty, or two rejected addresses would compare as equal.
  return !host.empty() && !startHost.empty() && _wcsicmp(host.c_str(), startHost.c_str()) == 0;
}
