// The trusted-publisher list: its file format, its place before the build's
// lists, replacement by newer lists only, and lists that arrive in cabinets.
// The list files carry a stand-in signature (TrustTestSupport.h); the signed
// programs and cabinets are real.
#include "trust/TrustedList.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "trust/CheckFileSignature.h"
#include "system/ScopeExit.h"
#include "TestSupport.h"
#include "TrustTestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using TrustTest::Fixture;
using Verdict = TrustedList::Verdict;

// Each wide character is cut down to one byte, so this suits only ASCII text; the tests use it for
// the publisher's serial.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, and a plain char may be negative;
  // hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The sections must bring their own headers and line ends. With version 9 the text handed on for
// signing is "[VER]", "9", then the sections as given.
std::string ListText(unsigned int version, const std::string& sections) {
  return TrustTest::SignedListText("[VER]\r\n" + std::to_string(version) + "\r\n" + sections);
}

// Each name ends with its own CRLF, so another section can be appended directly. An empty vector
// yields the bare "[ORG]" header.
std::string NamesSection(const std::vector<std::string>& names) {
  std::string text = "[ORG]\r\n";
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

// One root only, with a closing CRLF, so that it can stand before or after other sections.
std::string RootSection() { return "[SHA]\r\n" + TrustTest::RootThumbprintText() + "\r\n"; }

// A list that accepts the test publisher (and, when asked, the foreign one).
std::string AcceptingList(unsigned int version, bool foreignToo = false) {
  std::vector<std::string> names{"ZYR Test Publisher"};
  if (foreignToo) names.push_back("ZYR Foreign Publisher");
  return ListText(version, NamesSection(names) + RootSection());
}

// A set makes comparisons independent of the order in which the folder is enumerated.
std::set<std::wstring> FilesIn(const std::wstring& folder) {
  const std::vector<std::wstring> names = ZyrTest::FolderEntries(folder);
  return std::set<std::wstring>(names.begin(), names.end());
}

// The platform folder of one test, with the list's path inside it.
struct Platform {
  // Members are initialised in the order they are declared: folder is built from root and listPath
  // from folder, so these three lines must keep their order.
  ZyrTest::TempFolder root;
  // Only the path is formed here. Install creates the folder, so a test that never calls Install
  // hands the code under test a platform without one.
  std::wstring folder = root.File(L"Core");
  std::wstring listPath = folder + L"\\trusted.js";

  // May be called again on the same platform: the failure of CreateDirectoryW on an existing
  // folder is ignored, and resetting the attributes lets a read-only list be overwritten. A failed
  // ASSERT_TRUE leaves only this method, not the test that called it.
  void Install(const std::string& text) {
    CreateDirectoryW(folder.c_str(), nullptr);
    SetFileAttributesW(listPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(ZyrTest::WriteFileBytes(listPath, text));
  }
  // Candidates lie in root, beside the platform folder and not in it, so FilesIn(platform.folder)
  // shows just what an update put there. Two candidates needed at the same time must have
  // different names, or the second overwrites the first.
  std::wstring Candidate(const std::string& text, const std::wstring& name = L"candidate.js") {
    const std::wstring path = root.File(name);
    ZyrTest::WriteFileBytes(path, text);
    return path;
  }
};

// The build's accepted name and the test root.
struct BuildLists {
  // Names and serials carry no count and end with a null pointer, while roots are passed with the
  // count 1. The serials array holds nothing but its terminator, so the build denies no serial.
  const wchar_t* names[2] = {L"ZYR Test Publisher", nullptr};
  CertThumbprint roots[1] = {TrustTest::RootThumbprint()};
  const wchar_t* serials[1] = {nullptr};
};

// --- File format ------------------------------------------------------------------

TEST(TrustedListTest, FileFormat) {
  const std::string root = TrustTest::RootThumbprintText();
  const std::string serial = Narrow(TrustTest::PublisherSerial());
  // The thumbprint cases below build on 40 digits, that is 20 bytes. Its first 38 digits are 19
  // whole pairs; adding "ZZ" restores the full length, so only the bad digits can make that list
  // fail, while adding "0" gives the odd length 41.
  ASSERT_EQ(40u, root.size());
  const Verdict kIn = Verdict::kAccepted;
  const Verdict kOut = Verdict::kRejected;
  const Verdict kNone = Verdict::kNotInForce;
  // A list that does not load is expected to report version 0 and to give kNone for both programs.
  // The case of 4294967296 is 2^32, one more than the largest unsigned 32-bit value.
  struct Case {
    const char* what;
    std::string text;
    bool loads;
    unsigned int version;
    Verdict publisher;
    Verdict foreign;
  } cases[] = {
      {"names and a root", AcceptingList(9), true, 9, kIn, kOut},
      {"no names: every name under a listed root", ListText(9, RootSection()), true, 9, kIn, kIn},
      {"two VER lines", TrustTest::SignedListText("[VER]\r\n9\r\n10\r\n" + RootSection()), false, 0, kNone, kNone},
      {"no VER", TrustTest::SignedListText(NamesSection({"ZYR Test Publisher"})), false, 0, kNone, kNone},
      {"VER without its line", TrustTest::SignedListText("[VER]\r\n[ORG]\r\nx\r\n"), false, 0, kNone, kNone},
      {"VER not decimal", TrustTest::SignedListText("[VER]\r\n9a\r\n"), false, 0, kNone, kNone},
      {"VER beyond 32 bits", TrustTest::SignedListText("[VER]\r\n4294967296\r\n"), false, 0, kNone, kNone},
      {"empty section name", TrustTest::SignedListText("[VER]\r\n9\r\n[ \t]\r\nx\r\n"), false, 0, kNone, kNone},
      {"thumbprint pair not hexadecimal", ListText(9, "[SHA]\r\n" + root.substr(0, 38) + "ZZ\r\n"), false, 0, kNone,
       kNone},
      {"thumbprint of odd length never matches", ListText(9, "[SHA]\r\n" + root + "0\r\n"), true, 9, kOut, kOut},
      {"thumbprint shorter than 20 bytes never matches", ListText(9, "[SHA]\r\n" + root.substr(0, 38) + "\r\n"),
       true, 9, kOut, kOut},
      {"longer thumbprint: first 20 bytes count", ListText(9, "[SHA]\r\n" + root + "ABCD\r\n"), true, 9, kIn, kIn},
      {"thumbprint in lower case", ListText(9, "[SHA]\r\n" + Lower(root) + "\r\n"), true, 9, kIn, kIn},
      {"denied serial", ListText(9, "[SER]\r\n" + serial + "\r\n"), true, 9, kOut, kIn},
      {"comment and signature lines are not values",
       TrustTest::SignedListText("/* list */\n[VER]\n// SIG // AAAA\n  9\n*/\n[ORG]\n// ZYR Foreign Publisher\n"
                                 "ZYR Test Publisher\n"),
       true, 9, kIn, kOut},
      {"lines before the first section are ignored",
       TrustTest::SignedListText("ZYR Foreign Publisher\r\n[VER]\r\n9\r\n" + NamesSection({"ZYR Test Publisher"})),
       true, 9, kIn, kOut},
      {"blanks and tabs around lines and names",
       TrustTest::SignedListText(" \t[ ORG ]\t\r\n\t ZYR Test Publisher \r\n[VER]\r\n 9\t\r\n"), true, 9, kIn, kOut},
      {"a section named twice continues",
       ListText(9, NamesSection({"ZYR Test Publisher"}) + RootSection() + NamesSection({"ZYR Foreign Publisher"})),
       true, 9, kIn, kIn},
      {"VER up to 5 is loaded but not in force", ListText(5, NamesSection({"Nobody"})), true, 5, kNone, kNone},
      {"list without its signature", "[VER]\r\n9\r\n" + NamesSection({"ZYR Test Publisher"}), false, 0, kNone,
       kNone},
  };
  for (const Case& c : cases) {
    Platform platform;
    platform.Install(c.text);
    TrustedList list(platform.listPath, &TrustTest::TestListSignature);
    EXPECT_EQ(c.loads, list.LoadLocked()) << c.what;
    EXPECT_EQ(c.loads, list.IsLoaded()) << c.what;
    EXPECT_EQ(c.version, list.Version()) << c.what;
    // Loading and being in force are separate: the VER 5 list loads and reports version 5, yet
    // both programs get kNotInForce, not kRejected, although the list names neither of them.
    EXPECT_EQ(c.publisher, list.Verify(Fixture(L"zyrtrust_publisher.exe").c_str(), 5)) << c.what;
    EXPECT_EQ(c.foreign, list.Verify(Fixture(L"zyrtrust_foreign.exe").c_str(), 5)) << c.what;
  }
}

TEST(TrustedListTest, ListSignatureMustBeTheListSignersOnly) {
  ZyrTest::TempFolder folder;
  const std::wstring script = folder.File(L"trusted.js");
  ZyrTest::WriteFileBytes(script, AcceptingList(9));
  std::string bytes;
  ZyrTest::ReadFileBytes(Fixture(L"zyrtrust_publisher.exe"), &bytes);
  // XOR with 1 is sure to change the byte and leaves the file size alone. A program's embedded
  // signature normally sits at the end of the file, so a byte a quarter of the way in belongs to
  // the signed content.
  bytes[bytes.size() / 4] ^= 0x01;
  const std::wstring tampered = folder.File(L"tampered.exe");
  ZyrTest::WriteFileBytes(tampered, bytes);
  // The build's list-signing certificate is the test publisher's.
  struct Case {
    const wchar_t* what;
    std::wstring path;
    bool expected;
  } cases[] = {
      {L"signed by the list signer", Fixture(L"zyrtrust_publisher.exe"), true},
      {L"signed by another certificate", Fixture(L"zyrtrust_foreign.exe"), false},
      {L"unsigned", Fixture(L"zyrtrust_none.exe"), false},
      {L"changed after signing", tampered, false},
      {L"script without a signature", script, false},
      {L"missing", folder.File(L"missing.js"), false},
      {L"empty path", L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, VerifyListSignature(c.path.c_str())) << c.what;
}

TEST(TrustedListTest, DefaultPathIsOnTheWindowsDrive) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  // The first three characters are the drive root: "C:\Windows" gives "C:\". Taking them from the
  // system lets the test hold on machines where Windows is on another drive.
  EXPECT_EQ(std::wstring(windows, 3) + L"Program Files\\Common Files\\Tarsel\\Platform\\Core\\trusted.js",
            TrustedListPath());
}

// --- The list before the build's lists ----------------------------------------------

TEST(TrustedListTest, InstalledListDecidesFromTheFirstCheck) {
  // No case calls LoadLocked; the check itself has to find and read the list. A list in force
  // decides alone instead of adding to the build's lists: "list drops the name" refuses a
  // publisher that the build accepts.
  const std::string serial = Narrow(TrustTest::PublisherSerial());
  struct Case {
    const char* what;
    std::string list;  // empty: no list file
    const wchar_t* file;
    bool expected;
  } cases[] = {
      {"no list: the build's lists", "", L"zyrtrust_publisher.exe", true},
      {"no list: foreign name refused", "", L"zyrtrust_foreign.exe", false},
      {"list denies the serial", ListText(9, RootSection() + "[SER]\r\n" + serial + "\r\n"), L"zyrtrust_publisher.exe",
       false},
      {"list drops the name", ListText(9, NamesSection({"ZYR Foreign Publisher"})), L"zyrtrust_publisher.exe", false},
      {"list adds a name", ListText(9, NamesSection({"ZYR Foreign Publisher"})), L"zyrtrust_foreign.exe", true},
      {"list of VER 5 is not in force", ListText(5, "[SER]\r\n" + serial + "\r\n"), L"zyrtrust_publisher.exe", true},
      {"unsigned list is not in force", "[VER]\r\n9\r\n[SER]\r\n" + serial + "\r\n", L"zyrtrust_publisher.exe", true},
  };
  for (const Case& c : cases) {
    Platform platform;
    // With an empty text neither the folder nor the file is created, which differs from installing
    // an empty list file.
    if (!c.list.empty()) platform.Install(c.list);
    TrustedList list(platform.listPath, &TrustTest::TestListSignature);
    // These lists accept the publisher and refuse the foreign program. A different result
    // therefore comes from the installed list, and the same result in the last two cases shows
    // that a list not in force, which denies the serial, is passed over.
    BuildLists build;
    EXPECT_EQ(c.expected, VerifyWithTrustedList(list, Fixture(c.file).c_str(), 5, build.names, build.roots, 1,
                                                build.serials))
        << c.what;
  }
}

// Two TrustedList objects on one path play two processes, since each keeps its own loaded state.
TEST(TrustedListTest, RejectionReloadsAListThatAnotherProcessReplaced) {
  Platform platform;
  platform.Install(ListText(7, NamesSection({"ZYR Foreign Publisher"})));
  TrustedList stale(platform.listPath, &TrustTest::TestListSignature);
  // Loading now fixes VER 7 in this object's memory; without it the later check could read the new
  // file for the first time and prove nothing about reloading.
  ASSERT_TRUE(stale.LoadLocked());
  BuildLists build;
  const std::wstring publisher = Fixture(L"zyrtrust_publisher.exe");
  EXPECT_FALSE(VerifyWithTrustedList(stale, publisher.c_str(), 5, build.names, build.roots, 1, build.serials));

  // Another process's copy of the list installs a newer one and announces it.
  TrustedList other(platform.listPath, &TrustTest::TestListSignature);
  ASSERT_TRUE(UpdateTrustedListFromFile(other, platform.Candidate(AcceptingList(9)).c_str()));
  // Global atoms are shared between processes of a session, so a name added by one can be found by
  // another. GlobalFindAtomW returns 0 when the name is absent.
  EXPECT_NE(0, GlobalFindAtomW(L"67136527-5D6B-4AC9-865B-3E392E982420"));

  // The same object that refused the publisher above accepts it now, with no load requested by the
  // test. Version 9 confirms that the answer comes from the newer file.
  EXPECT_TRUE(VerifyWithTrustedList(stale, publisher.c_str(), 5, build.names, build.roots, 1, build.serials));
  EXPECT_EQ(9u, stale.Version());
}

// --- Installing newer lists ---------------------------------------------------------

TEST(TrustedListTest, OnlyANewerListIsInstalled) {
  struct Case {
    const char* what;
    // The loaded and onDisk values are set apart so that memory and file can disagree. In the last
    // case the object holds 6 while the file is 9: candidate 8 beats the loaded list but must
    // still be refused, leaving 9. A row with loaded set and onDisk 0 would keep the loaded file
    // on disk.
    unsigned int loaded;  // VER this process loaded earlier (0: none)
    unsigned int onDisk;  // VER of the list file now (0: no file)
    unsigned int candidate;
    bool expected;
    unsigned int onDiskAfter;
  } cases[] = {
      {"first list", 0, 0, 7, true, 7},
      {"first list of VER 5", 0, 0, 5, false, 0},
      {"newer than the loaded list", 6, 6, 7, true, 7},
      {"same as the loaded list", 7, 7, 7, false, 7},
      {"older than the loaded list", 9, 9, 7, false, 9},
      {"newer than a list not yet loaded", 0, 6, 7, true, 7},
      {"older than a list not yet loaded", 0, 9, 8, false, 9},
      {"newer than the loaded list, older than the file", 6, 9, 8, false, 9},
  };
  for (const Case& c : cases) {
    Platform platform;
    TrustedList list(platform.listPath, &TrustTest::TestListSignature);
    // The load has to come before the second Install, or the object would see the onDisk version
    // at once and the stale cases would vanish.
    if (c.loaded != 0) {
      platform.Install(AcceptingList(c.loaded));
      ASSERT_TRUE(list.LoadLocked()) << c.what;
    }
    if (c.onDisk != 0) platform.Install(AcceptingList(c.onDisk));
    const std::wstring candidate = platform.Candidate(AcceptingList(c.candidate));

    EXPECT_EQ(c.expected, UpdateTrustedListFromFile(list, candidate.c_str())) << c.what;
    // The version is read back from the file and not asked of the list object, so a wrong
    // in-memory version cannot hide a wrong file. Here 0 means that no list was installed.
    EXPECT_EQ(c.onDiskAfter, TrustTest::VersionOnDisk(platform.listPath)) << c.what;
    if (c.expected) {
      // After a successful update the object must already hold the new version without a separate
      // load.
      EXPECT_EQ(c.candidate, list.Version()) << c.what;
    }
    // No copy is left behind in the platform folder.
    const std::set<std::wstring> expectedFiles =
        c.onDiskAfter != 0 ? std::set<std::wstring>{L"trusted.js"} : std::set<std::wstring>{};
    EXPECT_EQ(expectedFiles, FilesIn(platform.folder)) << c.what;
  }
}

TEST(TrustedListTest, ConcurrentReplacementsKeepTheNewestList) {
  // The outcome depends on thread timing, hence several rounds. Odd rounds start from an installed
  // VER 6, even ones without a list file, so both replacing and first installing are raced.
  for (int round = 0; round < 8; ++round) {
    Platform platform;
    if (round % 2 == 1) platform.Install(AcceptingList(6));
    const std::wstring older = platform.Candidate(AcceptingList(8), L"older.js");
    const std::wstring newer = platform.Candidate(AcceptingList(9), L"newer.js");
    // Two processes: each has its own copy of the list.
    TrustedList first(platform.listPath, &TrustTest::TestListSignature);
    TrustedList second(platform.listPath, &TrustTest::TestListSignature);
    // The results are ignored because they depend on the order: VER 8 may go in first and then be
    // replaced, or arrive after VER 9 and be refused. Either way 9 must remain.
    std::thread a([&] { UpdateTrustedListFromFile(first, older.c_str()); });
    std::thread b([&] { UpdateTrustedListFromFile(second, newer.c_str()); });
    // Both threads use locals of this round by reference, so they must end before the round does
    // and before the file is examined.
    a.join();
    b.join();
    EXPECT_EQ(9u, TrustTest::VersionOnDisk(platform.listPath)) << "round " << round;
    EXPECT_EQ(std::set<std::wstring>{L"trusted.js"}, FilesIn(platform.folder)) << "round " << round;
  }
}

TEST(TrustedListTest, ReadOnlyFilesDoNotBlockLaterReplacements) {
  Platform platform;
  TrustedList list(platform.listPath, &TrustTest::TestListSignature);
  const std::wstring candidate7 = platform.Candidate(AcceptingList(7), L"seven.js");
  // The candidate itself is read-only; the installed list must not take over that attribute, or it
  // would stand in the way of the next update.
  SetFileAttributesW(candidate7.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(UpdateTrustedListFromFile(list, candidate7.c_str()));
  // This also fails if the list is missing: GetFileAttributesW then returns a value with every bit
  // set, so the masked bit would not be 0.
  EXPECT_EQ(0u, GetFileAttributesW(platform.listPath.c_str()) & FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(UpdateTrustedListFromFile(list, platform.Candidate(AcceptingList(8), L"eight.js").c_str()));

  // A list file made read-only by someone else is replaced all the same.
  SetFileAttributesW(platform.listPath.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(UpdateTrustedListFromFile(list, platform.Candidate(AcceptingList(9), L"nine.js").c_str()));
  EXPECT_EQ(9u, TrustTest::VersionOnDisk(platform.listPath));
  // DeleteFileW refuses read-only files, so the attribute is cleared once the candidate is no
  // longer needed.
  SetFileAttributesW(candidate7.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The reader's handle stays open until the test ends, so the update and the version check both run
// while it is held. FILE_SHARE_DELETE is what lets Windows rename or delete a file that is open
// elsewhere.
TEST(TrustedListTest, ReplacementWorksWhileReadersHoldTheList) {
  Platform platform;
  platform.Install(AcceptingList(7));
  TrustedList list(platform.listPath, &TrustTest::TestListSignature);
  ASSERT_TRUE(list.LoadLocked());
  // Every reader of the list opens it with full sharing.
  Halden::UniqueFile reader(CreateFileW(platform.listPath.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader);
  EXPECT_TRUE(UpdateTrustedListFromFile(list, platform.Candidate(AcceptingList(8)).c_str()));
  EXPECT_EQ(8u, TrustTest::VersionOnDisk(platform.listPath));
  EXPECT_EQ(8u, list.Version());
}

// The boot-time rename records of the machine: pairs of source and target.
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

// Returns the strings in stored order, with sources at even and targets at odd positions. A key
// that cannot be opened and a value that does not exist both give an empty result.
std::vector<std::wstring> PendingRenames() {
  std::vector<std::wstring> entries;
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, key.Put()) != 0) return entries;
  DWORD bytes = 0;
  // Called without a buffer, this only asks for the size, which the registry counts in bytes and
  // not in characters.
  if (RegQueryValueExW(key.Get(), kPendingRenames, nullptr, nullptr, nullptr, &bytes) != 0) return entries;
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  RegQueryValueExW(key.Get(), kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &bytes);
  // Empty sources are kept: every entry counts, pairs stay aligned.
  const size_t count = bytes / sizeof(wchar_t);
  size_t start = 0;
  // Splits at each null instead of stopping at the first empty string, because an empty target is
  // a valid record that means "delete at restart". The stored characters A,0,0,B,0,C,0,0 give "A",
  // "", "B", "C" and a final "" that the loop below removes, leaving the pairs A/"" and B/"C".
  for (size_t i = 0; i < count; ++i) {
    if (data[i] != L'\0') continue;
    entries.emplace_back(data.data() + start, data.data() + i);
    start = i + 1;
  }
  while (!entries.empty() && entries.back().empty()) entries.pop_back();
  return entries;
}

// Writes the whole value anew, so the caller must pass the records of other programs too. Changing
// this key needs administrator rights; without them the function returns and changes nothing.
void WritePendingRenames(const std::vector<std::wstring>& entries) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ | KEY_SET_VALUE, key.Put()) != 0) return;
  // With no records left the value is removed altogether instead of being stored as an empty list.
  if (entries.empty()) {
    RegDeleteValueW(key.Get(), kPendingRenames);
    return;
  }
  std::wstring data;
  // Each entry is followed by its own null, and one more after the loop ends the REG_MULTI_SZ. "A"
  // and "B" become A,0,B,0,0: five characters, stored as ten bytes.
  for (const std::wstring& entry : entries) data.append(entry).push_back(L'\0');
  data.push_back(L'\0');
  RegSetValueExW(key.Get(), kPendingRenames, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size() * sizeof(wchar_t)));
}

// Touches the machine's real rename records: the test reads them, takes out the one aimed at its
// own list file and writes the others back.
TEST(TrustedListTest, ReplacementThatCannotCompleteNowReplacesAtRestart) {
  Platform platform;
  platform.Install(AcceptingList(7));
  TrustedList list(platform.listPath, &TrustTest::TestListSignature);
  // An outside reader that does not allow the file to be deleted or renamed.
  Halden::UniqueFile holder(CreateFileW(platform.listPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);
  // The update reports failure because VER 8 is not in place yet, even though it is arranged for
  // the restart. The holder still shares reading, so the version on disk can be checked and must
  // be 7.
  EXPECT_FALSE(UpdateTrustedListFromFile(list, platform.Candidate(AcceptingList(8)).c_str()));
  EXPECT_EQ(7u, TrustTest::VersionOnDisk(platform.listPath));

  // The copy stays for the restart, whose rename may replace the list file
  // ("!" before the target).
  std::vector<std::wstring> entries = PendingRenames();
  const std::wstring target = L"!\\??\\" + platform.listPath;
  std::wstring source;
  std::vector<std::wstring> others;
  // Walks the records pair by pair, and the bound keeps entries[i + 1] within the vector. Targets
  // are compared without regard to case, as Windows treats paths.
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (_wcsicmp(entries[i + 1].c_str(), target.c_str()) == 0) {
      source = entries[i];
    } else {
      others.push_back(entries[i]);
      others.push_back(entries[i + 1]);
    }
  }
  // The records are written back before the assertions below, because a failed ASSERT leaves the
  // test at once and the machine would keep a rename for a temporary folder.
  WritePendingRenames(others);
  ASSERT_FALSE(source.empty()) << "no restart rename onto the list file";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The prefix has four characters, which the next line cuts off to get an ordinary path.
  ASSERT_EQ(0u, source.rfind(L"\\??\\", 0));
  const std::wstring copy = source.substr(4);
  // The waiting copy must lie in the list's own folder, hence on the same volume, where a rename
  // can put it in place without copying.
  EXPECT_EQ(platform.folder, copy.substr(0, copy.find_last_of(L'\\')));
  EXPECT_EQ(8u, TrustTest::VersionOnDisk(copy));
}

// Another process's replace lands just as this one replaces: the first call
// puts the other process's list in place and fails; later calls replace.
std::wstring g_otherProcessList;
// A plain function has no captures, so the path and the call count live at namespace scope. The
// test sets both before each case; a count left from the previous case would skip the simulated
// other process.
int g_replaceCalls = 0;

BOOL ReplaceAfterAnotherProcess(const wchar_t* listPath, const wchar_t* copyPath) {
  // The counter rises before it is compared, so call 1 simulates the other process and call 2
  // onwards does the real replacement.
  if (++g_replaceCalls > 1) return ReplaceListFile(listPath, copyPath);
  if (!ReplaceListFile(listPath, g_otherProcessList.c_str())) return FALSE;
  // Set last, since the successful replacement above may have changed the thread's error value.
  // The caller thus sees a failed call although the list file has changed.
  SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
  return FALSE;
}

TEST(TrustedListTest, AReplaceThatFailsAsAnotherProcessReplacesIsJudgedAgainstTheListNowOnDisk) {
  struct Case {
    const char* what;
    // The file starts at VER 6 and the candidate is always 8. With 9 or 8 put in by the first
    // call, the candidate is no longer newer and the update stops after one call. With 7 it is
    // still newer, so a second call follows and leaves 8 on disk.
    unsigned int other;  // VER the other process installs
    bool expected;
    unsigned int onDiskAfter;
    int replaceCalls;
  } cases[] = {
      {"the other list is newer", 9, false, 9, 1},
      {"the other list is as new", 8, false, 8, 1},
      {"the other list is older", 7, true, 8, 2},
  };
  for (const Case& c : cases) {
    Platform platform;
    platform.Install(AcceptingList(6));
    g_otherProcessList = platform.Candidate(AcceptingList(c.other), L"other.js");
    g_replaceCalls = 0;
    TrustedList list(platform.listPath, &TrustTest::TestListSignature, &ReplaceAfterAnotherProcess);

    EXPECT_EQ(c.expected, UpdateTrustedListFromFile(list, platform.Candidate(AcceptingList(8)).c_str())) << c.what;
    EXPECT_EQ(c.onDiskAfter, TrustTest::VersionOnDisk(platform.listPath)) << c.what;
    EXPECT_EQ(c.replaceCalls, g_replaceCalls) << c.what;
    // Nothing waits for a restart to put this process's older copy over the
    // newer list, and no copy is left behind.
    const std::vector<std::wstring> entries = PendingRenames();
    // Targets stand at odd positions; none may name this list file, for such a record would bring
    // the older copy back at the next restart.
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
      EXPECT_NE(0, _wcsicmp(entries[i + 1].c_str(), (L"!\\??\\" + platform.listPath).c_str())) << c.what;
    }
    EXPECT_EQ(std::set<std::wstring>{L"trusted.js"}, FilesIn(platform.folder)) << c.what;
  }
}

// --- Lists in cabinets ------------------------------------------------------------

// Points the temporary folder of this process at a folder of the test's own,
// so that left-over extracted files can be seen.
class OwnTempFolder {
 public:
  // If a variable is not set, its buffer keeps the zeros it was initialised with, and the
  // destructor reads that as "not set". Both variables are redirected, since GetTempPathW tries
  // TMP first and then TEMP. The environment belongs to the whole process, so objects of this
  // class must not overlap across threads.
  OwnTempFolder() {
    GetEnvironmentVariableW(L"TMP", oldTmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", oldTemp_, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", folder_.Path().c_str());
    SetEnvironmentVariableW(L"TEMP", folder_.Path().c_str());
  }
  ~OwnTempFolder() {
    // Passing nullptr removes the variable, so one that did not exist before is gone again and not
    // left empty. This body runs before folder_ is destroyed, so the variables stop pointing at
    // the folder first.
    SetEnvironmentVariableW(L"TMP", oldTmp_[0] != L'\0' ? oldTmp_ : nullptr);
    SetEnvironmentVariableW(L"TEMP", oldTemp_[0] != L'\0' ? oldTemp_ : nullptr);
  }
  const std::wstring& Path() const { return folder_.Path(); }

 private:
  ZyrTest::TempFolder folder_;
  wchar_t oldTmp_[MAX_PATH] = {};
  wchar_t oldTemp_[MAX_PATH] = {};
};

TEST(TrustedListTest, CabinetInstallsItsListOnlyWhenNewer) {
  struct Case {
    const wchar_t* cabinet;
    unsigned int installed;  // 0: no list file
    bool expected;
    unsigned int onDiskAfter;
  } cases[] = {
      {L"list-v9.cab", 0, true, 9},            // compressed, second member
      {L"list-v9.cab", 8, true, 9},
      {L"list-v7.cab", 9, false, 9},
      {L"list-v5.cab", 0, false, 0},
      {L"list-v8-readonly.cab", 7, true, 8},   // read-only, hidden, system member
      {L"no-list.cab", 7, false, 7},
      {L"truncated.cab", 7, false, 7},
      {L"bad-header.cab", 7, false, 7},
      {L"missing.cab", 7, false, 7},
  };
  for (const Case& c : cases) {
    Platform platform;
    if (c.installed != 0) platform.Install(AcceptingList(c.installed));
    TrustedList list(platform.listPath, &TrustTest::TestListSignature);
    // Must exist before the extraction starts, or the files would go to the user's own temporary
    // folder and the check for left-overs would see nothing.
    OwnTempFolder temp;
    EXPECT_EQ(c.expected, ExtractTrustedListFromCabinet(list, TrustTest::Cabinet(c.cabinet).c_str())) << c.cabinet;
    EXPECT_EQ(c.onDiskAfter, TrustTest::VersionOnDisk(platform.listPath)) << c.cabinet;
    // Expected for refused and damaged cabinets as well: whatever was extracted or reserved must
    // be gone on the failure paths too.
    EXPECT_EQ(std::set<std::wstring>{}, FilesIn(temp.Path())) << c.cabinet;
    if (c.expected) {
      const DWORD attributes = GetFileAttributesW(platform.listPath.c_str());
      // The attributes stored with the cabinet member must not reach the installed list. A missing
      // file would fail here as well, because its attribute value has all bits set.
      EXPECT_EQ(0u, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
          << c.cabinet;
    }
  }
}

TEST(TrustedListTest, CabinetMemberNeverGoesIntoAFileThatIsAlreadyThere) {
  struct Case {
    // With 1, the first reservation finds name0.js taken and the second, name1, is free, so the
    // list is installed. With 8, name0 to name7 are taken; the expected failure means the
    // extraction gives up before a ninth try, which would find name8 free.
    int takenNames;  // reservations whose ".js" twin exists already
    bool installed;
  } cases[] = {{0, true}, {1, true}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.takenNames);
    Platform platform;
    TrustedList list(platform.listPath, &TrustTest::TestListSignature);
    OwnTempFolder temp;
    // In a shared temporary folder another account's file, or a link to
    // one, can stand under any name.
    std::set<std::wstring> others;
    int reservations = 0;
    // Stands in for the creation of a unique temporary name: it makes an empty .tmp file and,
    // while names are to be taken, puts a .js file of the same stem beside it first. The folder is
    // joined without a separator, so it has to arrive with a trailing backslash.
    const TempNameReserver reserve = [&](const std::wstring& folder, std::wstring* reserved) {
      const std::wstring stem = L"name" + std::to_wstring(reservations);
      // The count rises after the comparison, so the stem and the test both use the number from
      // before: the first call is number 0.
      if (reservations++ < c.takenNames) {
        EXPECT_TRUE(ZyrTest::WriteFileBytes(folder + stem + L".js", "another account's file"));
        others.insert(stem + L".js");
      }
      *reserved = folder + stem + L".tmp";
      return ZyrTest::WriteFileBytes(*reserved, "");
    };
    EXPECT_EQ(c.installed, ExtractTrustedListFromCabinet(list, TrustTest::Cabinet(L"list-v9.cab").c_str(), reserve));
    EXPECT_EQ(c.installed ? 9u : 0u, TrustTest::VersionOnDisk(platform.listPath));
    // The files that were there are left as they were, and nothing else.
    EXPECT_EQ(others, FilesIn(temp.Path()));
    // The names alone would not reveal an overwritten file, so the contents are compared too.
    for (const std::wstring& name : others) {
      std::string bytes;
      EXPECT_TRUE(ZyrTest::ReadFileBytes(temp.Path() + L"\\" + name, &bytes));
      EXPECT_EQ("another account's file", bytes);
    }
  }
}

TEST(TrustedListTest, CabinetIsAcceptedByTheListItBrings) {
  // Accepts the test publisher only, so a cabinet signed by the foreign publisher can pass only
  // through an installed list.
  BuildLists build;
  struct Case {
    const wchar_t* file;
    bool accepted;
    unsigned int onDiskAfter;
  } cases[] = {
      // Signed by a publisher that only the newer list inside accepts.
      {L"cabinets\\list-v9.cab", true, 9},
      {L"cabinets\\list-v5.cab", false, 0},
      // The list is signed on its own; the cabinet's missing signature
      // does not keep it out, but the cabinet itself is refused.
      {L"cabinets\\list-v9-unsigned.cab", false, 9},
      {L"zyrtrust_foreign.exe", false, 0},
  };
  for (const Case& c : cases) {
    Platform platform;
    TrustedList list(platform.listPath, &TrustTest::TestListSignature);
    OwnTempFolder temp;
    const std::wstring path = Fixture(c.file);
    // This has to run before VerifyPublisherSignature, which may install the list from the cabinet
    // and so change the answer. For list-v9.cab the plain check refuses, the second call brings in
    // VER 9 and then accepts the same file.
    EXPECT_FALSE(VerifyWithTrustedList(list, path.c_str(), 5, build.names, build.roots, 1, build.serials)) << c.file;
    EXPECT_EQ(c.accepted,
              VerifyPublisherSignature(list, path.c_str(), 5, build.names, build.roots, 1, build.serials))
        << c.file;
    EXPECT_EQ(c.onDiskAfter, TrustTest::VersionOnDisk(platform.listPath)) << c.file;
  }
}

}  // namespace
