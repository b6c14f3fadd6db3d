/*
 * Tests CZYRRegConfig, which finds a setting by trying several registry keys in a fixed order.
 * Each test seeds a scratch key, builds the config over an accessor rooted at that key, then
 * checks the result code and the output argument separately. A partner lookup first needs an
 * Affid, read from PARTNER and then from CORE; the Affid names the PARTNER subkey to try before
 * OEM and CORE. Seeded texts mostly name the place they were put, so a wrong answer shows which
 * key was read. A failed text lookup is expected to leave the output as it was.
 */
#include "config/ZYRConfig.h"

#include <gtest/gtest.h>

#include <map>

#include "RegistrySeed.h"
#include "TestSupport.h"

namespace {

using ZyrTest::AccessorRootedAt;
using ZyrTest::ScratchRegKey;
using ZyrTest::SeedDword;
using ZyrTest::SeedText;

// The paths carry no hive name because they are passed to the seeding helpers together with the
// scratch key's handle.
const std::wstring kZyr = L"SOFTWARE\\Ombrix Security\\ZYR";
const std::wstring kPartner = kZyr + L"\\PARTNER";
const std::wstring kOem = kZyr + L"\\OEM";
const std::wstring kCore = kZyr + L"\\CORE";
const std::wstring kApps = kZyr + L"\\APPS";

// A place a test value may be seeded: null means absent.
struct Seed {
  const wchar_t* partnerAffid;  // PARTNER\Affid
  const wchar_t* coreAffid;     // CORE\Affid
  const wchar_t* partnerKey;    // the PARTNER subkey the partner value goes to
  // When this is null Apply ignores partnerKey, so the partner subkey is not created either. An
  // empty text is different: it is seeded as a value that exists.
  const wchar_t* partnerValue;
  const wchar_t* oemValue;
  const wchar_t* coreValue;
};

// Writes one row of a test table into the scratch key. It returns void because gtest's ASSERT
// macros can only be used in functions that do.
void Apply(const ScratchRegKey& scratch, const Seed& seed, const std::wstring& name) {
  const HKEY root = scratch.Get();
  // An installed framework always has its CORE key, so a miss there is a
  // missing value (1012), not a missing key (1011).
  ASSERT_EQ(0, ZyrTest::SeedKey(root, kCore));
  if (seed.partnerAffid) {
    ASSERT_EQ(0, SeedText(root, kPartner, L"Affid", seed.partnerAffid));
  }
  if (seed.coreAffid) {
    ASSERT_EQ(0, SeedText(root, kCore, L"Affid", seed.coreAffid));
  }
  if (seed.partnerValue) {
    ASSERT_EQ(0, SeedText(root, kPartner + L"\\" + seed.partnerKey, name, seed.partnerValue));
  }
  if (seed.oemValue) {
    ASSERT_EQ(0, SeedText(root, kOem, name, seed.oemValue));
  }
  if (seed.coreValue) {
    ASSERT_EQ(0, SeedText(root, kCore, name, seed.coreValue));
  }
}

// Covers both the order of places and the choice of Affid. With Affid 12 in PARTNER and 13 in
// CORE, the value under PARTNER\13 is passed over and OEM's is returned. Having no Affid differs
// from having Affid 0: without one the whole lookup fails even though OEM and CORE hold values,
// while 0 just skips the partner key, even if PARTNER\0 exists.
TEST(ZYRConfigTest, PartnerSettingIsLookedUpInPartnerThenOemThenCore) {
  struct Case {
    const char* label;
    Seed seed;
    int expectedResult;
    const wchar_t* expectedText;  // null: output unchanged
  } cases[] = {
      {"partner key wins", {L"12", nullptr, L"12", L"partner", L"oem", L"core"}, 0, L"partner"},
      {"OEM before CORE", {L"12", nullptr, L"12", nullptr, L"oem", L"core"}, 0, L"oem"},
      {"CORE last", {L"12", nullptr, L"12", nullptr, nullptr, L"core"}, 0, L"core"},
      {"another partner's key is not read", {L"12", nullptr, L"13", L"other", nullptr, L"core"}, 0, L"core"},
      {"Affid from CORE when PARTNER has none", {nullptr, L"12", L"12", L"partner", L"oem", nullptr}, 0, L"partner"},
      {"PARTNER Affid before CORE Affid", {L"12", L"13", L"13", L"wrong", L"oem", nullptr}, 0, L"oem"},
      {"no Affid anywhere: nothing is read", {nullptr, nullptr, L"12", L"partner", L"oem", L"core"}, ERROR_CANTREAD,
       nullptr},
      {"Affid 0 selects no partner key", {L"0", nullptr, L"0", L"zero", L"oem", nullptr}, 0, L"oem"},
      {"Affid 0 falls through to CORE", {L"0", nullptr, L"0", L"zero", nullptr, L"core"}, 0, L"core"},
      {"an empty text found early ends the lookup", {L"12", nullptr, L"12", L"", L"oem", L"core"}, 0, L""},
      {"missing everywhere", {L"12", nullptr, L"12", nullptr, nullptr, nullptr}, ERROR_CANTREAD, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new key per row keeps values seeded for one case from answering the next.
    ScratchRegKey scratch;
    Apply(scratch, c.seed, L"Setting");
    CZYRRegConfig config(AccessorRootedAt(scratch));
    // A recognisable starting text tells an output left alone from one that was cleared, which
    // matters for the row expecting an empty text.
    std::wstring value = L"unchanged";
    EXPECT_EQ(c.expectedResult, config.GetPartnerSetting(L"Setting", value));
    EXPECT_EQ(c.expectedText ? c.expectedText : L"unchanged", value);
  }
}

// A value of the wrong type counts as a miss. The DWORD 7 under PARTNER\12 is neither turned into
// text nor reported as an error; the search goes on and ends at CORE.
TEST(ZYRConfigTest, PartnerLookupReadsTextValuesOnly) {
  ScratchRegKey scratch;
  ASSERT_EQ(0, SeedText(scratch.Get(), kPartner, L"Affid", L"12"));
  ASSERT_EQ(0, SeedDword(scratch.Get(), kPartner + L"\\12", L"Setting", 7));
  ASSERT_EQ(0, SeedText(scratch.Get(), kCore, L"Setting", L"from core"));
  CZYRRegConfig config(AccessorRootedAt(scratch));
  std::wstring value;
  EXPECT_EQ(0, config.GetPartnerSetting(L"Setting", value));
  EXPECT_EQ(L"from core", value);
}

// With sub key S and Affid 12 the places tried are PARTNER\12\S, OEM, CORE\S and finally CORE
// itself. PARTNER\12 has no such fallback to the key without the sub.
TEST(ZYRConfigTest, SubKeyAppliesToPartnerAndCoreButNotToOem) {
  struct Case {
    const char* label;
    const wchar_t* key;  // where the value is seeded
    int expectedResult;
    const wchar_t* expectedText;
  } cases[] = {
      {"partner key with sub", L"PARTNER\\12\\S", 0, L"found"},
      {"partner key without sub is not read", L"PARTNER\\12", 0, L"core"},
      {"OEM itself", L"OEM", 0, L"found"},
      {"OEM with sub is not read", L"OEM\\S", 0, L"core"},
      {"CORE with sub", L"CORE\\S", 0, L"found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    ASSERT_EQ(0, SeedText(scratch.Get(), kPartner, L"Affid", L"12"));
    ASSERT_EQ(0, SeedText(scratch.Get(), kZyr + L"\\" + c.key, L"Setting", L"found"));
    // The CORE value is seeded just for rows that expect it. In the other rows "found" is the sole
    // candidate, so success proves that its key was read; here, getting "found" would prove that a
    // key was read that should be skipped.
    if (std::wstring(c.expectedText) == L"core") {
      ASSERT_EQ(0, SeedText(scratch.Get(), kCore, L"Setting", L"core"));
    }
    CZYRRegConfig config(AccessorRootedAt(scratch));
    std::wstring value;
    EXPECT_EQ(c.expectedResult, config.GetPartnerSetting(L"Setting", value, L"S"));
    EXPECT_EQ(c.expectedText, value);
  }
}

// An application's setting is looked up under APPS and then in CORE, so the unknown application
// receives CORE's InstallPath.
TEST(ZYRConfigTest, RootCoreAndAppsLookups) {
  ScratchRegKey scratch;
  const HKEY root = scratch.Get();
  ASSERT_EQ(0, SeedText(root, kZyr, L"CoreInstallDir", L"C:\\zyr\\core"));
  ASSERT_EQ(0, SeedText(root, kCore, L"DBPath", L"C:\\zyr\\data"));
  ASSERT_EQ(0, SeedText(root, kCore, L"InstallPath", L"C:\\zyr\\fallback"));
  ASSERT_EQ(0, SeedText(root, kApps + L"\\Suite", L"InstallPath", L"C:\\zyr\\suite"));
  // The zero byte inside the data would cut it short if it were handled as text.
  const BYTE blob[] = {0x01, 0x02, 0x00, 0x04};
  ASSERT_EQ(0, ZyrTest::SeedValue(root, kCore, L"DataStore", REG_BINARY, blob, sizeof(blob)));
  CZYRRegConfig config(AccessorRootedAt(scratch));

  std::wstring text;
  EXPECT_EQ(0, config.GetRootSetting(L"CoreInstallDir", text));
  EXPECT_EQ(L"C:\\zyr\\core", text);
  EXPECT_EQ(0, config.GetCoreSetting(L"DBPath", text, L"NoSuchSub"));  // with the sub, then without
  EXPECT_EQ(L"C:\\zyr\\data", text);
  EXPECT_EQ(0, config.GetAppsSetting(L"Suite", L"InstallPath", text));
  EXPECT_EQ(L"C:\\zyr\\suite", text);
  EXPECT_EQ(0, config.GetAppsSetting(L"Unknown", L"InstallPath", text));
  EXPECT_EQ(L"C:\\zyr\\fallback", text);
  CYXReg::ByteBuffer bytes;
  EXPECT_EQ(0, config.GetCoreSetting(L"DataStore", bytes));
  // Stops the test here on an empty buffer, because the next line dereferences it.
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::vector<BYTE>(blob, blob + sizeof(blob)), *bytes);

  text = L"unchanged";
  EXPECT_EQ(ERROR_CANTREAD, config.GetRootSetting(L"Missing", text));
  EXPECT_EQ(L"unchanged", text);
  // An empty name is a caller's mistake and gets its own code, unlike a well-formed name that is
  // absent (ERROR_CANTREAD). The last check confirms that these calls wrote nothing to the text.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, config.GetRootSetting(L"", text));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, config.GetCoreSetting(L"", text));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, config.GetCoreSetting(L"", bytes));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, config.GetPartnerSetting(L"", text));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, config.GetAppsSetting(L"", L"InstallPath", text));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, config.GetAppsSetting(L"Suite", L"", text));
  EXPECT_EQ(L"unchanged", text);
}

// Here the Affid is used as a key name without the special case for 0 that GetPartnerSetting
// makes, so Affid 0 lists PARTNER\0 and yields Z=zero.
TEST(ZYRConfigTest, EnumPartnerValuesReadsTheKeyNamedByTheAffid) {
  struct Case {
    const char* label;
    const wchar_t* affid;  // null: none
    int expectedResult;
    std::map<std::wstring, std::wstring> expected;
  } cases[] = {
      {"partner 7", L"7", 0, {{L"A", L"seven"}, {L"B", L"2"}}},
      {"Affid 0 is used as a key name here", L"0", 0, {{L"Z", L"zero"}}},
      {"no Affid", nullptr, ERROR_CANTREAD, {}},
      {"Affid without a key", L"99", ERROR_CANTREAD, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey scratch;
    if (c.affid) {
      ASSERT_EQ(0, SeedText(scratch.Get(), kPartner, L"Affid", c.affid));
    }
    // Both partner keys exist in every case, so the failing rows fail because of the Affid and not
    // because PARTNER is bare.
    ASSERT_EQ(0, SeedText(scratch.Get(), kPartner + L"\\7", L"A", L"seven"));
    ASSERT_EQ(0, SeedText(scratch.Get(), kPartner + L"\\7", L"B", L"2"));
    ASSERT_EQ(0, SeedText(scratch.Get(), kPartner + L"\\0", L"Z", L"zero"));
    CZYRRegConfig config(AccessorRootedAt(scratch));
    std::map<std::wstring, std::wstring> values;
    EXPECT_EQ(c.expectedResult, config.EnumPartnerValues(values));
    EXPECT_EQ(c.expected, values);
  }
}

}  // namespace
