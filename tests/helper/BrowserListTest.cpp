// The browser list over scratch registry roots and real program files.

#include "BrowserList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

// Builds a browser list from two scratch registry roots, one standing for the machine and one for
// the user, and compares it with text lines. The fixture supplies real program files whose product
// version is known, zero or absent; Seed and SeedClient write the keys that point at them. Each
// fixture test writes its keys first, then constructs the list over both roots, calls Build and
// only then reads the entries. The last test needs neither registry nor fixture and feeds command
// texts straight to the static program search.
constexpr wchar_t kClients[] = L"SOFTWARE\\Clients\\StartMenuInternet";
constexpr wchar_t kUserUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring ChildProgram() { return ZyrTest::BuildDir() + L"\\testbed\\zyrchild\\zyrchild.exe"; }

// A text value below root, relative to the root's handle (null name: the
// key's default value).
void Seed(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
  // A failed assertion in here leaves Seed alone; the calling test carries on and then also fails
  // on its own expectations.
  Halden::UniqueRegKey key;
  // Creates missing parent keys too and opens a key that already exists, so one path can be seeded
  // several times with different value names.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(), nullptr));
  // REG_SZ sizes count bytes including the terminator: L"First" is (5 + 1) * 2 = 12 bytes.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

// The display name goes into the client key's default value and the command into the default value
// of subKey below it. With a null displayName the client key still comes into being, as parent of
// subKey, but has no name.
void SeedClient(HKEY machine, const std::wstring& client, const wchar_t* displayName, const wchar_t* subKey,
                const std::wstring& command) {
  const std::wstring key = std::wstring(kClients) + L"\\" + client;
  if (displayName != nullptr) Seed(machine, key, nullptr, displayName);
  Seed(machine, key + L"\\" + subKey, nullptr, command);
}

// A copy of the child program whose product version reads 0.0.0.0.
bool WriteZeroVersionCopy(const std::wstring& path) {
  std::string bytes;
  if (!ZyrTest::ReadFileBytes(ChildProgram(), &bytes)) return false;
  // The dwSignature 0xFEEF04BD that starts VS_FIXEDFILEINFO, in little-endian byte order. The
  // first match in the file is taken as the structure.
  const std::string signature("\xBD\x04\xEF\xFE", 4);
  const size_t at = bytes.find(signature);
  // The product version occupies offsets 16 to 23 of the structure, so 24 bytes must be present
  // from the match on.
  if (at == std::string::npos || at + 24 > bytes.size()) return false;
  // dwProductVersionMS and dwProductVersionLS of VS_FIXEDFILEINFO.
  bytes.replace(at + 16, 8, std::string(8, '\0'));
  return ZyrTest::WriteFileBytes(path, bytes);
}

// Flattens each entry to "name|version", with "|default" appended for the default browser, so that
// one vector comparison covers order, names, versions and the default mark.
std::vector<std::wstring> Describe(const CBrowserList& list) {
  std::vector<std::wstring> lines;
  for (const CBrowserList::Entry& entry : list.Entries()) {
    lines.push_back(entry.name + L"|" + entry.version + (entry.isDefault ? L"|default" : L""));
  }
  return lines;
}

// GoogleTest constructs a new fixture for each test, so keys and files of one test cannot reach
// the next.
class CBrowserListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), programs_.File(L"one.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), programs_.File(L"two with blanks.exe").c_str(), FALSE));
    ASSERT_TRUE(WriteZeroVersionCopy(programs_.File(L"zero.exe")));
    ASSERT_TRUE(ZyrTest::WriteFileBytes(programs_.File(L"plain.exe"), "no version resource"));
    // Read from the child program instead of written down here, so the expectations follow
    // whatever version it was built with.
    ASSERT_TRUE(CBrowserList::ProductVersion(ChildProgram(), version_));
    // With a zero version the ordinary copies would be indistinguishable from zero.exe and the
    // tests would prove nothing.
    ASSERT_NE(L"0.0.0.0", version_);
    std::wstring zero;
    // Confirms that the patched copy still has a readable version, and that it reads as zero
    // rather than failing.
    ASSERT_TRUE(CBrowserList::ProductVersion(programs_.File(L"zero.exe"), zero));
    ASSERT_EQ(L"0.0.0.0", zero);
  }

  ZyrTest::ScratchRegKey machine_;
  ZyrTest::ScratchRegKey user_;
  ZyrTest::TempFolder programs_;
  // Product version shared by one.exe and "two with blanks.exe", both unchanged copies of the
  // child program.
  std::wstring version_;
};

// Nine client keys and one per-user installation go in, four entries come out. Six clients drop
// out: a repeated display name, rundll32, a missing program, no display name, a zero version with
// no substitute, and a file without a version.
TEST_F(CBrowserListTest, ListsUsableClientsOnceWithTheDefaultFirst) {
  const HKEY machine = machine_.Get();
  // The default is given by client key name, "Second", not by the display name "Browser Two" that
  // the list shows.
  Seed(user_.Get(), kClients, nullptr, L"Second");
  SeedClient(machine, L"First", L"Browser One", L"shell\\open\\command",
             L"\"" + programs_.File(L"one.exe") + L"\" -- \"%1\"");
  // No open command here: the program has to come from the icon location, with the ",0" index cut
  // off and the blanks in the unquoted path kept.
  SeedClient(machine, L"Second", L"Browser Two", L"DefaultIcon", programs_.File(L"two with blanks.exe") + L",0");
  SeedClient(machine, L"SameName", L"Browser One", L"shell\\open\\command", L"\"" + programs_.File(L"one.exe") + L"\"");
  SeedClient(machine, L"ThroughRundll", L"Rundll Browser", L"shell\\open\\command",
             L"%SystemRoot%\\system32\\rundll32.exe url.dll,FileProtocolHandler %1");
  SeedClient(machine, L"Missing", L"Missing Browser", L"shell\\open\\command",
             L"\"" + programs_.File(L"absent.exe") + L"\" %1");
  SeedClient(machine, L"NoName", nullptr, L"shell\\open\\command", L"\"" + programs_.File(L"one.exe") + L"\"");
  SeedClient(machine, L"Zero", L"Zero Browser", L"shell\\open\\command", programs_.File(L"zero.exe"));
  // Stands in for the zero version of the client above. The uninstall key carries the client's key
  // name, "Zero", not its display name.
  Seed(user_.Get(), std::wstring(kUserUninstall) + L"\\Zero", L"Version", L"7.7.7.7");
  // Same program file as "Zero", but no uninstall key of this name, so there is no version to show
  // and the client is left out.
  SeedClient(machine, L"ZeroUnknown", L"Zero Unknown", L"shell\\open\\command", programs_.File(L"zero.exe"));
  SeedClient(machine, L"Plain", L"Plain Browser", L"shell\\open\\command", programs_.File(L"plain.exe"));
  // A per-user installation of Chrome, and no client key naming it.
  Seed(user_.Get(), std::wstring(kUserUninstall) + L"\\Google Chrome", L"DisplayName", L"Google Chrome");
  Seed(user_.Get(), std::wstring(kUserUninstall) + L"\\Google Chrome", L"Version", L"120.0.1");

  CBrowserList list(machine, user_.Get());
  list.Build();
  // "Browser Two" leads because it is the default, although the key "First" sorts before "Second".
  const std::vector<std::wstring> expected = {
      L"Browser Two|" + version_ + L"|default",
      L"Browser One|" + version_,
      L"Zero Browser|7.7.7.7",
      L"Google Chrome|120.0.1",
  };
  EXPECT_EQ(expected, Describe(list));
  ASSERT_NE(nullptr, list.DefaultBrowser());
  EXPECT_EQ(L"Browser Two", list.DefaultBrowser()->name);
}

// The user root stays without a default value, so the name has to be taken from the machine's
// clients key.
TEST_F(CBrowserListTest, DefaultComesFromTheMachineWhenTheUserHasNone) {
  Seed(machine_.Get(), kClients, nullptr, L"First");
  SeedClient(machine_.Get(), L"First", L"Browser One", L"shell\\open\\command", programs_.File(L"one.exe") + L" %1");
  CBrowserList list(machine_.Get(), user_.Get());
  list.Build();
  // Fatal on purpose of the lines below, which dereference the pointer.
  ASSERT_NE(nullptr, list.DefaultBrowser());
  EXPECT_EQ(L"Browser One", list.DefaultBrowser()->name);
  EXPECT_EQ(version_, list.DefaultBrowser()->version);
}

// When the client named as default is itself rejected, DefaultBrowser returns null and nothing
// takes its place.
TEST_F(CBrowserListTest, UnusableDefaultLeavesNoDefault) {
  struct Case {
    const char* label;
    std::wstring command;
  } cases[] = {
      {"rundll32 through an environment variable", L"%SystemRoot%\\system32\\rundll32.exe url.dll %1"},
      {"version 0.0.0.0 without a per-user version", programs_.File(L"zero.exe")},
      {"no program", L"\"" + programs_.File(L"absent.exe") + L"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // New roots for each case, so the "Default" client of the previous one is gone.
    ZyrTest::ScratchRegKey machine;
    ZyrTest::ScratchRegKey user;
    Seed(user.Get(), kClients, nullptr, L"Default");
    SeedClient(machine.Get(), L"Default", L"Default Browser", L"shell\\open\\command", c.command);
    CBrowserList list(machine.Get(), user.Get());
    list.Build();
    EXPECT_EQ(nullptr, list.DefaultBrowser());
    EXPECT_TRUE(list.Entries().empty());
  }
}

// The client key differs from "Google Chrome" in case and has a suffix, yet it still suppresses
// the uninstall entry that the first test gets listed under the same two values.
TEST_F(CBrowserListTest, AChromeClientKeyHidesThePerUserInstallation) {
  SeedClient(machine_.Get(), L"Google CHROME.Beta", L"Chrome Beta", L"shell\\open\\command", programs_.File(L"one.exe"));
  Seed(user_.Get(), std::wstring(kUserUninstall) + L"\\Google Chrome", L"DisplayName", L"Google Chrome");
  Seed(user_.Get(), std::wstring(kUserUninstall) + L"\\Google Chrome", L"Version", L"120.0.1");
  CBrowserList list(machine_.Get(), user_.Get());
  list.Build();
  // The version is that of one.exe; 120.0.1 from the uninstall key must not appear.
  const std::vector<std::wstring> expected = {L"Chrome Beta|" + version_};
  EXPECT_EQ(expected, Describe(list));
}

TEST(CBrowserListProgramTest, FindsTheProgramThatACommandNames) {
  ZyrTest::TempFolder folder;
  // One byte of content is enough: the search is about an existing file, not a valid program.
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"b.exe"), "x"));
  ASSERT_TRUE(ZyrTest::WriteFileBytes(folder.File(L"with blank.exe"), "x"));
  const std::wstring b = folder.File(L"b.exe");
  const std::wstring blank = folder.File(L"with blank.exe");
  // For the unquoted path with a blank, cutting at the first blank would leave "...\with", which
  // does not exist; the search has to go on to "with blank.exe" and stop before " -osint". A
  // folder that exists does not count as a program.
  struct Case {
    const char* label;
    std::wstring command;
    bool found;
    std::wstring program;
  } cases[] = {
      {"quoted with arguments", L"\"" + b + L"\" -- \"%1\"", true, b},
      {"plain", b, true, b},
      {"trailing blanks", b + L"   ", true, b},
      {"icon index", b + L",0", true, b},
      {"unquoted path with a blank and arguments", blank + L" -osint -url %1", true, blank},
      {"quoted path with a blank", L"\"" + blank + L"\",1", true, blank},
      {"missing program", folder.File(L"c.exe") + L" %1", false, L""},
      {"folder only", folder.Path(), false, L""},
      {"empty", L"", false, L""},
      {"quotes only", L"\"\"", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts empty for each case, so a failed search must also leave no partial path behind.
    std::wstring program;
    EXPECT_EQ(c.found, CBrowserList::FindProgram(c.command, program));
    EXPECT_EQ(c.program, program);
  }
}

}  // namespace
