/*
 * Runs a text logger against real files, settings and mutexes, then reads back what it left
 * behind. TestLogging replaces the program-data folder, the account answers and the owner check,
 * so one account can play SYSTEM, an administrator or a standard user inside a temporary folder.
 * Settings travel through scrambled log.ini values; Init reads them, so a test that wants them
 * taken puts the file in place first. The tests that need a second process start a uniquely named
 * copy of this program, steer it with environment variables and read the result file it writes.
 */
#include "log/Logging.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <climits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProgram.h"
#include "log/DefaultLogBuilder.h"
#include "log/LogConstants.h"
#include "ini/ObfuscatedIniReader.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"

namespace {

using ETWLogging::CLogging;

// Who a logger's process is, as its token says: the local system account,
// another account whose token is elevated or an administrator's, or a
// standard user. (Under Wine every process is one elevated administrator.)
enum class Who { kSystem, kElevatedAdmin, kStandardUser };

const char* WhoName(Who who) {
  return who == Who::kSystem ? "SYSTEM" : who == Who::kElevatedAdmin ? "elevated administrator" : "standard user";
}

// A text logger whose program-data folder is a test folder (none: the real
// one), and whose process is who says. Wine runs every program as one
// account and keeps no other owner on files, so the owner test says the
// writer's own unless a path is named in foreignOwned, or is named in
// foreignWhilePlanted and its file still holds the scrambled value "Planted"
// (a file made anew at that name is the logger's), or asks the real
// descriptor when realOwners is set.
class TestLogging : public CLogging {
 public:
  TestLogging(std::wstring root, Who who) : root_(std::move(root)), who_(who) {}

  // Replaces the system lookup with root_. The size test uses >= to leave room for the terminating
  // null: a root of 20 characters needs a size of at least 21. Results are 0 or a Win32 error
  // code, and the contract test uses a 400-character root to make this fail on purpose.
  int GetProgramDataFolder(wchar_t* buffer, DWORD size) override {
    if (root_.empty()) return CLogging::GetProgramDataFolder(buffer, size);
    if (buffer == nullptr || root_.size() >= size) return ERROR_INVALID_PARAMETER;
    wcscpy(buffer, root_.c_str());
    return 0;
  }

 protected:
  // The two account answers exclude each other because who_ holds one value: kSystem makes this
  // one true, kElevatedAdmin the next one, and kStandardUser leaves both false. The real token is
  // not asked, so the same test body can run for several kinds of writer.
  bool IsRunningAsLocalSystem() override { return who_ == Who::kSystem; }
  bool IsElevatedOrAdministrator() override { return who_ == Who::kElevatedAdmin; }
  // realOwners is looked at first, so both path sets are ignored while it is set. Otherwise path
  // is compared with the entries as a plain string, without case folding or normalising, so a test
  // has to spell an entry just as the logger builds the path.
  bool IsOwnedBySystemAdministratorsOrThisAccount(HANDLE object, const std::wstring& path) override {
    if (realOwners) return CLogging::IsOwnedBySystemAdministratorsOrThisAccount(object, path);
    return foreignOwned.count(path) == 0 && (foreignWhilePlanted.count(path) == 0 || !HoldsPlantedMark(path));
  }

 public:
  static constexpr wchar_t kPlantedMark[] = L"Planted";
  // Opens the file by name on each call, so the answer follows whatever lies at path at that
  // moment. A file that cannot be loaded or has no such key gives false, and the owner check then
  // counts the path as the writer's own. The number stored under the key plays no part.
  static bool HoldsPlantedMark(const std::wstring& path) {
    Halden::CObfuscatedIniReader ini(true);
    int value = 0;
    return ini.Load(path.c_str()) && ini.GetInt(ETWLogging::kTextLogIniSection, kPlantedMark, &value);
  }
  std::set<std::wstring> foreignOwned;
  std::set<std::wstring> foreignWhilePlanted;
  bool realOwners = false;

 private:
  std::wstring root_;
  Who who_;
};

constexpr wchar_t kSource[] = L"C:\\src\\core\\LoggingTest.cpp";
constexpr wchar_t kFunction[] = L"TextLoggerTest::Run";

// "MM/DD/YYYY hh:mm:ss AM$ -- (Level)$"
const wchar_t kHeadPattern[] =
    L"\\d{2}/\\d{2}/\\d{4} (?:0[1-9]|1[0-2]):[0-5]\\d:[0-5]\\d [AP]M\\$ -- "
    L"\\((?:Normal|Warning|Information|Error|Critical)\\)\\$";

// Cuts the folder and the extension off the executable's path: C:\t\core_tests.exe gives
// core_tests. Without a backslash, npos + 1 wraps to 0 and the whole name is kept; without a dot,
// the second substr keeps everything. Expected folders, file names and mutex names are built from
// this result.
std::wstring ProgramBaseName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  name = name.substr(name.find_last_of(L'\\') + 1);
  return name.substr(0, name.find_last_of(L'.'));
}

// The name of a program's log folder: its base name for a writer running as
// SYSTEM; with the account's SID added for any other (the Wine account here).
std::wstring LogFolderName(const std::wstring& program, Who who = Who::kStandardUser) {
  if (who == Who::kSystem) return program;
  std::wstring account;
  // This has to be EXPECT: an ASSERT returns without a value and does not compile in a function
  // that returns a string. With program core_tests and the SID S-1-5-21-1-2-3-1001 the folder is
  // core_tests_S-1-5-21-1-2-3-1001.
  EXPECT_TRUE(CLogging::GetProcessAccountSid(&account));
  return program + L"_" + account;
}

std::wstring MutexBaseName(const std::wstring& program) { return program + L"_" + ETWLogging::kTextLogMutexSuffix; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing file and an empty one both give 0, which lets the rotation loop start on a file that
// is not there yet. Only the low 32 bits are returned, enough for sizes below 4 GB.
DWORD FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return data.nFileSizeLow;
}

// The text of a log file after its byte-order mark; false when the file is
// missing or does not start with the mark.
bool ReadLogText(const std::wstring& path, std::wstring* text) {
  std::string bytes;
  // The text is UTF-16, so an odd byte count means that half a character was written and the file
  // is refused. On failure the caller's text stays as it was. A file with nothing but the mark
  // succeeds with an empty text.
  if (!ZyrTest::ReadFileBytes(path, &bytes) || bytes.size() < 2 || bytes.size() % 2 != 0) return false;
  if (static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) return false;
  // The count is in characters, not bytes: a file of 12 bytes has 2 for the mark and 10 for the
  // text, which makes 5 characters. The explicit length also keeps embedded nulls.
  text->assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  return true;
}

// The lines of a log file, each with its "\r\n".
std::vector<std::wstring> ReadLogLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::wstring text;
  if (!ReadLogText(path, &text)) return lines;
  size_t start = 0;
  // Splits at \r\n alone. A last piece without it is still returned, so "a\r\nb" gives "a\r\n" and
  // "b", and a record cut off in the middle shows up as an extra or odd line. A record that ends
  // in a lone \n does not end a line here and would run into the next one.
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    end = end == std::wstring::npos ? text.size() : end + 2;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

bool WriteScrambledInt(const std::wstring& iniPath, const wchar_t* key, int value) {
  Halden::CObfuscatedIniReader ini(true);
  // The result is ignored on purpose: the file may not exist yet, and WriteInt is expected to make
  // it then. Tests call this several times on one path to collect values in the same file, so
  // earlier values have to survive each call.
  ini.Load(iniPath.c_str());
  return ini.WriteInt(ETWLogging::kTextLogIniSection, key, value);
}

// The scrambled value of key, or nothing when there is none.
bool ReadScrambledInt(const std::wstring& iniPath, const wchar_t* key, int* value) {
  Halden::CObfuscatedIniReader ini(true);
  return ini.Load(iniPath.c_str()) && ini.GetInt(ETWLogging::kTextLogIniSection, key, value);
}

// Empties a folder from the bottom up, since RemoveDirectoryW takes an empty folder only. Failures
// are ignored, because this is cleanup and the folder may not exist at all, as when a refused
// writer made nothing.
void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  Halden::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (find) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // A read-only attribute would make the delete fail, so it is cleared first. The choice below
      // still uses the attributes from the search, which were taken before this change.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Links have to be tested before folders, because a link to a folder carries both
      // attributes. It is removed as a link and not entered; entering it would delete the files of
      // its target. RemoveDirectoryW is tried first for links to folders, DeleteFileW for links to
      // files.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
      } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        DeleteTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.Get(), &data));
  }
  RemoveDirectoryW(folder.c_str());
}

std::wstring RealProgramDataFolder() {
  PWSTR folder = nullptr;
  // The string belongs to the caller and is freed with CoTaskMemFree after it is copied. An empty
  // result means that the lookup failed, and the write test checks for that before it builds a
  // path, which would otherwise start at the root of the current drive.
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder))) return std::wstring();
  std::wstring result(folder);
  CoTaskMemFree(folder);
  return result;
}

// --- Where the files are ------------------------------------------------------------

TEST(TextLoggerTest, FilesLieUnderTheGroupAndProgramWithTheHostInTheirNames) {
  const std::wstring program = ProgramBaseName();
  const std::wstring user = LogFolderName(program);
  struct Case {
    Who who;
    const wchar_t* group;
    const wchar_t* host;
    std::wstring folder;  // below the program-data folder
    std::wstring file;
  };
  const Case cases[] = {
      {Who::kSystem, L"ZYR", nullptr, L"\\Tarsel\\VQLOGS\\ZYR\\" + program, program + L"000.log"},
      {Who::kSystem, nullptr, nullptr, L"\\Tarsel\\VQLOGS\\" + program, program + L"000.log"},
      {Who::kSystem, L"ZYR", L"host7", L"\\Tarsel\\VQLOGS\\ZYR\\" + program, program + L"_host7000.log"},
      // The names of a deliverable that never set its own.
      {Who::kSystem, L"_no_group", L"_no_host", L"\\Tarsel\\VQLOGS\\_no_group\\" + program,
       program + L"__no_host000.log"},
      // Any other account: a folder of its own beside the program's, the same file names.
      {Who::kStandardUser, L"ZYR", nullptr, L"\\Tarsel\\VQLOGS\\ZYR\\" + user, program + L"000.log"},
      {Who::kStandardUser, nullptr, L"host7", L"\\Tarsel\\VQLOGS\\" + user, program + L"_host7000.log"},
      {Who::kElevatedAdmin, L"ZYR", L"host7", L"\\Tarsel\\VQLOGS\\ZYR\\" + user, program + L"_host7000.log"},
  };
  // Each row gets a fresh root, so a file found there comes from this row's logger. Init is
  // followed by the three path getters and then by one write, which proves that the file really
  // lies where the getters say. For core_tests and host7 the name is core_tests_host7000.log:
  // program, underscore, host, three-digit index.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + L" in " + c.folder);
    SCOPED_TRACE(WhoName(c.who));
    ZyrTest::TempFolder root;
    TestLogging logger(root.Path(), c.who);
    ASSERT_EQ(0, logger.Init(c.group, nullptr, c.host, nullptr));
    EXPECT_EQ(root.Path() + c.folder, logger.GetLogFolder());
    EXPECT_EQ(root.Path() + c.folder + L"\\log.ini", logger.GetProgramIniPath());
    EXPECT_EQ(root.Path() + L"\\Tarsel\\VQLOGS\\log.ini", logger.GetGlobalIniPath());

    ASSERT_EQ(0, logger.Write(kSource, kFunction, 1, LOG_LEVEL_INFORMATION, L"first record"));
    const std::vector<std::wstring> lines = ReadLogLines(root.Path() + c.folder + L"\\" + c.file);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L" first record\r\n"));
  }
}

// Under Wine the process is an elevated administrator: its real token and
// the owners the system reports let it write in its own folder.
TEST(TextLoggerTest, WritesUnderTheAllUsersProgramDataFolder) {
  // This test works in the real folder, not a temporary one, so the group name has to be unique:
  // it keeps the file apart from earlier runs and gives DeleteTree one folder that belongs to this
  // test alone.
  const std::wstring programData = RealProgramDataFolder();
  ASSERT_FALSE(programData.empty());
  const std::wstring group = ZyrTest::UniqueName(L"textlog");
  const std::wstring groupFolder = programData + L"\\Tarsel\\VQLOGS\\" + group;
  CLogging* logger = new CLogging();
  // A new logger starts with a count of 0, so the first AddRef returns 1 and the single Release
  // below returns 0 and deletes the object. The pointer must not be used after that; the log is
  // read back by path.
  EXPECT_EQ(1, logger->AddRef());
  ASSERT_EQ(0, logger->Init(group.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(0, logger->Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"to program data"));
  EXPECT_EQ(0, logger->Release());

  const std::wstring program = ProgramBaseName();
  const std::vector<std::wstring> lines =
      ReadLogLines(groupFolder + L"\\" + LogFolderName(program) + L"\\" + program + L"000.log");
  // The lines are already in memory, so the folder goes before the first check. An ASSERT that
  // fails leaves the test at once and would otherwise leave the group behind in the real
  // program-data folder.
  DeleteTree(groupFolder);
  ASSERT_EQ(1u, lines.size());
  // The single space after the bracket is padding: core_tests.exe has 14 characters and the module
  // part is 15 wide. A program name of another length needs another number of spaces in this
  // pattern.
  EXPECT_TRUE(std::regex_match(lines[0], std::wregex(std::wstring(L"^") + kHeadPattern + L" \\[ " + program +
                                                     L"\\.exe\\]\\$ to program data\r\n$")))
      << lines[0];
}

// --- Line format ----------------------------------------------------------------------

TEST(TextLoggerTest, FormatsLinesWithTwelveHourTimeAndChosenParts) {
  const std::wstring longModule = L"AVeryLongModuleName.dll";                   // 23 characters
  const std::wstring longSource = L"D:\\b\\AnExtremelyLongSourceFileName.cpp";  // base: 34
  const std::wstring longFunction = L"Namespace::SomeClassWithALongName::AndAnEvenLongerMethodName";
  struct Case {
    WORD hour;
    LogLevel level;
    DWORD options;
    const wchar_t* module;
    const wchar_t* source;
    const wchar_t* function;
    const wchar_t* text;
    const wchar_t* expected;
  };
  // The option bits can be told apart by comparing rows: 0x10 adds the module, 0x38 adds module,
  // source and function, and 0x3C has the same plus the ids, so 0x04 stands for the ids. The
  // parentheses after a function come on top of its 40 characters, so f fills 39 spaces, one
  // letter and then ().
  const Case cases[] = {
      {0, 3, 0x00, L"m.exe", L"s.cpp", L"f", L"midnight", L"03/07/2024 12:05:09 AM$ -- (Information)$ midnight\r\n"},
      {1, 1, 0x00, L"m.exe", L"s.cpp", L"f", L"t", L"03/07/2024 01:05:09 AM$ -- (Normal)$ t\r\n"},
      {11, 2, 0x00, L"m.exe", L"s.cpp", L"f", L"t", L"03/07/2024 11:05:09 AM$ -- (Warning)$ t\r\n"},
      {12, 4, 0x00, L"m.exe", L"s.cpp", L"f", L"noon", L"03/07/2024 12:05:09 PM$ -- (Error)$ noon\r\n"},
      {13, 5, 0x00, L"m.exe", L"s.cpp", L"f", L"t", L"03/07/2024 01:05:09 PM$ -- (Critical)$ t\r\n"},
      {23, 6, 0x00, L"m.exe", L"s.cpp", L"f", L"t", L"03/07/2024 11:05:09 PM$ -- (Information)$ t\r\n"},
      // Short parts are right-aligned in 15, 20 and 40 characters; order: module, ids, source, function.
      {9, 3, 0x3C, L"m.exe", L"C:\\x\\s.cpp", L"f", L"all parts",
       L"03/07/2024 09:05:09 AM$ -- (Information)$ [          m.exe]$ [PID:   42 TID:    7]$ "
       L"[               s.cpp:   12]$ [                                       f()]$ all parts\r\n"},
      // Long parts are cut to their first 15, 20 and 40 characters.
      {9, 3, 0x38, longModule.c_str(), longSource.c_str(), longFunction.c_str(), L"cut",
       L"03/07/2024 09:05:09 AM$ -- (Information)$ [AVeryLongModule]$ [AnExtremelyLongSourc:   12]$ "
       L"[Namespace::SomeClassWithALongName::AndAn()]$ cut\r\n"},
      {9, 3, 0x10, L"core_tests.exe", L"s.cpp", L"f", L"module only",
       L"03/07/2024 09:05:09 AM$ -- (Information)$ [ core_tests.exe]$ module only\r\n"},
      // A text that ends its own line gets no second line end.
      {9, 3, 0x00, L"m.exe", L"s.cpp", L"f", L"own end\n", L"03/07/2024 09:05:09 AM$ -- (Information)$ own end\n"},
      // The text is never a format.
      {9, 3, 0x00, L"m.exe", L"s.cpp", L"f", L"100% %s %n %d", L"03/07/2024 09:05:09 AM$ -- (Information)$ 100% %s %n %d\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ETWLogging::internal::LogLineParts parts = {};
    parts.localTime.wYear = 2024;
    parts.localTime.wMonth = 3;
    parts.localTime.wDay = 7;
    parts.localTime.wHour = c.hour;
    parts.localTime.wMinute = 5;
    parts.localTime.wSecond = 9;
    parts.level = c.level;
    parts.options = c.options;
    parts.moduleFileName = c.module;
    parts.processId = 42;
    parts.threadId = 7;
    parts.sourceFile = c.source;
    parts.line = 12;
    parts.function = c.function;
    parts.text = c.text;
    std::wstring line;
    ASSERT_TRUE(ETWLogging::internal::FormatLogLine(parts, &line));
    EXPECT_EQ(c.expected, line);
  }
  // The accepted levels are 1 to 6; 0 and 7 lie just outside. 10000 is the threshold that a logger
  // switched off for good reports, and it must not be taken for a level of a record. The other
  // fields stay zero or null because the level alone is to cause the refusal.
  for (LogLevel level : {0u, 7u, 10000u}) {
    ETWLogging::internal::LogLineParts parts = {};
    parts.level = level;
    parts.text = L"x";
    std::wstring line;
    EXPECT_FALSE(ETWLogging::internal::FormatLogLine(parts, &line)) << level;
  }
}

// Runs the whole way from a stored option value to the bytes of the file. The folders are made by
// hand because the log.ini has to exist before Init, whereas the logger itself makes them at a
// later point, when it first writes.
TEST(TextLoggerTest, WrittenRecordsCarryTheOptionsOfTheLogIni) {
  ZyrTest::TempFolder root;
  const std::wstring group = ZyrTest::UniqueName(L"fmt");
  const std::wstring program = ProgramBaseName();
  const std::wstring folder = root.Path() + L"\\Tarsel\\VQLOGS\\" + group + L"\\" + LogFolderName(program);
  ASSERT_TRUE(CreateDirectoryW((root.Path() + L"\\Tarsel").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root.Path() + L"\\Tarsel\\VQLOGS").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root.Path() + L"\\Tarsel\\VQLOGS\\" + group).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteScrambledInt(folder + L"\\log.ini", ETWLogging::kTextLogKeyOptions, 0x3C));

  TestLogging logger(root.Path(), Who::kStandardUser);
  // The second argument decides the module shown in the lines, here kernel32.dll, while the log
  // folder and the file name still come from the running program. The two checks below would mix
  // these up if the test used its own module.
  ASSERT_EQ(0, logger.Init(group.c_str(), GetModuleHandleW(L"kernel32.dll"), nullptr, nullptr));
  EXPECT_EQ(0x3Cu, logger.GetOptions());
  EXPECT_EQ(0, logger.Write(kSource, L"Ns::Class::Method", 42, LOG_LEVEL_ERROR, L"disk 100% full: %s"));
  EXPECT_EQ(0, logger.Write(kSource, kFunction, 43, LOG_LEVEL_WARNING, L"ends itself\n"));
  // Unknown levels write nothing.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Write(kSource, kFunction, 44, 0, L"level zero"));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Write(kSource, kFunction, 45, 7, L"level seven"));
  // An empty text is refused like an unknown level. None of the three refused calls may leave a
  // trace; the pattern below has to match the whole file, so even an empty line from one of them
  // would fail the test.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Write(kSource, kFunction, 46, LOG_LEVEL_ERROR, L""));

  std::wstring text;
  ASSERT_TRUE(ReadLogText(folder + L"\\" + program + L"000.log", &text));
  const std::wstring ids = L"\\[PID: *" + std::to_wstring(GetCurrentProcessId()) + L" TID: *" +
                           std::to_wstring(GetCurrentThreadId()) + L"\\]\\$";
  // The padding can be counted: kernel32.dll has 12 characters and gets 3 spaces to reach 15,
  // LoggingTest.cpp has 15 and gets 5 to reach 20, Ns::Class::Method has 17 and gets 23 to reach
  // 40, and TextLoggerTest::Run has 19 and gets 21.
  const std::wregex expected(std::wstring(L"^") + kHeadPattern + L" \\[   kernel32\\.dll\\]\\$ " + ids +
                             L" \\[     LoggingTest\\.cpp:   42\\]\\$ \\[ {23}Ns::Class::Method\\(\\)\\]\\$"
                             L" disk 100% full: %s\r\n" +
                             kHeadPattern + L" \\[   kernel32\\.dll\\]\\$ " + ids +
                             L" \\[     LoggingTest\\.cpp:   43\\]\\$ \\[ {21}TextLoggerTest::Run\\(\\)\\]\\$"
                             L" ends itself\n$");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// --- Rotation ---------------------------------------------------------------------------

TEST(TextLoggerTest, RotatesAtTheSizeLimitThroughTheRing) {
  struct Case {
    const char* name;
    int maxEntries;  // scrambled in the program INI; 0: none
    int maxSize;     // likewise
    std::vector<unsigned> ring;
  };
  const Case cases[] = {
      {"default three files", 0, 0, {0, 1, 2, 0}},
      {"two files", 2, 0, {0, 1, 0}},
      {"larger files", 0, 300000, {0, 1}},
  };
  const std::wstring program = ProgramBaseName();
  const std::wstring big(16000, L'x');  // about 32 KB a line
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::TempFolder root;
    const std::wstring folder = root.Path() + L"\\Tarsel\\VQLOGS\\" + LogFolderName(program);
    // This first logger makes the folder and the log.ini path that the settings are then written
    // to. It cannot be used for the rest: it read its settings in Init, before the new values were
    // stored, so a second logger is started to take them.
    TestLogging probe(root.Path(), Who::kStandardUser);
    ASSERT_EQ(0, probe.Init(nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, probe.Write(kSource, kFunction, 1, LOG_LEVEL_INFORMATION, L"start"));
    if (c.maxEntries != 0) {
      ASSERT_TRUE(WriteScrambledInt(probe.GetProgramIniPath(), L"MaxEntries", c.maxEntries));
    }
    if (c.maxSize != 0) {
      ASSERT_TRUE(WriteScrambledInt(probe.GetProgramIniPath(), L"MaxSize", c.maxSize));
    }
    const DWORD maxSize = c.maxSize != 0 ? c.maxSize : CLogging::kDefaultMaxSize;

    TestLogging logger(root.Path(), Who::kStandardUser);
    ASSERT_EQ(0, logger.Init(nullptr, nullptr, nullptr, nullptr));
    unsigned current = c.ring[0];
    for (size_t step = 1; step < c.ring.size(); ++step) {
      const std::wstring currentPath = logger.GetLogFilePath(current);
      // Below the limit every record goes to the current file.
      while (FileSize(currentPath) < maxSize) {
        const DWORD before = FileSize(currentPath);
        ASSERT_EQ(0, logger.Write(kSource, kFunction, 2, LOG_LEVEL_INFORMATION, big.c_str()));
        ASSERT_GT(FileSize(currentPath), before);
      }
      const unsigned next = c.ring[step];
      // The marker names the file that was just filled, so the check shows that the first record
      // in the next file is this one and not a leftover. When the ring returns to file 000, one
      // single line proves that its old content is gone.
      const std::wstring marker = L"record after file " + std::to_wstring(current);
      ASSERT_EQ(0, logger.Write(kSource, kFunction, 3, LOG_LEVEL_INFORMATION, marker.c_str()));
      const std::vector<std::wstring> lines = ReadLogLines(logger.GetLogFilePath(next));
      ASSERT_EQ(1u, lines.size()) << "file " << next << " starts anew with its byte-order mark";
      EXPECT_NE(std::wstring::npos, lines[0].find(marker));
      // Starts at -1, which no valid index equals, so a value that was not read cannot pass the
      // comparison. The index has to reach the log.ini with the rotation, since another logger or
      // process of the same program finds the current file through it.
      int stored = -1;
      EXPECT_TRUE(ReadScrambledInt(logger.GetProgramIniPath(), L"LastLogIdx", &stored));
      EXPECT_EQ(static_cast<int>(next), stored);
      current = next;
    }
    // Never a file beyond the ring.
    EXPECT_FALSE(Exists(logger.GetLogFilePath(c.maxEntries != 0 ? c.maxEntries : CLogging::kDefaultMaxEntries)));
  }
}

// A stored index is used only from 0 up to one less than the number of files, here 0 to 2.
// Anything else starts file 000 anew and stores 0. The first logger leaves a record in 000 and a
// line is planted in 002, so one line afterwards means emptied and two mean appended.
TEST(TextLoggerTest, StoredIndexOutsideTheRingStartsAgainAtFileZero) {
  struct Case {
    int stored;
    unsigned expectedFile;
    bool truncated;
  };
  // The rows take both sides of the range: -1 and INT_MIN below it, 3 just past the last file,
  // 1000 far beyond. INT_MIN also shows that a negative number is not turned into a large unsigned
  // index and used as a file name.
  const Case cases[] = {
      {-1, 0, true}, {INT_MIN, 0, true}, {3, 0, true}, {1000, 0, true},
      {2, 2, false},  // in range: appended to file 2
      {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ZyrTest::TempFolder root;
    TestLogging first(root.Path(), Who::kStandardUser);
    ASSERT_EQ(0, first.Init(nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, first.Write(kSource, kFunction, 1, LOG_LEVEL_INFORMATION, L"old record"));
    // The length has to be given because the text holds nulls: 2 bytes for the mark and 5
    // characters of 2 bytes make 12. Without it the string would stop at the null after the letter
    // o.
    ASSERT_TRUE(ZyrTest::WriteFileBytes(first.GetLogFilePath(2), std::string("\xFF\xFE" "o\0l\0d\0\r\0\n\0", 12)));
    ASSERT_TRUE(WriteScrambledInt(first.GetProgramIniPath(), L"LastLogIdx", c.stored));

    TestLogging logger(root.Path(), Who::kStandardUser);
    ASSERT_EQ(0, logger.Init(nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, logger.Write(kSource, kFunction, 2, LOG_LEVEL_INFORMATION, L"new record"));
    const std::vector<std::wstring> lines = ReadLogLines(logger.GetLogFilePath(c.expectedFile));
    ASSERT_EQ(c.truncated ? 1u : 2u, lines.size());
    EXPECT_NE(std::wstring::npos, lines.back().find(L"new record"));
    int stored = -1;
    ASSERT_TRUE(ReadScrambledInt(logger.GetProgramIniPath(), L"LastLogIdx", &stored));
    EXPECT_EQ(c.truncated ? 0 : c.stored, stored);
    // No file outside the ring was made.
    EXPECT_FALSE(Exists(logger.GetLogFilePath(3)));
    // A bad index must not appear in a file name either. For -1 the cast gives 4294967295, so this
    // looks for the file that a logger without the range check would have made.
    if (c.truncated) {
      EXPECT_FALSE(Exists(logger.GetLogFilePath(static_cast<unsigned>(c.stored))));
    }
  }
}

// --- Settings -------------------------------------------------------------------------------

TEST(TextLoggerTest, LogIniValuesAreTakenOrRepairedWithTheirDefaults) {
  struct Value {
    const wchar_t* key;
    int value;
  };
  struct Case {
    const char* name;
    std::vector<Value> program;  // scrambled values
    std::vector<Value> global;
    const wchar_t* plainProgramLine;  // a value written in the clear
    bool programLocked;  // held open without write sharing: repairs cannot be written
    // Expected settings.
    unsigned maxSize;
    unsigned maxEntries;
    LogLevel severity;
    DWORD options;
    bool enabled;
    // Expected scrambled values in the files afterwards.
    std::vector<Value> programAfter;
    std::vector<Value> globalAfter;
  };
  // Accepted are 262144 to 10485760 for MaxSize, 2 to 100 for MaxEntries and 0 to 6 for Severity;
  // rows sit on each end and just outside. Enable counts as on for a value such as 7, not just 1.
  // Example of a repair: MaxEntries 1 in the program's file becomes 3 there, yet the logger uses
  // the 5 it then finds in the global file.
  const Case cases[] = {
      {"no values: defaults", {}, {}, nullptr, false, 262144, 3, 3, 0x10, true, {}, {}},
      {"accepted program values",
       {{L"MaxSize", 1048576}, {L"MaxEntries", 10}, {L"Severity", 1}, {L"Options", 0x3D}, {L"Enable", 7}},
       {},
       nullptr, false, 1048576, 10, 1, 0x3D, true, {}, {}},
      {"range ends are accepted", {{L"MaxSize", 10485760}, {L"MaxEntries", 100}, {L"Severity", 6}}, {},
       nullptr, false, 10485760, 100, 6, 0x10, true, {}, {}},
      {"lower range ends are accepted", {{L"MaxSize", 262144}, {L"MaxEntries", 2}, {L"Severity", 0}}, {},
       nullptr, false, 262144, 2, 0, 0x10, true, {}, {}},
      {"a plain value has no effect", {}, {}, L"Severity=1", false, 262144, 3, 3, 0x10, true, {}, {}},
      {"program value rejected: repaired there, global value taken",
       {{L"MaxEntries", 1}}, {{L"MaxEntries", 5}}, nullptr, false, 262144, 5, 3, 0x10, true,
       {{L"MaxEntries", 3}}, {{L"MaxEntries", 5}}},
      {"program value rejected, none global: default", {{L"MaxEntries", 101}}, {}, nullptr, false,
       262144, 3, 3, 0x10, true, {{L"MaxEntries", 3}}, {}},
      {"rejected in both: both repaired", {{L"MaxSize", 262143}}, {{L"MaxSize", 10485761}}, nullptr, false,
       262144, 3, 3, 0x10, true, {{L"MaxSize", 262144}}, {{L"MaxSize", 262144}}},
      {"negative values are rejected", {{L"Severity", -1}, {L"MaxSize", -5}, {L"MaxEntries", -3}}, {}, nullptr,
       false, 262144, 3, 3, 0x10, true, {{L"Severity", 3}, {L"MaxSize", 262144}, {L"MaxEntries", 3}}, {}},
      {"severity 7 rejected, global 0 taken", {{L"Severity", 7}}, {{L"Severity", 0}}, nullptr, false,
       262144, 3, 0, 0x10, true, {{L"Severity", 3}}, {{L"Severity", 0}}},
      {"global values alone", {}, {{L"Severity", 5}, {L"Options", 0x24}, {L"MaxEntries", 4}}, nullptr, false,
       262144, 4, 5, 0x24, true, {}, {}},
      {"the program's value wins", {{L"Severity", 4}}, {{L"Severity", 2}}, nullptr, false, 262144, 3, 4, 0x10,
       true, {}, {}},
      {"Enable 0 switches the logger off", {{L"Enable", 0}}, {}, nullptr, false, 262144, 3, 3, 0x10, false, {},
       {}},
      {"a repair that cannot be written keeps the current value", {{L"MaxEntries", 1}}, {{L"MaxEntries", 5}},
       nullptr, true, 262144, 3, 3, 0x10, true, {{L"MaxEntries", 1}}, {{L"MaxEntries", 5}}},
  };
  const std::wstring program = ProgramBaseName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::TempFolder root;
    const std::wstring logRoot = root.Path() + L"\\Tarsel\\VQLOGS";
    const std::wstring programIni = logRoot + L"\\" + LogFolderName(program) + L"\\log.ini";
    const std::wstring globalIni = logRoot + L"\\log.ini";
    ASSERT_TRUE(CreateDirectoryW((root.Path() + L"\\Tarsel").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(logRoot.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((logRoot + L"\\" + LogFolderName(program)).c_str(), nullptr));
    for (const Value& v : c.program) ASSERT_TRUE(WriteScrambledInt(programIni, v.key, v.value));
    for (const Value& v : c.global) ASSERT_TRUE(WriteScrambledInt(globalIni, v.key, v.value));
    if (c.plainProgramLine != nullptr) {
      // Narrows the characters one by one, which works because the line is plain ASCII. The row
      // that uses this has no scrambled program values, so the file holds the clear line alone and
      // an effect on the severity could come from nowhere else.
      const std::string line = std::string("[Config]\r\n") +
                               std::string(c.plainProgramLine, c.plainProgramLine + wcslen(c.plainProgramLine)) +
                               "\r\n";
      ASSERT_TRUE(ZyrTest::WriteFileBytes(programIni, line));
    }
    // Declared outside the if so that the handle stays open through Init. It shares reading but
    // not writing, so the logger can read the value 1 and reject it but cannot store the 3. The
    // row then expects the logger to keep its 3 entries and not go on to the global 5.
    Halden::UniqueFile lock;
    if (c.programLocked) {
      lock.Reset(CreateFileW(programIni.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(lock);
    }

    TestLogging logger(root.Path(), Who::kStandardUser);
    ASSERT_EQ(0, logger.Init(nullptr, nullptr, nullptr, nullptr));
    // Released before the files are read back, so the checks below do not depend on what sharing
    // the reader asks for. On rows without a lock this does nothing.
    lock.Reset();
    EXPECT_EQ(c.maxSize, logger.GetMaxSize());
    EXPECT_EQ(c.maxEntries, logger.GetMaxEntries());
    EXPECT_EQ(c.severity, logger.GetSeverity());
    EXPECT_EQ(c.options, logger.GetOptions());
    EXPECT_EQ(c.enabled, logger.IsLoggingEnabled());
    for (const Value& v : c.programAfter) {
      int value = 0;
      EXPECT_TRUE(ReadScrambledInt(programIni, v.key, &value)) << v.key;
      EXPECT_EQ(v.value, value) << v.key;
    }
    for (const Value& v : c.globalAfter) {
      int value = 0;
      EXPECT_TRUE(ReadScrambledInt(globalIni, v.key, &value)) << v.key;
      EXPECT_EQ(v.value, value) << v.key;
    }
  }
}

// A switched-off logger reports success for a record it drops, so a caller cannot tell from the
// result of Write. Neither call may create the log file, which shows that the switch is tested
// before the first-write work. SetEnabled(true) brings this logger back, unlike one that failed on
// its folder.
TEST(TextLoggerTest, DisabledLoggerWritesNothing) {
  ZyrTest::TempFolder root;
  TestLogging logger(root.Path(), Who::kStandardUser);
  ASSERT_EQ(0, logger.Init(nullptr, nullptr, nullptr, nullptr));
  logger.SetEnabled(false);
  EXPECT_EQ(0, logger.Write(kSource, kFunction, 1, LOG_LEVEL_CRITICAL, L"dropped"));
  logger.LogCritical(kSource, kFunction, 2, L"%s", L"dropped too");
  EXPECT_FALSE(Exists(logger.GetLogFilePath(0)));

  logger.SetEnabled(true);
  EXPECT_EQ(0, logger.Write(kSource, kFunction, 3, LOG_LEVEL_CRITICAL, L"kept"));
  EXPECT_EQ(1u, ReadLogLines(logger.GetLogFilePath(0)).size());
}

// A plain file named Tarsel makes it impossible to create the folder. Init still succeeds, because
// a standard user's logger meets the problem on its first write. That write returns an error,
// switches logging off and raises the threshold to 10000, above the levels 1 to 6.
TEST(TextLoggerTest, FolderThatCannotBeMadeSwitchesTheLoggerOffForGood) {
  ZyrTest::TempFolder root;
  const std::wstring blocker = root.Path() + L"\\Tarsel";
  ASSERT_TRUE(ZyrTest::WriteFileBytes(blocker, "a file, not a folder"));
  TestLogging logger(root.Path(), Who::kStandardUser);
  ASSERT_EQ(0, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
  EXPECT_TRUE(logger.IsEnabled(LOG_LEVEL_ERROR));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"lost"));
  EXPECT_FALSE(logger.IsLoggingEnabled());
  EXPECT_FALSE(logger.IsEnabled(LOG_LEVEL_INFORMATION_EX));
  EXPECT_EQ(10000u, logger.GetSeverity());

  // No retry once the way is clear.
  ASSERT_TRUE(DeleteFileW(blocker.c_str()));
  // Even an explicit SetEnabled does not undo the earlier failure: the write is refused again and
  // no Tarsel folder appears, although nothing stands in the way now. Callers that want another
  // attempt cannot get it from this sequence.
  logger.SetEnabled(true);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Write(kSource, kFunction, 2, LOG_LEVEL_ERROR, L"lost too"));
  EXPECT_FALSE(Exists(blocker));
}

// Walks one logger through its states. Init twice gives 20001 the second time and Deactivate on a
// logger that is not initialised gives 20002. An empty group or host is refused, while a null one
// is allowed, and a refused Init leaves the logger as it was, so the next Deactivate still returns
// 20002.
TEST(TextLoggerTest, InitAndDeactivateKeepTheirContract) {
  ZyrTest::TempFolder root;
  {
    TestLogging logger(root.Path(), Who::kStandardUser);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Init(L"", nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Init(L"ZYR", nullptr, L"", nullptr));
    EXPECT_EQ(20002, logger.Deactivate());
    // A record before Init goes nowhere and does not spend the first-write check.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"early"));
    ASSERT_EQ(0, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
    EXPECT_EQ(20001, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
    EXPECT_EQ(0, logger.Activate());
    // Raises the threshold so that the check after Deactivate has something to see: the severity
    // must be back at LOG_LEVEL_INFORMATION. A second Init therefore starts from the defaults and
    // not from what an earlier user of the object had set.
    logger.SetSeverity(LOG_LEVEL_ERROR);
    EXPECT_EQ(0, logger.Deactivate());
    EXPECT_EQ(LOG_LEVEL_INFORMATION, logger.GetSeverity());
    EXPECT_EQ(20002, logger.Deactivate());
    ASSERT_EQ(0, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
    EXPECT_EQ(0, logger.Write(kSource, kFunction, 2, LOG_LEVEL_ERROR, L"after a second Init"));
    EXPECT_EQ(1u, ReadLogLines(logger.GetLogFilePath(0)).size());
  }
  {
    // The program-data folder cannot be had: Init fails and leaves nothing initialised.
    TestLogging logger(std::wstring(400, L'x'), Who::kStandardUser);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
    EXPECT_EQ(20002, logger.Deactivate());
  }
  // A plain CLogging, so the real lookup is under test: a null buffer and one too small for the
  // path give the same error, and a buffer of MAX_PATH gives the folder that the shell reports.
  CLogging logger;
  wchar_t small[4] = {};
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.GetProgramDataFolder(nullptr, MAX_PATH));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, logger.GetProgramDataFolder(small, 4));
  wchar_t folder[MAX_PATH] = {};
  EXPECT_EQ(0, logger.GetProgramDataFolder(folder, MAX_PATH));
  EXPECT_EQ(RealProgramDataFolder(), folder);
}

// One request goes to all three setters, so a row shows where it lands in each range. For 101 the
// entries stop at 100, the size rises to 262144 and the severity stops at 6. SetSeverity returns
// the request when it is too high, as 101 here, but the corrected 1 for a request of 0.
TEST(TextLoggerTest, SettersClampToTheirRanges) {
  struct Case {
    unsigned request;
    unsigned entries;
    unsigned size;
    LogLevel severity;
    LogLevel severityResult;
  };
  const Case cases[] = {
      {0, 2, 262144, 1, 1},
      {1, 2, 262144, 1, 1},
      {3, 3, 262144, 3, 3},
      {6, 6, 262144, 6, 6},
      {7, 7, 262144, 6, 7},
      {100, 100, 262144, 6, 100},
      {101, 100, 262144, 6, 101},
      {262145, 100, 262145, 6, 262145},
      {10485760, 100, 10485760, 6, 10485760},
      {10485761, 100, 10485760, 6, 10485761},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    CLogging logger;
    logger.SetMaxEntries(c.request);
    logger.SetMaxSize(c.request);
    EXPECT_EQ(c.severityResult, logger.SetSeverity(c.request));
    EXPECT_EQ(c.entries, logger.GetMaxEntries());
    EXPECT_EQ(c.size, logger.GetMaxSize());
    EXPECT_EQ(c.severity, logger.GetSeverity());
  }
}

// A record passes when its level is at least the severity, equal levels included: severity 3 lets
// 3 through and stops 2. Level 3 has no special standing, as severity 5 against level 3 shows. No
// Init is needed, because IsEnabled opens no file.
TEST(TextLoggerTest, ThresholdAppliesToLevelThreeToo) {
  struct Case {
    LogLevel severity;
    LogLevel level;
    bool enabled;
  };
  const Case cases[] = {{3, 2, false}, {3, 3, true}, {5, 3, false}, {5, 6, true}, {1, 1, true}, {6, 5, false}};
  for (const Case& c : cases) {
    CLogging logger;
    logger.SetSeverity(c.severity);
    EXPECT_EQ(c.enabled, logger.IsEnabled(c.level)) << c.severity << " " << c.level;
  }
}

TEST(TextLoggerTest, LogFormatVWritesOnlyWhatPassesTheThreshold) {
  ZyrTest::TempFolder root;
  TestLogging logger(root.Path(), Who::kStandardUser);
  ASSERT_EQ(0, logger.Init(nullptr, nullptr, nullptr, nullptr));
  // LogFormatV takes a va_list, which can be built only inside a function with variable arguments,
  // so the lambda has the ellipsis and passes the list on. The wide strings must match %s in the
  // wide format.
  const auto logFormat = [&logger](LogLevel level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    logger.LogFormatV(level, kSource, kFunction, 1, format, args);
    va_end(args);
  };
  // Warning is level 2 and the default severity is 3, so this one is dropped before a line is
  // written. The count of two lines below confirms it.
  logFormat(LOG_LEVEL_WARNING, L"below %d", 3);
  logFormat(LOG_LEVEL_ERROR, L"value %d of %s", 7, L"seven");
  // Longer than the formatted text may be. Of the 5000 characters 4159 arrive, followed directly
  // by the line end; the pair of checks below pins the number, since 4159 must be found and a run
  // of 4160 must not. A text that is too long is cut, not lost.
  const std::wstring huge(5000, L'y');
  logFormat(LOG_LEVEL_ERROR, L"%s", huge.c_str());
  const std::vector<std::wstring> lines = ReadLogLines(logger.GetLogFilePath(0));
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::wstring::npos, lines[0].find(L" value 7 of seven\r\n"));
  EXPECT_NE(std::wstring::npos, lines[1].find(L" " + std::wstring(4159, L'y') + L"\r\n"));
  EXPECT_EQ(std::wstring::npos, lines[1].find(std::wstring(4160, L'y')));
}

TEST(TextLoggerTest, ReleaseOfTheLastReferenceDeletesTheLogger) {
  // The destructor reports through a pointer to a variable of the test, because the object itself
  // is gone by the time it is checked. The override also makes the compiler confirm that the base
  // destructor is virtual, which Release relies on when it deletes through the base class.
  struct Counted : CLogging {
    explicit Counted(bool* deleted) : deleted_(deleted) {}
    ~Counted() override { *deleted_ = true; }
    bool* deleted_;
  };
  bool deleted = false;
  CLogging* logger = new Counted(&deleted);
  EXPECT_EQ(1, logger->AddRef());
  EXPECT_EQ(2, logger->AddRef());
  EXPECT_EQ(1, logger->Release());
  EXPECT_FALSE(deleted);
  EXPECT_EQ(0, logger->Release());
  EXPECT_TRUE(deleted);
}

// --- Folder protection and reparse points -------------------------------------------------

struct AceEntry {
  std::wstring sid;  // "S-1-..."
  DWORD mask;
  BYTE flags;
  // Compares the whole mask and all flags, not a subset, so a descriptor with one additional right
  // or another inheritance flag fails the comparison of the lists.
  bool operator==(const AceEntry& other) const {
    return sid == other.sid && mask == other.mask && flags == other.flags;
  }
};

// Lets GoogleTest print an entry in a readable form when the lists differ. Copying the characters
// into a narrow string is enough, as a SID in text form is ASCII. std::dec puts the stream back to
// decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& out, const AceEntry& ace) {
  return out << std::string(ace.sid.begin(), ace.sid.end()) << " mask 0x" << std::hex << ace.mask << " flags 0x"
             << static_cast<int>(ace.flags) << std::dec;
}

// The allow entries of an SDDL descriptor; false when it does not parse, is
// not protected or holds another kind of entry.
bool ProtectedAllowEntries(const std::wstring& sddl, std::vector<AceEntry>* entries) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr)) {
    return false;
  }
  Halden::UniqueLocalMem descriptor(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  // SE_DACL_PROTECTED is required because an unprotected list would also take entries inherited
  // from the parent folder, and the entries read here would not be the full picture. A missing or
  // null list is refused as well: it would grant everyone full access.
  if (!GetSecurityDescriptorControl(raw, &control, &revision) || (control & SE_DACL_PROTECTED) == 0 ||
      !GetSecurityDescriptorDacl(raw, &present, &acl, &defaulted) || !present || acl == nullptr) {
    return false;
  }
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    LPWSTR sid = nullptr;
    // ace points into the descriptor and is valid while that lives. The SID lies inside the entry
    // and begins at SidStart. A deny entry or another type ends the function with false, and
    // entries may then hold the ones read before it, so a caller should look at the result first.
    if (!GetAce(acl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        !ConvertSidToStringSidW(&ace->SidStart, &sid)) {
      return false;
    }
    // ConvertSidToStringSidW allocates the string and LocalFree has to release it; the wrapper
    // does so at the end of each pass, after push_back has copied the text. The entries keep the
    // order of the list, which the test compares too.
    Halden::UniqueLocalMem freeSid(sid);
    entries->push_back({sid, ace->Mask, ace->Header.AceFlags});
  }
  return true;
}

TEST(TextLoggerTest, UsersMayAddOnlyFoldersOfTheirOwnBesideTheProgramsFolders) {
  // Wine keeps no access lists on folders, so the descriptors the logger
  // creates the levels with are checked here.
  const std::wstring system = L"S-1-5-18", administrators = L"S-1-5-32-544", users = L"S-1-5-32-545",
                     creatorOwner = L"S-1-3-0", writer = L"S-1-5-21-1-2-3-1001";
  constexpr BYTE kFilesAndFolders = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::vector<AceEntry> common = {{system, FILE_ALL_ACCESS, kFilesAndFolders},
                                        {administrators, FILE_ALL_ACCESS, kFilesAndFolders},
                                        {users, FILE_GENERIC_READ, kFilesAndFolders}};
  // Tarsel, VQLOGS and the group: users add folders there (their own log
  // folders, beside SYSTEM's), on that level only, and whoever made a folder
  // controls it.
  std::vector<AceEntry> upper = common;
  // Flags 0 keep the right on this one folder. The same access bit means appending data when it
  // stands on a file, so an inherited entry would let users add to log files and not just make
  // folders.
  upper.push_back({users, FILE_ADD_SUBDIRECTORY, 0});
  upper.push_back({creatorOwner, FILE_ALL_ACCESS, kFilesAndFolders | INHERIT_ONLY_ACE});
  // A writer that is not SYSTEM (an administrator's filtered token too, where
  // the Administrators entry only denies) writes its files through its own.
  std::vector<AceEntry> writersFolder = common;
  writersFolder.push_back({writer, FILE_ALL_ACCESS, kFilesAndFolders});
  struct Case {
    const char* name;
    bool programFolder;
    std::wstring writerSid;
    std::vector<AceEntry> expected;
  };
  // The second row passes a writer's SID and still expects the list without it: the SID gets an
  // entry of its own only when the folder is a program's. The third row has an empty SID for
  // SYSTEM, which the common entries already cover.
  const Case cases[] = {
      {"a level above the programs' folders, made by SYSTEM", false, L"", upper},
      {"a level above the programs' folders, made by another account", false, writer, upper},
      {"SYSTEM's program folder", true, L"", common},
      {"another account's program folder", true, writer, writersFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AceEntry> entries;
    ASSERT_TRUE(ProtectedAllowEntries(ETWLogging::internal::TextLogFolderSecurity(c.programFolder, c.writerSid),
                                      &entries));
    EXPECT_EQ(c.expected, entries);
    for (const AceEntry& entry : entries) {
      SCOPED_TRACE(::testing::PrintToString(entry));
      if (entry.sid == system || entry.sid == administrators || entry.sid == c.writerSid) continue;
      // Apart from SYSTEM, Administrators and the writer itself, nobody adds
      // files, deletes or changes access anywhere; users add folders (their
      // own log folders) only on a level above the programs' folders, and
      // that right reaches no folder below. The creator-owner entry only
      // gives whoever made a folder control of it.
      if ((entry.flags & INHERIT_ONLY_ACE) != 0) {
        EXPECT_EQ(creatorOwner, entry.sid);
        continue;
      }
      // This loop repeats the rule without relying on the expected lists above, so an edit to
      // those lists that hands users more rights still fails here. FILE_GENERIC_READ has none of
      // the five bits.
      EXPECT_EQ(0u, entry.mask & (FILE_ADD_FILE | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER));
      if ((entry.mask & FILE_ADD_SUBDIRECTORY) != 0) {
        EXPECT_FALSE(c.programFolder);
        EXPECT_EQ(0, entry.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
      }
    }
  }
}

// The build makes these with symbolic links to folders, which Wine reports
// as reparse points: linked-tree\Tarsel -> tree-target, and in linked-file
// the name of the first log file of core_tests in group
// "textlog-linked-file" -> link-target, in SYSTEM's folder and in the Wine
// account's. (Wine does not report links to files as reparse points.)
std::wstring ReparseFixture() { return ZyrTest::TestBinaryDir() + L"\\textlog-reparse"; }

// Tarsel itself is the link here, so VQLOGS lies directly under tree-target when it is followed.
// The two privileged kinds get their refusal from Init already. Checking the target for the group
// folder shows that nothing was created on the far side before the refusal.
TEST(TextLoggerTest, PrivilegedWritersRefuseALinkedFolderOnTheirWay) {
  const std::wstring tree = ReparseFixture() + L"\\linked-tree";
  ASSERT_NE(0u, GetFileAttributesW((tree + L"\\Tarsel").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the build's reparse fixture is missing";
  struct Case {
    Who who;
    int initResult;
    bool written;
  };
  const Case cases[] = {
      // A standard user's writer reaches nothing through a link that the
      // user could not reach alone.
      {Who::kStandardUser, 0, true},
      {Who::kElevatedAdmin, ETWLogging::kErrorStoppedOnReparsePoint, false},
      {Who::kSystem, ETWLogging::kErrorStoppedOnReparsePoint, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WhoName(c.who));
    const std::wstring group = ZyrTest::UniqueName(L"linked");
    const std::wstring targetGroup = ReparseFixture() + L"\\tree-target\\VQLOGS\\" + group;
    TestLogging logger(tree, c.who);
    ASSERT_EQ(c.initResult, logger.Init(group.c_str(), nullptr, nullptr, nullptr));
    if (c.initResult == 0) {
      EXPECT_EQ(0, logger.Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"through the link"));
    }
    EXPECT_EQ(c.written, Exists(targetGroup + L"\\" + LogFolderName(ProgramBaseName(), c.who)));
    EXPECT_EQ(c.written, Exists(targetGroup));
    // The fixture is shared by later tests and runs, so what a standard user's run made through
    // the link is removed. For the refused writers the folder does not exist and this does
    // nothing.
    DeleteTree(targetGroup);
  }
}

// The folders on the way are real here and just the log file's name is a link, so Init succeeds
// and the refusal comes with the write. Neither side may get a log.ini: the ring index is stored
// for a file that was really started, and this one was not.
TEST(TextLoggerTest, PrivilegedWritersRefuseALinkAtTheLogFilesName) {
  const std::wstring fixture = ReparseFixture();
  if (ProgramBaseName() != L"core_tests") GTEST_SKIP() << "the fixture is made for core_tests";
  for (Who who : {Who::kSystem, Who::kElevatedAdmin}) {
    SCOPED_TRACE(WhoName(who));
    TestLogging logger(fixture + L"\\linked-file", who);
    ASSERT_EQ(0, logger.Init(L"textlog-linked-file", nullptr, nullptr, nullptr));
    ASSERT_NE(0u, GetFileAttributesW(logger.GetLogFilePath(0).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
        << "the build's reparse fixture is missing";
    EXPECT_EQ(ETWLogging::kErrorStoppedOnReparsePoint,
              logger.Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"through the linked file"));
    // Refused for this record, not switched off.
    EXPECT_TRUE(logger.IsLoggingEnabled());
    EXPECT_FALSE(Exists(logger.GetProgramIniPath()));
    EXPECT_FALSE(Exists(fixture + L"\\link-target\\log.ini"));
  }
}

// --- Owners and links, for privileged writers -------------------------------------------
//
// SYSTEM, and an account whose token is elevated or an administrator's, use
// only what their own account, SYSTEM or Administrators made: any user may
// make folders above the programs' folders, the folder of an administrator's
// account among them, before that account's first run.

TEST(TextLoggerTest, PrivilegedWritersUseOnlyLogFoldersOfTheirOwnAccountSystemOrAdministrators) {
  // Lists the places a user could have made before the writer's first run. A foreign level
  // anywhere on the way is enough for a refusal, so each is tried on its own for both privileged
  // kinds. The standard user's rows name all three at once and still expect a written record.
  enum class Level { kLogFolder, kGroup, kTarsel };
  struct Case {
    const char* name;
    Who who;
    std::vector<Level> foreign;  // levels that a user made
    bool realOwners;
    bool levelsMadeAfterInit;
    int initResult;
    int writeResult;
  };
  const int kForeign = ETWLogging::kErrorForeignOwner;
  const Case cases[] = {
      {"every level ours", Who::kSystem, {}, false, false, 0, 0},
      {"log folder made by a user", Who::kSystem, {Level::kLogFolder}, false, false, kForeign, 0},
      {"group folder made by a user", Who::kSystem, {Level::kGroup}, false, false, kForeign, 0},
      {"log root made by a user", Who::kSystem, {Level::kTarsel}, false, false, kForeign, 0},
      // Wine's one account is neither SYSTEM nor Administrators.
      {"owner as the system reports it", Who::kSystem, {}, true, false, kForeign, 0},
      {"log folder made by a user after Init", Who::kSystem, {Level::kLogFolder}, false, true, 0,
       ERROR_INVALID_PARAMETER},
      {"every level ours", Who::kElevatedAdmin, {}, false, false, 0, 0},
      {"log folder made by a user", Who::kElevatedAdmin, {Level::kLogFolder}, false, false, kForeign, 0},
      {"group folder made by a user", Who::kElevatedAdmin, {Level::kGroup}, false, false, kForeign, 0},
      {"log root made by a user", Who::kElevatedAdmin, {Level::kTarsel}, false, false, kForeign, 0},
      // Under Wine the levels are the writer's own account's.
      {"owner as the system reports it", Who::kElevatedAdmin, {}, true, false, 0, 0},
      {"log folder made by a user after Init", Who::kElevatedAdmin, {Level::kLogFolder}, false, true, 0,
       ERROR_INVALID_PARAMETER},
      // A standard user's writer checks nothing and writes as before.
      {"levels made by others", Who::kStandardUser, {Level::kLogFolder, Level::kGroup, Level::kTarsel}, false, false,
       0, 0},
      {"owner as the system reports it", Who::kStandardUser, {}, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(WhoName(c.who));
    ZyrTest::TempFolder root;
    const std::wstring group = root.Path() + L"\\Tarsel\\VQLOGS\\ZYR";
    const std::wstring folder = group + L"\\" + LogFolderName(ProgramBaseName(), c.who);
    // The ASSERT inside the lambda leaves the lambda alone, not the test. The levels are made by
    // this process with ordinary rights; whether they count as someone else's is decided by
    // foreignOwned or, with realOwners, by the system.
    const auto makeLevels = [&] { ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr)); };
    if (!c.levelsMadeAfterInit) makeLevels();
    TestLogging logger(root.Path(), c.who);
    // Must be set before Init, as must the foreign paths below, because Init already walks the
    // levels that exist and asks for their owners.
    logger.realOwners = c.realOwners;
    for (Level level : c.foreign) {
      logger.foreignOwned.insert(level == Level::kLogFolder ? folder
                                 : level == Level::kGroup   ? group
                                                            : root.Path() + L"\\Tarsel");
    }
    ASSERT_EQ(c.initResult, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
    // Init refused, so there is no write to try and the row's writeResult is unused. The folder
    // must still be empty, which shows that the owner was looked at before a file was made in it.
    if (c.initResult != 0) {
      EXPECT_TRUE(ZyrTest::FolderEntries(folder).empty());
      continue;
    }
    // In these rows Init found no folder to check and succeeded. The folder turns up between Init
    // and the first write, so the owner has to be examined again at that point, and the write then
    // fails with ERROR_INVALID_PARAMETER.
    if (c.levelsMadeAfterInit) makeLevels();
    EXPECT_EQ(c.writeResult, logger.Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"into the folder"));
    EXPECT_EQ(c.writeResult == 0, Exists(logger.GetLogFilePath(0)));
    if (c.writeResult != 0) {
      EXPECT_TRUE(ZyrTest::FolderEntries(folder).empty());
    }
  }
}

// The text logger's Init refusal is not the end of logging for such a
// program: its records go to ETW.
class PrivilegedProgramBuilder : public ETWLogging::CDefaultLogBuilder {
 public:
  PrivilegedProgramBuilder(std::wstring root, Who who, bool foreignLogRoot)
      : root_(std::move(root)), who_(who), foreignLogRoot_(foreignLogRoot) {}

 protected:
  ETWLogging::CLoggingIf* CreateLogger(DWORD mechanism) override {
    // Only the text file mechanism gets the test's logger. Other requests go to the default
    // builder, so the logger that follows a refusal is the one a real program would get.
    if (mechanism != static_cast<DWORD>(Halden::kLogMechanismTextFile)) {
      return CDefaultLogBuilder::CreateLogger(mechanism);
    }
    auto* logger = new TestLogging(root_, who_);
    // The mark has to be set before the logger is handed back, since the builder owns the next
    // steps and the test has no chance to reach the object before its Init.
    if (foreignLogRoot_) logger->foreignOwned.insert(root_ + L"\\Tarsel");
    return logger;
  }

 private:
  std::wstring root_;
  Who who_;
  bool foreignLogRoot_;
};

// Build has to succeed in each row; what changes is the kind of logger it returns. With a foreign
// or linked log root a privileged program gets the ETW logger, while a standard user keeps the
// text logger in the same surroundings. A regular log root leaves the text logger in place for
// both privileged kinds.
TEST(TextLoggerTest, PrivilegedProgramLogsThroughEtwWhenAUserOwnsOrLinksItsLogFolder) {
  enum class Plant { kNothing, kForeignOwner, kLink };
  struct Case {
    Who who;
    Plant plant;
    bool etw;
  };
  const Case cases[] = {
      {Who::kSystem, Plant::kNothing, false},
      {Who::kSystem, Plant::kForeignOwner, true},
      {Who::kSystem, Plant::kLink, true},
      {Who::kElevatedAdmin, Plant::kNothing, false},
      {Who::kElevatedAdmin, Plant::kForeignOwner, true},
      {Who::kElevatedAdmin, Plant::kLink, true},
      {Who::kStandardUser, Plant::kForeignOwner, false},
      {Who::kStandardUser, Plant::kLink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WhoName(c.who));
    SCOPED_TRACE(c.plant == Plant::kLink ? "log root is a link" : c.plant == Plant::kForeignOwner ? "a user's log root" : "");
    ZyrTest::TempFolder temp;
    std::wstring root = temp.Path();
    if (c.plant == Plant::kLink) {
      root = ReparseFixture() + L"\\linked-tree";
    } else {
      // The foreign mark applies to a path, so the folder has to exist for the owner check to meet
      // it. In the link rows the fixture already has the folder and the temporary one stays
      // unused.
      ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, (root + L"\\Tarsel\\VQLOGS").c_str(), nullptr));
    }
    PrivilegedProgramBuilder builder(root, c.who, c.plant == Plant::kForeignOwner);
    ETWLogging::CLoggingIf* logger = nullptr;
    ASSERT_TRUE(builder.Build(L"ZYR", nullptr, nullptr, Halden::kLogMechanismTextFile, &logger, nullptr));
    ASSERT_NE(nullptr, logger);
    // The kind is told by the type: the text logger derives from CLogging and the cast finds it,
    // so a null result means the other mechanism. The test owns the reference it received and
    // gives it back with Release.
    EXPECT_EQ(c.etw, dynamic_cast<CLogging*>(logger) == nullptr);
    logger->Release();
  }
}

// A hard link is a second name for the same file, so writing through it would change the victim's
// bytes. Each row puts a link or a foreign file where the logger would append, empty or store
// something, and then compares the victim byte for byte.
TEST(TextLoggerTest, PrivilegedWritersNeverWriteAFileWithASecondNameOrAForeignOwner) {
  enum class Plant { LinkAtFirstFile, ForeignFirstFile, LinkAtNextFileOfTheRing, LinkAtLogIni };
  struct Case {
    const char* name;
    Plant plant;
    int result;
  };
  const Case cases[] = {
      {"first file is a link to another file", Plant::LinkAtFirstFile, ETWLogging::kErrorLinkedFile},
      {"first file made by a user", Plant::ForeignFirstFile, ETWLogging::kErrorForeignOwner},
      // The ring moves on to file 001 and would empty it.
      {"next file of the ring is a link", Plant::LinkAtNextFileOfTheRing, ETWLogging::kErrorLinkedFile},
      // The ring starts again at 000 and would store its index in log.ini.
      {"log.ini is a link", Plant::LinkAtLogIni, 0},
  };
  for (const Case& c : cases) {
    for (Who who : {Who::kSystem, Who::kElevatedAdmin}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(WhoName(who));
      ZyrTest::TempFolder root;
      const std::wstring victim = root.File(L"system-file.ini");
      ASSERT_TRUE(ZyrTest::WriteFileBytes(victim, "[Config]\r\nkept as it is\r\n"));
      // The value 7 lies outside a ring of three files. When the victim is linked as log.ini, a
      // logger that used it would want to reset the index to 0 and store it there, which the
      // comparison would reveal.
      ASSERT_TRUE(WriteScrambledInt(victim, L"LastLogIdx", 7));
      std::string victimBefore;
      ASSERT_TRUE(ZyrTest::ReadFileBytes(victim, &victimBefore));

      TestLogging logger(root.Path(), who);
      // Init comes before the planting because the paths are taken from the logger and because the
      // checks under test belong to the write. The folder is then made by hand, so that a file can
      // be placed in it before the first record.
      ASSERT_EQ(0, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
      ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, logger.GetLogFolder().c_str(), nullptr));
      const std::wstring first = logger.GetLogFilePath(0);
      switch (c.plant) {
        case Plant::LinkAtFirstFile:
          ASSERT_TRUE(CreateHardLinkW(first.c_str(), victim.c_str(), nullptr));
          break;
        case Plant::ForeignFirstFile:
          ASSERT_TRUE(ZyrTest::WriteFileBytes(first, std::string("\xFF\xFE") + "a user's file"));
          logger.foreignOwned.insert(first);
          break;
        case Plant::LinkAtNextFileOfTheRing:
          // The mark and 262144 bytes make the file larger than the limit, so the next record has
          // to leave it. The logger then turns to file 001, which is the link, and has to notice
          // that before it empties the file.
          ASSERT_TRUE(ZyrTest::WriteFileBytes(first, "\xFF\xFE" + std::string(CLogging::kDefaultMaxSize, 'x')));
          ASSERT_TRUE(CreateHardLinkW(logger.GetLogFilePath(1).c_str(), victim.c_str(), nullptr));
          break;
        case Plant::LinkAtLogIni:
          ASSERT_TRUE(CreateHardLinkW(logger.GetProgramIniPath().c_str(), victim.c_str(), nullptr));
          break;
      }
      std::string firstBefore;
      // The result is ignored, since in the log.ini row file 000 does not exist at this point. The
      // content is compared in the foreign file row alone, where the file was written a few lines
      // above.
      ZyrTest::ReadFileBytes(first, &firstBefore);

      EXPECT_EQ(c.result, logger.Write(kSource, kFunction, 1, LOG_LEVEL_ERROR, L"a record"));
      std::string victimAfter;
      ASSERT_TRUE(ZyrTest::ReadFileBytes(victim, &victimAfter));
      EXPECT_EQ(victimBefore, victimAfter);
      if (c.plant == Plant::ForeignFirstFile) {
        std::string firstAfter;
        ASSERT_TRUE(ZyrTest::ReadFileBytes(first, &firstAfter));
        EXPECT_EQ(firstBefore, firstAfter);
      }
      // A refused file costs its record, not the logger.
      EXPECT_TRUE(logger.IsLoggingEnabled());
    }
  }
}

// How a log.ini that a privileged writer must not trust was put in place.
enum class IniPlant { kForeignOwner, kHardLink, kReparsePoint };

// Puts a log.ini with values at path: a file of another account, or a hard
// link to a file elsewhere. (A reparse point comes from the build's
// fixture.)
void PlantLogIni(IniPlant plant, const std::wstring& path, const std::wstring& elsewhere,
                 const std::map<std::wstring, int>& values, TestLogging* logger) {
  // For a hard link the values are written under the other name first and the log.ini name is
  // added afterwards, so both names show the same content. For a foreign file they go straight to
  // path.
  const std::wstring file = plant == IniPlant::kHardLink ? elsewhere : path;
  for (const auto& value : values) {
    ASSERT_TRUE(WriteScrambledInt(file, value.first.c_str(), value.second));
  }
  // The mark ties the foreign owner to this content. When the logger puts a new file at the path,
  // the mark is gone and the owner check accepts that one, as it would a file the logger had
  // really made. A path in foreignOwned would stay refused for good.
  ASSERT_TRUE(WriteScrambledInt(file, TestLogging::kPlantedMark, 1));
  if (plant == IniPlant::kHardLink) {
    ASSERT_TRUE(CreateHardLinkW(path.c_str(), elsewhere.c_str(), nullptr));
  }
  // A hard link is not added here, so its owner passes the check and the second name alone has to
  // cause the refusal.
  if (plant == IniPlant::kForeignOwner) logger->foreignWhilePlanted.insert(path);
}

// The build makes these with symbolic links to folders: in linked-global-ini
// the global log.ini is a link, in linked-program-ini the program log.ini of
// core_tests in group "textlog-linked-ini", in SYSTEM's folder and in the
// Wine account's.
constexpr wchar_t kLinkedIniGroup[] = L"textlog-linked-ini";

TEST(TextLoggerTest, PrivilegedWritersTakeSettingsOnlyFromALogIniOfTheirOwn) {
  // A planted file switches the logger off, asks for the most severe level
  // only, and names file 002 as the current one; the writer's own file asks
  // for every level and process ids in the lines.
  const std::map<std::wstring, int> planted = {
      {L"Enable", 0}, {L"Severity", 6}, {L"Options", 0x3C}, {L"MaxEntries", 101}, {L"LastLogIdx", 2}};
  // Chosen to differ from both the defaults and the planted values: severity 1 against 3 and 6,
  // options 0x14 against 0x10 and 0x3C. The result therefore tells which file was used. 0x14 is
  // the module bit 0x10 with the id bit 0x04.
  const std::map<std::wstring, int> own = {{L"Severity", 1}, {L"Options", 0x14}};
  struct Case {
    const char* name;
    IniPlant plant;
    bool programIniPlanted;  // else the global one
  };
  const Case cases[] = {
      {"program log.ini of another account", IniPlant::kForeignOwner, true},
      {"global log.ini of another account", IniPlant::kForeignOwner, false},
      {"program log.ini linked to another file", IniPlant::kHardLink, true},
      {"global log.ini linked to another file", IniPlant::kHardLink, false},
      {"program log.ini is a reparse point", IniPlant::kReparsePoint, true},
      {"global log.ini is a reparse point", IniPlant::kReparsePoint, false},
  };
  // One of the two log.ini files is planted and the other is the writer's own. The logger has to
  // pass over the planted one as if it were absent and still take the other. This goes in both
  // directions, so a planted program file must not hide good global values.
  for (const Case& c : cases) {
    for (Who who : {Who::kSystem, Who::kElevatedAdmin}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(WhoName(who));
      ZyrTest::TempFolder temp;
      const bool linked = c.plant == IniPlant::kReparsePoint;
      // The fixture folders carry the name core_tests, so under another program name the logger
      // would not meet the link. The row is passed over, and the rows without a link still run.
      if (linked && ProgramBaseName() != L"core_tests") continue;
      const std::wstring root =
          linked ? ReparseFixture() + (c.programIniPlanted ? L"\\linked-program-ini" : L"\\linked-global-ini")
                 : temp.Path();
      // The paths, from a logger of the same names (Init reads the settings,
      // so the files are put in place before the logger under test starts).
      TestLogging paths(root, who);
      ASSERT_EQ(0, paths.Init(kLinkedIniGroup, nullptr, nullptr, nullptr));
      const std::wstring logFolder = paths.GetLogFolder();
      const std::wstring plantedIni = c.programIniPlanted ? paths.GetProgramIniPath() : paths.GetGlobalIniPath();
      const std::wstring ownIni = c.programIniPlanted ? paths.GetGlobalIniPath() : paths.GetProgramIniPath();
      ASSERT_EQ(0, paths.Deactivate());
      // The result is not checked because the folder may be there already, as in the fixture; the
      // ASSERT on Exists decides instead.
      SHCreateDirectoryExW(nullptr, logFolder.c_str(), nullptr);
      ASSERT_TRUE(Exists(logFolder));
      TestLogging logger(root, who);
      const std::wstring elsewhere = temp.File(L"elsewhere.ini");
      if (linked) {
        ASSERT_NE(0u, GetFileAttributesW(plantedIni.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
            << "the build's reparse fixture is missing";
      } else {
        PlantLogIni(c.plant, plantedIni, elsewhere, planted, &logger);
      }
      for (const auto& value : own) ASSERT_TRUE(WriteScrambledInt(ownIni, value.first.c_str(), value.second));
      std::string plantedBefore;
      ZyrTest::ReadFileBytes(linked ? plantedIni : c.plant == IniPlant::kHardLink ? elsewhere : plantedIni,
                             &plantedBefore);

      ASSERT_EQ(0, logger.Init(kLinkedIniGroup, nullptr, nullptr, nullptr));
      EXPECT_TRUE(logger.IsLoggingEnabled());
      EXPECT_EQ(1u, logger.GetSeverity());
      EXPECT_EQ(0x14u, logger.GetOptions());
      // The planted 101 is out of range, and a logger that read it would have written a repair
      // into the file. The default here, with the byte comparison at the end, shows that it was
      // neither used nor corrected.
      EXPECT_EQ(CLogging::kDefaultMaxEntries, logger.GetMaxEntries());
      EXPECT_EQ(0, logger.Write(kSource, kFunction, 1, LOG_LEVEL_NORMAL, L"as configured"));
      const std::vector<std::wstring> lines = ReadLogLines(logger.GetLogFilePath(0));
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::wstring::npos, lines[0].find(L"[PID:")) << lines[0];
      // File 002 would be the current one if the planted index had been followed.
      EXPECT_FALSE(Exists(logger.GetLogFilePath(2)));
      // Nothing was repaired or stored in the planted file.
      std::string plantedAfter;
      ZyrTest::ReadFileBytes(linked ? plantedIni : c.plant == IniPlant::kHardLink ? elsewhere : plantedIni,
                             &plantedAfter);
      EXPECT_EQ(plantedBefore, plantedAfter);
      if (linked) {
        // The fixture stays as the build made it.
        EXPECT_NE(0u, GetFileAttributesW(plantedIni.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        DeleteFileW(ownIni.c_str());
        DeleteFileW(logger.GetLogFilePath(0).c_str());
        // With a linked global log.ini the group and program folders were made by this run, so
        // they are removed, the inner one first. With a linked program log.ini they hold the link
        // itself and have to stay.
        if (!c.programIniPlanted) {
          RemoveDirectoryW(logFolder.c_str());
          RemoveDirectoryW(logFolder.substr(0, logFolder.find_last_of(L'\\')).c_str());
        }
      }
    }
  }
}

// The index has to be stored somewhere, or the ring cannot work: with 0 read each time, each
// record would find file 000 full and start 001 again, leaving one line of three. The logger is
// expected to put a log.ini of its own at the path and leave the planted file's other name alone.
TEST(TextLoggerTest, PrivilegedWritersStoreTheRingIndexInALogIniOfTheirOwn) {
  for (IniPlant plant : {IniPlant::kForeignOwner, IniPlant::kHardLink}) {
    for (Who who : {Who::kSystem, Who::kElevatedAdmin}) {
      SCOPED_TRACE(plant == IniPlant::kHardLink ? "linked to another file" : "of another account");
      SCOPED_TRACE(WhoName(who));
      ZyrTest::TempFolder root;
      TestLogging logger(root.Path(), who);
      ASSERT_EQ(0, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
      ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, logger.GetLogFolder().c_str(), nullptr));
      // File 000 is full: the next record starts file 001.
      ASSERT_TRUE(
          ZyrTest::WriteFileBytes(logger.GetLogFilePath(0), "\xFF\xFE" + std::string(CLogging::kDefaultMaxSize, 'x')));
      const std::wstring elsewhere = root.File(L"elsewhere.ini");
      // Planted after Init, so the settings are the defaults and the index is the only thing this
      // file could influence.
      PlantLogIni(plant, logger.GetProgramIniPath(), elsewhere, {{L"LastLogIdx", 0}}, &logger);
      std::string elsewhereBefore;
      ZyrTest::ReadFileBytes(elsewhere, &elsewhereBefore);

      for (int record = 0; record < 3; ++record) {
        EXPECT_EQ(0, logger.Write(kSource, kFunction, record, LOG_LEVEL_ERROR, L"a record"));
      }
      // Every record is kept: file 001 was started once, not emptied again.
      EXPECT_EQ(3u, ReadLogLines(logger.GetLogFilePath(1)).size());
      int stored = -1;
      // Read from the usual path, which must now lead to the logger's own file with index 1. The
      // planted file said 0, and elsewhere.ini is compared below to show that it was not written
      // through the link.
      ASSERT_TRUE(ReadScrambledInt(logger.GetProgramIniPath(), L"LastLogIdx", &stored));
      EXPECT_EQ(1, stored);
      std::string elsewhereAfter;
      ZyrTest::ReadFileBytes(elsewhere, &elsewhereAfter);
      EXPECT_EQ(elsewhereBefore, elsewhereAfter);
    }
  }
}

// Every file and folder below root.
std::set<std::wstring> PathsBelow(const std::wstring& root) {
  // Returns full paths and goes down through the folders, so two snapshots can be compared entry
  // by entry. A path that vanished between listing and query is kept in the set but not entered.
  std::set<std::wstring> paths;
  for (const std::wstring& name : ZyrTest::FolderEntries(root)) {
    const std::wstring path = root + L"\\" + name;
    paths.insert(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      const std::set<std::wstring> below = PathsBelow(path);
      paths.insert(below.begin(), below.end());
    }
  }
  return paths;
}

// A program that runs both as SYSTEM and as the signed-in user: whichever
// runs first, both find their records. The levels above the program's
// folders are SYSTEM's (the service makes them on its first run); what the
// user's run makes belongs to the user, which the SYSTEM run is told.
TEST(TextLoggerTest, AUserRunAndASystemRunOfOneProgramBothKeepTheirRecords) {
  // Both orders matter: with the user first, the SYSTEM run starts beside folders it must regard
  // as foreign; with SYSTEM first, the user's run must not write into SYSTEM's folder. Two records
  // per run also show that the second one does not restart the file.
  for (bool systemFirst : {true, false}) {
    SCOPED_TRACE(systemFirst ? "SYSTEM first" : "user first");
    ZyrTest::TempFolder root;
    ASSERT_EQ(0, SHCreateDirectoryExW(nullptr, (root.Path() + L"\\Tarsel\\VQLOGS\\ZYR").c_str(), nullptr));
    std::set<std::wstring> madeByUser;
    std::map<bool, std::wstring> files;  // by asLocalSystem
    for (bool asLocalSystem : {systemFirst, !systemFirst}) {
      // Taken before the run, so that what the user's run made can be found by difference. The
      // levels down to the group were made earlier and are in this snapshot, so they do not count
      // as the user's.
      const std::set<std::wstring> before = PathsBelow(root.Path());
      TestLogging logger(root.Path(), asLocalSystem ? Who::kSystem : Who::kStandardUser);
      // Set before Init, which already checks owners. When SYSTEM goes first the set is still
      // empty, as nothing has been made by the user yet.
      if (asLocalSystem) logger.foreignOwned = madeByUser;
      ASSERT_EQ(0, logger.Init(L"ZYR", nullptr, nullptr, nullptr));
      const std::wstring who = asLocalSystem ? L"system run" : L"user run";
      for (int record = 0; record < 2; ++record) {
        EXPECT_EQ(0, logger.Write(kSource, kFunction, record, LOG_LEVEL_ERROR, who.c_str()));
      }
      files[asLocalSystem] = logger.GetLogFilePath(0);
      if (!asLocalSystem) {
        for (const std::wstring& path : PathsBelow(root.Path())) {
          if (before.count(path) == 0) madeByUser.insert(path);
        }
      }
    }
    EXPECT_NE(files[true], files[false]);
    for (const auto& file : files) {
      const std::vector<std::wstring> lines = ReadLogLines(file.second);
      EXPECT_EQ(2u, lines.size());
      for (const std::wstring& line : lines) {
        EXPECT_NE(std::wstring::npos, line.find(file.first ? L" system run\r\n" : L" user run\r\n")) << line;
      }
    }
    // What the user's run made lies in its own folder.
    const std::wstring userFolder = root.Path() + L"\\Tarsel\\VQLOGS\\ZYR\\" + LogFolderName(ProgramBaseName());
    EXPECT_FALSE(madeByUser.empty());
    // A position of 0 means that the path begins with the user's folder. A user's file beside it,
    // such as a log.ini in the group folder, would give another result.
    for (const std::wstring& path : madeByUser) EXPECT_EQ(0u, path.find(userFolder)) << path;
  }
}

// --- The per-program mutex -------------------------------------------------------------------

TEST(TextLoggerTest, MutexIsGlobalPerProgramWithTheAllUserAccessList) {
  ZyrTest::TempFolder root;
  TestLogging logger(root.Path(), Who::kStandardUser);
  ASSERT_EQ(0, logger.Init(nullptr, nullptr, nullptr, nullptr));
  const std::wstring name = L"Global\\" + MutexBaseName(ProgramBaseName());
  EXPECT_EQ(name, logger.GetMutexName());
  // READ_CONTROL is needed in addition to SYNCHRONIZE for reading the access list below.
  Halden::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE | READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(mutex);
  // The global object, not one of this session's namespace.
  Halden::UniqueHandle local(OpenMutexW(SYNCHRONIZE, FALSE, MutexBaseName(ProgramBaseName()).c_str()));
  EXPECT_FALSE(local);

  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  // acl points into the descriptor returned through raw and is not freed separately. The wrapper
  // below releases the descriptor when the test ends, after the last use of the entries.
  ASSERT_EQ(0u, GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                nullptr, &raw));
  Halden::UniqueLocalMem descriptor(raw);
  ASSERT_NE(nullptr, acl);
  // The order counts: entries are evaluated from the first on, so the deny entry has to come
  // before the one that allows everything. Together they let everyone wait for and release the
  // mutex but keep them from deleting it or changing its owner or access list.
  ASSERT_EQ(2u, acl->AceCount);
  ACCESS_ALLOWED_ACE* deny = nullptr;
  ACCESS_ALLOWED_ACE* allow = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, reinterpret_cast<void**>(&deny)));
  ASSERT_TRUE(GetAce(acl, 1, reinterpret_cast<void**>(&allow)));
  EXPECT_EQ(ACCESS_DENIED_ACE_TYPE, deny->Header.AceType);
  EXPECT_TRUE(IsWellKnownSid(&deny->SidStart, WinWorldSid));
  EXPECT_EQ(static_cast<DWORD>(WRITE_DAC | WRITE_OWNER | DELETE), deny->Mask & (WRITE_DAC | WRITE_OWNER | DELETE));
  EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allow->Header.AceType);
  EXPECT_TRUE(IsWellKnownSid(&allow->SidStart, WinWorldSid));
  // Two values are accepted because a generic right may be reported as it was written or already
  // mapped to the rights of a mutex.
  EXPECT_TRUE(allow->Mask == GENERIC_ALL || allow->Mask == MUTEX_ALL_ACCESS) << std::hex << allow->Mask;
}

// --- Other processes ------------------------------------------------------------------------
//
// The child is a copy of this test program under a unique name, so that it has
// its own program base name and mutex; it runs TextLoggerChild.DISABLED_Run,
// driven by these variables, and records its results.

constexpr wchar_t kChildRoot[] = L"ZYR_TEXTLOG_ROOT";
constexpr wchar_t kChildGroup[] = L"ZYR_TEXTLOG_GROUP";
constexpr wchar_t kChildCount[] = L"ZYR_TEXTLOG_COUNT";
constexpr wchar_t kChildTag[] = L"ZYR_TEXTLOG_TAG";
constexpr wchar_t kChildResult[] = L"ZYR_TEXTLOG_RESULT";

std::wstring Variable(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  // GetEnvironmentVariableW returns 0 for a missing variable and the needed size when the buffer
  // is too small. Both become an empty string, so a value of MAX_PATH characters or more is
  // treated as missing, not cut.
  DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value) : std::wstring();
}

// Runs in the child process only; the DISABLED_ prefix keeps it out of ordinary runs, and ChildRun
// passes the switch that allows it. It reports through the result file and not through checks of
// its own, so the parent can judge the codes and times.
TEST(TextLoggerChild, DISABLED_Run) {
  const std::wstring resultFile = Variable(kChildResult);
  ASSERT_FALSE(resultFile.empty());
  const int count = _wtoi(Variable(kChildCount).c_str());
  const std::wstring tag = Variable(kChildTag);
  TestLogging logger(Variable(kChildRoot), Who::kStandardUser);
  const int init = logger.Init(Variable(kChildGroup).c_str(), nullptr, nullptr, nullptr);
  int write = 0;
  const ULONGLONG start = GetTickCount64();
  // Stops at the first failure, so the recorded write code is that of the record that failed, or 0
  // when all were written. The number in each text lets the parent see a gap or a change of order.
  for (int i = 0; i < count && write == 0; ++i) {
    const std::wstring text = L"child " + tag + L" line " + std::to_wstring(i) + L" " + std::wstring(60, L'.');
    write = logger.Write(kSource, kFunction, i, LOG_LEVEL_INFORMATION, text.c_str());
  }
  // Covers the writes alone; Init and the program's start are left out. The parent uses it to tell
  // an immediate write from one that waited for the mutex.
  const ULONGLONG elapsed = GetTickCount64() - start;
  const std::wstring record = L"init=" + std::to_wstring(init) + L"\nwrite=" + std::to_wstring(write) +
                              L"\nmutex=" + logger.GetMutexName() + L"\nelapsed=" + std::to_wstring(elapsed) + L"\n";
  ASSERT_TRUE(ZyrTest::WriteFileBytes(
      resultFile, std::string(reinterpret_cast<const char*>(record.data()), record.size() * sizeof(wchar_t))));
}

// The module's own log calls, with the text logger forced.
TEST(TextLoggerChild, DISABLED_LogCalls) {
  // Sets the names before the first log call, and the last argument forces the text logger. No
  // root can be passed this way, so the lines go to the real program-data folder, where the parent
  // looks for them and cleans up.
  SetLoggingNames(nullptr, Variable(kChildGroup).c_str(), nullptr, nullptr, 1);
  // The percent signs have to arrive unchanged: this macro takes a finished text, while the next
  // one formats its two arguments. The third call is a warning, below the default threshold, so
  // two lines are expected in total.
  ZYR_LOG(LOG_LEVEL_ERROR, L"front end 100% %s %n");
  ZYR_LOGF2(LOG_LEVEL_CRITICAL, L"%s = %d", L"count", 42);
  ZYR_LOG(LOG_LEVEL_WARNING, L"below the threshold");
}

class ChildRun {
 public:
  // Starts the program with the variables set for it.
  ChildRun(const std::wstring& program, const std::map<std::wstring, std::wstring>& variables,
           const wchar_t* test = L"DISABLED_Run") {
    // The child gets a copy of this process's environment when it is created, so the variables are
    // set just before and removed right after. Two children started one after the other can
    // therefore have different tags. The environment is shared by the whole process, so this must
    // not run on two threads at once.
    for (const auto& v : variables) SetEnvironmentVariableW(v.first.c_str(), v.second.c_str());
    std::wstring commandLine = L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=TextLoggerChild." + test;
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION information = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant. The thread handle is closed at once because nothing needs it; the process handle
    // is kept for Wait.
    if (CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &information)) {
      process_.Reset(information.hProcess);
      CloseHandle(information.hThread);
    }
    for (const auto& v : variables) SetEnvironmentVariableW(v.first.c_str(), nullptr);
  }
  bool Started() const { return static_cast<bool>(process_); }
  // The exit code, or -1 when the child did not end in time.
  int Wait(DWORD timeoutMs) {
    // A child that did not start gives -1 as well, so the result cannot be mistaken for the 0 of a
    // passed test. After a timeout the child is left running and may be waited for again.
    if (!process_ || WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    return static_cast<int>(code);
  }

 private:
  Halden::UniqueHandle process_;
};

// A copy of this test program with a unique base name in folder.
std::wstring CopyOfThisProgram(const ZyrTest::TempFolder& folder) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The new base name gives the child its own log folder and mutex name, so a test can hold or
  // block that mutex without touching the logger of this process. An empty result means that the
  // copy failed.
  const std::wstring copy = folder.File(ZyrTest::UniqueName(L"zyrlog") + L".exe");
  return CopyFileW(self, copy.c_str(), FALSE) ? copy : std::wstring();
}

std::wstring BaseNameOf(const std::wstring& program) {
  const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
  return name.substr(0, name.find_last_of(L'.'));
}

std::map<std::wstring, std::wstring> ChildVariables(const ZyrTest::TempFolder& folder, const std::wstring& group,
                                                     int count, const std::wstring& tag) {
  // The tag goes into the result file's name, so two children in one folder do not overwrite each
  // other's report: tag a writes result-a.txt and tag b writes result-b.txt.
  return {{kChildRoot, folder.Path()},
          {kChildGroup, group},
          {kChildCount, std::to_wstring(count)},
          {kChildTag, tag},
          {kChildResult, folder.File(L"result-" + tag + L".txt")}};
}

TEST(TextLoggerTest, LogCallsOfAModuleLandInItsTextLog) {
  ZyrTest::TempFolder folder;
  const std::wstring program = CopyOfThisProgram(folder);
  ASSERT_FALSE(program.empty());
  const std::wstring base = BaseNameOf(program);
  const std::wstring group = ZyrTest::UniqueName(L"frontend");
  const std::wstring groupFolder = RealProgramDataFolder() + L"\\Tarsel\\VQLOGS\\" + group;
  ChildRun child(program, ChildVariables(folder, group, 0, L"a"), L"DISABLED_LogCalls");
  ASSERT_TRUE(child.Started());
  // The lines are read and the real group folder is deleted only after the child has ended, so no
  // record can still be on its way.
  ASSERT_EQ(0, child.Wait(60000));
  const std::vector<std::wstring> lines =
      ReadLogLines(groupFolder + L"\\" + LogFolderName(base) + L"\\" + base + L"000.log");
  DeleteTree(groupFolder);
  ASSERT_EQ(2u, lines.size());
  // The module part shows at most 15 characters, so the expected name is cut the same way, and the
  // spaces in front are optional because the length of a unique name is not fixed here.
  const std::wstring module = L"\\[ *" + (base + L".exe").substr(0, 15) + L"\\]\\$";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::wregex(std::wstring(L"^") + kHeadPattern + L" " + module + L" front end 100% %s %n\r\n$")))
      << lines[0];
  EXPECT_NE(std::wstring::npos, lines[0].find(L"(Error)"));
  EXPECT_NE(std::wstring::npos, lines[1].find(L"(Critical)$ "));
  EXPECT_NE(std::wstring::npos, lines[1].find(L" count = 42\r\n"));
}

TEST(TextLoggerTest, FallsBackToTheSessionMutexWhenTheGlobalOneIsRefused) {
  ZyrTest::TempFolder folder;
  const std::wstring program = CopyOfThisProgram(folder);
  ASSERT_FALSE(program.empty());
  const std::wstring base = BaseNameOf(program);
  // A global mutex of that name that nobody may open.
  PSECURITY_DESCRIPTOR raw = nullptr;
  // A list without entries grants nothing to anyone, unlike a missing list, which grants
  // everything. The handle from CreateMutexW keeps its access all the same, so this process can
  // hold the object open while the child's attempt to open it is refused.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &raw, nullptr));
  Halden::UniqueLocalMem descriptor(raw);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), raw, FALSE};
  Halden::UniqueHandle squatter(CreateMutexW(&attributes, FALSE, (L"Global\\" + MutexBaseName(base)).c_str()));
  ASSERT_TRUE(squatter);

  ChildRun child(program, ChildVariables(folder, L"fallback", 1, L"a"));
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(0, child.Wait(60000));
  std::map<std::wstring, std::wstring> record = ZyrTest::ReadChildRecord(folder.File(L"result-a.txt"));
  EXPECT_EQ(L"0", record[L"init"]);
  EXPECT_EQ(L"0", record[L"write"]);
  EXPECT_EQ(MutexBaseName(base), record[L"mutex"]);
  const std::vector<std::wstring> lines =
      ReadLogLines(folder.Path() + L"\\Tarsel\\VQLOGS\\fallback\\" + LogFolderName(base) + L"\\" + base + L"000.log");
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::wstring::npos, lines[0].find(L"child a line 0"));
}

// Holds a named mutex on a thread of its own until told to let go; or
// abandons it (the thread ends while it owns the mutex).
class MutexHolder {
 public:
  // The mutex handle is borrowed, so it has to outlive the holder; the tests declare it first for
  // that reason. Ownership of a mutex belongs to a thread, which is why a thread of its own takes
  // it and the same thread has to release it.
  MutexHolder(HANDLE mutex, bool abandon) : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, mutex, abandon, held] {
      WaitForSingleObject(mutex, INFINITE);
      SetEvent(held);
      // Ends the thread without ReleaseMutex, which leaves the mutex abandoned: the next waiter
      // gets ownership together with a result that says so. released_ stays false in this case.
      if (abandon) return;
      WaitForSingleObject(release_.Get(), INFINITE);
      released_ = ReleaseMutex(mutex) != FALSE;
    });
    // The constructor returns once the thread owns the mutex, so a child started afterwards is
    // sure to find it taken. The limit of ten seconds keeps a mutex that cannot be had from
    // blocking the test here for good.
    WaitForSingleObject(held, 10000);
    CloseHandle(held);
    if (abandon) thread_.join();
  }
  // True when the holder still owned the mutex and released it.
  bool Release() {
    // The event is set before the join, since the thread waits for it. released_ is read after the
    // join, so the thread has finished writing it. A second call, as from the destructor, finds
    // nothing to join and returns the same answer.
    SetEvent(release_.Get());
    if (thread_.joinable()) thread_.join();
    return released_;
  }
  ~MutexHolder() { Release(); }

 private:
  Halden::UniqueHandle release_;
  std::thread thread_;
  bool released_ = false;
};

Halden::UniqueHandle CreateAllUserMutex(const std::wstring& name) {
  PSECURITY_DESCRIPTOR raw = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(ETWLogging::kAllUserObjectSecurity, SDDL_REVISION_1, &raw,
                                                       nullptr);
  Halden::UniqueLocalMem descriptor(raw);
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), raw, FALSE};
  // Made with the logger's own access list, so that the child can open it like one it had made
  // itself. The two rights are those for waiting and for releasing, and flags of 0 mean that the
  // creator does not own it at first.
  return Halden::UniqueHandle(CreateMutexExW(&attributes, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
}

// A wait on an abandoned mutex succeeds, but with another result than usual, and the logger must
// count it as acquired. If it did not, it would either wait on or leave the mutex owned until the
// child ends, and the two checks on time and state cover both.
TEST(TextLoggerTest, AbandonedMutexIsTakenAndReleased) {
  ZyrTest::TempFolder folder;
  const std::wstring program = CopyOfThisProgram(folder);
  ASSERT_FALSE(program.empty());
  const std::wstring base = BaseNameOf(program);
  Halden::UniqueHandle mutex = CreateAllUserMutex(L"Global\\" + MutexBaseName(base));
  ASSERT_TRUE(mutex);
  MutexHolder holder(mutex.Get(), true);

  ChildRun child(program, ChildVariables(folder, L"abandoned", 1, L"a"));
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(0, child.Wait(60000));
  std::map<std::wstring, std::wstring> record = ZyrTest::ReadChildRecord(folder.File(L"result-a.txt"));
  EXPECT_EQ(L"0", record[L"write"]);
  EXPECT_LT(_wtoi(record[L"elapsed"].c_str()), 5000) << "an abandoned mutex is acquired at once";
  // The child released what it acquired; had it not, its exit would have
  // abandoned the mutex again.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex.Get(), 0));
  // The wait above took the mutex for this thread, so it is given back before the handle closes.
  ReleaseMutex(mutex.Get());
}

TEST(TextLoggerTest, WriteGoesAheadAfterABoundedWaitForAHeldMutex) {
  ZyrTest::TempFolder folder;
  const std::wstring program = CopyOfThisProgram(folder);
  ASSERT_FALSE(program.empty());
  const std::wstring base = BaseNameOf(program);
  Halden::UniqueHandle mutex = CreateAllUserMutex(L"Global\\" + MutexBaseName(base));
  ASSERT_TRUE(mutex);
  MutexHolder holder(mutex.Get(), false);

  ChildRun child(program, ChildVariables(folder, L"held", 1, L"a"));
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(0, child.Wait(60000));
  std::map<std::wstring, std::wstring> record = ZyrTest::ReadChildRecord(folder.File(L"result-a.txt"));
  EXPECT_EQ(L"0", record[L"write"]);
  const int elapsed = _wtoi(record[L"elapsed"].c_str());
  EXPECT_GE(elapsed, 6900);
  EXPECT_LT(elapsed, 20000);
  EXPECT_EQ(1u, ReadLogLines(folder.Path() + L"\\Tarsel\\VQLOGS\\held\\" + LogFolderName(base) + L"\\" + base + L"000.log").size());
  EXPECT_TRUE(holder.Release()) << "the holder kept its mutex throughout";
}

TEST(TextLoggerTest, TwoProcessesWriteCompleteLinesAcrossRotations) {
  ZyrTest::TempFolder folder;
  const std::wstring program = CopyOfThisProgram(folder);
  ASSERT_FALSE(program.empty());
  const std::wstring base = BaseNameOf(program);
  const int count = 1000;  // about 600 KB together: three files, no wrap
  ChildRun first(program, ChildVariables(folder, L"shared", count, L"a"));
  ChildRun second(program, ChildVariables(folder, L"shared", count, L"b"));
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(second.Started());
  ASSERT_EQ(0, first.Wait(240000));
  ASSERT_EQ(0, second.Wait(240000));
  for (const wchar_t* tag : {L"a", L"b"}) {
    std::map<std::wstring, std::wstring> record =
        ZyrTest::ReadChildRecord(folder.File(std::wstring(L"result-") + tag + L".txt"));
    EXPECT_EQ(L"0", record[L"write"]) << tag;
  }

  const std::wregex linePattern(std::wstring(L"^") + kHeadPattern +
                                L" \\[.{15}\\]\\$ child ([ab]) line (\\d+) \\.{60}\r\n$");
  std::map<std::wstring, int> next = {{L"a", 0}, {L"b", 0}};
  const std::wstring logFolder = folder.Path() + L"\\Tarsel\\VQLOGS\\shared\\" + LogFolderName(base) + L"\\";
  int files = 0;
  for (int index = 0; index < 3; ++index) {
    const std::wstring path = logFolder + base + (index == 0 ? L"000" : index == 1 ? L"001" : L"002") + L".log";
    if (!Exists(path)) break;
    ++files;
    for (const std::wstring& line : ReadLogLines(path)) {
      std::wsmatch match;
      ASSERT_TRUE(std::regex_match(line, match, linePattern)) << line;
      const std::wstring tag = match[1];
      EXPECT_EQ(next[tag], std::stoi(match[2])) << "lines of child " << tag << " in order, none lost";
      next[tag] = std::stoi(match[2]) + 1;
    }
  }
  EXPECT_GE(files, 2);
  EXPECT_EQ(count, next[L"a"]);
  EXPECT_EQ(count, next[L"b"]);
}

}  // namespace
