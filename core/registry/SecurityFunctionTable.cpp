/*
 * Loads advapi32 on demand, looks up a fixed list of its security functions by name and forwards
 * calls to them. One macro list drives both the pointer struct and the lookup loop, so the two
 * cannot drift apart. Each forwarder first asks Usable, which runs Bind; the first Bind does the
 * work under a lock and later ones return the remembered outcome. When the table is unusable, a
 * forwarder returns the failure value that suits its return type: ERROR_INVALID_FUNCTION, FALSE, a
 * null pointer or, for FreeSid, the SID itself.
 */
#include "registry/SecurityFunctionTable.h"

#include "system/LibraryLoading.h"
#include "system/OSInfoProxy.h"

namespace Halden {
namespace internal {

namespace {
// How often a waiting thread retries the lock on a multiprocessor machine before it sleeps.
constexpr DWORD kLockSpinCount = 4000;
}  // namespace

// Every entry point by its exported name; all must be found.
#define ZYR_SECURITY_FUNCTIONS(X)  \
  X(SetEntriesInAclW)              \
  X(GetFileSecurityW)              \
  X(SetFileSecurityW)              \
  X(LookupAccountSidW)             \
  X(GetExplicitEntriesFromAclW)    \
  X(RegGetKeySecurity)             \
  X(RegSetKeySecurity)             \
  X(InitializeSecurityDescriptor)  \
  X(SetSecurityDescriptorDacl)     \
  X(GetSecurityDescriptorDacl)     \
  X(AllocateAndInitializeSid)      \
  X(FreeSid)                       \
  X(OpenThreadToken)               \
  X(GetTokenInformation)           \
  X(InitializeAcl)                 \
  X(InitializeSid)                 \
  X(GetSidSubAuthority)            \
  X(AddAccessAllowedAce)           \
  X(GetSecurityInfo)               \
  X(SetSecurityInfo)               \
  X(QueryServiceStatusEx)          \
  X(GetAce)                        \
  X(DeleteAce)                     \
  X(EqualSid)                      \
  X(GetAclInformation)             \
  X(SetSecurityDescriptorControl)

// Each member has the exact type of the Windows function it is named after, calling convention
// included, taken from the SDK declaration. The leading :: is needed to reach that global function
// and not the member being declared. Members start as null until Bind fills them.
struct SecurityFunctionTable::Functions {
#define ZYR_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
  ZYR_SECURITY_FUNCTIONS(ZYR_DECLARE_POINTER)
#undef ZYR_DECLARE_POINTER
};

// Only the lock and the empty pointer struct are set up here; loading the library waits for the
// first Bind.
SecurityFunctionTable::SecurityFunctionTable() : functions_(new Functions) {
  ::InitializeCriticalSectionAndSpinCount(&lock_, kLockSpinCount);
}

// No other thread may still be in a forwarder at this point, since each one enters the lock
// through Bind. The members are destroyed after this body, functions_ before module_.
SecurityFunctionTable::~SecurityFunctionTable() { ::DeleteCriticalSection(&lock_); }

// The lock makes threads that arrive during the first attempt wait for its result, so none of them
// sees a half-filled table.
bool SecurityFunctionTable::Bind() {
  ::EnterCriticalSection(&lock_);
  if (!attempted_) {
    // Set before the work starts, so a failed attempt is final: later calls return false without
    // trying to load again.
    attempted_ = true;
    // Recorded before the library is loaded, so IsNTPlatform gives a real answer even if loading
    // or binding fails. CRegKeyImpl::ApplyKeySecurity relies on this when it tests the platform
    // before the result of Bind.
    isNT_ = OSInfoProxy<WinOSVersionAPI>().IsNTPlatform();
    module_.Reset(LoadSystemLibrary(kAdvapi32Dll));
    if (module_) {
      const HMODULE module = module_.Get();
      // One missing function spoils the whole table. The loop still goes through the rest of the
      // list, so some pointers may be set while bound_ stays false; that is why the forwarders
      // test Usable and not their own pointer.
      bool all = true;
// #name turns the list entry into the text to look up, so an entry must match the exported name
// letter for letter, including the W suffix. Expanding to two statements is fine here because the
// list is used as plain statements, not under an if without braces.
#define ZYR_BIND_POINTER(name)                                                               \
  functions_->name = reinterpret_cast<decltype(&::name)>(::GetProcAddress(module, #name)); \
  all = all && functions_->name != nullptr;
      ZYR_SECURITY_FUNCTIONS(ZYR_BIND_POINTER)
#undef ZYR_BIND_POINTER
      bound_ = all;
    }
  }
  // Copied while the lock is held, so the value returned is the one this call saw.
  const bool bound = bound_;
  ::LeaveCriticalSection(&lock_);
  return bound;
}

// The status-code forwarders fail with 1, never with 0, so that an unbound
// table is not taken for success.
DWORD SecurityFunctionTable::SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl) {
  // ERROR_INVALID_FUNCTION is the 1 mentioned above. On that path newAcl is not written, so
  // callers must test the result before they use it.
  return Usable() ? functions_->SetEntriesInAclW(count, entries, oldAcl, newAcl) : ERROR_INVALID_FUNCTION;
}

BOOL SecurityFunctionTable::GetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION information,
                                             PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD lengthNeeded) {
  // FALSE also stands for an unusable table. The forwarder sets no last error for that case, so
  // GetLastError may then describe something else.
  return Usable() ? functions_->GetFileSecurityW(fileName, information, descriptor, length, lengthNeeded) : FALSE;
}

BOOL SecurityFunctionTable::SetFileSecurityW(LPCWSTR fileName, SECURITY_INFORMATION information,
                                             PSECURITY_DESCRIPTOR descriptor) {
  return Usable() ? functions_->SetFileSecurityW(fileName, information, descriptor) : FALSE;
}

BOOL SecurityFunctionTable::LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameChars,
                                              LPWSTR domain, LPDWORD domainChars, PSID_NAME_USE use) {
  return Usable() ? functions_->LookupAccountSidW(systemName, sid, name, nameChars, domain, domainChars, use)
                  : FALSE;
}

DWORD SecurityFunctionTable::GetExplicitEntriesFromAclW(PACL acl, PULONG count, PEXPLICIT_ACCESS_W* entries) {
  return Usable() ? functions_->GetExplicitEntriesFromAclW(acl, count, entries) : ERROR_INVALID_FUNCTION;
}

LONG SecurityFunctionTable::RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information,
                                              PSECURITY_DESCRIPTOR descriptor, LPDWORD bytes) {
  return Usable() ? functions_->RegGetKeySecurity(key, information, descriptor, bytes) : ERROR_INVALID_FUNCTION;
}

LONG SecurityFunctionTable::RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information,
                                              PSECURITY_DESCRIPTOR descriptor) {
  return Usable() ? functions_->RegSetKeySecurity(key, information, descriptor) : ERROR_INVALID_FUNCTION;
}

BOOL SecurityFunctionTable::InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  return Usable() ? functions_->InitializeSecurityDescriptor(descriptor, revision) : FALSE;
}

BOOL SecurityFunctionTable::SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                                      BOOL defaulted) {
  return Usable() ? functions_->SetSecurityDescriptorDacl(descriptor, present, dacl, defaulted) : FALSE;
}

BOOL SecurityFunctionTable::GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl,
                                                      LPBOOL defaulted) {
  return Usable() ? functions_->GetSecurityDescriptorDacl(descriptor, present, dacl, defaulted) : FALSE;
}

BOOL SecurityFunctionTable::AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0,
                                                     DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6,
                                                     DWORD a7, PSID* sid) {
  // A SID obtained here is released through FreeSid of this table, not with LocalFree or delete.
  return Usable() ? functions_->AllocateAndInitializeSid(authority, count, a0, a1, a2, a3, a4, a5, a6, a7, sid)
                  : FALSE;
}

PVOID SecurityFunctionTable::FreeSid(PSID sid) {
  // FreeSid returns the SID itself when it could not free it.
  return Usable() ? functions_->FreeSid(sid) : sid;
}

BOOL SecurityFunctionTable::OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token) {
  // On success the caller owns the token handle and has to close it.
  return Usable() ? functions_->OpenThreadToken(thread, access, openAsSelf, token) : FALSE;
}

BOOL SecurityFunctionTable::GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass,
                                                LPVOID information, DWORD length, PDWORD returnLength) {
  return Usable() ? functions_->GetTokenInformation(token, informationClass, information, length, returnLength)
                  : FALSE;
}

BOOL SecurityFunctionTable::InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  return Usable() ? functions_->InitializeAcl(acl, length, revision) : FALSE;
}

BOOL SecurityFunctionTable::InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count) {
  return Usable() ? functions_->InitializeSid(sid, authority, count) : FALSE;
}

PDWORD SecurityFunctionTable::GetSidSubAuthority(PSID sid, DWORD index) {
  // The result points into the SID itself, so it is valid only as long as the SID is. Test for
  // null before reading through it.
  return Usable() ? functions_->GetSidSubAuthority(sid, index) : nullptr;
}

BOOL SecurityFunctionTable::AddAccessAllowedAce(PACL acl, DWORD revision, DWORD access, PSID sid) {
  return Usable() ? functions_->AddAccessAllowedAce(acl, revision, access, sid) : FALSE;
}

DWORD SecurityFunctionTable::GetSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,
                                             PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                             PSECURITY_DESCRIPTOR* descriptor) {
  // The owner, group and ACL pointers point into the returned descriptor, so that descriptor must
  // outlive their use and is then freed with LocalFree.
  return Usable() ? functions_->GetSecurityInfo(object, type, information, owner, group, dacl, sacl, descriptor)
                  : ERROR_INVALID_FUNCTION;
}

DWORD SecurityFunctionTable::SetSecurityInfo(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,
                                             PSID owner, PSID group, PACL dacl, PACL sacl) {
  return Usable() ? functions_->SetSecurityInfo(object, type, information, owner, group, dacl, sacl)
                  : ERROR_INVALID_FUNCTION;
}

BOOL SecurityFunctionTable::QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer,
                                                 DWORD bytes, LPDWORD bytesNeeded) {
  return Usable() ? functions_->QueryServiceStatusEx(service, level, buffer, bytes, bytesNeeded) : FALSE;
}

BOOL SecurityFunctionTable::GetAce(PACL acl, DWORD index, LPVOID* ace) {
  return Usable() ? functions_->GetAce(acl, index, ace) : FALSE;
}

BOOL SecurityFunctionTable::DeleteAce(PACL acl, DWORD index) {
  // Later entries move down by one after a deletion, so a loop that deletes while it walks the
  // list should go from the last index to the first.
  return Usable() ? functions_->DeleteAce(acl, index) : FALSE;
}

BOOL SecurityFunctionTable::EqualSid(PSID sid1, PSID sid2) {
  // FALSE can mean two different SIDs or an unusable table; callers that must tell them apart
  // check Bind beforehand.
  return Usable() ? functions_->EqualSid(sid1, sid2) : FALSE;
}

BOOL SecurityFunctionTable::GetAclInformation(PACL acl, LPVOID information, DWORD length,
                                              ACL_INFORMATION_CLASS informationClass) {
  return Usable() ? functions_->GetAclInformation(acl, information, length, informationClass) : FALSE;
}

BOOL SecurityFunctionTable::SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor,
                                                         SECURITY_DESCRIPTOR_CONTROL mask,
                                                         SECURITY_DESCRIPTOR_CONTROL bits) {
  return Usable() ? functions_->SetSecurityDescriptorControl(descriptor, mask, bits) : FALSE;
}

}  // namespace internal
}  // namespace Halden
