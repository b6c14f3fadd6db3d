#pragma once
// NotQuiteNullDacl: the access list of the framework's all-user kernel
// objects. Two entries, in this order:
//   1. deny    Everyone  WRITE_DAC | WRITE_OWNER | DELETE
//   2. allow   Everyone  GENERIC_ALL
// so every account may wait on, signal and release the object, while nobody
// may change its access list or owner, or delete it, through a handle.

#include <windows.h>

#include "system/UniqueHandle.h"

class NotQuiteNullDacl {
 public:
  static constexpr DWORD kDeniedAccess = WRITE_DAC | WRITE_OWNER | DELETE;
  static constexpr DWORD kAllowedAccess = GENERIC_ALL;

  NotQuiteNullDacl();
  NotQuiteNullDacl(const NotQuiteNullDacl&) = delete;
  NotQuiteNullDacl& operator=(const NotQuiteNullDacl&) = delete;
  virtual ~NotQuiteNullDacl();

  // Builds the SID and the access list; false with GetLastError() kept in
  // LastError() when a step failed.
  bool Create();
  // The access list after a successful Create, else null.
  PACL GetPDACL() const { return acl_; }
  // Security attributes (not inheritable) that carry the access list, for
  // creating a named object; without a usable descriptor they carry none,
  // so the object gets the default security.
  SECURITY_ATTRIBUTES* Attributes();
  DWORD LastError() const { return lastError_; }

 private:
  bool Fail();

  Halden::UniqueSid everyone_;
  PACL acl_ = nullptr;  // process heap
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  DWORD lastError_ = 0;
};
