/*
 * Wraps one open registry key handle and reads, writes, enumerates, secures and deletes through
 * it. Typed setters turn their argument into bytes and end in SetValue; typed getters go through
 * QueryValue, then check the stored type before reporting success. Create, Open and Attach replace
 * the held handle, and Close or the destructor releases it. Beside the handle the object keeps the
 * 32-bit or 64-bit view it was opened with, which later deletions reuse, and a flag that makes
 * Close empty the key first.
 */
#include <new>
#include <vector>

#include <cwchar>

#include "system/SystemConstants.h"
#include "registry/RegistryConstants.h"
#include "system/FormatString.h"
#include "registry/KeySecurity.h"
#include "registry/RegKey.h"
#include "registry/SecurityFunctionTable.h"
#include "system/UniqueHandle.h"

namespace Halden {
namespace internal {
namespace {

constexpr size_t kGuidTextChars = 38;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Builds the number four bits at a time, first digit highest: "1F" goes 0, 1, 0x1F. On failure
// value holds a partial number, so it counts only when true is returned.
bool ParseHex(const wchar_t* text, size_t digits, unsigned long long* value) {
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return false;
    *value = (*value << 4) | static_cast<unsigned>(digit);
  }
  return true;
}

// Exactly the braced registry form, nothing before or after it.
bool ParseBracedGuid(const wchar_t* text, GUID* guid) {
  // The length is tested first, so the fixed positions after it lie inside the text.
  if (wcslen(text) != kGuidTextChars || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
      text[14] != L'-' || text[19] != L'-' || text[24] != L'-') {
    return false;
  }
  unsigned long long value = 0;
  GUID parsed = {};
  if (!ParseHex(text + 1, 8, &value)) return false;
  parsed.Data1 = static_cast<unsigned long>(value);
  if (!ParseHex(text + 10, 4, &value)) return false;
  parsed.Data2 = static_cast<unsigned short>(value);
  if (!ParseHex(text + 15, 4, &value)) return false;
  parsed.Data3 = static_cast<unsigned short>(value);
  // Where each of the last eight bytes starts; the step from 22 to 25 jumps over the dash at 24.
  static const size_t kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ParseHex(text + kByteOffsets[i], 2, &value)) return false;
    parsed.Data4[i] = static_cast<unsigned char>(value);
  }
  *guid = parsed;
  return true;
}

// The characters needed for a stored size, rounded up.
ULONG CharsForBytes(ULONG bytes) { return bytes / sizeof(wchar_t) + bytes % sizeof(wchar_t); }

// Caps the result at 0xFFFFFFFE, the largest even byte count, where the product would wrap:
// 0x80000000 characters would otherwise give 0.
ULONG BytesForChars(ULONG chars) {
  return chars > MAXDWORD / sizeof(wchar_t) ? (MAXDWORD & ~1UL) : chars * static_cast<ULONG>(sizeof(wchar_t));
}

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW is absent from older Windows versions, so it is looked up by name, and null
// tells DeleteSubKey to fall back. GetModuleHandleW adds no reference, so nothing has to be freed.
RegDeleteKeyExFn LookUpRegDeleteKeyEx() {
  const HMODULE advapi = ::GetModuleHandleW(kAdvapi32Dll);
  return advapi == nullptr ? nullptr
                           : reinterpret_cast<RegDeleteKeyExFn>(::GetProcAddress(advapi, kRegDeleteKeyExName));
}

}  // namespace

CRegKeyImpl::~CRegKeyImpl() { Close(); }

LONG CRegKeyImpl::QueryValue(const wchar_t* valueName, DWORD* type, void* data, ULONG* bytes) {
  return ::RegQueryValueExW(key_, valueName, nullptr, type, static_cast<BYTE*>(data), bytes);
}

// Typed setters end here, so they leave the check for an open key to this place. Zero bytes are
// refused, yet an empty string can be stored because its terminator counts: 1 character, 2 bytes.
LONG CRegKeyImpl::SetValue(const wchar_t* valueName, DWORD type, const void* data, ULONG bytes) {
  if (data == nullptr || bytes == 0 || key_ == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegSetValueExW(key_, valueName, 0, type, static_cast<const BYTE*>(data), bytes);
}

// Writes the 38-character form that ParseBracedGuid accepts, so QueryGUIDValue can read it back.
LONG CRegKeyImpl::SetGUIDValue(const wchar_t* valueName, REFGUID guid) {
  const std::wstring text =
      FormatString(L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                   guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                   guid.Data4[6], guid.Data4[7]);
  return SetStringValue(valueName, text.c_str(), REG_SZ);
}

LONG CRegKeyImpl::SetBinaryValue(const wchar_t* valueName, const void* data, ULONG bytes) {
  return SetValue(valueName, REG_BINARY, data, bytes);
}

LONG CRegKeyImpl::SetDWORDValue(const wchar_t* valueName, DWORD value) {
  return SetValue(valueName, REG_DWORD, &value, sizeof(value));
}

LONG CRegKeyImpl::SetQWORDValue(const wchar_t* valueName, ULONGLONG value) {
  return SetValue(valueName, REG_QWORD, &value, sizeof(value));
}

// The type is passed on unchecked, but QueryStringValue reads back only REG_SZ and REG_EXPAND_SZ.
// The + 1 stores the terminator, which that read insists on.
LONG CRegKeyImpl::SetStringValue(const wchar_t* valueName, const wchar_t* text, DWORD type) {
  if (text == nullptr) return ERROR_INVALID_DATA;
  return SetValue(valueName, type, text, BytesForChars(static_cast<ULONG>(wcslen(text) + 1)));
}

LONG CRegKeyImpl::SetMultiStringValue(const wchar_t* valueName, const wchar_t* doubleTerminated) {
  if (doubleTerminated == nullptr) return ERROR_INVALID_DATA;
  // Steps from string to string until it meets an empty one. For "a" and "bc" end moves from 0 to
  // 2 to 5, and with the final terminator 6 characters, 12 bytes, are written. The list must end
  // in that extra terminator, or the walk runs past it.
  const wchar_t* end = doubleTerminated;
  while (*end != L'\0') end += wcslen(end) + 1;
  return SetValue(valueName, REG_MULTI_SZ, doubleTerminated,
                  BytesForChars(static_cast<ULONG>(end - doubleTerminated + 1)));
}

// The GUID is zeroed before the read, so a failed read or parse leaves zeros, not old data.
LONG CRegKeyImpl::QueryGUIDValue(const wchar_t* valueName, GUID* guid) {
  if (guid == nullptr) return ERROR_INVALID_PARAMETER;
  *guid = GUID();
  wchar_t text[kGuidValueMaxChars] = {};
  ULONG chars = kGuidValueMaxChars;
  const LONG result = QueryStringValue(valueName, text, &chars);
  if (result != ERROR_SUCCESS) return result;
  if (!ParseBracedGuid(text, guid)) return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

// A null data pointer asks only for the size. The type is known only after the read, so the
// buffer's content counts only on ERROR_SUCCESS.
LONG CRegKeyImpl::QueryBinaryValue(const wchar_t* valueName, void* data, ULONG* bytes) {
  if (key_ == nullptr || bytes == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  const LONG result = QueryValue(valueName, &type, data, bytes);
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_BINARY) return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

// Numbers are read exactly: a stored size other than the number's own is a
// type error, and the caller's value changes only on success.
LONG CRegKeyImpl::QueryDWORDValue(const wchar_t* valueName, DWORD* value) {
  if (key_ == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD number = 0;
  ULONG bytes = sizeof(number);
  DWORD type = REG_NONE;
  const LONG result = QueryValue(valueName, &type, &number, &bytes);
  if (result == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (result != ERROR_SUCCESS) return result;
  // A shorter value reads without error, so the size needs its own test: a REG_DWORD stored with 2
  // bytes is refused here.
  if (type != REG_DWORD || bytes != sizeof(number)) return ERROR_INVALID_DATA;
  *value = number;
  return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryQWORDValue(const wchar_t* valueName, ULONGLONG* value) {
  if (key_ == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  ULONGLONG number = 0;
  ULONG bytes = sizeof(number);
  DWORD type = REG_NONE;
  const LONG result = QueryValue(valueName, &type, &number, &bytes);
  if (result == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_QWORD || bytes != sizeof(number)) return ERROR_INVALID_DATA;
  *value = number;
  return ERROR_SUCCESS;
}

// Reads in two passes, first the size and then the text. If the value grows in between, the second
// pass returns ERROR_MORE_DATA and text stays as it was.
LONG CRegKeyImpl::QueryStringValue(const wchar_t* valueName, std::wstring* text) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  ULONG chars = 0;
  LONG result = QueryStringValue(valueName, nullptr, &chars);
  if (result != ERROR_SUCCESS) return result;
  try {
    // The size pass reports at least 1, so the vector is not empty; a null data() would turn the
    // next call into another size query.
    std::vector<wchar_t> buffer(chars);
    result = QueryStringValue(valueName, buffer.data(), &chars);
    if (result != ERROR_SUCCESS) return result;
    text->assign(buffer.data(), wcsnlen(buffer.data(), chars));
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  return ERROR_SUCCESS;
}

// On entry chars is the buffer's capacity, on success the count including the terminator, and on
// ERROR_MORE_DATA the count needed. A null buffer asks only for the size.
LONG CRegKeyImpl::QueryStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars) {
  if (key_ == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
  const ULONG capacity = buffer == nullptr ? 0 : *chars;
  ULONG bytes = BytesForChars(capacity);
  *chars = 0;
  DWORD type = REG_NONE;
  const LONG result = QueryValue(valueName, &type, buffer, &bytes);
  if (result == ERROR_MORE_DATA) {
    *chars = CharsForBytes(bytes);
    return result;
  }
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  if (buffer == nullptr) {
    // Room for the terminator also when the stored text has none.
    *chars = CharsForBytes(bytes) > 0 ? CharsForBytes(bytes) : 1;
    return ERROR_SUCCESS;
  }
  if (bytes == 0) {
    if (capacity == 0) {
      *chars = 1;
      return ERROR_MORE_DATA;
    }
    buffer[0] = L'\0';
    *chars = 1;
    return ERROR_SUCCESS;
  }
  const ULONG stored = bytes / sizeof(wchar_t);
  // The odd-byte test must come first: with 1 byte, stored is 0 and stored - 1 would wrap.
  if (bytes % sizeof(wchar_t) != 0 || buffer[stored - 1] != L'\0') return ERROR_INVALID_DATA;
  *chars = stored;
  return ERROR_SUCCESS;
}

LONG CRegKeyImpl::QueryMultiStringValue(const wchar_t* valueName, wchar_t* buffer, ULONG* chars) {
  if (key_ == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
  if (buffer != nullptr && *chars < 2) return ERROR_INSUFFICIENT_BUFFER;
  const ULONG capacity = buffer == nullptr ? 0 : *chars;
  ULONG bytes = BytesForChars(capacity);
  *chars = 0;
  DWORD type = REG_NONE;
  const LONG result = QueryValue(valueName, &type, buffer, &bytes);
  if (result == ERROR_MORE_DATA) {
    *chars = CharsForBytes(bytes);
    return result;
  }
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
  if (buffer != nullptr) {
    const ULONG stored = bytes / sizeof(wchar_t);
    // The size tests guard the index, as in QueryStringValue. A list has to end in two nulls, but
    // a single null alone passes, since SetMultiStringValue writes an empty list that way.
    if (bytes % sizeof(wchar_t) != 0 || bytes < sizeof(wchar_t) || buffer[stored - 1] != L'\0' ||
        (stored >= 2 && buffer[stored - 2] != L'\0')) {
      return ERROR_INVALID_DATA;
    }
  }
  *chars = CharsForBytes(bytes);
  return ERROR_SUCCESS;
}

LONG CRegKeyImpl::GetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD* bytes) {
  if (key_ == nullptr || bytes == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegGetKeySecurity(key_, information, descriptor, bytes);
}

LONG CRegKeyImpl::SetKeySecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
  if (key_ == nullptr || descriptor == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegSetKeySecurity(key_, information, descriptor);
}

LONG CRegKeyImpl::Create(HKEY root, const wchar_t* subkey, wchar_t* keyClass, DWORD options, REGSAM access,
                         LPSECURITY_ATTRIBUTES attributes, DWORD* disposition) {
  // A failed create leaves no stale disposition behind.
  if (disposition != nullptr) *disposition = 0;
  HKEY created = nullptr;
  DWORD createdDisposition = 0;
  // The new handle goes into a local and the old one is closed only afterwards. A failure
  // therefore leaves the held key untouched, and root may be this object's own handle.
  const LONG result =
      ::RegCreateKeyExW(root, subkey, 0, keyClass, options, access, attributes, &created, &createdDisposition);
  if (result != ERROR_SUCCESS) return result;
  if (disposition != nullptr) *disposition = createdDisposition;
  Close();
  key_ = created;
  // Keeps only the view bits: 0x20219 & 0x0300 leaves 0x0200, the 32-bit view.
  view_ = access & kRegistryViewMask;
  deleteOnClose_ = false;
  return ERROR_SUCCESS;
}

LONG CRegKeyImpl::Open(HKEY root, const wchar_t* subkey, REGSAM access) {
  HKEY opened = nullptr;
  const LONG result = ::RegOpenKeyExW(root, subkey, 0, access, &opened);
  if (result != ERROR_SUCCESS) return result;
  Close();
  key_ = opened;
  view_ = access & kRegistryViewMask;
  deleteOnClose_ = false;
  return ERROR_SUCCESS;
}

LONG CRegKeyImpl::Close() {
  LONG result = ERROR_SUCCESS;
  if (key_ != nullptr) {
    // This has to run before RegCloseKey, because the open handle is what names the tree to empty.
    if (deleteOnClose_) {
      // Empties the key (all subkeys and values); the key itself stays.
      ::RegDeleteTreeW(key_, nullptr);
      deleteOnClose_ = false;
    }
    result = ::RegCloseKey(key_);
    key_ = nullptr;
  }
  view_ = 0;
  return result;
}

LONG CRegKeyImpl::Flush() {
  if (key_ == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegFlushKey(key_);
}

// Ownership passes to the caller, who must close the handle. A pending delete on close is dropped
// and the key keeps its content.
HKEY CRegKeyImpl::Detach() {
  HKEY key = key_;
  key_ = nullptr;
  view_ = 0;
  deleteOnClose_ = false;
  return key;
}

// Takes ownership of key. Attaching the handle already held must not close it, hence the
// comparison. The handle's view is not known here, so later deletions name none.
void CRegKeyImpl::Attach(HKEY key) {
  // The handle held so far is closed, not leaked.
  if (key != key_) Close();
  key_ = key;
  view_ = 0;
  deleteOnClose_ = false;
}

// On entry chars is the capacity with terminator, on return the length without it, so it must be
// set again before each call.
LONG CRegKeyImpl::EnumKey(DWORD index, wchar_t* name, DWORD* chars, FILETIME* lastWriteTime) {
  if (key_ == nullptr || name == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
  FILETIME ignored = {};
  return ::RegEnumKeyExW(key_, index, name, chars, nullptr, nullptr, nullptr,
                         lastWriteTime != nullptr ? lastWriteTime : &ignored);
}

LONG CRegKeyImpl::NotifyChangeKeyValue(BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
  if (key_ == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegNotifyChangeKeyValue(key_, watchSubtree, filter, event, asynchronous);
}

LONG CRegKeyImpl::DeleteSubKey(const wchar_t* subkey) {
  if (key_ == nullptr || subkey == nullptr) return ERROR_INVALID_PARAMETER;
  // Looked up once, on the first call that gets this far. The fallback takes no view, so view_ has
  // an effect only with the Ex function.
  static const RegDeleteKeyExFn regDeleteKeyEx = LookUpRegDeleteKeyEx();
  if (regDeleteKeyEx != nullptr) return regDeleteKeyEx(key_, subkey, view_, 0);
  return ::RegDeleteKeyW(key_, subkey);
}

// Deletes depth first, because Windows does not delete a key that still has subkeys. Opening the
// tree with view_ hands the same view down to each level.
LONG CRegKeyImpl::RecurseDeleteKey(const wchar_t* subkey) {
  if (key_ == nullptr || subkey == nullptr) return ERROR_INVALID_PARAMETER;
  CRegKeyImpl tree;
  LONG result = tree.Open(key_, subkey, view_ | kRecurseDeleteAccess);
  if (result != ERROR_SUCCESS) return result;
  for (;;) {
    wchar_t name[kSubkeyNameChars] = {};
    DWORD chars = kSubkeyNameChars;
    // Index 0 is right every time, since deleting a subkey moves the next one to the front. Any
    // enumeration error ends the loop; if subkeys remain, DeleteSubKey fails and reports it.
    if (tree.EnumKey(0, name, &chars, nullptr) != ERROR_SUCCESS) break;
    result = tree.RecurseDeleteKey(name);
    if (result != ERROR_SUCCESS) return result;
  }
  tree.Close();
  return DeleteSubKey(subkey);
}

LONG CRegKeyImpl::DeleteValue(const wchar_t* valueName) {
  if (key_ == nullptr || valueName == nullptr) return ERROR_INVALID_PARAMETER;
  return ::RegDeleteValueW(key_, valueName);
}

// Everyone may read the key (and, recursively, every subkey), never more:
// the entry is merged into each key's own access list.
LONG CRegKeyImpl::ApplyKeySecurity(bool recursive) {
  if (key_ == nullptr) return ERROR_INVALID_PARAMETER;
  SecurityFunctionTable table;
  // Bind must come first, since it also determines the platform. Outside the NT family there is no
  // key security to set, so that case is a success even when functions are missing.
  const bool bound = table.Bind();
  if (!table.IsNTPlatform()) return ERROR_SUCCESS;
  if (!bound) return ERROR_FILE_NOT_FOUND;

  return GrantEveryoneReadToKey(table, key_, recursive, view_);
}

// Set this once the key is held, because Create, Open, Attach and Detach clear the flag.
void CRegKeyImpl::SetDeleteOnClose(bool deleteOnClose) { deleteOnClose_ = deleteOnClose; }

bool CRegKeyImpl::GetDeleteOnClose() const { return deleteOnClose_; }

}  // namespace internal
}  // namespace Halden
