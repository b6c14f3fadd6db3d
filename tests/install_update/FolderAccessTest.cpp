#include "FolderAccess.h"

#include <windows.h>
#include <sddl.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "system/UniqueHandle.h"

namespace {

// One access entry as text: type, flags, mask, SID.
std::vector<std::string> Entries(PACL acl) {
  std::vector<std::string> entries;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return {"unreadable"};
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);  // same layout for deny entries
    wchar_t* sidText = nullptr;
    ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sidText);
    Halden::UniqueLocalMem sidOwner(sidText);
    std::ostringstream text;
    text << static_cast<int>(header->AceType) << "/0x" << std::hex << static_cast<int>(header->AceFlags) << "/0x"
         << allowed->Mask << "/";
    for (const wchar_t* c = sidText; c != nullptr && *c != L'\0'; ++c) text << static_cast<char>(*c);
    entries.push_back(text.str());
  }
  return entries;
}

struct Dacl {
  explicit Dacl(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    parsed = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr) != 0;
    owner.Reset(descriptor);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (parsed) GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
  }
  bool parsed = false;
  Halden::UniqueLocalMem owner;
  PACL acl = nullptr;
};

// Everyone's two entries: on the folder, read, traverse and add files
// (FILE_GENERIC_READ | FILE_TRAVERSE | FILE_ADD_FILE); inherited by files
// only, read, write and delete (FILE_GENERIC_READ | FILE_GENERIC_WRITE |
// DELETE). Neither lets anyone add subfolders, delete other entries or
// change an access list.
#define ZYR_GRANTS L"(A;;0x1200ab;;;WD)(A;OIIO;0x13019f;;;WD)"

TEST(BuildEveryoneFolderAcl, AddsEveryonesTwoEntriesAndKeepsEveryOtherEntryAsItWas) {
  struct Case {
    const wchar_t* label;
    const wchar_t* before;
    const wchar_t* after;
  };
  const Case cases[] = {
      {L"empty list", L"D:", L"D:" ZYR_GRANTS},
      // Everyone's own entry keeps its rights and its inheritance: merged with
      // the new rights it would give every subfolder write and delete.
      {L"Everyone reads everything", L"D:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)",
       L"D:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)" ZYR_GRANTS},
      // Deny entries stay first, inherited entries last.
      {L"explicit and inherited entries",
       L"D:(D;;FA;;;BG)(A;;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)",
       L"D:(D;;FA;;;BG)(A;;FA;;;BA)" ZYR_GRANTS L"(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"},
      {L"granted before", L"D:(A;;FA;;;BA)" ZYR_GRANTS, L"D:(A;;FA;;;BA)" ZYR_GRANTS},
      {L"half granted before", L"D:(A;OIIO;0x13019f;;;WD)(A;;FA;;;BA)",
       L"D:(A;OIIO;0x13019f;;;WD)(A;;FA;;;BA)(A;;0x1200ab;;;WD)"},
      // An inherited copy can vanish with the parent's list: it does not count.
      {L"inherited from above", L"D:(A;OIIOID;0x13019f;;;WD)",
       L"D:" ZYR_GRANTS L"(A;OIIOID;0x13019f;;;WD)"},
  };
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  Halden::UniqueSid everyone;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put()));
  for (const Case& c : cases) {
    Dacl before(c.before);
    Dacl expected(c.after);
    ASSERT_TRUE(before.parsed && expected.parsed) << c.label;
    std::vector<DWORD> storage;
    PACL built = nullptr;
    ASSERT_EQ(BuildEveryoneFolderAcl(before.acl, everyone.Get(), storage, &built), 0u) << c.label;
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(IsValidAcl(built)) << c.label;
    EXPECT_FALSE(Entries(expected.acl).empty()) << c.label;
    EXPECT_EQ(Entries(built), Entries(expected.acl)) << c.label;
  }
}

TEST(BuildEveryoneFolderAcl, ANullListBecomesEveryonesTwoEntries) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  Halden::UniqueSid everyone;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put()));
  Dacl expected(L"D:" ZYR_GRANTS);
  ASSERT_TRUE(expected.parsed);
  std::vector<DWORD> storage;
  PACL built = nullptr;
  ASSERT_EQ(BuildEveryoneFolderAcl(nullptr, everyone.Get(), storage, &built), 0u);
  EXPECT_EQ(Entries(built), Entries(expected.acl));
}

}  // namespace
