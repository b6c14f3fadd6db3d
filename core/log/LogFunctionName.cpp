/*
 * Cuts a function signature down to its last two name parts by narrowing a begin and end pointer
 * over the text, then widens that range.
 */
#include "log/Log.h"

#include <cstring>

namespace Halden {
namespace internal {

std::wstring LogFunctionName(const char* prettyFunction) {
  if (prettyFunction == nullptr) return std::wstring();
  // "int Halden::CRegKey::Open(HKEY, ...)" -> "CRegKey::Open"
  const char* end = std::strchr(prettyFunction, '(');
  if (end == nullptr) end = prettyFunction + std::strlen(prettyFunction);
  const char* begin = prettyFunction;
  for (const char* p = prettyFunction; p < end; ++p) {
    if (*p == ' ' || *p == '*' || *p == '&') begin = p + 1;
  }
  // Keep the last two "::" components: class and method.
  const char* lastSep = nullptr;
  const char* prevSep = nullptr;
  for (const char* p = begin; p + 1 < end; ++p) {
    if (p[0] == ':' && p[1] == ':') {
      prevSep = lastSep;
      lastSep = p;
      ++p;
    }
  }
  // With one separator, as in "void A::Run()", prevSep stays null and the whole "A::Run" is kept.
  if (prevSep != nullptr) begin = prevSep + 2;
  std::wstring name;
  name.reserve(static_cast<size_t>(end - begin));
  // The cast keeps a byte above 0x7F from being sign-extended into a wrong wide character.
  for (const char* p = begin; p < end; ++p) name.push_back(static_cast<unsigned char>(*p));
  return name;
}

}  // namespace internal
}  // namespace Halden
