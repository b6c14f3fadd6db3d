#pragma once
// Halden::CRegKey: one open registry key with typed value access. Every open
// names the root, subkey and access mask including the 32- or 64-bit view.
// Results are Win32 error codes (0 success).
//
// CRegKey is a thin front over a shared implementation; CObfuscatedRegKey is
// the same front over an implementation that stores values scrambled. Every
// typed read and write goes through the implementation's QueryValue/SetValue.

#include <windows.h>

#include <memory>
#include <string>

namespace Halden {
namespace internal {

// Nearly all methods are virtual so that a derived class can replace a single step. Overriding the
// two value primitives is enough to change the stored form.
class CRegKeyImpl {
 public:
  CRegKeyImpl() = default;
  // A copy would hold the same handle in a second object, and closing one would leave the other
  // with a dead handle.
  CRegKeyImpl(const CRegKeyImpl&) = delete;
  CRegKeyImpl& operator=(const CRegKeyImpl&) = delete;
  virtual ~CRegKeyImpl();

  // The two primitives that every typed operation uses.
  virtual LONG QueryValue(const wchar_t* valueName, DWORD* type, void* data, ULONG* bytes);
  // The size is in bytes for strings too, with their terminators included: "ab" as REG_SZ is 6
  // bytes.
  virtual LONG SetValue(const wchar_t* valueName, DWORD type, const void* data, ULONG bytes);

  virtual LONG SetGUIDValue(const wchar_t* valueName, REFGUID guid);
  virtual LONG SetBinaryValue(const wchar_t* valueName, const void* data, ULONG bytes);
  virtual LONG SetDWORDValue(const wchar_t* valueName, DWORD value);
  virtual LONG SetQWORDValue(const wchar_t* valueName, ULONGLONG value);
  // No default type here, unlike in CRegKey, so callers that work on the implementation directly
  // must name one.
  virtual LONG SetStringValue(const wchar_t* valueName, const wchar_t* text, DWORD type);
  virtual LONG SetMultiStringValue(const wchar_t* valueName, const wchar_t* doubleTerminated);
  virtual LONG QueryGUIDValue(const wchar_t* valueName, GUID* guid);
  virtual LONG QueryBinaryValue(const wchar_t* valueName, void* data, ULONG* bytes);
  virtual LONG QueryDWORDValue(const wchar_t* valueName, DWORD* value);
  virtual LONG QueryQWORDValue(const wchar_t* valueName, ULONGLONG* value);
  virtual LONG QueryStringValue(const wchar_t* valueName, std::wstring* text);
  virtual LONG QueryStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars);
  virtual LONG QueryMultiStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars);
  virtual LONG GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes);
  virtual LONG SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
  virtual LONG Create(HKEY root, const wchar_t* subkey, wchar_t* keyClass, DWORD options, REGSAM access,
                      LPSECURITY_ATTRIBUTES attributes, DWORD* disposition);
  virtual LONG Open(HKEY root, const wchar_t* subkey, REGSAM access);
  virtual LONG Close();
  virtual LONG Flush();
  virtual HKEY Detach();
  virtual void Attach(HKEY key);
  virtual LONG EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWriteTime);
  virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous);
  virtual LONG DeleteSubKey(const wchar_t* subkey);
  virtual LONG RecurseDeleteKey(const wchar_t* subkey);
  virtual LONG DeleteValue(const wchar_t* valueName);
  virtual LONG ApplyKeySecurity(bool recursive);
  // CRegKey has no counterpart for this pair, so code outside the class hierarchy reaches it
  // through its own pointer to the implementation.
  virtual void SetDeleteOnClose(bool deleteOnClose);
  virtual bool GetDeleteOnClose() const;

  HKEY GetHandle() const { return key_; }
  REGSAM GetView() const { return view_; }

 protected:
  HKEY key_ = nullptr;
  REGSAM view_ = 0;  // KEY_WOW64_32KEY / KEY_WOW64_64KEY bits of the last open
  bool deleteOnClose_ = false;
};

}  // namespace internal

class CRegKey {
 public:
  CRegKey();
  explicit CRegKey(std::shared_ptr<internal::CRegKeyImpl> impl);
  // A copied front would share impl_, and the destructor of the first one to go would close the
  // key under the other.
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  // Closes the key, also for every other CRegKey that shares the implementation.
  virtual ~CRegKey();

  virtual LONG QueryValue(const wchar_t* valueName, DWORD* type, void* data, ULONG* bytes);
  virtual LONG SetValue(const wchar_t* valueName, DWORD type, const void* data, ULONG bytes);
  virtual LONG SetGUIDValue(const wchar_t* valueName, REFGUID guid);
  virtual LONG SetBinaryValue(const wchar_t* valueName, const void* data, ULONG bytes);
  virtual LONG SetDWORDValue(const wchar_t* valueName, DWORD value);
  virtual LONG SetQWORDValue(const wchar_t* valueName, ULONGLONG value);
  // Default arguments follow the static type of the object, not the override that runs. An
  // override that declares another default would behave differently depending on the pointer type
  // used for the call.
  virtual LONG SetStringValue(const wchar_t* valueName, const wchar_t* text, DWORD type = REG_SZ);
  virtual LONG SetMultiStringValue(const wchar_t* valueName, const wchar_t* doubleTerminated);
  virtual LONG QueryGUIDValue(const wchar_t* valueName, GUID* guid);
  virtual LONG QueryBinaryValue(const wchar_t* valueName, void* data, ULONG* bytes);
  virtual LONG QueryDWORDValue(const wchar_t* valueName, DWORD* value);
  virtual LONG QueryQWORDValue(const wchar_t* valueName, ULONGLONG* value);
  virtual LONG QueryStringValue(const wchar_t* valueName, std::wstring* text);
  virtual LONG QueryStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars);
  virtual LONG QueryMultiStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars);
  virtual LONG GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes);
  virtual LONG SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
  // The defaults ask for a key that survives a restart and for read and write access. The access
  // default has no view bits, so Windows picks the view by the bitness of the process; add
  // KEY_WOW64_32KEY or KEY_WOW64_64KEY where the view matters.
  virtual LONG Create(HKEY root, const wchar_t* subkey, wchar_t* keyClass = nullptr,
                      DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                      LPSECURITY_ATTRIBUTES attributes = nullptr, DWORD* disposition = nullptr);
  // Asks for write access by default, which fails for ordinary users on most of
  // HKEY_LOCAL_MACHINE; pass KEY_READ when reading is enough.
  virtual LONG Open(HKEY root, const wchar_t* subkey, REGSAM access = KEY_READ | KEY_WRITE);
  virtual LONG Flush();
  virtual LONG EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWriteTime = nullptr);
  virtual LONG NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous = TRUE);
  virtual LONG DeleteSubKey(const wchar_t* subkey);
  virtual LONG RecurseDeleteKey(const wchar_t* subkey);
  virtual LONG DeleteValue(const wchar_t* valueName);
  virtual LONG ApplyKeySecurity(bool recursive);

  // These four are not virtual here. Close, Detach and Attach are virtual in the implementation,
  // so special behaviour belongs there.
  LONG Close();
  HKEY Detach();
  void Attach(HKEY key);
  HKEY GetHandle() const;

 protected:
  // Set by the constructors and not null afterwards. Derived fronts can reach it, but must not
  // clear it, since the destructor calls through it.
  std::shared_ptr<internal::CRegKeyImpl> impl_;
};

}  // namespace Halden
