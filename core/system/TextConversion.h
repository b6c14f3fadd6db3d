#pragma once
// Conversions between the caller's wide text and the narrow text (UTF-8 or
// an ANSI code page) that scrambled and protected registry values store.
// Every conversion is bounded by the given length, never by a terminator
// that may be missing, and every result carries its terminators.
// Allocation failures throw std::bad_alloc; the callers turn that into 14.

#include <windows.h>

#include <cstddef>
#include <string>

namespace Halden {
namespace internal {

// The text up to its first zero character within chars (all of them when
// there is none), converted, plus one zero byte.
LONG WideToNarrowText(UINT codePage, const wchar_t* text, size_t chars, std::string* narrow);

// A list of zero-terminated strings within chars, ended by an empty string or
// by the end of the data (an unterminated last string is taken as it is):
// each string converted with its zero byte, then one more zero byte.
LONG WideToNarrowMultiString(UINT codePage, const wchar_t* list, size_t chars, std::string* narrow);

// The text up to its first zero byte within length, converted, plus one zero
// character.
LONG NarrowToWideText(UINT codePage, const char* text, size_t length, std::wstring* wide);

// A list stored as strings each with its zero byte plus one more zero byte
// (a single zero byte or no data at all is the empty list). Anything that
// does not end in that final zero is malformed: 13. The result holds every
// string with its zero character and one more zero character.
LONG NarrowToWideMultiString(UINT codePage, const char* list, size_t length, std::wstring* wide);

// Gives wide (terminators included) to a caller's buffer of *bytes bytes:
// without a buffer only the size; 234 with the needed size when it is small.
LONG CopyWideToCaller(const std::wstring& wide, void* data, ULONG* bytes);

}  // namespace internal
}  // namespace Halden
