/*
 * Tests the provider functions, each of which writes a field name and a value into two strings.
 * Providers take no registry argument, so most tests seed a scratch key and hold a
 * ScopedInstruRegistry for it during the call; the store tests use a ScratchStore, and one test
 * compares with the live system. A provider has no result code, so missing data shows in the value
 * alone: some fields become empty and others "None", and the tests fix which.
 */
#include "instru/InstruFieldProviders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "probes/BiosInfo.h"
#include "com/ComApartment.h"
#include "InstruTestSupport.h"
#include "ScratchStore.h"
#include "config/VekRegistry.h"
#include "util/ZYRUtils.h"

namespace {

using ZyrTest::ScratchRegKey;
using ZyrTest::ScopedInstruRegistry;
using ZyrTest::SeedPartner;
using ZyrTest::SeedText;

using Provider = void (*)(std::wstring&, std::wstring&);

// Checks the name here so that callers compare just the value. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value.
std::wstring Provide(Provider provider, const std::wstring& expectedName) {
  std::wstring name;
  std::wstring value;
  provider(name, value);
  EXPECT_EQ(expectedName, name);
  return value;
}

// Numbering from 100 keeps the names at three digits, so their text order matches their numeric
// order.
std::map<std::wstring, std::wstring> Numbered(int count) {
  std::map<std::wstring, std::wstring> values;
  for (int i = 0; i < count; ++i) values[L"v" + std::to_wstring(100 + i)] = L"x";
  return values;
}

// Values are written as name:value, joined by commas and sorted by code unit, which puts "Z"
// before "a". The limits are inclusive: 15 values and a value of 1,024 characters pass, while 16
// values or 1,025 characters turn the whole field into "None". The last two rows are near misses
// of the forbidden sequences tested next: upper-case 0X and a backslash not followed by r or n.
TEST(InstruFieldProvidersTest, PartnerConfigurationListsPlainValuesOrNone) {
  struct Case {
    const char* label;
    std::map<std::wstring, std::wstring> values;
    std::wstring expected;
  } cases[] = {
      {"two plain values", {{L"b", L"2"}, {L"a", L"1"}}, L"a:1,b:2"},
      {"no values", {}, L""},
      {"an empty value", {{L"a", L""}, {L"b", L"2"}}, L"a:,b:2"},
      {"value names in code-unit order", {{L"a", L"1"}, {L"Z", L"2"}}, L"Z:2,a:1"},
      {"15 values", Numbered(15),
       L"v100:x,v101:x,v102:x,v103:x,v104:x,v105:x,v106:x,v107:x,v108:x,v109:x,v110:x,v111:x,v112:x,v113:x,v114:x"},
      {"16 values", Numbered(16), L"None"},
      {"1,024 characters", {{L"a", std::wstring(1024, L'y')}}, L"a:" + std::wstring(1024, L'y')},
      {"1,025 characters", {{L"a", std::wstring(1025, L'y')}}, L"None"},
      {"upper-case 0X0F", {{L"a", L"0X0F"}}, L"a:0X0F"},
      {"a backslash alone", {{L"a", L"C:\\temp"}}, L"a:C:\\temp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey root;
    SeedPartner(root.Get(), L"12", c.values);
    // Declared after the root key, so it is destroyed before the key it was given.
    ScopedInstruRegistry registry(root.Get());
    EXPECT_EQ(c.expected, Provide(&ProvidePartnerConfiguration, L"PartnerConfiguration"));
  }
}

// One forbidden value is enough to replace the whole field with "None", however harmless the
// others are.
TEST(InstruFieldProvidersTest, PartnerConfigurationRefusesEveryForbiddenCharacterOrSequence) {
  // The list holds real control characters (a\rb) as well as a backslash followed by a letter
  // (a\\rb); both forms are refused.
  const std::wstring forbidden[] = {
      L"a@b", L"a&b", L"a;b", L"it's", L"100%", L"a\rb", L"a\nb", L"say \"x\"", L"a\\rb", L"a\\nb", L"0x0f", L"%00",
  };
  for (const std::wstring& text : forbidden) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    ScratchRegKey root;
    // 14 fillers plus "zz" make 15 values, the largest number still accepted, so "None" can come
    // from nothing but the text. As "zz" sorts last, the check has to reach the final value.
    std::map<std::wstring, std::wstring> values = Numbered(14);
    values[L"zz"] = text;
    SeedPartner(root.Get(), L"12", values);
    ScopedInstruRegistry registry(root.Get());
    EXPECT_EQ(L"None", Provide(&ProvidePartnerConfiguration, L"PartnerConfiguration"));
  }
}

TEST(InstruFieldProvidersTest, PartnerValueWithoutAMultibyteFormIsNotSent) {
  // The check runs on the multibyte form; a value that has none cannot be
  // checked and must not slip through unchecked.
  const std::wstring values[] = {L"\u4e2d;", L"\u4e2d", L"a\u20ac@b"};
  for (const std::wstring& text : values) {
    // Guards the premise: on a system whose code page can encode these texts, the test would prove
    // nothing. The second text contains no forbidden character, so there the failed conversion
    // alone leads to "None".
    ASSERT_TRUE(WideToMultiByte(text).empty());
    ScratchRegKey root;
    SeedPartner(root.Get(), L"12", {{L"a", L"1"}, {L"b", text}});
    ScopedInstruRegistry registry(root.Get());
    EXPECT_EQ(L"None", Provide(&ProvidePartnerConfiguration, L"PartnerConfiguration"));
  }
}

// Having no partner gives "None", whereas a partner key without values gives an empty text, as the
// table above shows.
TEST(InstruFieldProvidersTest, PartnerConfigurationWithoutAPartnerIsNone) {
  ScratchRegKey root;
  ZyrTest::SeedKey(root.Get(), Zyr::kCoreKeyPath);
  ScopedInstruRegistry registry(root.Get());
  EXPECT_EQ(L"None", Provide(&ProvidePartnerConfiguration, L"PartnerConfiguration"));
}

// Unlike the partner configuration, these fields become empty rather than "None" when nothing is
// found.
TEST(InstruFieldProvidersTest, PartnerSettingFieldsAreEmptyWhenAbsent) {
  struct Case {
    const char* label;
    Provider provider;
    const wchar_t* field;
    const wchar_t* setting;
  } cases[] = {
      {"software tag", &ProvideSoftwareDeviceTag, L"SoftwareDeviceTag", L"softwaretag"},
      {"reseller id", &ProvideResellerID, L"ResellerID", L"resellerid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // Each block has its own root key and registry scope, so the value seeded here cannot answer
      // the two lookups below.
      ScratchRegKey root;
      SeedPartner(root.Get(), L"12", {{c.setting, L"tag-77"}});
      ScopedInstruRegistry registry(root.Get());
      EXPECT_EQ(L"tag-77", Provide(c.provider, c.field));
    }
    {
      // Through the partner lookup: OEM when the partner key lacks it.
      ScratchRegKey root;
      SeedPartner(root.Get(), L"12", {});
      SeedText(root.Get(), Zyr::kOemKeyPath, c.setting, L"from-oem");
      ScopedInstruRegistry registry(root.Get());
      EXPECT_EQ(L"from-oem", Provide(c.provider, c.field));
    }
    {
      ScratchRegKey root;
      SeedPartner(root.Get(), L"12", {});
      ScopedInstruRegistry registry(root.Get());
      EXPECT_EQ(L"", Provide(c.provider, c.field));
    }
  }
}

// The suite's Affid wins as soon as the value exists, even when it is empty; the framework's is
// used just when the suite has none. In the last row the field is empty, not "None".
TEST(InstruFieldProvidersTest, AffIdIsTheSuitesElseTheFrameworks) {
  struct Case {
    const char* label;
    const wchar_t* suiteAffid;      // null: not set
    const wchar_t* frameworkAffid;  // null: not set
    const wchar_t* expected;
  } cases[] = {
      {"suite's first", L"suite-5", L"12", L"suite-5"},
      {"suite's even when empty", L"", L"12", L""},
      {"framework's when the suite has none", nullptr, L"12", L"12"},
      {"neither", nullptr, nullptr, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey root;
    ZyrTest::SeedKey(root.Get(), Zyr::kCoreKeyPath);
    if (c.suiteAffid != nullptr) SeedText(root.Get(), Vek::kQueryParamsKeyPath, Vek::kValueAffid, c.suiteAffid);
    if (c.frameworkAffid != nullptr) SeedText(root.Get(), Zyr::kPartnerKeyPath, Zyr::kValueAffid, c.frameworkAffid);
    ScopedInstruRegistry registry(root.Get());
    EXPECT_EQ(std::wstring(c.expected), Provide(&ProvideAffID, L"AffID"));
  }
}

TEST(InstruFieldProvidersTest, VekVersionIsTheSuitesDisplayVersionOrNone) {
  struct Case {
    const char* label;
    const wchar_t* keyPath;  // null: the suite is not installed
    const wchar_t* version;  // null: no DisplayVersion
    const wchar_t* expected;
  } cases[] = {
      {"installed", Vek::kUninstallKeyPath, L"22.4.1.7", L"22.4.1.7"},
      {"32-bit registration", Vek::kUninstallKeyPathWow64, L"21.0.3", L"21.0.3"},
      {"no version", Vek::kUninstallKeyPath, nullptr, L"None"},
      {"empty version", Vek::kUninstallKeyPath, L"", L"None"},
      {"not installed", nullptr, nullptr, L"None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchRegKey root;
    if (c.keyPath != nullptr) {
      // The display name is seeded even when the version is not, so the "no version" row describes
      // an installed suite and not an absent one.
      SeedText(root.Get(), c.keyPath, Vek::kValueDisplayName, L"Vek Security");
      if (c.version != nullptr) SeedText(root.Get(), c.keyPath, Vek::kValueDisplayVersion, c.version);
    }
    ScopedInstruRegistry registry(root.Get());
    EXPECT_EQ(std::wstring(c.expected), Provide(&ProvideVekVersion, L"VekVersion"));
  }
}

TEST(InstruFieldProvidersTest, MachineFieldsComeFromTheSystem) {
  // Lives to the end of the test and so covers both reads of the BIOS serial number below.
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  EXPECT_EQ(L"1.0", Provide(&ProvideEventVersion, L"EventVersion"));
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  ASSERT_NE(0, GetSystemDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH));
  EXPECT_EQ(std::wstring(locale), Provide(&ProvideLocaleName, L"LocaleName"));
  // The expected serial number comes from the same probe on the same machine, so the test does not
  // depend on particular hardware.
  EXPECT_EQ(CBiosInfo().GetSerialNumber(), Provide(&ProvideBiosSerialNumber, L"BiosSerialNumber"));
}

TEST(InstruFieldProvidersTest, StoreFieldsListPackagesAndTheStoreWithoutDoubleQuotes) {
  ZyrTest::ScratchStore store;
  ASSERT_EQ(0, store.KeyResult());
  CZyrPersistenceData data;
  // Without packages.
  EXPECT_EQ(L"", Provide(&ProvidePackageInfo, L"PackageInfo"));

  // The quotes inside this value reach the JSON too, so replacement is tested on data as well as
  // on the JSON's own quotes.
  ASSERT_EQ(0, data.SetPkgParameter(L"pkg-b", L"state", L"say \"done\""));
  ASSERT_EQ(0, data.SetPkgParameter(L"pkg-a", L"state", L"1"));
  std::vector<std::wstring> packages;
  ASSERT_EQ(0, data.GetPackageList(packages));
  std::wstring expectedPackages;
  // Built from the order GetPackageList reports, so the test requires the same order and ";" as
  // separator without assuming that packages are sorted.
  for (size_t i = 0; i < packages.size(); ++i) expectedPackages += (i == 0 ? L"" : L";") + packages[i];
  ASSERT_EQ(2u, packages.size());
  EXPECT_EQ(expectedPackages, Provide(&ProvidePackageInfo, L"PackageInfo"));

  std::wstring json;
  ASSERT_EQ(0, data.GetDatabaseJson(json));
  // Without a double quote in the source, the check that none remain would pass for nothing.
  ASSERT_NE(std::wstring::npos, json.find(L'"'));
  const std::wstring contents = Provide(&ProvideDatabaseContents, L"DatabaseContents");
  EXPECT_EQ(std::wstring::npos, contents.find(L'"'));
  std::wstring expected = json;
  // Double quotes become single quotes and the rest must match character for character, so a
  // backslash before a quote stays.
  for (auto& ch : expected) {
    if (ch == L'"') ch = L'\'';
  }
  EXPECT_EQ(expected, contents);
  EXPECT_NE(std::wstring::npos, contents.find(L"'pkg-a'"));
}

// A missing store gives the same empty text as a store without packages, so the field does not
// tell the two apart.
TEST(InstruFieldProvidersTest, PackageInfoIsEmptyWithoutAStore) {
  ZyrTest::ScratchStore store(ZyrTest::ScratchStore::Key::kNone);
  EXPECT_EQ(L"", Provide(&ProvidePackageInfo, L"PackageInfo"));
}

}  // namespace
