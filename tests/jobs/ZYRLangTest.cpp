// The language lookup through the built, signed locpick.dll: a core folder of
// the test holds a copy of the library and maybe a language map; the
// partner's folder maybe another map. The framework's settings come from a
// scratch registry root.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LangMapFixture.h"
#include "RegistrySeed.h"
#include "TestSupport.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "ZYRLang.h"
#include "config/ZYRSettings.h"
#include "config/ConfigConstants.h"

namespace {

// Runs CZYRLang::GetLcidFromLocpick against combinations of library, settings and maps, and checks
// both the returned code and the LCID written. Each case gets a new registry root but shares the
// two folders, so the loop first unloads and deletes what the last case left, then builds only the
// parts its flags ask for. The partner map and the core map carry different languages, so the LCID
// tells which of them answered.
std::wstring BuiltLocpick() { return ZyrTest::BuildDir() + L"\\language\\locpick.dll"; }
constexpr wchar_t kLocpickName[] = L"locpick.dll";
constexpr wchar_t kAffid[] = L"4711";
constexpr LCID kPartnerLcid = 1041;
constexpr LCID kCoreLcid = 1036;
// Matches neither map's language, so finding it afterwards proves that a failed lookup left the
// output alone.
constexpr LCID kUntouched = 0xBEEF;

class LanguageLookup : public ::testing::Test {
 protected:
  void SetUp() override { partnerFolder_ = partners_.Path() + L"\\" + kAffid; }
  // Comes before the folder members are destroyed, when the library's file must no longer be
  // loaded.
  void TearDown() override { FreeLocpick(); }

  // The lookup never frees the library; the test does, so that its file goes.
  void FreeLocpick() {
    // The full path picks out this folder's copy only. The loop is needed because every load adds
    // a reference, and the module goes only with the last one.
    const std::wstring library = core_.File(kLocpickName);
    while (HMODULE module = GetModuleHandleW(library.c_str())) FreeLibrary(module);
  }

  ZyrTest::TempFolder core_;
  ZyrTest::TempFolder partners_;
  std::wstring partnerFolder_;
};

TEST_F(LanguageLookup, PartnerMapFirstThenCoreMap) {
  struct Case {
    const char* what;
    bool locpick;
    bool coreDirSet;
    bool affid;
    bool partnerMap;
    bool coreMap;
    int expectedResult;
    LCID expectedLcid;
  };
  // The "no partner" row does write a partner map, but without the affid it is not used and 1036
  // comes from the core map. The last two rows have both maps and still fail, so maps alone are
  // not enough.
  const Case cases[] = {
      {"partner map answers", true, true, true, true, true, 0, kPartnerLcid},
      {"partner folder without map", true, true, true, false, true, 0, kCoreLcid},
      {"no partner", true, true, false, true, true, 0, kCoreLcid},
      {"no map anywhere", true, true, true, false, false, ERROR_FUNCTION_FAILED, kUntouched},
      {"no library in the core folder", false, true, true, true, true, ERROR_FUNCTION_FAILED, kUntouched},
      {"no core folder setting", true, false, true, true, true, ERROR_FUNCTION_FAILED, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZyrTest::ScratchRegKey root;
    auto reg = std::make_shared<CYXReg>();
    reg->SetRoot(root.Get());
    // Has to come before the deletions, as Windows refuses to delete a library that is still
    // loaded.
    FreeLocpick();
    DeleteFileW(core_.File(kLocpickName).c_str());
    DeleteFileW(core_.File(Locpick::kLangMapFileName).c_str());
    DeleteFileW((partnerFolder_ + L"\\" + Locpick::kLangMapFileName).c_str());

    if (c.locpick) {
      ASSERT_TRUE(CopyFileW(BuiltLocpick().c_str(), core_.File(kLocpickName).c_str(), FALSE));
    }
    if (c.coreDirSet) {
      ASSERT_EQ(ERROR_SUCCESS, ZyrTest::SeedText(root.Get(), Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, core_.Path()));
    }
    ASSERT_EQ(ERROR_SUCCESS,
              ZyrTest::SeedText(root.Get(), Zyr::kRootKeyPath, Zyr::kValuePartnerInstallDir, partners_.Path()));
    if (c.affid) {
      ASSERT_EQ(ERROR_SUCCESS, ZyrTest::SeedText(root.Get(), Zyr::kPartnerKeyPath, Zyr::kValueAffid, kAffid));
    }
    if (c.partnerMap) LocpickTest::WriteMap(partnerFolder_, LocpickTest::DefaultOnlyMap(kPartnerLcid));
    if (c.coreMap) LocpickTest::WriteMap(core_.Path(), LocpickTest::DefaultOnlyMap(kCoreLcid));

    // Built after the seeding, on the scratch root, so the lookup finds this case's settings and
    // not the machine's.
    CZYRLang lang(std::make_shared<CZYRSettings>(std::make_shared<CZYRRegConfig>(reg)));
    LCID lcid = kUntouched;
    EXPECT_EQ(c.expectedResult, lang.GetLcidFromLocpick(&lcid));
    EXPECT_EQ(c.expectedLcid, lcid);
  }
}

}  // namespace
