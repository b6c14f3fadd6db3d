/*
 * Declares a table whose public methods mirror Windows security functions, with the same
 * parameters and return types, so callers can use it like the API itself. No set-up call is
 * required: each forwarder goes through Usable, which binds on first use. Call Bind directly to
 * learn the outcome up front, and before asking IsBound or IsNTPlatform, which only report what
 * Bind has stored. One lock, owned by the object, covers the binding step but not the forwarded
 * calls.
 */
#pragma once
// Halden::internal::SecurityFunctionTable: the security functions of
// advapi32, loaded from the system folder and bound by name on first use.
// Every call goes through a forwarder that fails when the functions are not
// bound or the system is not of the NT family.

#include <windows.h>
#include <aclapi.h>
#include <winsvc.h>

#include <memory>

#include "system/UniqueHandle.h"

namespace Halden {
namespace internal {

class SecurityFunctionTable {
 public:
  SecurityFunctionTable();
  ~SecurityFunctionTable();
  // A copy would duplicate the critical section, which Windows does not allow to be copied or
  // moved.
  SecurityFunctionTable(const SecurityFunctionTable&) = delete;
  SecurityFunctionTable& operator=(const SecurityFunctionTable&) = delete;

  // Binds all entry points (once); true only when every one was found.
  bool Bind();
  // Takes no lock and triggers no binding, so it is false before the first Bind, just as after a
  // failed one.
  bool IsBound() const { return bound_; }
  // Also false until Bind has run, which does not yet mean another platform.
  bool IsNTPlatform() const { return isNT_; }

  DWORD SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl);
  BOOL GetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                        DWORD length, LPDWORD lengthNeeded);
  BOOL SetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
  BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameChars, LPWSTR domain,
                         LPDWORD domainChars, PSID_NAME_USE use);
  DWORD GetExplicitEntriesFromAclW(PACL acl, PULONG count, PEXPLICIT_ACCESS_W* entries);
  LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                         LPDWORD bytes);
  LONG RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
  BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
  BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
  BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted);
  BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                                DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid);
  PVOID FreeSid(PSID sid);
  BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
  BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                           DWORD length, PDWORD returnLength);
  BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
  BOOL InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count);
  PDWORD GetSidSubAuthority(PSID sid, DWORD index);
  BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD access, PSID sid);
  DWORD GetSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID* owner,
                        PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
  DWORD SetSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
                        PSID group, PACL dacl, PACL sacl);
  BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD bytes,
                            LPDWORD bytesNeeded);
  BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);
  BOOL DeleteAce(PACL acl, DWORD index);
  BOOL EqualSid(PSID sid1, PSID sid2);
  BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS informationClass);
  BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                    SECURITY_DESCRIPTOR_CONTROL bits);

 private:
  // Defined only in the source file. The destructor has to live there as well, because unique_ptr
  // needs the complete type to delete it.
  struct Functions;

  // The order matters: Bind is what sets isNT_, so testing isNT_ first would make the first call
  // fail.
  bool Usable() { return Bind() && isNT_; }

  CRITICAL_SECTION lock_;
  // Declared before functions_, so it is destroyed after it and the module handle outlasts the
  // pointers into the library.
  UniqueModule module_;
  std::unique_ptr<Functions> functions_;
  // Tells "not tried yet" from "tried and failed", which bound_ alone cannot do.
  bool attempted_ = false;
  bool bound_ = false;
  bool isNT_ = false;
};

}  // namespace internal
}  // namespace Halden
