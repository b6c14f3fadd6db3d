/*
 * Reads, writes, deletes, enumerates and watches registry data below one root key, with key paths
 * relative to that root. Each operation opens the key anew in a local object, so calls share only
 * the root and the view flags. The constructor picks the flags, which every open then adds to its
 * access rights, and SetRoot replaces the root. A key that cannot be opened is logged and reported
 * as 1011; failed value reads give 1012 and failed value writes 1013.
 */
#include "config/YXReg.h"

#include "log/Log.h"
#include "registry/RegKey.h"

namespace {

// The value's data as text: up to the first NUL or the end of the data,
// never past the length the registry reported.
std::wstring DataAsText(const wchar_t* data, DWORD bytes) {
  // Division drops an odd trailing byte: 7 bytes count as 3 characters.
  const size_t chars = bytes / sizeof(wchar_t);
  size_t length = 0;
  while (length < chars && data[length] != L'\0') ++length;
  return std::wstring(data, length);
}

}  // namespace

// Gives the 64-bit view flag only to a 32-bit process on 64-bit Windows. A null function pointer,
// a failed query or a native process gives 0, which leaves the system's default view in force.
REGSAM CYXReg::ViewFlagsFor(IsWow64ProcessFn isWow64Process) {
  if (isWow64Process == nullptr) return 0;
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64) || !wow64) return 0;
  return KEY_WOW64_64KEY;
}

// IsWow64Process is looked up at run time, and a failed lookup passes null on to ViewFlagsFor.
// GetModuleHandleW adds no reference, so there is no handle to free.
CYXReg::CYXReg() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (kernel32 == nullptr) return;
  viewFlags_ = ViewFlagsFor(reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel32, "IsWow64Process")));
  if (viewFlags_ != 0) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"I am 32 bit process %d", static_cast<int>(GetCurrentProcessId()));
  }
}

CYXReg::~CYXReg() = default;

int CYXReg::Read(const std::wstring& keyPath, const std::wstring& valueName, DWORD& value) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_READ | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  // The query fills a local first, so the caller's variable keeps its old content when the read
  // fails.
  DWORD read = 0;
  if (key.QueryDWORDValue(valueName.c_str(), &read) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant get registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTREAD;
  }
  value = read;
  return ERROR_SUCCESS;
}

// The type of the caller's variable selects the overload, and with it the query: a ULONGLONG asks
// for a QWORD, a DWORD for a DWORD. As there, value changes only on success.
int CYXReg::Read(const std::wstring& keyPath, const std::wstring& valueName, ULONGLONG& value) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_READ | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  ULONGLONG read = 0;
  if (key.QueryQWORDValue(valueName.c_str(), &read) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant get registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTREAD;
  }
  value = read;
  return ERROR_SUCCESS;
}

// Asks for the size first, then for the data. The caller's pointer is replaced only after both
// queries succeed, so a buffer it already shares with others is not altered.
int CYXReg::Read(const std::wstring& keyPath, const std::wstring& valueName, ByteBuffer& data) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_READ | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  ULONG bytes = 0;
  if (key.QueryBinaryValue(valueName.c_str(), nullptr, &bytes) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"REG-NOTFOUND: %s\\%s", keyPath.c_str(), valueName.c_str());
    return ERROR_CANTREAD;
  }
  // bytes keeps the allocated size while filled goes in as the capacity and comes back as the
  // delivered size; the check below needs both.
  auto buffer = std::make_shared<std::vector<BYTE>>(bytes, 0);
  ULONG filled = bytes;
  // The value may have changed size since the first query: the buffer keeps
  // exactly the bytes the second query delivered.
  if (key.QueryBinaryValue(valueName.c_str(), buffer->data(), &filled) != ERROR_SUCCESS || filled > bytes) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant get registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTREAD;
  }
  // Shrinks the buffer if the value became smaller in between: 100 bytes announced and 60
  // delivered leaves 60, without the zero padding.
  buffer->resize(filled);
  data = buffer;
  return ERROR_SUCCESS;
}

int CYXReg::Read(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& text) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_READ | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  std::wstring read;
  if (key.QueryStringValue(valueName.c_str(), &read) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant get registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTREAD;
  }
  // Cuts at the first null, as DataAsText does for enumerated values, so terminators within the
  // stored data do not end up in the text.
  const size_t end = read.find(L'\0');
  if (end != std::wstring::npos) read.resize(end);
  text = read;
  return ERROR_SUCCESS;
}

namespace {

// Opens root\keyPath for writing, creating it (with missing parents) when it
// does not exist. The create's own result is not examined: the second open
// decides.
LONG OpenForWrite(Halden::CRegKey& key, HKEY root, const std::wstring& keyPath, REGSAM access) {
  // Only a missing key leads to a create. Other errors, such as denied access, go straight back to
  // the caller.
  LONG result = key.Open(root, keyPath.c_str(), access);
  if (result != ERROR_FILE_NOT_FOUND) return result;
  Halden::CRegKey created;
  // The same access value is used for the create and both opens. It carries the view flag, so the
  // key is created in the view where the second open looks for it.
  created.Create(root, keyPath.c_str(), nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, nullptr);
  created.Close();
  return key.Open(root, keyPath.c_str(), access);
}

}  // namespace

// Tries every entry even after one fails; an empty map succeeds without touching the registry.
int CYXReg::Write(const std::wstring& keyPath, const std::map<std::wstring, std::wstring>& values) {
  int result = ERROR_SUCCESS;
  // The codes are combined bit by bit, so only zero or non-zero has meaning here: 1011 and 1013
  // together give 1015.
  for (const auto& entry : values) result |= Write(keyPath, entry.first, entry.second);
  return result;
}

int CYXReg::Write(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& text) {
  Halden::CRegKey key;
  if (OpenForWrite(key, root_, keyPath, KEY_WRITE | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  // The text is passed without its length, so it is stored only up to its first embedded null.
  if (key.SetStringValue(valueName.c_str(), text.c_str(), REG_SZ) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant write registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// Like the text form, this creates a missing key before it sets the value.
int CYXReg::Write(const std::wstring& keyPath, const std::wstring& valueName, DWORD value) {
  Halden::CRegKey key;
  if (OpenForWrite(key, root_, keyPath, KEY_WRITE | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  if (key.SetDWORDValue(valueName.c_str(), value) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant write registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

int CYXReg::Write(const std::wstring& keyPath, const std::wstring& valueName, ULONGLONG value) {
  Halden::CRegKey key;
  if (OpenForWrite(key, root_, keyPath, KEY_WRITE | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  if (key.SetQWORDValue(valueName.c_str(), value) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant write registry value %s at key location %s", valueName.c_str(),
              keyPath.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// The key is opened but never created here, so a missing key gives 1011. The result of the delete
// itself is returned unmapped and unlogged, unlike that of the other operations on values.
int CYXReg::DeleteValue(const std::wstring& keyPath, const std::wstring& valueName) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_SET_VALUE | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  return key.DeleteValue(valueName.c_str());
}

// Serves synchronous requests only. An asynchronous watch would need the key to stay open after
// the return, while the key object here is local.
int CYXReg::NotifyChange(const std::wstring& keyPath, HANDLE event, bool asynchronous) {
  if (asynchronous) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Asynchronous change notification is not offered for key: %s", keyPath.c_str());
    return ERROR_NOT_SUPPORTED;
  }
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_QUERY_VALUE | KEY_NOTIFY | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  // The first TRUE includes the subkeys in the watch, the filter limits it to value changes, and
  // the final FALSE asks for the synchronous form.
  return key.NotifyChangeKeyValue(TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, FALSE);
}

// The parent is opened before the name is examined, so a missing parent gives 1011 even when the
// name is empty.
int CYXReg::DeleteSubKey(const std::wstring& keyPath, const std::wstring& subKeyName) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_SET_VALUE | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  // An empty name would name the parent itself.
  if (subKeyName.empty() || key.DeleteSubKey(subKeyName.c_str()) != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_WARNING, L"Cant delete registry key %s at key location %s", subKeyName.c_str(),
              keyPath.c_str());
    return ERROR_CANTREAD;
  }
  return ERROR_SUCCESS;
}

// Names are appended, so whatever the caller's vector already holds stays in front of them.
int CYXReg::EnumRegKeys(const std::wstring& keyPath, std::vector<std::wstring>& names) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_ENUMERATE_SUB_KEYS | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[kMaxEnumKeyNameChars] = {};
    // Goes in as the buffer's capacity and comes back as the name's length, so it must be set
    // again for each key.
    DWORD chars = kMaxEnumKeyNameChars;
    if (key.EnumKey(index, name, &chars) != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  return ERROR_SUCCESS;
}

// Adds to the caller's map without clearing it. On an error midway, the values gathered so far
// remain in it.
int CYXReg::EnumRegKeyValues(const std::wstring& keyPath, std::map<std::wstring, std::wstring>& values) {
  Halden::CRegKey key;
  if (key.Open(root_, keyPath.c_str(), KEY_READ | viewFlags_) != ERROR_SUCCESS) {
    ZYR_LOGF1(LOG_LEVEL_WARNING, L"Cant open registry key: %s", keyPath.c_str());
    return ERROR_CANTOPEN;
  }
  // The extra character is for the terminator, which the capacity passed in must include but the
  // returned length leaves out.
  std::vector<wchar_t> name(kMaxEnumValueNameChars + 1);
  // Elements are wide characters so that the data is aligned for reading as text; the size passed
  // to the call is still in bytes.
  std::vector<wchar_t> data(kMaxEnumValueDataBytes / sizeof(wchar_t));
  for (DWORD index = 0;; ++index) {
    // Both sizes are overwritten by each call. Without a reset, a short value would leave too
    // little room for a longer one after it.
    DWORD nameChars = static_cast<DWORD>(name.size());
    DWORD dataBytes = kMaxEnumValueDataBytes;
    DWORD type = REG_NONE;
    const LONG result = RegEnumValueW(key.GetHandle(), index, name.data(), &nameChars, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &dataBytes);
    // Running out of indexes is the normal end, so a key without values succeeds and adds nothing.
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result == ERROR_MORE_DATA) {
      // Name or data beyond the limits: this value is left out, the rest
      // are still gathered.
      ZYR_LOGF2(LOG_LEVEL_WARNING, L"Skipping an oversized value at index %d of key %s", static_cast<int>(index),
                keyPath.c_str());
      continue;
    }
    if (result != ERROR_SUCCESS) {
      // Any other error repeats for every later index (a key deleted while it
      // is enumerated answers ERROR_KEY_DELETED for all of them).
      ZYR_LOGF2(LOG_LEVEL_WARNING, L"Enumeration of key %s ended with error %d", keyPath.c_str(),
                static_cast<int>(result));
      return ERROR_CANTREAD;
    }
    // An entry of the same name already in the map is overwritten. The key's default value appears
    // under an empty name.
    values[std::wstring(name.data(), nameChars)] = DataAsText(data.data(), dataBytes);
  }
}

// Affects later calls only. The handle is stored as given, so a key opened by the caller must stay
// open while this object uses it.
int CYXReg::SetRoot(HKEY root) {
  root_ = root;
  return ERROR_SUCCESS;
}

HKEY CYXReg::GetRoot() { return root_; }
