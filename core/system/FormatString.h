#pragma once
// printf-style formatting of wide text. Formats follow the Windows rules:
// "%s" takes a wide string in a wide format ("%hs" a narrow one).

#include <cstdarg>
#include <cstddef>
#include <string>

namespace Halden {

std::wstring FormatStringV(const wchar_t* format, va_list args);
std::wstring FormatString(const wchar_t* format, ...);

// Formats into buffer[0..capacity), keeping at most capacity - 1 characters
// and always terminating; returns the number of characters kept.
size_t FormatTruncatedV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args);

}  // namespace Halden
