/*
 * Table-driven checks of three string helpers that trim, split and replace text. Each test walks a
 * table of inputs and expected results and puts the failing input in brackets into the message.
 * TrimString and ReplaceAll change their argument in place, so those loops work on a copy and the
 * table row stays intact for the message, while SplitAtCharacter returns its pieces.
 */
#include "ZYRUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TrimStringTest, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::wstring text;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"", L""},
      {L"abc", L"abc"},
      {L"  abc  ", L"abc"},
      {L"\t\r\n abc\r\n", L"abc"},
      {L"\v\fabc\f\v", L"abc"},
      {L" \t \r\n ", L""},
      {L"a b\tc", L"a b\tc"},          // inner white space stays
      {L" /Install:zyrvek ", L"/Install:zyrvek"},
      {L"x ", L"x"},
      {L" x", L"x"},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    TrimString(text);
    EXPECT_EQ(c.expected, text) << "input [" << std::string(c.text.begin(), c.text.end()) << "]";
  }
}

TEST(SplitAtCharacterTest, KeepsOrDropsEmptyPieces) {
  using Pieces = std::vector<std::wstring>;
  struct Case {
    std::wstring text;
    wchar_t separator;
    bool dropEmpty;
    Pieces expected;
  };
  // Empty text gives no pieces even when empty pieces are kept, but a lone separator gives two.
  // Other text gives one piece more than it has separators before dropping: "B:x::y" has three
  // colons and four pieces.
  const Case cases[] = {
      {L"", L'=', false, {}},
      {L"", L'=', true, {}},
      {L"a==b", L'=', true, {L"a", L"b"}},
      {L"a==b", L'=', false, {L"a", L"", L"b"}},
      {L"=", L'=', false, {L"", L""}},
      {L"=", L'=', true, {}},
      {L"a=", L'=', false, {L"a", L""}},
      {L"a=", L'=', true, {L"a"}},
      {L"=a", L'=', false, {L"", L"a"}},
      {L"abc", L'=', false, {L"abc"}},
      {L"/A /B:x:y", L'/', true, {L"A ", L"B:x:y"}},
      {L"B:x::y", L':', false, {L"B", L"x", L"", L"y"}},
      {L"a=b", L'B', false, {L"a=b"}},  // the separator is matched exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, SplitAtCharacter(c.text, c.separator, c.dropEmpty))
        << "input [" << std::string(c.text.begin(), c.text.end()) << "] drop " << c.dropEmpty;
  }
}

TEST(ReplaceAllTest, ReplacesEveryExactOccurrenceOnce) {
  struct Case {
    std::wstring text;
    std::wstring what;
    std::wstring by;
    std::wstring expected;
  };
  // Matches are not bound to whole words: in TEMP\TEMPLATES the second TEMP is replaced as well,
  // and its remaining LATES follows the inserted C:\T directly.
  const Case cases[] = {
      {L"%ProgramFiles%\\x%.exe", L"%", L"", L"ProgramFiles\\x.exe"},  // empty replacement deletes
      {L"abc", L"B", L"x", L"abc"},                                    // case-sensitive
      {L"aBc", L"B", L"x", L"axc"},
      {L"aaa", L"a", L"aa", L"aaaaaa"},  // a replacement holding the searched text is not replaced again
      {L"aaaa", L"aa", L"b", L"bb"},     // search resumes after the inserted text
      {L"abab", L"ab", L"ba", L"baba"},
      {L"x.y.z", L".", L"\\", L"x\\y\\z"},
      {L"", L"a", L"b", L""},
      {L"abc", L"", L"x", L"abc"},  // nothing to search for changes nothing
      {L"TEMP\\TEMPLATES", L"TEMP", L"C:\\T", L"C:\\T\\C:\\TLATES"},
      {L"abc", L"abcd", L"x", L"abc"},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    ReplaceAll(text, c.what, c.by);
    EXPECT_EQ(c.expected, text) << "input [" << std::string(c.text.begin(), c.text.end()) << "]";
  }
}

}  // namespace
