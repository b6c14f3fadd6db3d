/*
 * Reads or writes one value under HKEY_LOCAL_MACHINE per call, doing its own conversion between
 * wide and narrow text. The two public functions wrap Read and Write, turn bad_alloc into an error
 * code and adjust one result code. Read and Write convert the names, open or create the key, and
 * then branch on the container flag to the plain or the container helper. Write may also widen the
 * key's access list, between creating the key and storing the value. No state is kept between
 * calls; the key handle and buffers belong to the call and are released when it returns.
 */
#include "system/LastError.h"
#include "registry/ProtectedRegValue.h"

#include <aclapi.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "registry/RegistryConstants.h"
#include "scramble/ScrambleConstants.h"
#include "registry/KeySecurity.h"
#include "log/Log.h"
#include "registry/SecurityFunctionTable.h"
#include "system/TextConversion.h"
#include "system/UniqueHandle.h"
#include "scramble/VqrgContainer.h"

namespace {

using Halden::UniqueLocalMem;
using Halden::UniqueRegKey;
using Halden::internal::SecurityFunctionTable;

// The two predicates differ in REG_EXPAND_SZ: it is converted as text when stored in the clear,
// but goes into a container as the caller's raw bytes. Reader and writer of each form must use the
// same predicate, or such values would not survive a round trip.
bool IsPlainStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }
bool IsContainerStringType(DWORD type) { return type == REG_SZ || type == REG_MULTI_SZ; }

// Applied once, at the public boundary, so the helpers can pass on whatever code they receive.
LONG MapInnerResult(LONG result) { return result == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : result; }

using Halden::LastErrorOr;

// The narrow form of a subkey or value name; a missing or empty one stays null.
LONG NarrowName(const wchar_t* name, std::string* storage, const char** narrow) {
  *narrow = nullptr;
  if (name == nullptr || *name == L'\0') return ERROR_SUCCESS;
  const LONG result = Halden::internal::WideToNarrowText(CP_THREAD_ACP, name, wcslen(name), storage);
  if (result != ERROR_SUCCESS) return result;
  *narrow = storage->c_str();
  return ERROR_SUCCESS;
}

// Narrow text or list (as stored) to the caller's wide form.
LONG GiveNarrowStringToCaller(DWORD type, const char* text, size_t length, void* data, DWORD* bytes) {
  std::wstring wide;
  // Lists need their own conversion because they contain terminators between their strings, not
  // just at the end.
  const LONG result = (type == REG_MULTI_SZ)
                          ? Halden::internal::NarrowToWideMultiString(CP_THREAD_ACP, text, length, &wide)
                          : Halden::internal::NarrowToWideText(CP_THREAD_ACP, text, length, &wide);
  if (result != ERROR_SUCCESS) return result;
  return Halden::internal::CopyWideToCaller(wide, data, bytes);
}

// The caller's wide text or list as narrow text with its terminators.
LONG NarrowFromCaller(DWORD type, const void* data, DWORD bytes, std::string* narrow) {
  const wchar_t* wide = static_cast<const wchar_t*>(data);
  // Characters, not bytes: "ab" with its terminator arrives as 6 bytes and counts as 3. An odd
  // last byte is dropped.
  const size_t chars = bytes / sizeof(wchar_t);
  return (type == REG_MULTI_SZ) ? Halden::internal::WideToNarrowMultiString(CP_THREAD_ACP, wide, chars, narrow)
                                : Halden::internal::WideToNarrowText(CP_THREAD_ACP, wide, chars, narrow);
}

LONG ReadPlain(HKEY key, const char* name, DWORD* type, void* data, DWORD* bytes) {
  DWORD storedType = REG_NONE;
  DWORD size = 0;
  // A first query for type and size decides the path: text has to pass through a narrow buffer,
  // while other types can go straight to the caller.
  LONG result = ::RegQueryValueExA(key, name, nullptr, &storedType, nullptr, &size);
  if (result != ERROR_SUCCESS) return result;
  if (!IsPlainStringType(storedType)) {
    // No conversion, so Windows applies its own rules for missing or small buffers to the caller's
    // pointers.
    return ::RegQueryValueExA(key, name, nullptr, type, static_cast<BYTE*>(data), bytes);
  }
  if (type != nullptr) *type = storedType;
  // The type is already delivered here, so a call that wants nothing else succeeds, while data
  // without a size is refused.
  if (bytes == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;

  // Read by the stored length (the value may change between the two reads);
  // the conversion never looks past what was read.
  std::vector<char> narrow;
  // ERROR_MORE_DATA puts the new length in size, and the next pass allocates by it. If the probe
  // said 10 and the value grew to 20, the first pass fails with size 20 and the second reads it.
  // After three failures the caller gets 234.
  for (int attempt = 0; attempt < 3; ++attempt) {
    narrow.assign(size, '\0');
    result = ::RegQueryValueExA(key, name, nullptr, &storedType, reinterpret_cast<BYTE*>(narrow.data()), &size);
    if (result != ERROR_MORE_DATA) break;
  }
  if (result != ERROR_SUCCESS) return result;
  // The value may also have changed its type since the probe; bytes that are no longer text must
  // not be converted.
  if (!IsPlainStringType(storedType)) return ERROR_INVALID_DATA;
  // Written again because one string type may have replaced another, and the type must match the
  // data returned.
  if (type != nullptr) *type = storedType;
  // size is what the last read delivered, which can be less than the buffer if the value shrank.
  return GiveNarrowStringToCaller(storedType, narrow.data(), size, data, bytes);
}

LONG ReadContainer(HKEY key, const char* name, DWORD* type, void* data, DWORD* bytes) {
  if (bytes == nullptr && type == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && bytes == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> stored;
  std::vector<BYTE> payload;
  DWORD payloadLength = 0;
  DWORD storedSize = Halden::kProtectedReadBufferBytes;
  DWORD storedType = REG_NONE;
  DWORD valueType = REG_NONE;
  try {
    stored.resize(storedSize);
    LONG result = ::RegQueryValueExA(key, name, nullptr, &storedType, stored.data(), &storedSize);
    if (result == ERROR_MORE_DATA) {
      // storedSize was raised to the needed size by the failed read; this is the single retry.
      stored.resize(storedSize);
      result = ::RegQueryValueExA(key, name, nullptr, &storedType, stored.data(), &storedSize);
    }
    if (result != ERROR_SUCCESS) return result;
    if (storedType != REG_BINARY) return ERROR_INVALID_DATA;
    result = Halden::UnsealContainer(stored.data(), storedSize, &valueType, nullptr, &payloadLength);
    if (result != ERROR_SUCCESS) return result;
    if (type != nullptr) *type = valueType;
    if (bytes == nullptr) return ERROR_SUCCESS;
    // The slack stays zero, so no later walk over the payload can run past it.
    payload.assign(static_cast<size_t>(payloadLength) + Halden::kContainerSlackBytes, 0);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // A copy, because the call takes the length by pointer and payloadLength is still needed for the
  // conversion.
  DWORD length = payloadLength;
  LONG result = Halden::UnsealContainer(stored.data(), storedSize, nullptr, payload.data(), &length);
  if (result != ERROR_SUCCESS) return result;

  if (IsContainerStringType(valueType)) {
    return GiveNarrowStringToCaller(valueType, reinterpret_cast<const char*>(payload.data()), payloadLength, data,
                                    bytes);
  }
  // The capacity has to be saved before *bytes is overwritten with the needed size; otherwise the
  // check below would compare payloadLength with itself and never fail.
  const DWORD available = *bytes;
  *bytes = payloadLength;
  if (data == nullptr) return ERROR_SUCCESS;
  if (available < payloadLength) return ERROR_MORE_DATA;
  std::memcpy(data, payload.data(), payloadLength);
  return ERROR_SUCCESS;
}

LONG WritePlain(HKEY key, const char* name, DWORD type, const void* data, DWORD bytes) {
  // Missing or empty data skips the conversion as well, so Windows decides what such a write
  // means.
  if (!IsPlainStringType(type) || data == nullptr || bytes == 0) {
    return ::RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  }
  // REG_EXPAND_SZ is converted like REG_SZ: the narrow function would
  // otherwise read the caller's wide bytes as narrow text.
  std::string narrow;
  const LONG result = NarrowFromCaller(type, data, bytes, &narrow);
  if (result != ERROR_SUCCESS) return result;
  // The size is that of the narrow text, not the caller's: 6 wide bytes for "ab" and its
  // terminator become 3.
  return ::RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(narrow.data()),
                          static_cast<DWORD>(narrow.size()));
}

LONG WriteContainer(HKEY key, const char* name, DWORD type, const void* data, DWORD bytes) {
  if (data == nullptr || bytes == 0) return ERROR_INVALID_PARAMETER;
  // Declared at function level because payload may point into it until sealing is done.
  std::string narrow;
  const void* payload = data;
  DWORD length = bytes;
  if (IsContainerStringType(type)) {
    const LONG result = NarrowFromCaller(type, data, bytes, &narrow);
    if (result != ERROR_SUCCESS) return result;
    payload = narrow.data();
    length = static_cast<DWORD>(narrow.size());
  }
  // Testing by subtraction avoids overflow: adding the header first could wrap a DWORD and give a
  // container that is too small.
  if (length > MAXDWORD - Halden::kVqrgHeaderSize) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<BYTE> container;
  try {
    container.resize(static_cast<size_t>(length) + Halden::kVqrgHeaderSize);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const LONG result =
      Halden::SealContainer(payload, length, type, container.data(), static_cast<DWORD>(container.size()));
  if (result != ERROR_SUCCESS) return result;
  return ::RegSetValueExA(key, name, 0, REG_BINARY, container.data(), static_cast<DWORD>(container.size()));
}

// The keys of these functions are opened in the suite's (32-bit) view.
LONG GrantEveryoneRead(HKEY key, bool recursive) {
  SecurityFunctionTable table;
  // The grant may use the table's functions only after Bind has succeeded.
  if (!table.Bind()) return ERROR_PROC_NOT_FOUND;
  return Halden::internal::GrantEveryoneReadToKey(table, key, recursive, Halden::kSuiteRegistryView);
}

LONG Read(const wchar_t* subKey, const wchar_t* valueName, DWORD* type, void* data, DWORD* bytes, DWORD flags) {
  std::string subKeyStorage;
  std::string nameStorage;
  const char* narrowSubKey = nullptr;
  const char* narrowName = nullptr;
  LONG result = NarrowName(subKey, &subKeyStorage, &narrowSubKey);
  // The second conversion runs only if the first succeeded, so the first error is the one
  // reported, before any key is opened.
  if (result == ERROR_SUCCESS) result = NarrowName(valueName, &nameStorage, &narrowName);
  if (result != ERROR_SUCCESS) return result;

  UniqueRegKey key;
  // A null subkey makes RegOpenKeyExA open HKEY_LOCAL_MACHINE itself.
  result = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, narrowSubKey, 0, KEY_READ | Halden::kSuiteRegistryView, key.Put());
  if (result != ERROR_SUCCESS) return result;
  // Reading looks at the container flag alone; the grant flags have no effect here.
  if ((flags & Halden::kProtectedFlagContainer) == 0) return ReadPlain(key.Get(), narrowName, type, data, bytes);
  return ReadContainer(key.Get(), narrowName, type, data, bytes);
}

LONG Write(const wchar_t* subKey, const wchar_t* valueName, DWORD type, const void* data, DWORD bytes, DWORD flags) {
  std::string subKeyStorage;
  std::string nameStorage;
  const char* narrowSubKey = nullptr;
  const char* narrowName = nullptr;
  LONG result = NarrowName(subKey, &subKeyStorage, &narrowSubKey);
  if (result == ERROR_SUCCESS) result = NarrowName(valueName, &nameStorage, &narrowName);
  if (result != ERROR_SUCCESS) return result;

  UniqueRegKey key;
  DWORD disposition = 0;
  // RegCreateKeyExA does not accept a null subkey, unlike the open call in Read, so an empty
  // string stands for the root. KEY_ALL_ACCESS includes the WRITE_DAC right that the grant below
  // needs.
  result = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, narrowSubKey != nullptr ? narrowSubKey : "", 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | Halden::kSuiteRegistryView, nullptr, key.Put(),
                             &disposition);
  if (result != ERROR_SUCCESS) return result;

  const bool created = disposition == REG_CREATED_NEW_KEY;
  // With flag 2 an existing key is left alone; with flag 4 the grant happens either way.
  if ((flags & Halden::kProtectedFlagGrantAlways) != 0 || ((flags & Halden::kProtectedFlagGrantIfNew) != 0 && created)) {
    // A key created a moment ago has no subkeys to walk, so the recursion is kept for keys that
    // existed before.
    const LONG grant = GrantEveryoneRead(key.Get(), !created);
    // A failed grant does not stop the write: the value is still stored, and the result returned
    // is that of the store.
    if (grant != ERROR_SUCCESS) {
      ZYR_LOGF1(LOG_LEVEL_WARNING, L"Granting read access to the key failed, error %d", static_cast<int>(grant));
    }
  }
  if ((flags & Halden::kProtectedFlagContainer) == 0) return WritePlain(key.Get(), narrowName, type, data, bytes);
  return WriteContainer(key.Get(), narrowName, type, data, bytes);
}

}  // namespace

LONG ReadProtectedRegValue(const wchar_t* subKey, const wchar_t* valueName, DWORD* type, void* data, DWORD* bytes,
                           DWORD flags) {
  // Catches what the helpers let through, such as a failed string allocation, so no bad_alloc
  // reaches the caller.
  try {
    return MapInnerResult(Read(subKey, valueName, type, data, bytes, flags));
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG WriteProtectedRegValue(const wchar_t* subKey, const wchar_t* valueName, DWORD type, const void* data,
                            DWORD bytes, DWORD flags) {
  try {
    return MapInnerResult(Write(subKey, valueName, type, data, bytes, flags));
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}
