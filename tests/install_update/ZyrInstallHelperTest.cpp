/*
 * Calls the helper DLL's exports through Library and checks what they leave behind on the machine.
 * The INI tests write a file into a temporary folder with WriteIni, let the export copy one
 * section into a scratch key, and read the result back with ReadValue and ValueCount. The folder
 * tests compare a return code, or the rights that EveryoneRights finds before and after the call.
 * Each test asserts Bound() first, since an export that was not found is a null pointer.
 */
#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InstallHelperLibrary.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using InstallHelperTest::Library;

// One value of HKLM\keyPath as read back in the 64-bit view.
struct RegValue {
  // Stays false when the key or the value cannot be read, which tells an absent value apart from
  // an empty string or a zero number.
  bool present = false;
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

RegValue ReadValue(const std::wstring& keyPath, const std::wstring& name) {
  RegValue value;
  Halden::UniqueRegKey key;
  // KEY_WOW64_64KEY fixes the registry view, so a 32-bit build of the test is not redirected to
  // another branch than the one it means to check.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) {
    return value;
  }
  // A value over 4096 bytes makes the query fail and reads as absent. The longest text used here
  // has 247 characters, or 496 bytes with its terminator.
  std::vector<BYTE> data(4096);
  DWORD bytes = static_cast<DWORD>(data.size());
  if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, data.data(), &bytes) != 0) return value;
  value.present = true;
  // Only REG_DWORD and REG_SZ are decoded. A value of another type still reports its type, with
  // text and number at their defaults.
  if (value.type == REG_DWORD && bytes == sizeof(DWORD)) {
    value.number = *reinterpret_cast<const DWORD*>(data.data());
  } else if (value.type == REG_SZ) {
    // The byte count normally includes the terminator: "5" is stored as 4 bytes and arrives here
    // as two characters. The loop below drops the trailing null, so the text compares equal to a
    // plain literal.
    value.text.assign(reinterpret_cast<const wchar_t*>(data.data()), bytes / sizeof(wchar_t));
    while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
  }
  return value;
}

// Counts the values directly under the key, not those of its subkeys. A key that cannot be opened
// also counts as 0.
DWORD ValueCount(const std::wstring& keyPath) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) return 0;
  DWORD count = 0;
  RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                   nullptr);
  return count;
}

bool WriteIni(const std::wstring& path, const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its line end too, so a section at the end of the file is closed like the
  // others.
  for (const std::string& line : lines) text += line + "\r\n";
  return ZyrTest::WriteFileBytes(path, text);
}

TEST(ZyrInstallHelperExports, AreBoundByNameAndOrdinalFromTheBuiltLibrary) {
  Library library;
  // Checked apart from Bound() so that a library that does not load is told from one that lacks an
  // export, with the load error still at hand.
  ASSERT_TRUE(library.module) << GetLastError();
  ASSERT_TRUE(library.Bound());
  const struct {
    WORD ordinal;
    FARPROC byName;
  } cases[] = {
      {1, reinterpret_cast<FARPROC>(library.allUserAccessToFolder)},
      {2, reinterpret_cast<FARPROC>(library.createKey)},
      {3, reinterpret_cast<FARPROC>(library.initialiseDB)},
      {4, reinterpret_cast<FARPROC>(library.writeINISectionToReg)},
  };
  for (const auto& c : cases) {
    // MAKEINTRESOURCEA passes the number in place of a name, so this looks the export up by
    // ordinal. Equal addresses show that the number and the name lead to the same function;
    // reordering the exports would fail here.
    EXPECT_EQ(GetProcAddress(library.module.Get(), MAKEINTRESOURCEA(c.ordinal)), c.byName) << c.ordinal;
  }
}

// ---------------------------------------------------------------------------
// WriteINISectionToReg

TEST(WriteINISectionToReg, WritesEachWellFormedValueOfTheSection) {
  Library library;
  ASSERT_TRUE(library.Bound());
  ZyrTest::ScratchRegKey key;
  ZyrTest::TempFolder folder;

  // kUnchecked marks a row whose value a later row writes over, so its own outcome can no longer
  // be seen once the section is done.
  enum Kind { kString, kDword, kAbsent, kUnchecked };
  struct Case {
    std::string line;
    const wchar_t* name;
    Kind kind;
    std::wstring text;
    DWORD number;
  };
  // The fixed parts take 5 + 7 = 12 characters, which leaves 247 for the data.
  const std::string fits(259 - 12, 'y');  // "Fits;" + data + ";REG_SZ" is 259 characters
  // The name "TooLong;" is 8 characters, so the value is 8 + 248 + 7 = 263 long. The table thus
  // expects 259 characters to be written and 263 to be skipped.
  const std::string tooLong(260 - 12, 'z');
  // The text after the first "=" splits at ";" into name, data and type: "B=Wait;300;REG_DWORD"
  // gives the value Wait with the number 300. Blanks around a number are accepted, as in " 42 ",
  // but a blank beside the type text turns the value into a string.
  const Case cases[] = {
      {"A=Folder;C:\\Data;REG_SZ", L"Folder", kString, L"C:\\Data", 0},
      {"B=Wait;300;REG_DWORD", L"Wait", kDword, L"", 300},
      // Only the exact type text selects a DWORD.
      {"C=Lower;5;reg_dword", L"Lower", kString, L"5", 0},
      {"D=Blank;6; REG_DWORD", L"Blank", kString, L"6", 0},
      {"E=BlankAfter;7;REG_DWORD ;", L"BlankAfter", kString, L"7", 0},
      {"F=Other;x;REG_EXPAND_SZ", L"Other", kString, L"x", 0},
      {"G=Empty;;REG_SZ", L"Empty", kString, L"", 0},
      {"H=Trail;t;REG_SZ;", L"Trail", kString, L"t", 0},
      {"I=Eq;a=b;REG_SZ", L"Eq", kString, L"a=b", 0},
      {"J=Max;4294967295;REG_DWORD", L"Max", kDword, L"", 0xFFFFFFFFu},
      {"K=Zero;0;REG_DWORD", L"Zero", kDword, L"", 0},
      {"L=Padded; 42 ;REG_DWORD", L"Padded", kDword, L"", 42},
      // The INI key plays no part: a repeated one still writes its value.
      {"A=SameIniKey;again;REG_SZ", L"SameIniKey", kString, L"again", 0},
      // Values are written in section order: the later one of a name stays.
      {"M=Dup;first;REG_SZ", L"Dup", kUnchecked, L"", 0},
      {"N=Dup;second;REG_SZ", L"Dup", kString, L"second", 0},
      {"O=Fits;" + fits + ";REG_SZ", L"Fits", kString, std::wstring(fits.begin(), fits.end()), 0},
      // More than three fields: the first three are the value, the rest plays no part.
      {"P=Paths;C:\\a;C:\\b;REG_SZ", L"Paths", kString, L"C:\\a", 0},
      {"P2=Count;12;REG_DWORD;REG_SZ", L"Count", kDword, L"", 12},
      // Skipped: no "=", fewer than three fields, no 32-bit decimal, too long.
      {"Lonely;1;REG_SZ", L"Lonely", kAbsent, L"", 0},
      {"Q=Short;1", L"Short", kAbsent, L"", 0},
      {"R=NoType;1;", L"NoType", kAbsent, L"", 0},
      {"S=Over;4294967296;REG_DWORD", L"Over", kAbsent, L"", 0},
      {"T=Hex;0x10;REG_DWORD", L"Hex", kAbsent, L"", 0},
      {"U=Neg;-1;REG_DWORD", L"Neg", kAbsent, L"", 0},
      {"V=Junk;12abc;REG_DWORD", L"Junk", kAbsent, L"", 0},
      {"W=NoNumber;;REG_DWORD", L"NoNumber", kAbsent, L"", 0},
      {"X=TooLong;" + tooLong + ";REG_SZ", L"TooLong", kAbsent, L"", 0},
  };

  // The sections on both sides hold well-formed lines of their own, so a read that ran past either
  // edge of [Settings] would leave Stray or Stray2 in the key.
  std::vector<std::string> lines = {"[Other]", "Before=Stray;1;REG_SZ", "[Settings]"};
  for (const Case& c : cases) lines.push_back(c.line);
  lines.push_back("[After]");
  lines.push_back("Z=Stray2;2;REG_SZ");
  const std::wstring ini = folder.File(L"partner.ini");
  ASSERT_TRUE(WriteIni(ini, lines));
  // A value of another type is replaced by the section's.
  const DWORD old = 1;
  // The first row expects Folder as REG_SZ, so this number must be gone after the call, type
  // included.
  ASSERT_EQ(RegSetValueExW(key.Get(), L"Folder", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof(old)), 0);

  // The result is 0 although several lines are skipped: a malformed line is not reported to the
  // caller and does not stop the lines after it.
  EXPECT_EQ(library.writeINISectionToReg(ini.c_str(), L"Settings", key.Path().c_str()), 0u);

  for (const Case& c : cases) {
    const RegValue value = ReadValue(key.Path(), c.name);
    switch (c.kind) {
      case kString:
        EXPECT_TRUE(value.present) << c.line;
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << c.line;
        EXPECT_EQ(value.text, c.text) << c.line;
        break;
      case kDword:
        EXPECT_TRUE(value.present) << c.line;
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD)) << c.line;
        EXPECT_EQ(value.number, c.number) << c.line;
        break;
      case kAbsent:
        EXPECT_FALSE(value.present) << c.line;
        break;
      // Both Dup rows read the same value, which holds "second" by now; the later row checks it.
      case kUnchecked:
        break;
    }
  }
  EXPECT_FALSE(ReadValue(key.Path(), L"Stray").present);
  EXPECT_FALSE(ReadValue(key.Path(), L"Stray2").present);
}

TEST(WriteINISectionToReg, ASectionLongerThanTheFirstBufferIsWrittenWhole) {
  Library library;
  ASSERT_TRUE(library.Bound());
  ZyrTest::ScratchRegKey key;
  ZyrTest::TempFolder folder;
  // About 18000 characters: the first read of 10000 characters cuts it.
  constexpr int kLines = 600;
  std::vector<std::string> lines = {"[Big]"};
  for (int i = 0; i < kLines; ++i) {
    // For i = 7 the line is "K7=Value7;100007;REG_DWORD". Name and number both carry the index, so
    // a value that got another line's data is noticed.
    lines.push_back("K" + std::to_string(i) + "=Value" + std::to_string(i) + ";" + std::to_string(100000 + i) +
                    ";REG_DWORD");
  }
  const std::wstring ini = folder.File(L"big.ini");
  ASSERT_TRUE(WriteIni(ini, lines));

  EXPECT_EQ(library.writeINISectionToReg(ini.c_str(), L"Big", key.Path().c_str()), 0u);

  // The exact count also catches an extra value, such as one made from a line cut at a buffer's
  // end, which the loop by name below would miss.
  EXPECT_EQ(ValueCount(key.Path()), static_cast<DWORD>(kLines));
  for (int i = 0; i < kLines; ++i) {
    const RegValue value = ReadValue(key.Path(), L"Value" + std::to_wstring(i));
    // Stops at the first missing value, as a cut section would otherwise report hundreds of
    // failures.
    ASSERT_TRUE(value.present) << i;
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD)) << i;
    EXPECT_EQ(value.number, static_cast<DWORD>(100000 + i)) << i;
  }
}

TEST(WriteINISectionToReg, WritesNothingAndStillReturnsZeroWithoutAUsableSection) {
  Library library;
  ASSERT_TRUE(library.Bound());
  ZyrTest::ScratchRegKey key;
  ZyrTest::TempFolder folder;
  const std::wstring ini = folder.File(L"partner.ini");
  // [Filled] has a line that would be written, so the rows naming it can fail only through their
  // file path. [NoPairs] has three good fields but no "=".
  ASSERT_TRUE(WriteIni(ini, {"[Empty]", "[Filled]", "A=Name;1;REG_SZ", "[NoPairs]", "Name;1;REG_SZ"}));
  const std::wstring missingIni = folder.File(L"missing.ini");
  const std::wstring path = key.Path();
  // An empty key path must not write under the root of HKLM.
  const std::wstring rootName = ZyrTest::UniqueName(L"ZyrInstallHelperRoot");
  ASSERT_TRUE(WriteIni(folder.File(L"root.ini"), {"[S]", "A=" + std::string(rootName.begin(), rootName.end()) +
                                                             ";1;REG_SZ"}));
  const std::wstring rootIni = folder.File(L"root.ini");

  struct Case {
    const wchar_t* label;
    const wchar_t* ini;
    const wchar_t* section;
    const wchar_t* keyPath;
  };
  const Case cases[] = {
      {L"empty section", ini.c_str(), L"Empty", path.c_str()},
      {L"lines without =", ini.c_str(), L"NoPairs", path.c_str()},
      {L"missing section", ini.c_str(), L"Absent", path.c_str()},
      {L"missing file", missingIni.c_str(), L"Filled", path.c_str()},
      {L"empty file path", L"", L"Filled", path.c_str()},
      {L"null file path", nullptr, L"Filled", path.c_str()},
      {L"empty section name", ini.c_str(), L"", path.c_str()},
      {L"null section name", ini.c_str(), nullptr, path.c_str()},
      {L"empty key path", rootIni.c_str(), L"S", L""},
      {L"null key path", rootIni.c_str(), L"S", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(library.writeINISectionToReg(c.ini, c.section, c.keyPath), 0u) << c.label;
    // All rows share the scratch key, so the count has to be 0 after each one; the label names the
    // first row that wrote something.
    EXPECT_EQ(ValueCount(path), 0u) << c.label;
  }
  // An empty path opens HKLM itself. This covers the two rows without a key path, whose stray
  // value would not show up in the scratch key's count.
  EXPECT_FALSE(ReadValue(L"", rootName).present);
}

// ---------------------------------------------------------------------------
// AllUserAccessToFolder

// The rights that Everyone's allow entries give on the object itself.
bool EveryoneRights(const std::wstring& path, ACCESS_MASK* rights) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // The list in dacl points into this descriptor, so the descriptor has to be held until the loop
  // below is done.
  Halden::UniqueLocalMem owner(descriptor);
  // A null list means unrestricted access, not an empty list. There are no entries to add up, so
  // the function fails instead of reporting rights of 0.
  if (dacl == nullptr) return false;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  Halden::UniqueSid everyone;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put())) return false;
  *rights = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Inherit-only entries apply to children and not to the folder itself. Deny entries are passed
    // over and not subtracted, so the result is what the allow entries name, not the effective
    // access.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The SID is stored inside the entry, starting at SidStart. Everyone may have several allow
    // entries, so their masks are joined.
    if (EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), everyone.Get())) *rights |= allowed->Mask;
  }
  return true;
}

// Which entries the grant adds is pinned by the access-list tests; the
// platform under test keeps a folder's access list only as far as the
// file system's mode bits can hold it, so here only the effect is checked.
TEST(AllUserAccessToFolder, LetsEveryoneAddFilesToTheFolder) {
  Library library;
  ASSERT_TRUE(library.Bound());
  ZyrTest::TempFolder folder;
  ACCESS_MASK before = 0;
  ASSERT_TRUE(EveryoneRights(folder.Path(), &before));
  // Without this precondition the check after the call would also pass if the export did nothing.
  ASSERT_EQ(before & FILE_ADD_FILE, 0u) << std::hex << before;

  EXPECT_EQ(library.allUserAccessToFolder(folder.Path().c_str()), 0u);

  ACCESS_MASK after = 0;
  ASSERT_TRUE(EveryoneRights(folder.Path(), &after));
  // All three bits must be set; rights beyond them are ignored.
  EXPECT_EQ(after & (FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE),
            static_cast<ACCESS_MASK>(FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE))
      << std::hex << after;
  // Granting again on a folder that already has the entries must succeed too, as on a repeated
  // installation.
  EXPECT_EQ(library.allUserAccessToFolder(folder.Path().c_str()), 0u);
}

TEST(AllUserAccessToFolder, ReportsTheErrorOfAFolderItCannotReach) {
  Library library;
  ASSERT_TRUE(library.Bound());
  ZyrTest::TempFolder folder;
  const std::wstring missing = folder.File(L"missing");
  const std::wstring missingParent = folder.File(L"missing\\child");
  struct Case {
    const wchar_t* label;
    const wchar_t* path;
    // Any one of these codes passes. A missing path may be reported as a missing file or a missing
    // path, so those rows list both.
    std::vector<DWORD> accepted;
  };
  const Case cases[] = {
      {L"missing folder", missing.c_str(), {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}},
      {L"missing parent", missingParent.c_str(), {ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND}},
      {L"empty path", L"", {ERROR_INVALID_PARAMETER}},
      {L"null path", nullptr, {ERROR_INVALID_PARAMETER}},
  };
  for (const Case& c : cases) {
    const DWORD result = library.allUserAccessToFolder(c.path);
    bool accepted = false;
    for (DWORD code : c.accepted) accepted = accepted || result == code;
    EXPECT_TRUE(accepted) << c.label << ": " << result;
  }
  // The export must report the missing folder and not create it.
  EXPECT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
