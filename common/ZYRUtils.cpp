/*
 * Trims, splits and replaces wide text without shared state: trimming and replacing edit the
 * caller's string, splitting builds a new list.
 */
#include "ZYRUtils.h"

#include <locale>

void TrimString(std::wstring& text) {
  const std::locale& classic = std::locale::classic();
  size_t end = text.size();
  while (end > 0 && std::isspace(text[end - 1], classic)) --end;
  size_t begin = 0;
  while (begin < end && std::isspace(text[begin], classic)) ++begin;
  // Text of spaces only leaves begin and end both 0, so the result is empty.
  text = text.substr(begin, end - begin);
}

std::vector<std::wstring> SplitAtCharacter(const std::wstring& text, wchar_t separator, bool dropEmpty) {
  std::vector<std::wstring> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t cut = text.find(separator, start);
    std::wstring piece = text.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start);
    if (!(dropEmpty && piece.empty())) pieces.push_back(std::move(piece));
    if (cut == std::wstring::npos) break;
    // May equal text.size(), which substr still accepts: "a=" cuts at 1, and start 2 yields the
    // empty last piece.
    start = cut + 1;
  }
  return pieces;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& by) {
  if (what.empty()) return;
  size_t position = 0;
  while ((position = text.find(what, position)) != std::wstring::npos) {
    text.replace(position, what.size(), by);
    // Without this step, replacing "a" by "aa" would never end.
    position += by.size();
  }
}
