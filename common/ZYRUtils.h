#pragma once
// Small helpers that many parts of the framework share.

#include <string>
#include <vector>

// Removes from both ends every character that the classic locale classes as
// space.
void TrimString(std::wstring& text);

// Cuts text at each separator; the pieces between separators and the rest
// after the last one are returned in order ("a=" gives "a" and ""). Empty
// pieces are left out when dropEmpty is set. An empty text gives no pieces.
std::vector<std::wstring> SplitAtCharacter(const std::wstring& text, wchar_t separator, bool dropEmpty);

// Replaces every occurrence of what (exact, case-sensitive) by by; the search
// goes on after the inserted text, so a replacement that holds the searched
// text is not replaced again. An empty what changes nothing.
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& by);
