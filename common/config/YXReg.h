#pragma once
// CYXReg: the plain registry accessor. Every operation opens the key under the
// accessor's root (HKEY_LOCAL_MACHINE unless SetRoot changed it), does one
// thing, closes the key and reports a Win32 result. A 32-bit process on 64-bit
// Windows always works in the 64-bit registry view.
//
// Results: 0 success; ERROR_CANTOPEN (1011) key not opened; ERROR_CANTREAD
// (1012) value not read or subkey not deleted; ERROR_CANTWRITE (1013) value not
// written. Outputs are left untouched on every failure.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CYXReg {
 public:
  using ByteBuffer = std::shared_ptr<std::vector<BYTE>>;

  CYXReg();
  CYXReg(const CYXReg&) = delete;
  CYXReg& operator=(const CYXReg&) = delete;
  virtual ~CYXReg();

  virtual int Read(const std::wstring& keyPath, const std::wstring& valueName, DWORD& value);
  virtual int Read(const std::wstring& keyPath, const std::wstring& valueName, ULONGLONG& value);
  // A REG_BINARY value; the buffer holds exactly the stored bytes, so its
  // size is the value's length.
  virtual int Read(const std::wstring& keyPath, const std::wstring& valueName, ByteBuffer& data);
  // A REG_SZ or REG_EXPAND_SZ value, taken as stored (not expanded).
  virtual int Read(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& text);

  // Every entry as a text value, in map order; the bitwise OR of the single
  // results (0 for an empty map).
  virtual int Write(const std::wstring& keyPath, const std::map<std::wstring, std::wstring>& values);
  // The key is created (with missing parents) when it does not exist.
  virtual int Write(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& text);
  virtual int Write(const std::wstring& keyPath, const std::wstring& valueName, DWORD value);
  virtual int Write(const std::wstring& keyPath, const std::wstring& valueName, ULONGLONG value);

  // 1011, else the Win32 result of the delete.
  virtual int DeleteValue(const std::wstring& keyPath, const std::wstring& valueName);
  // Waits for a change of any value in the key's subtree. Only the waiting
  // form is offered: the key is closed when the call returns, which would end
  // an asynchronous notification at once, so asynchronous gives
  // ERROR_NOT_SUPPORTED (50) without arming anything.
  virtual int NotifyChange(const std::wstring& keyPath, HANDLE event, bool asynchronous);
  // Deletes keyPath\subKeyName (which must have no subkeys) in the
  // accessor's view: 0; 1011; 1012.
  virtual int DeleteSubKey(const std::wstring& keyPath, const std::wstring& subKeyName);
  // Appends the subkey names; 0 once the key was opened; 1011.
  virtual int EnumRegKeys(const std::wstring& keyPath, std::vector<std::wstring>& names);
  // Every value as name -> text (its data up to the first NUL, whatever its
  // type). 0 when the enumeration ran to its end; 1011; 1012 when it ended on
  // an error (what was gathered so far stays in the map). A value whose name
  // or data exceeds the limits below is skipped.
  virtual int EnumRegKeyValues(const std::wstring& keyPath, std::map<std::wstring, std::wstring>& values);

  // The root every key path is opened under. The accessor does not own it.
  virtual int SetRoot(HKEY root);
  virtual HKEY GetRoot();

  // KEY_WOW64_64KEY (OR-ed into every access mask) or 0.
  REGSAM GetViewFlags() const { return viewFlags_; }
  // The view flags for this process: KEY_WOW64_64KEY when isWow64Process
  // (IsWow64Process, looked up by name; null when missing) reports a 32-bit
  // process on 64-bit Windows; 0 when it is missing, fails or says FALSE.
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  static REGSAM ViewFlagsFor(IsWow64ProcessFn isWow64Process);

  static constexpr DWORD kMaxEnumValueNameChars = 4096;
  static constexpr DWORD kMaxEnumValueDataBytes = 4096;
  static constexpr DWORD kMaxEnumKeyNameChars = 260;

 private:
  REGSAM viewFlags_ = 0;  // KEY_WOW64_64KEY under WOW64, else 0
  HKEY root_ = HKEY_LOCAL_MACHINE;
};
