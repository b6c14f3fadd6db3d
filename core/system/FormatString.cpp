#include "system/FormatString.h"

#include <cstdio>
#include <vector>

namespace Halden {

// _vsnwprintf and _vscwprintf keep the Windows meaning of "%s" in wide
// formats even where MinGW's C99 printf family is the default.

std::wstring FormatStringV(const wchar_t* format, va_list args) {
  if (format == nullptr) return std::wstring();
  va_list measure;
  va_copy(measure, args);
  int length = _vscwprintf(format, measure);
  va_end(measure);
  if (length <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
  va_list write;
  va_copy(write, args);
  _vsnwprintf(buffer.data(), buffer.size(), format, write);
  va_end(write);
  buffer.back() = L'\0';
  return std::wstring(buffer.data(), static_cast<size_t>(length));
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatStringV(format, args);
  va_end(args);
  return text;
}

size_t FormatTruncatedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = L'\0';
  if (format == nullptr) return 0;
  va_list copy;
  va_copy(copy, args);
  int written = _vsnwprintf(buffer, capacity - 1, format, copy);
  va_end(copy);
  buffer[capacity - 1] = L'\0';
  if (written < 0 || static_cast<size_t>(written) >= capacity - 1) {
    // Cut: _vsnwprintf leaves the buffer unterminated when it fills it.
    buffer[capacity - 1] = L'\0';
    return wcslen(buffer);
  }
  return static_cast<size_t>(written);
}

}  // namespace Halden
