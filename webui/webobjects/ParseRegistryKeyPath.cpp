/*
 * Splits a key text at its first backslash, checks the remainder, then looks the root name up in a
 * table; the outputs are written only on a match, so they stay untouched on failure.
 */
#include "ParseRegistryKeyPath.h"

#include <cwchar>

#include "WebUiConstants.h"

namespace {

struct RootName {
  const wchar_t* name;
  HKEY key;
};

const RootName kRoots[] = {
    {WebUi::kRootLocalMachine, HKEY_LOCAL_MACHINE}, {WebUi::kRootClassesRoot, HKEY_CLASSES_ROOT},
    {WebUi::kRootCurrentUser, HKEY_CURRENT_USER},   {WebUi::kRootCurrentConfig, HKEY_CURRENT_CONFIG},
    {WebUi::kRootUsers, HKEY_USERS},
};

}  // namespace

bool ParseRegistryKeyPath(const wchar_t* keyText, HKEY* root, std::wstring* subkey) {
  if (keyText == nullptr || keyText[0] == L'\0') return false;
  const std::wstring text(keyText);
  const size_t separator = text.find(L'\\');
  // For "HKEY_USERS\" the separator is at 10 and the size is 11, so 10 + 1 >= 11 rejects the empty
  // subkey.
  if (separator == std::wstring::npos || separator + 1 >= text.size()) return false;
  const std::wstring rootName = text.substr(0, separator);
  const std::wstring rest = text.substr(separator + 1);
  // Never truncated: a shortened path given to a recursive delete would
  // remove a parent tree.
  if (rest.size() > WebUi::kMaxSubkeyChars) return false;
  // front() and back() need a non-empty text, which the separator test above ensures.
  if (rest.front() == L'\\' || rest.back() == L'\\' || rest.find(L"\\\\") != std::wstring::npos) return false;
  for (const RootName& candidate : kRoots) {
    if (_wcsicmp(rootName.c_str(), candidate.name) != 0) continue;
    *root = candidate.key;
    *subkey = rest;
    return true;
  }
  return false;
}
