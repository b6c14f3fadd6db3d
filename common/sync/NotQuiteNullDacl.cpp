/*
 * Builds a two-entry access list for Everyone and wraps it in security attributes for creating
 * kernel objects. Create makes the SID, sizes and fills the list, and stores it in acl_ once
 * complete; Attributes then points a descriptor at it. The returned pointers lead into this
 * object, so it must outlive their use.
 */
#include "sync/NotQuiteNullDacl.h"

NotQuiteNullDacl::NotQuiteNullDacl() = default;

NotQuiteNullDacl::~NotQuiteNullDacl() {
  if (acl_ != nullptr) HeapFree(GetProcessHeap(), 0, acl_);
}

bool NotQuiteNullDacl::Fail() {
  lastError_ = GetLastError();
  // Keeps a failure from reading as success when the failed step set no error code.
  if (lastError_ == ERROR_SUCCESS) lastError_ = ERROR_INTERNAL_ERROR;
  return false;
}

bool NotQuiteNullDacl::Create() {
  if (acl_ != nullptr) {
    HeapFree(GetProcessHeap(), 0, acl_);
    acl_ = nullptr;
  }
  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone_.Put())) {
    return Fail();
  }
  if (!IsValidSid(everyone_.Get())) return Fail();

  // The ACL header and two ACEs whose SID starts inside the ACE.
  const DWORD aceBytes = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(everyone_.Get());
  // With the 12-byte Everyone SID an entry takes 12 - 4 + 12 = 20 bytes, and the list 8 + 2 * 20 =
  // 48.
  const DWORD aclBytes = sizeof(ACL) + 2 * aceBytes;
  PACL acl = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, aclBytes));
  if (acl == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Fail();
  }
  // The deny entry must come first: access checks stop at the first entry
  // that decides a requested right.
  if (!InitializeAcl(acl, aclBytes, ACL_REVISION) ||
      !AddAccessDeniedAce(acl, ACL_REVISION, kDeniedAccess, everyone_.Get()) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, kAllowedAccess, everyone_.Get())) {
    // Taken before HeapFree, which could change the thread's error code.
    const bool result = Fail();
    HeapFree(GetProcessHeap(), 0, acl);
    return result;
  }
  acl_ = acl;
  lastError_ = ERROR_SUCCESS;
  return true;
}

SECURITY_ATTRIBUTES* NotQuiteNullDacl::Attributes() {
  attributes_ = {sizeof(attributes_), nullptr, FALSE};
  if (acl_ != nullptr && InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
      SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE)) {
    attributes_.lpSecurityDescriptor = &descriptor_;
  }
  return &attributes_;
}
