/*
 * Forwards the public key operations, arguments and results unchanged, to the implementation
 * object held in impl_. The constructors choose that object, and with it how values are stored;
 * nothing here looks at the data. The open handle lives in the implementation, so fronts that
 * share one also share its open key. Destroying a front closes that key.
 */
#include "registry/RegKey.h"

namespace Halden {

CRegKey::CRegKey() : impl_(std::make_shared<internal::CRegKeyImpl>()) {}

// A null pointer falls back to the plain implementation. The methods below use impl_ without a
// check, so it must not be null. A caller that keeps its own pointer goes on sharing the same key
// state.
CRegKey::CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl)
    : impl_(impl ? std::move(impl) : std::make_shared<internal::CRegKeyImpl>()) {}

// Runs whatever the pointer's use count is, and the result of Close is dropped. Call Close
// directly where a failure matters.
CRegKey::~CRegKey() { impl_->Close(); }

// The typed methods below do not come through here; they go to the implementation's own typed
// methods. Overriding this in a class derived from CRegKey therefore leaves them unchanged; to
// change how values are stored, override the implementation's primitive.
LONG CRegKey::QueryValue(const wchar_t* valueName, DWORD* type, void* data, ULONG* bytes) {
  return impl_->QueryValue(valueName, type, data, bytes);
}

LONG CRegKey::SetValue(const wchar_t* valueName, DWORD type, const void* data, ULONG bytes) {
  return impl_->SetValue(valueName, type, data, bytes);
}

LONG CRegKey::SetGUIDValue(const wchar_t* valueName, REFGUID guid) { return impl_->SetGUIDValue(valueName, guid); }

LONG CRegKey::SetBinaryValue(const wchar_t* valueName, const void* data, ULONG bytes) {
  return impl_->SetBinaryValue(valueName, data, bytes);
}

LONG CRegKey::SetDWORDValue(const wchar_t* valueName, DWORD value) { return impl_->SetDWORDValue(valueName, value); }

LONG CRegKey::SetQWORDValue(const wchar_t* valueName, ULONGLONG value) {
  return impl_->SetQWORDValue(valueName, value);
}

// The type is passed on explicitly because the REG_SZ default exists just in the declaration of
// CRegKey.
LONG CRegKey::SetStringValue(const wchar_t* valueName, const wchar_t* text, DWORD type) {
  return impl_->SetStringValue(valueName, text, type);
}

LONG CRegKey::SetMultiStringValue(const wchar_t* valueName, const wchar_t* doubleTerminated) {
  return impl_->SetMultiStringValue(valueName, doubleTerminated);
}

LONG CRegKey::QueryGUIDValue(const wchar_t* valueName, GUID* guid) { return impl_->QueryGUIDValue(valueName, guid); }

LONG CRegKey::QueryBinaryValue(const wchar_t* valueName, void* data, ULONG* bytes) {
  return impl_->QueryBinaryValue(valueName, data, bytes);
}

LONG CRegKey::QueryDWORDValue(const wchar_t* valueName, DWORD* value) {
  return impl_->QueryDWORDValue(valueName, value);
}

LONG CRegKey::QueryQWORDValue(const wchar_t* valueName, ULONGLONG* value) {
  return impl_->QueryQWORDValue(valueName, value);
}

LONG CRegKey::QueryStringValue(const wchar_t* valueName, std::wstring* text) {
  return impl_->QueryStringValue(valueName, text);
}

LONG CRegKey::QueryStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars) {
  return impl_->QueryStringValue(valueName, buffer, chars);
}

LONG CRegKey::QueryMultiStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars) {
  return impl_->QueryMultiStringValue(valueName, buffer, chars);
}

LONG CRegKey::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes) {
  return impl_->GetKeySecurity(information, descriptor, bytes);
}

LONG CRegKey::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
  return impl_->SetKeySecurity(information, descriptor);
}

LONG CRegKey::Create(HKEY root, const wchar_t* subkey, wchar_t* keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES attributes, DWORD* disposition) {
  return impl_->Create(root, subkey, keyClass, options, access, attributes, disposition);
}

LONG CRegKey::Open(HKEY root, const wchar_t* subkey, REGSAM access) { return impl_->Open(root, subkey, access); }

LONG CRegKey::Flush() { return impl_->Flush(); }

LONG CRegKey::EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWriteTime) {
  return impl_->EnumKey(index, name, chars, lastWriteTime);
}

LONG CRegKey::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
  return impl_->NotifyChangeKeyValue(watchSubtree, filter, event, asynchronous);
}

LONG CRegKey::DeleteSubKey(const wchar_t* subkey) { return impl_->DeleteSubKey(subkey); }

LONG CRegKey::RecurseDeleteKey(const wchar_t* subkey) { return impl_->RecurseDeleteKey(subkey); }

LONG CRegKey::DeleteValue(const wchar_t* valueName) { return impl_->DeleteValue(valueName); }

LONG CRegKey::ApplyKeySecurity(bool recursive) { return impl_->ApplyKeySecurity(recursive); }

// Leaves the front usable: impl_ stays in place, so the same object can open another key.
LONG CRegKey::Close() { return impl_->Close(); }

HKEY CRegKey::Detach() { return impl_->Detach(); }

void CRegKey::Attach(HKEY key) { impl_->Attach(key); }

// Hands out the handle without giving up ownership: it becomes invalid once the implementation
// closes the key, so callers must not close it themselves.
HKEY CRegKey::GetHandle() const { return impl_->GetHandle(); }

}  // namespace Halden
