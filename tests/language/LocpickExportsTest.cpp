/*
 * Calls the language library's three lookups through pointers fetched by name and checks which map
 * answered. Most maps here hold a single default, with a different LCID for each place, so the
 * number returned tells where the library looked. Tests that depend on the library's own folder
 * load a copy from a temporary folder; the others load the built file. Registry values and the
 * Program Files map are machine-wide, so they are set up and checked before the lookup and taken
 * away afterwards.
 */
#include "LocpickExports.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LangMapFixture.h"
#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using LocpickTest::RegistryValue;

constexpr wchar_t kServerClassKey[] = L"SOFTWARE\\Classes\\CLSID\\{7323885B-407F-4839-9695-96F545FF6286}";
// A value that none of the maps contain. An out variable that still holds it after a call was not
// given an answer.
constexpr DWORD kUntouched = 0xDEAD;

std::wstring BuiltLibrary() { return ZyrTest::BuildDir() + L"\\language\\locpick.dll"; }
std::wstring MapWriter() { return ZyrTest::BuildDir() + L"\\testbed\\langmapwriter\\langmapwriter.exe"; }

// The library as the jobs program binds it: by full path, exports by name.
struct Library {
  // A failed load leaves all three pointers null, so a test needs to check just Bound before
  // calling through them.
  explicit Library(const std::wstring& path) : module(Halden::LoadLibraryByFullPath(path.c_str())) {
    if (!module) return;
    getLcid = reinterpret_cast<GetLCIDFn>(GetProcAddress(module.Get(), "GetLCID"));
    getLcidFromMap = reinterpret_cast<GetLCIDFromMapFn>(GetProcAddress(module.Get(), "GetLCIDFromMap"));
    getLcidForUvo = reinterpret_cast<GetLCIDForUvoFn>(GetProcAddress(module.Get(), "GetLCIDForUvo"));
  }
  bool Bound() const { return getLcid != nullptr && getLcidFromMap != nullptr && getLcidForUvo != nullptr; }

  // The pointers below lead into this module and can be called only while it stays loaded.
  Halden::UniqueModule module;
  GetLCIDFn getLcid = nullptr;
  GetLCIDFromMapFn getLcidFromMap = nullptr;
  GetLCIDForUvoFn getLcidForUvo = nullptr;
};

// The library copied into a folder of its own, so that its own folder is known.
struct LibraryCopy {
  LibraryCopy() {
    path = folder.File(L"locpick.dll");
    // TRUE makes the copy fail if the file exists, so copied also confirms that the file was put
    // there by this object.
    copied = CopyFileW(BuiltLibrary().c_str(), path.c_str(), TRUE) != FALSE;
  }
  ZyrTest::TempFolder folder;
  std::wstring path;
  bool copied = false;
};

// Writes folder\langmap.dat from xml with the map writer tool.
bool WriteMapWithTool(const std::wstring& folder, const std::string& xml) {
  const std::wstring source = folder + L"\\langmap.xml";
  if (!ZyrTest::WriteFileBytes(source, xml)) return false;
  // Both paths and the program are quoted because a folder name may contain spaces. CreateProcessW
  // may write into the command line, so it is built in a string of its own and passed as a
  // writable buffer.
  std::wstring commandLine = L"\"" + MapWriter() + L"\" \"" + source + L"\" \"" + folder + L"\\langmap.dat\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(MapWriter().c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  // Both handles are owned from here on, so they are closed on each way out, including a timeout.
  Halden::UniqueHandle processHandle(process.hProcess);
  Halden::UniqueHandle threadHandle(process.hThread);
  DWORD exitCode = 1;
  // The order matters: the exit code is read only once the process has ended within 60 seconds. A
  // process still running would report STILL_ACTIVE instead of a result.
  return WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
         GetExitCodeProcess(process.hProcess, &exitCode) && exitCode == 0;
}

TEST(LocpickExports, AreBoundByNameFromTheBuiltLibrary) {
  Library library(BuiltLibrary());
  ASSERT_TRUE(library.module) << GetLastError();
  EXPECT_TRUE(library.Bound());
}

TEST(LocpickExports, RefuseMissingArgumentsWithoutWritingAnything) {
  Library library(BuiltLibrary());
  ASSERT_TRUE(library.Bound());
  ZyrTest::TempFolder folder;
  // A good map is in the folder, so a refusal can only come from the arguments and not from a map
  // that is missing.
  LocpickTest::WriteMap(folder.Path(), LocpickTest::DefaultOnlyMap(1040));
  struct Case {
    const char* name;
    // Each call is offered both out addresses and passes on those its case wants the library to
    // see; the rest stay as they were set.
    std::function<DWORD(LCID*, int*)> call;
    bool withOut;
  };
  const Case cases[] = {
      {"GetLCID without out", [&](LCID*, int*) { return library.getLcid(nullptr); }, false},
      {"GetLCIDFromMap without out",
       [&](LCID*, int*) { return library.getLcidFromMap(nullptr, folder.Path().c_str()); }, false},
      {"GetLCIDFromMap without folder", [&](LCID* lcid, int*) { return library.getLcidFromMap(lcid, nullptr); },
       true},
      {"GetLCIDFromMap with an empty folder", [&](LCID* lcid, int*) { return library.getLcidFromMap(lcid, L""); },
       true},
      {"GetLCIDForUvo without out", [&](LCID*, int* flag) { return library.getLcidForUvo(nullptr, flag); }, false},
      {"GetLCIDForUvo without flag", [&](LCID* lcid, int*) { return library.getLcidForUvo(lcid, nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LCID lcid = kUntouched;
    int flag = -1;
    // One error for all the missing arguments, and both variables must keep their starting values,
    // including the one that was passed correctly.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), c.call(&lcid, &flag));
    EXPECT_EQ(kUntouched, lcid);
    EXPECT_EQ(-1, flag);
  }
}

TEST(LocpickExports, GetLCIDFromMapAnswersFromTheNamedFolderOnly) {
  Library library(BuiltLibrary());
  ASSERT_TRUE(library.Bound());
  ZyrTest::TempFolder partner;
  // Uses the writer tool rather than the fixture's own sealing, so this also proves that the
  // library can read the tool's file.
  ASSERT_TRUE(WriteMapWithTool(partner.Path(), LocpickTest::DefaultOnlyMap(1040)));
  LCID lcid = kUntouched;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), library.getLcidFromMap(&lcid, partner.Path().c_str()));
  EXPECT_EQ(1040u, lcid);

  // A folder without a map gives the load's error, though the suite has a map.
  ZyrTest::TempFolder suite;
  // Gives the suite a working map with another LCID. If the lookup went on to the suite folder
  // after failing in the named one, it would return 1042 instead of the error.
  LocpickTest::WriteMap(suite.Path(), LocpickTest::DefaultOnlyMap(1042));
  RegistryValue installDir = RegistryValue::Text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath,
                                                 Vek::kValueInstallDir, suite.Path(), KEY_WOW64_32KEY);
  ASSERT_EQ(ERROR_SUCCESS, installDir.Result());
  ZyrTest::TempFolder empty;
  lcid = kUntouched;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), library.getLcidFromMap(&lcid, empty.Path().c_str()));
  EXPECT_EQ(kUntouched, lcid);
}

TEST(LocpickExports, WithoutAFolderTheMapBesideTheLibraryComesFirst) {
  LibraryCopy copy;
  ASSERT_TRUE(copy.copied);
  LocpickTest::WriteMap(copy.folder.Path(), LocpickTest::DefaultOnlyMap(1040));
  // The rival map: 1042 would mean that the suite folder was preferred to the library's own, where
  // the map says 1040.
  ZyrTest::TempFolder suite;
  LocpickTest::WriteMap(suite.Path(), LocpickTest::DefaultOnlyMap(1042));
  RegistryValue installDir = RegistryValue::Text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath,
                                                 Vek::kValueInstallDir, suite.Path(), KEY_WOW64_32KEY);
  ASSERT_EQ(ERROR_SUCCESS, installDir.Result());

  // Declared after the copy and so destroyed before it; Windows does not delete a library file
  // that is still loaded.
  Library library(copy.path);
  ASSERT_TRUE(library.Bound());
  LCID lcid = kUntouched;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), library.getLcid(&lcid));
  EXPECT_EQ(1040u, lcid);
  lcid = kUntouched;
  int defaultUsed = -1;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), library.getLcidForUvo(&lcid, &defaultUsed));
  EXPECT_EQ(1040u, lcid);
  // The map has no language entries, so the answer can only be its default, and the flag must say
  // so.
  EXPECT_EQ(1, defaultUsed);
}

TEST(LocpickExports, WithoutAMapBesideTheLibraryTheSuiteFoldersAreTriedInOrder) {
  using Setup = std::vector<std::unique_ptr<RegistryValue>>;
  // Makes the values on the heap so that a row can own any number of them and release them in an
  // order of its choice.
  auto text = [](HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& value,
                 REGSAM view) {
    return std::make_unique<RegistryValue>(root, path, name, REG_SZ, value.c_str(),
                                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)), view);
  };
  ZyrTest::TempFolder installDir;  // holds "sub" with a map, and no map itself
  LocpickTest::WriteMap(installDir.File(L"sub"), LocpickTest::DefaultOnlyMap(1043));
  ZyrTest::TempFolder withMap;
  LocpickTest::WriteMap(withMap.Path(), LocpickTest::DefaultOnlyMap(1041));
  ZyrTest::TempFolder server;
  LocpickTest::WriteMap(server.Path(), LocpickTest::DefaultOnlyMap(1042));
  // This file is not created. Only its path goes into the registry, and the library has to take
  // the folder from it to find the map.
  const std::wstring serverFile = server.File(L"vqserver.dll");

  struct Case {
    const char* name;
    std::function<Setup()> setup;
    bool programFilesMap;
    DWORD expected;
    LCID lcid;
  };
  // Each place has its own LCID: 1041 for Install Dir, 1042 for the server's folder, 1043 for the
  // subfolder, 1044 for Program Files. Rows with several places filled show the order: Install Dir
  // beats the server, and the server beats Program Files. The setups are functions, so a row
  // touches the registry only when its turn comes.
  const Case cases[] = {
      {"Install Dir",
       [&] {
         Setup s;
         s.push_back(text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath, Vek::kValueInstallDir, withMap.Path(),
                          KEY_WOW64_32KEY));
         s.push_back(text(HKEY_LOCAL_MACHINE, std::wstring(kServerClassKey) + L"\\InprocServer32", L"", serverFile,
                          KEY_WOW64_32KEY));
         return s;
       },
       true, ERROR_SUCCESS, 1041},
      {"quoted in-process server",
       [&] {
         Setup s;
         // The quotes are part of the stored text, and the library must remove them before it
         // takes the folder.
         s.push_back(text(HKEY_LOCAL_MACHINE, std::wstring(kServerClassKey) + L"\\InprocServer32", L"",
                          L"\"" + serverFile + L"\"", KEY_WOW64_32KEY));
         return s;
       },
       true, ERROR_SUCCESS, 1042},
      {"local server in the 64-bit view",
       [&] {
         Setup s;
         // Differs from the row above in the subkey, the registry view and the missing quotes, yet
         // must lead to the same folder.
         s.push_back(text(HKEY_LOCAL_MACHINE, std::wstring(kServerClassKey) + L"\\LocalServer32", L"", serverFile,
                          KEY_WOW64_64KEY));
         return s;
       },
       true, ERROR_SUCCESS, 1042},
      {"Program Files", [&] { return Setup(); }, true, ERROR_SUCCESS, 1044},
      {"substitute subfolder of the suite folder",
       [&] {
         Setup s;
         // This folder has no map of its own and the Program Files map is left out, so 1043 can
         // only come from the subfolder named by the substitute value.
         s.push_back(text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath, Vek::kValueInstallDir, installDir.Path(),
                          KEY_WOW64_32KEY));
         s.push_back(text(HKEY_LOCAL_MACHINE, Vek::kSubstituteKeyPath, Locpick::kSubstituteValueName, L"sub",
                          KEY_WOW64_32KEY));
         return s;
       },
       false, ERROR_SUCCESS, 1043},
      {"substitute of 16 characters",
       [&] {
         Setup s;
         s.push_back(text(HKEY_LOCAL_MACHINE, Vek::kSuiteKeyPath, Vek::kValueInstallDir, installDir.Path(),
                          KEY_WOW64_32KEY));
         // The text has 3 + 10 + 3 = 16 characters before its terminator. Being too long is
         // reported as an error of its own, not passed over as if no map had been found.
         s.push_back(text(HKEY_LOCAL_MACHINE, Vek::kSubstituteKeyPath, Locpick::kSubstituteValueName,
                          L"sub0123456789abc", KEY_WOW64_32KEY));
         return s;
       },
       false, ERROR_MORE_DATA, kUntouched},
      {"no source at all", [&] { return Setup(); }, false, ERROR_FILE_NOT_FOUND, kUntouched},
  };
  LibraryCopy copy;
  ASSERT_TRUE(copy.copied);
  // One loaded library serves all rows. Since the places change between calls, each call has to
  // look them up afresh.
  Library library(copy.path);
  ASSERT_TRUE(library.Bound());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setup setup = c.setup();
    for (const auto& value : setup) ASSERT_EQ(ERROR_SUCCESS, value->Result());
    std::unique_ptr<LocpickTest::ProgramFilesMap> programFiles;
    if (c.programFilesMap) {
      programFiles = std::make_unique<LocpickTest::ProgramFilesMap>(LocpickTest::DefaultOnlyMap(1044));
      ASSERT_TRUE(programFiles->Ok());
    }
    LCID lcid = kUntouched;
    EXPECT_EQ(c.expected, library.getLcid(&lcid));
    // Rows that expect an error also expect the starting value here, so a failed lookup must not
    // write an answer.
    EXPECT_EQ(c.lcid, lcid);
    while (!setup.empty()) setup.pop_back();  // the deeper keys go first
  }
}

TEST(LocpickExports, CallsFromSeveralThreadsEachReadTheirOwnMap) {
  Library library(BuiltLibrary());
  ASSERT_TRUE(library.Bound());
  constexpr int kThreads = 6;
  constexpr int kCallsPerThread = 10;
  std::vector<std::unique_ptr<ZyrTest::TempFolder>> folders;
  for (int index = 0; index < kThreads; ++index) {
    folders.push_back(std::make_unique<ZyrTest::TempFolder>());
    // The maps hold 1040 to 1045, one for each thread, so an answer taken from another thread's
    // map shows up as a wrong number.
    LocpickTest::WriteMap(folders.back()->Path(), LocpickTest::DefaultOnlyMap(1040 + index));
  }
  struct Work {
    GetLCIDFromMapFn call;
    const wchar_t* folder;
    LCID expected;
    int mismatches;
  };
  std::vector<Work> work;
  for (int index = 0; index < kThreads; ++index) {
    work.push_back({library.getLcidFromMap, folders[index]->Path().c_str(), static_cast<LCID>(1040 + index), 0});
  }
  std::vector<std::thread> threads;
  // Threads start only after the vector is complete, because they keep references to its elements
  // and a later push_back could move them.
  for (Work& item : work) {
    threads.emplace_back([&item] {
      for (int call = 0; call < kCallsPerThread; ++call) {
        LCID lcid = kUntouched;
        // Each thread counts in its own element, so no lock is needed. The counts are checked
        // after the joins, which also keeps the test macros out of the threads.
        if (item.call(&lcid, item.folder) != ERROR_SUCCESS || lcid != item.expected) ++item.mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Work& item : work) EXPECT_EQ(0, item.mismatches) << "map of " << item.expected;
}

// Run once per machine language (see the test list): the languages that
// Windows reports for this process select through the map as in the table.
TEST(MachineLanguage, SelectsThroughTheMap) {
  const LANGID ui = GetUserDefaultUILanguage();
  const LCID system = GetSystemDefaultLCID();
  struct Case {
    LANGID ui;
    LCID system;
    LCID expected;
  };
  // In these rows the system locale replaces the UI language only when both share a primary
  // language: 2057 (0x809) and 1033 (0x409) both have 9 in the low ten bits, so 2057 wins, while
  // 1031 (0x407) has 7 and the answer stays 1033.
  const Case cases[] = {
      {1033, 1033, 1033},  // English (United States)
      {1033, 2057, 2057},  // English UI on a British system locale
      {1033, 1031, 1033},  // English UI on a German system locale
      {2057, 2057, 2057},  // English (United Kingdom)
      {1031, 1031, 1031},  // German
      {1036, 1036, 3084},  // French: the French entry lists Canadian French first
      {3084, 3084, 3084},  // French (Canada)
      {3082, 3082, 1034},  // Spanish (Spain): maps to the traditional sort
      {1041, 1041, 1040},  // Japanese: no entry, the preferred default
  };
  const Case* match = nullptr;
  for (const Case& c : cases) {
    if (c.ui == ui && c.system == system) match = &c;
  }
  // A machine with a pair of languages not in the table fails instead of passing without a check.
  ASSERT_NE(nullptr, match) << "no case for UI language " << ui << " and system locale " << system;

  ZyrTest::TempFolder folder;
  // The list for 1036 begins with 3084, which is therefore the answer for French. Among the
  // defaults 1031 comes first but is not marked, so the 1040 expected for Japanese proves that the
  // mark decides and not the position.
  LocpickTest::WriteMap(folder.Path(), LocpickTest::MapXml({{1033, {1033}},
                                                            {2057, {2057}},
                                                            {1031, {1031}},
                                                            {1036, {3084, 1036}},
                                                            {3084, {3084}},
                                                            {3082, {1034}}},
                                                           {{1031, false}, {1040, true}}));
  Library library(BuiltLibrary());
  ASSERT_TRUE(library.Bound());
  LCID lcid = kUntouched;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), library.getLcidFromMap(&lcid, folder.Path().c_str()));
  EXPECT_EQ(match->expected, lcid);
}

}  // namespace
