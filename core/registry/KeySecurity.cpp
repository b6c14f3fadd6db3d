/*
 * Adds read access for the Everyone group to a registry key's access list and, on request, walks
 * down the tree doing the same to the subkeys. The entry point builds one SID, uses it for the
 * whole walk and frees it at the end. The key itself is merged first, and its subkeys follow depth
 * first, after their parent has succeeded. The security functions come from the caller's table,
 * while enumeration and opening call Windows directly. Results are Win32 codes, and the first
 * failed merge ends the walk, leaving the keys already changed as they are.
 */
#include "system/LastError.h"
#include "registry/KeySecurity.h"

#include <aclapi.h>

#include <new>
#include <vector>

#include "system/UniqueHandle.h"

namespace Halden {
namespace internal {
namespace {

// Access for the walk: read and rewrite a key's access list, list its subkeys.
constexpr REGSAM kGrantWalkAccess = READ_CONTROL | WRITE_DAC | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
// Key names have at most 255 characters, so 256 leaves room for the terminator.
constexpr DWORD kSubkeyNameCapacity = 256;

using Halden::LastErrorOr;

LONG MergeEveryoneRead(SecurityFunctionTable& table, HKEY key, PSID everyone) {
  DWORD bytes = 0;
  // The empty buffer makes this call fail on purpose: it reports the descriptor's size, which the
  // second call then fills.
  LONG result = table.RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &bytes);
  if (result != ERROR_INSUFFICIENT_BUFFER) return result;
  if (bytes == 0) return ERROR_BAD_LENGTH;
  std::vector<BYTE> current;
  try {
    current.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  result = table.RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, current.data(), &bytes);
  if (result != ERROR_SUCCESS) return result;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // Will point into current, so that buffer has to outlive the merge below.
  PACL oldDacl = nullptr;
  if (!table.GetSecurityDescriptorDacl(current.data(), &present, &oldDacl, &defaulted)) {
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }

  EXPLICIT_ACCESS_W entry = {};
  entry.grfAccessPermissions = KEY_READ;
  // SET_ACCESS drops what the list held for this SID, whereas GRANT_ACCESS would add KEY_READ to
  // it.
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL merged = nullptr;
  // Without a DACL the new list is built from nothing and holds this one entry.
  result = static_cast<LONG>(table.SetEntriesInAclW(1, &entry, present ? oldDacl : nullptr, &merged));
  if (result != ERROR_SUCCESS) return result;
  // SetEntriesInAclW allocates the list with LocalAlloc. The descriptor below stores just a
  // pointer to it, so it must stay alive until RegSetKeySecurity returns.
  UniqueLocalMem mergedOwner(merged);

  SECURITY_DESCRIPTOR descriptor = {};
  if (!table.InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !table.SetSecurityDescriptorDacl(&descriptor, TRUE, merged, FALSE)) {
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  return table.RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
}

LONG MergeEveryoneReadIntoSubkeys(SecurityFunctionTable& table, HKEY key, REGSAM view, PSID everyone) {
  for (DWORD index = 0;; ++index) {
    wchar_t name[kSubkeyNameCapacity] = {};
    // RegEnumKeyExW overwrites this with the length of the name, so it is reset to the full
    // capacity on each pass.
    DWORD chars = kSubkeyNameCapacity;
    const LONG result = ::RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    UniqueRegKey child;
    if (::RegOpenKeyExW(key, name, 0, kGrantWalkAccess | view, child.Put()) != ERROR_SUCCESS) continue;
    LONG childResult = MergeEveryoneRead(table, child.Get(), everyone);
    // The child handle stays open during the recursion, so one handle is held per level of depth.
    if (childResult == ERROR_SUCCESS) childResult = MergeEveryoneReadIntoSubkeys(table, child.Get(), view, everyone);
    if (childResult != ERROR_SUCCESS) return childResult;
  }
}

}  // namespace

LONG GrantEveryoneReadToKey(SecurityFunctionTable& table, HKEY key, bool recursive, REGSAM view) {
  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  // One subauthority, SECURITY_WORLD_RID, gives S-1-1-0.
  if (!table.AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    return LastErrorOr(ERROR_INTERNAL_ERROR);
  }
  UniqueSid everyoneOwner(everyone);
  LONG result = MergeEveryoneRead(table, key, everyone);
  if (result == ERROR_SUCCESS && recursive) result = MergeEveryoneReadIntoSubkeys(table, key, view, everyone);
  return result;
}

}  // namespace internal
}  // namespace Halden
