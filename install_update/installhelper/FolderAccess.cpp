#include "system/LastError.h"
#include "FolderAccess.h"

#include <aclapi.h>

#include <string>
#include <vector>

#include "system/UniqueHandle.h"

namespace {

// The folder itself: list and traverse it, read its attributes, add files.
constexpr DWORD kFolderAccess = FILE_GENERIC_READ | FILE_TRAVERSE | FILE_ADD_FILE;
constexpr BYTE kFolderFlags = 0;
// Each file in it: the store is read and written by every program of the
// framework, and a save replaces the file, which needs DELETE on it.
constexpr DWORD kFileAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
constexpr BYTE kFileFlags = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;

struct Grant {
  DWORD access;
  BYTE flags;
};
constexpr Grant kGrants[] = {{kFolderAccess, kFolderFlags}, {kFileAccess, kFileFlags}};

using Halden::LastErrorOrInternal;

bool IsGrantOf(const ACE_HEADER* header, PSID sid, const Grant& grant) {
  if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || header->AceFlags != grant.flags) return false;
  const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
  return allowed->Mask == grant.access && EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid);
}

}  // namespace

DWORD BuildEveryoneFolderAcl(PACL oldAcl, PSID everyone, std::vector<DWORD>& storage, PACL* newAcl) {
  *newAcl = nullptr;
  // The new list is built entry by entry rather than through SetEntriesInAcl:
  // a grant merged there may fold the new rights into an entry Everyone
  // already has, whatever that entry's inheritance, and so hand every
  // subfolder write and delete rights. The existing entries stay as they are;
  // the two new ones go after the explicit entries and before the inherited
  // ones, and are not added again when the explicit entries hold them.
  ACL_SIZE_INFORMATION sizes = {};
  if (oldAcl != nullptr && !GetAclInformation(oldAcl, &sizes, sizeof(sizes), AclSizeInformation)) {
    return LastErrorOrInternal();
  }
  const DWORD aceBytes = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(everyone);
  const DWORD aclBytes = sizeof(ACL) + sizes.AclBytesInUse + 2 * aceBytes;
  storage.assign((aclBytes + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  auto* acl = reinterpret_cast<PACL>(storage.data());
  const DWORD revision = oldAcl != nullptr && oldAcl->AclRevision > ACL_REVISION ? oldAcl->AclRevision : ACL_REVISION;
  if (!InitializeAcl(acl, aclBytes, revision)) return LastErrorOrInternal();

  bool present[2] = {false, false};
  for (int pass = 0; pass < 2; ++pass) {
    const bool inheritedPass = pass == 1;
    if (inheritedPass) {
      for (size_t g = 0; g < 2; ++g) {
        if (present[g]) continue;
        if (!AddAccessAllowedAceEx(acl, revision, kGrants[g].flags, kGrants[g].access, everyone)) {
          return LastErrorOrInternal();
        }
      }
    }
    for (DWORD i = 0; oldAcl != nullptr && i < sizes.AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(oldAcl, i, &ace)) return LastErrorOrInternal();
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if (((header->AceFlags & INHERITED_ACE) != 0) != inheritedPass) continue;
      if (!inheritedPass) {
        for (size_t g = 0; g < 2; ++g) present[g] = present[g] || IsGrantOf(header, everyone, kGrants[g]);
      }
      if (!AddAce(acl, revision, MAXDWORD, ace, header->AceSize)) return LastErrorOrInternal();
    }
  }
  *newAcl = acl;
  return ERROR_SUCCESS;
}

DWORD GrantEveryoneFolderAccess(const wchar_t* folder) {
  if (folder == nullptr || folder[0] == L'\0') return ERROR_INVALID_PARAMETER;

  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldAcl,
                                       nullptr, &descriptor);
  Halden::UniqueLocalMem descriptorOwner(descriptor);
  if (result != ERROR_SUCCESS) return result;

  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  Halden::UniqueSid everyone;
  if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put())) {
    return LastErrorOrInternal();
  }
  std::vector<DWORD> storage;
  PACL newAcl = nullptr;
  result = BuildEveryoneFolderAcl(oldAcl, everyone.Get(), storage, &newAcl);
  if (result != ERROR_SUCCESS) return result;

  std::wstring path(folder);
  return SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl,
                               nullptr);
}
