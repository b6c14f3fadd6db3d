/*
 * Converts single strings and zero-separated lists between UTF-16 and a code page, in both
 * directions. Each public conversion clears its output, finds the end of each string within the
 * given length, and lets AppendNarrow or AppendWide convert just the characters before the
 * terminator. The terminators are then pushed separately, so they are present even when the input
 * lacked them. After an error the output may hold a partial result and must not be used.
 */
#include "system/TextConversion.h"

#include <cstring>
#include <cwchar>

namespace Halden {
namespace internal {

namespace {

LONG AppendNarrow(UINT codePage, const wchar_t* text, size_t chars, std::string* narrow) {
  // The Windows converters reject a length of zero, so empty text has to succeed here.
  if (chars == 0) return ERROR_SUCCESS;
  if (chars > static_cast<size_t>(INT_MAX)) return ERROR_INVALID_PARAMETER;
  const int needed = WideCharToMultiByte(codePage, 0, text, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return static_cast<LONG>(GetLastError());
  // The old size is where the new bytes go; it must be taken before resize so that earlier strings
  // of a list survive.
  const size_t start = narrow->size();
  narrow->resize(start + static_cast<size_t>(needed));
  if (WideCharToMultiByte(codePage, 0, text, static_cast<int>(chars), &(*narrow)[start], needed, nullptr,
                          nullptr) != needed) {
    return static_cast<LONG>(GetLastError());
  }
  return ERROR_SUCCESS;
}

LONG AppendWide(UINT codePage, const char* text, size_t length, std::wstring* wide) {
  if (length == 0) return ERROR_SUCCESS;
  if (length > static_cast<size_t>(INT_MAX)) return ERROR_INVALID_DATA;
  const int needed = MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return static_cast<LONG>(GetLastError());
  const size_t start = wide->size();
  wide->resize(start + static_cast<size_t>(needed));
  if (MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), &(*wide)[start], needed) != needed) {
    return static_cast<LONG>(GetLastError());
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG WideToNarrowText(UINT codePage, const wchar_t* text, size_t chars, std::string* narrow) {
  narrow->clear();
  if (text == nullptr) chars = 0;
  // The search stays within chars; with no zero found, end is null and all the characters are
  // converted.
  const wchar_t* end = (chars == 0) ? nullptr : std::wmemchr(text, L'\0', chars);
  const LONG result = AppendNarrow(codePage, text, end != nullptr ? static_cast<size_t>(end - text) : chars, narrow);
  if (result != ERROR_SUCCESS) return result;
  narrow->push_back('\0');
  return ERROR_SUCCESS;
}

LONG WideToNarrowMultiString(UINT codePage, const wchar_t* list, size_t chars, std::string* narrow) {
  narrow->clear();
  size_t position = 0;
  while (list != nullptr && position < chars) {
    const wchar_t* start = list + position;
    const wchar_t* end = std::wmemchr(start, L'\0', chars - position);
    const size_t count = (end != nullptr) ? static_cast<size_t>(end - start) : chars - position;
    // An empty string ends the list, so whatever follows it is ignored.
    if (count == 0) break;
    const LONG result = AppendNarrow(codePage, start, count, narrow);
    if (result != ERROR_SUCCESS) return result;
    narrow->push_back('\0');
    // Skips the string and its terminator. For "ab", zero, "c" with chars = 4, position goes 0, 3,
    // 5, and the loop ends although "c" has no terminator.
    position += count + 1;
  }
  narrow->push_back('\0');
  return ERROR_SUCCESS;
}

LONG NarrowToWideText(UINT codePage, const char* text, size_t length, std::wstring* wide) {
  wide->clear();
  if (text == nullptr) length = 0;
  const void* end = (length == 0) ? nullptr : std::memchr(text, '\0', length);
  const size_t count = (end != nullptr) ? static_cast<size_t>(static_cast<const char*>(end) - text) : length;
  const LONG result = AppendWide(codePage, text, count, wide);
  if (result != ERROR_SUCCESS) return result;
  wide->push_back(L'\0');
  return ERROR_SUCCESS;
}

LONG NarrowToWideMultiString(UINT codePage, const char* list, size_t length, std::wstring* wide) {
  wide->clear();
  if (list == nullptr) length = 0;
  // No data and a single zero byte both pass these two checks; from two bytes on, the last two
  // must be zero.
  if (length > 0 && list[length - 1] != '\0') return ERROR_INVALID_DATA;
  if (length > 1 && list[length - 2] != '\0') return ERROR_INVALID_DATA;
  size_t position = 0;
  while (position < length) {
    const char* start = list + position;
    // memchr cannot return null here, because the checks above ensured that the last byte is zero.
    const size_t count = static_cast<size_t>(static_cast<const char*>(std::memchr(start, '\0', length - position)) - start);
    if (count == 0) break;
    const LONG result = AppendWide(codePage, start, count, wide);
    if (result != ERROR_SUCCESS) return result;
    wide->push_back(L'\0');
    position += count + 1;
  }
  wide->push_back(L'\0');
  return ERROR_SUCCESS;
}

LONG CopyWideToCaller(const std::wstring& wide, void* data, ULONG* bytes) {
  const size_t needed = wide.size() * sizeof(wchar_t);
  if (needed > MAXDWORD) return ERROR_INVALID_DATA;
  // The capacity must be read before *bytes is overwritten with the needed size. Two characters
  // and a terminator need 6 bytes: with 4 available the caller gets ERROR_MORE_DATA, *bytes = 6
  // and an untouched buffer.
  const ULONG available = *bytes;
  *bytes = static_cast<ULONG>(needed);
  if (data == nullptr) return ERROR_SUCCESS;
  if (available < needed) return ERROR_MORE_DATA;
  std::memcpy(data, wide.data(), needed);
  return ERROR_SUCCESS;
}

}  // namespace internal
}  // namespace Halden
