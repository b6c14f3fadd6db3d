/*
 * Reads and writes registry values as sealed REG_BINARY containers, converting between the
 * caller's wide text and the UTF-8 held inside. A read fetches the stored bytes, unseals them once
 * for type and length and again for the payload, then converts by the inner type. A write runs the
 * other way: convert, seal, store. Both first turn the value name into narrow text and work on the
 * inherited key_, which must already be open. Errors come back as Win32 codes, and failed
 * allocations are caught and turned into codes too.
 */
#include "registry/ObfuscatedRegKeyImpl.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scramble/ScrambleConstants.h"
#include "system/TextConversion.h"
#include "scramble/VqrgContainer.h"

namespace Halden {

namespace {

// The narrow form of a value name; a number below 65536 in place of the text
// names a string of this module's string table. A missing name is the key's
// default value (narrowName stays null).
LONG NarrowValueName(const wchar_t* valueName, std::string* storage, const char** narrowName) {
  *narrowName = nullptr;
  if (valueName == nullptr) return ERROR_SUCCESS;
  const wchar_t* text = valueName;
  size_t chars = 0;
  // Has to come before wcslen: an identifier such as 101 is a small number in a pointer's place,
  // and reading through it would crash.
  if (IS_INTRESOURCE(valueName)) {
    HMODULE module = nullptr;
    // The function's own address finds the module that contains this code, even when that is a DLL
    // and not the executable. The reference count is left alone, so there is nothing to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&NarrowValueName), &module)) {
      return static_cast<LONG>(GetLastError());
    }
    const wchar_t* resource = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the read-only resource text and
    // returns its length, so nothing is copied.
    const int length = LoadStringW(module, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(valueName)),
                                   reinterpret_cast<LPWSTR>(&resource), 0);
    if (length <= 0 || resource == nullptr) return ERROR_RESOURCE_NAME_NOT_FOUND;
    text = resource;
    chars = static_cast<size_t>(length);  // string-table texts are not terminated
  } else {
    chars = wcslen(valueName);
  }
  const LONG result = internal::WideToNarrowText(CP_THREAD_ACP, text, chars, storage);
  if (result != ERROR_SUCCESS) return result;
  *narrowName = storage->c_str();
  // The name points into *storage, so the caller must keep that string alive and unchanged while
  // using it.
  return ERROR_SUCCESS;
}

}  // namespace

CObfuscatedRegKeyImpl::~CObfuscatedRegKeyImpl() = default;

LONG CObfuscatedRegKeyImpl::QueryValue(const wchar_t* valueName, DWORD* type, void* data, ULONG* bytes) {
  if (bytes == nullptr && type == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && bytes == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    std::string nameStorage;
    const char* name = nullptr;
    LONG result = NarrowValueName(valueName, &nameStorage, &name);
    if (result != ERROR_SUCCESS) return result;

    std::vector<BYTE> stored(kObfuscatedReadBufferBytes);
    DWORD storedType = REG_NONE;
    DWORD storedSize = static_cast<DWORD>(stored.size());
    result = RegQueryValueExA(key_, name, nullptr, &storedType, stored.data(), &storedSize);
    // storedSize now holds the size needed. There is one retry; if the value has grown again by
    // then, the second result goes to the caller.
    if (result == ERROR_MORE_DATA) {
      stored.resize(storedSize);
      result = RegQueryValueExA(key_, name, nullptr, &storedType, stored.data(), &storedSize);
    }
    if (result != ERROR_SUCCESS) return result;
    if (storedType != REG_BINARY) return ERROR_INVALID_DATA;

    DWORD valueType = REG_NONE;
    DWORD payloadLength = 0;
    // The null payload asks for type and length alone, which is enough for a caller that wants
    // just the type.
    result = UnsealContainer(stored.data(), storedSize, &valueType, nullptr, &payloadLength);
    if (result != ERROR_SUCCESS) return result;
    // Set before the size check, so the caller learns the type even when the buffer turns out too
    // small.
    if (type != nullptr) *type = valueType;
    if (bytes == nullptr) return ERROR_SUCCESS;

    // The slack stays zero, so no later walk over the payload can run past it.
    std::vector<BYTE> payload(static_cast<size_t>(payloadLength) + kContainerSlackBytes, 0);
    DWORD length = payloadLength;
    result = UnsealContainer(stored.data(), storedSize, nullptr, payload.data(), &length);
    if (result != ERROR_SUCCESS) return result;
    const char* text = reinterpret_cast<const char*>(payload.data());

    std::wstring wide;
    switch (valueType) {
      // The caller's size is that of the wide text, not payloadLength: "é" with its terminator
      // takes 3 bytes in UTF-8 but 4 in UTF-16.
      case REG_SZ:
        result = internal::NarrowToWideText(CP_UTF8, text, payloadLength, &wide);
        if (result != ERROR_SUCCESS) return result;
        return internal::CopyWideToCaller(wide, data, bytes);
      case REG_MULTI_SZ: {
        result = internal::NarrowToWideMultiString(CP_UTF8, text, payloadLength, &wide);
        if (result != ERROR_SUCCESS) return result;
        // Saved first because CopyWideToCaller replaces *bytes with the needed size. Clearing by
        // that larger number would write past the caller's buffer.
        const ULONG available = *bytes;
        result = internal::CopyWideToCaller(wide, data, bytes);
        if (result == ERROR_MORE_DATA) std::memset(data, 0, available);
        return result;
      }
      // Raw bytes, REG_EXPAND_SZ included. For a 4-byte payload and a 2-byte buffer, *bytes
      // becomes 4, the result is 234 and data stays untouched.
      default: {
        const ULONG available = *bytes;
        *bytes = payloadLength;
        if (data == nullptr) return ERROR_SUCCESS;
        if (available < payloadLength) return ERROR_MORE_DATA;
        std::memcpy(data, payload.data(), payloadLength);
        return ERROR_SUCCESS;
      }
    }
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG CObfuscatedRegKeyImpl::SetValue(const wchar_t* valueName, DWORD type, const void* data, ULONG bytes) {
  if (data == nullptr || bytes < 1) return ERROR_INVALID_PARAMETER;
  // These strings are declared outside the try block because name and payload point into them
  // until the final registry call.
  std::string nameStorage;
  const char* name = nullptr;
  std::string converted;
  const void* payload = data;
  DWORD length = bytes;
  try {
    LONG result = NarrowValueName(valueName, &nameStorage, &name);
    if (result != ERROR_SUCCESS) return result;
    const wchar_t* wide = static_cast<const wchar_t*>(data);
    if (type == REG_SZ) {
      // Division drops an odd last byte: 7 bytes count as 3 characters.
      result = internal::WideToNarrowText(CP_UTF8, wide, bytes / sizeof(wchar_t), &converted);
    } else if (type == REG_MULTI_SZ) {
      result = internal::WideToNarrowMultiString(CP_UTF8, wide, bytes / sizeof(wchar_t), &converted);
    }
    // For types that need no conversion this still holds the success of the name step.
    if (result != ERROR_SUCCESS) return result;
    if (type == REG_SZ || type == REG_MULTI_SZ) {
      payload = converted.data();
      length = static_cast<DWORD>(converted.size());
    }
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }

  // Checked before the header size is added, so the total still fits the DWORD that sealing and
  // the registry call take.
  if (length > MAXDWORD - kVqrgHeaderSize) return ERROR_NOT_ENOUGH_MEMORY;
  std::vector<BYTE> container;
  try {
    container.resize(static_cast<size_t>(length) + kVqrgHeaderSize);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // The real type goes into the container, since the registry itself will record REG_BINARY.
  const LONG result = SealContainer(payload, length, type, container.data(), static_cast<DWORD>(container.size()));
  if (result != ERROR_SUCCESS) return result;
  return RegSetValueExA(key_, name, 0, REG_BINARY, container.data(), static_cast<DWORD>(container.size()));
}

}  // namespace Halden
