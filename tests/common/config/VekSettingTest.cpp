/*
 * Checks how CVekSetting turns install folders stored in the registry into program paths, and how
 * it reads the suite's affid. The accessor handed to it is rooted at a scratch key, so the full
 * key names are seeded and read below that key. Outputs start with a marker text, which shows
 * whether a failed call left them alone.
 */
#include "config/VekSetting.h"

#include <gtest/gtest.h>

#include "RegistrySeed.h"
#include "TestSupport.h"

namespace {

using ZyrTest::AccessorRootedAt;
using ZyrTest::ScratchRegKey;
using ZyrTest::SeedText;

using PathGetter = int (CVekSetting::*)(std::wstring&);

// Each case pairs a folder getter with the path getter built on it, and runs both against the same
// seeded key.
TEST(VekSettingTest, ProgramPathsAreFormedOnlyFromAStoredFolder) {
  struct Case {
    const char* label;
    const wchar_t* key;
    PathGetter folderGetter;
    PathGetter pathGetter;
    const wchar_t* folder;  // null: absent
    int expectedResult;
    const wchar_t* expectedPath;  // null: output unchanged
  } cases[] = {
      {"installer", L"SOFTWARE\\Tarsel\\VqInst\\InstallSettings", &CVekSetting::GetInstallerFolder,
       &CVekSetting::GetInstallerPath, L"C:\\Tarsel\\VqInst", 0, L"C:\\Tarsel\\VqInst\\vqinst.exe"},
      {"installer, trailing backslash kept", L"SOFTWARE\\Tarsel\\VqInst\\InstallSettings",
       &CVekSetting::GetInstallerFolder, &CVekSetting::GetInstallerPath, L"C:\\Tarsel\\VqInst\\", 0,
       L"C:\\Tarsel\\VqInst\\\\vqinst.exe"},
      {"installer missing", L"SOFTWARE\\Tarsel\\VqInst\\InstallSettings", &CVekSetting::GetInstallerFolder,
       &CVekSetting::GetInstallerPath, nullptr, ERROR_CANTREAD, nullptr},
      {"installer empty", L"SOFTWARE\\Tarsel\\VqInst\\InstallSettings", &CVekSetting::GetInstallerFolder,
       &CVekSetting::GetInstallerPath, L"", ERROR_CANTREAD, nullptr},
      {"update manager", L"SOFTWARE\\Tarsel\\UPDMGR\\InstallSettings", &CVekSetting::GetUpdateManagerFolder,
       &CVekSetting::GetUpdateUtilityPath, L"C:\\Tarsel\\UPDMGR", 0, L"C:\\Tarsel\\UPDMGR\\vqupdutl.exe"},
      {"update manager missing", L"SOFTWARE\\Tarsel\\UPDMGR\\InstallSettings", &CVekSetting::GetUpdateManagerFolder,
       &CVekSetting::GetUpdateUtilityPath, nullptr, ERROR_CANTREAD, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    // A null folder seeds nothing, while an empty one stores an empty value. The path getter
    // refuses both with ERROR_CANTREAD.
    if (c.folder) {
      ASSERT_EQ(0, SeedText(scratch.Get(), c.key, L"Install Dir", c.folder));
    }
    CVekSetting vek(AccessorRootedAt(scratch));
    std::wstring path = L"unchanged";
    // The program name is joined with a backslash whatever the folder ends in, so a stored
    // trailing backslash gives two in a row.
    EXPECT_EQ(c.expectedResult, (vek.*c.pathGetter)(path));
    EXPECT_EQ(c.expectedPath ? c.expectedPath : L"unchanged", path);
    std::wstring folder = L"unchanged";
    (vek.*c.folderGetter)(folder);
    // Unlike the path getter, the folder getter delivers a stored empty text; only an absent value
    // leaves the marker.
    EXPECT_EQ(c.folder ? c.folder : L"unchanged", folder);
  }
}

TEST(VekSettingTest, SuiteAffidComesFromItsQueryParameters) {
  ScratchRegKey scratch;
  CVekSetting vek(AccessorRootedAt(scratch));
  std::wstring affid = L"unchanged";
  // With no key at all this getter reports ERROR_CANTOPEN, where the path getters above report
  // ERROR_CANTREAD.
  EXPECT_EQ(ERROR_CANTOPEN, vek.GetVekAffid(affid));
  EXPECT_EQ(L"unchanged", affid);
  ASSERT_EQ(0, SeedText(scratch.Get(), L"SOFTWARE\\Tarsel\\YOM\\AppInfo\\Substitute\\QueryParams", L"affid", L"4711"));
  EXPECT_EQ(0, vek.GetVekAffid(affid));
  EXPECT_EQ(L"4711", affid);
}

}  // namespace
