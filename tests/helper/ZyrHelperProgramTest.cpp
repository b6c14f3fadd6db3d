// ZyrHelper.exe run as a child process with command lines, against the
// machine's framework and suite keys (saved and restored by each test), the
// named events it sets and the cloud-client stand-in's record.

#include <gtest/gtest.h>

#include <shlobj.h>

#include <regex>
#include <string>
#include <vector>

#include "CloudClientStandIn.h"
#include "InstruTestSupport.h"
#include "RegistrySeed.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "config/ConfigConstants.h"
#include "sync/SyncConstants.h"
#include "instru/InstruConstants.h"

namespace {

// Runs the built helper with one command line after another and judges it by its exit code and by
// what it leaves behind: registry values, files, signalled events, recorded instrumentation events
// and ended processes. The fixture saves and clears the machine values first and then sets up a
// partner of its own, so each test starts from the same registry state. The saved values go back
// when the fixture is destroyed. The tests need the right to write to HKLM. They also share
// machine-wide keys and event names, so two runs at the same time would disturb each other.
constexpr DWORD kRunTimeoutMs = 120000;

std::wstring HelperProgram() { return ZyrTest::BuildDir() + L"\\helper\\ZyrHelper.exe"; }
std::wstring ChildProgram() { return ZyrTest::BuildDir() + L"\\testbed\\zyrchild\\zyrchild.exe"; }

// Gives the process handle, or an empty one after recording a test failure. The thread handle is
// closed here unless the caller asks for it; then the caller has to close it, as the suspended
// start in the uninstall test does.
Halden::UniqueHandle Start(const std::wstring& program, const std::wstring& arguments, DWORD flags = 0,
                           HANDLE* thread = nullptr) {
  // The program path is quoted so that blanks in it do not split it. CreateProcessW may write into
  // the command line, so it gets this writable string and not a literal.
  std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "could not start " << testing::PrintToString(program) << ", error " << GetLastError();
    return Halden::UniqueHandle();
  }
  if (thread != nullptr) {
    *thread = process.hThread;
  } else {
    CloseHandle(process.hThread);
  }
  return Halden::UniqueHandle(process.hProcess);
}

// Waits up to two minutes. A null handle, as a failed Start gives, or a timeout records a failure
// and returns 0xDEADDEAD, a code that no table here expects, so the caller's comparison fails too.
DWORD ExitCodeOf(HANDLE process) {
  if (process == nullptr || WaitForSingleObject(process, kRunTimeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end";
    return 0xDEADDEAD;
  }
  DWORD exitCode = 0xDEADDEAD;
  GetExitCodeProcess(process, &exitCode);
  return exitCode;
}

// Runs ZyrHelper with the arguments and gives its exit code.
DWORD RunHelper(const std::wstring& arguments, const std::wstring& program = HelperProgram()) {
  Halden::UniqueHandle process = Start(program, arguments);
  return ExitCodeOf(process.Get());
}

// One machine value (HKLM) saved on construction, deleted for the test, and
// put back as it was on destruction.
class SavedMachineValue {
 public:
  SavedMachineValue(std::wstring path, std::wstring name, REGSAM view = KEY_WOW64_64KEY)
      : path_(std::move(path)), name_(std::move(name)), view_(view) {
    // The type and the raw bytes are kept, not a text, so that a value that was not a string is
    // restored in its own type.
    existed_ = ZyrTest::PeekValue(HKEY_LOCAL_MACHINE, path_, name_, &type_, &data_, view_) == ERROR_SUCCESS;
    Delete();
  }
  ~SavedMachineValue() {
    // Deleting comes first: when nothing was there before the test, a value the test or the helper
    // wrote must not stay behind.
    Delete();
    if (existed_) {
      ZyrTest::SeedValue(HKEY_LOCAL_MACHINE, path_, name_, type_, data_.data(), static_cast<DWORD>(data_.size()),
                         view_);
    }
  }
  // A copy would restore the same value a second time, at a moment of its own.
  SavedMachineValue(const SavedMachineValue&) = delete;
  SavedMachineValue& operator=(const SavedMachineValue&) = delete;

  // A key that cannot be opened or a value that is not there is passed over in silence, so this
  // can be called again at any time to return to the cleared state.
  void Delete() {
    Halden::UniqueRegKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_SET_VALUE | view_, key.Put()) == ERROR_SUCCESS) {
      RegDeleteValueW(key.Get(), name_.c_str());
    }
  }
  LONG Set(const std::wstring& text) { return ZyrTest::SeedText(HKEY_LOCAL_MACHINE, path_, name_, text, view_); }
  // The text stored now; "<missing>" when there is none.
  std::wstring Text() const {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (ZyrTest::PeekValue(HKEY_LOCAL_MACHINE, path_, name_, &type, &data, view_) != ERROR_SUCCESS) {
      return L"<missing>";
    }
    // The stored size is in bytes and usually counts the terminating null, so the size is halved
    // and trailing nulls are cut. An empty value therefore gives an empty text, which differs from
    // "<missing>".
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }

 private:
  std::wstring path_;
  std::wstring name_;
  // The registry view, 64-bit unless the caller names the other one. Saving, deleting, setting and
  // reading all use it, so one object stays with one of the two copies of a redirected key.
  REGSAM view_;
  bool existed_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> data_;
};

// Does nothing when the key is not there, so callers need not know whether it was made.
void DeleteMachineTree(const std::wstring& path) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, key.Put()) != ERROR_SUCCESS) {
    return;
  }
  // With a null subkey this empties the key but leaves the key itself, which the last call
  // removes. The handle is closed in between because a deleted key lingers until its last handle
  // is closed.
  RegDeleteTreeW(key.Get(), nullptr);
  key.Reset();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

// The framework's and the suite's machine values these commands read and
// write, cleared for each test; a partner of the test's own with
// instrumentation on.
class ZyrHelperProgramTest : public ::testing::Test {
 protected:
  // Each saved value is cleared as its member is built. This is before SetUp, so the partner id
  // that SetUp writes is not wiped again.
  ZyrHelperProgramTest()
      : affid_(std::wstring(Zyr::kPartnerKeyPath), Zyr::kValueAffid),
        coreFlag_(std::wstring(Zyr::kCoreKeyPath), Zyr::kValueUninstallWhenVEKUninstalled),
        oemFlag_(std::wstring(Zyr::kOemKeyPath), Zyr::kValueUninstallWhenVEKUninstalled),
        suiteName_(Vek::kUninstallKeyPath, Vek::kValueDisplayName),
        suiteNameWow_(Vek::kUninstallKeyPathWow64, Vek::kValueDisplayName),
        yomQueryParam_(Vek::kQueryParamsKeyPath, Vek::kValueZyr),
        allyhubQueryParam_(Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr),
        yomQueryParam32_(Vek::kQueryParamsKeyPath, Vek::kValueZyr, KEY_WOW64_32KEY),
        allyhubQueryParam32_(Vek::kAllyhubQueryParamsKeyPath, Vek::kValueZyr, KEY_WOW64_32KEY),
        deviceId_(Zyr::kRuntimeKeyPath, L"DeviceID"),
        coreInstallDir_(Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir),
        partnerId_(ZyrTest::UniqueName(L"helperpartner")),
        partnerKey_(std::wstring(Zyr::kPartnerKeyPath) + L"\\" + partnerId_) {}

  // The Affid value names the current partner, and the partner's own settings lie in a subkey with
  // that name. Both have to be written for the helper to find them.
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, affid_.Set(partnerId_));
    ASSERT_EQ(ERROR_SUCCESS, SetPartner(Zyr::kValueRuqInstru, L"1"));
    ASSERT_EQ(ERROR_SUCCESS, SetPartner(Zyr::kValueRuqInstruAppID, L"helper-app"));
  }
  // Removes the partner's whole key, including settings a test added through SetPartner. It runs
  // before the members are destroyed, which then put the machine's own Affid back.
  void TearDown() override { DeleteMachineTree(partnerKey_); }

  LONG SetPartner(const std::wstring& name, const std::wstring& text) {
    return ZyrTest::SeedText(HKEY_LOCAL_MACHINE, partnerKey_, name, text);
  }

  SavedMachineValue affid_;
  SavedMachineValue coreFlag_;
  SavedMachineValue oemFlag_;
  SavedMachineValue suiteName_;
  SavedMachineValue suiteNameWow_;
  SavedMachineValue yomQueryParam_;
  SavedMachineValue allyhubQueryParam_;
  SavedMachineValue yomQueryParam32_;
  SavedMachineValue allyhubQueryParam32_;
  SavedMachineValue deviceId_;
  SavedMachineValue coreInstallDir_;
  // Has to stay declared before partnerKey_: members are initialized in the order of declaration,
  // and the key path is built from this id.
  std::wstring partnerId_;
  std::wstring partnerKey_;
};

// The codes are combined bit by bit, so a joint code need not equal any single one: 22 | 160 is
// 182 and 87 | 1627 is 1631. The single-command rows fix each command's own code first. Letter
// case counts both in command names and in their arguments: /checkfullscreen gives 22, and
// QueryParam gives 160 where queryparam gives 1627.
TEST_F(ZyrHelperProgramTest, ExitCodeIsTheOrOfTheCommandsResults) {
  struct Case {
    const wchar_t* arguments;
    DWORD expected;
  } cases[] = {
      {L"", 1},
      {L"   ", 1},
      {L"/", 1},
      {L"/checkfullscreen", 22},
      {L"/Bogus", 22},
      {L"/RegisterAppidWithVEK", 87},
      {L"/RegisterAppidWithVEK:XOB", 1610},  // no suite
      {L"/Instru", 87},
      {L"/Instru:Foo", 0},
      {L"/Instru:SystemInfo", 0},
      {L"/NotifyService", 2},  // the service's event does not exist
      {L"/Uninstall", 0},
      {L"/VekIntegrate", 87},
      {L"/VekIntegrate:nonsense", 160},
      {L"/VekIntegrate:QueryParam", 160},
      {L"/VekIntegrate:queryparam", 1627},  // no suite
      {L"/VekIntegrate:zyrvekpostinstall", 0},
      {L"/VekIntegrate:nonsense /NotifyService", 160 | 2},
      {L"/Bogus /VekIntegrate:nonsense", 22 | 160},
      {L"/RegisterAppidWithVEK /VekIntegrate:queryparam", 87 | 1627},
      {L"/Instru:Foo /Uninstall /VekIntegrate:zyrvekpostinstall", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, RunHelper(c.arguments)) << testing::PrintToString(std::wstring(c.arguments));
  }
}

TEST_F(ZyrHelperProgramTest, CheckFullScreenWithoutADisplayIsNotFullScreen) {
  wchar_t display[64] = {};
  if (GetEnvironmentVariableW(L"DISPLAY", display, 64) > 0) GTEST_SKIP() << "a display is present";
  // Without a display the foreground window is the shell's desktop, which
  // never counts as full screen.
  EXPECT_EQ(1u, RunHelper(L"/CheckFullScreen"));
  // The 2 comes from the missing service event, as in the table above, and the 1 from the
  // full-screen check, which makes 3 in all.
  EXPECT_EQ(1u | 2u, RunHelper(L"/CheckFullScreen /NotifyService"));
}

TEST_F(ZyrHelperProgramTest, NotifyServiceSetsTheSchedulersEvent) {
  // Manual reset keeps the event signalled until the check at the end, after the helper has gone.
  // It starts unsignalled, so a signal found then was set during the test.
  Halden::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, Zyr::SchedulerNotifyEvent));
  ASSERT_TRUE(event) << GetLastError();
  // CreateEventW also succeeds when the name exists already and then only opens that event. The
  // last error tells the two apart; a running service's event would make the check below
  // meaningless.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()) << "the service's event exists already";

  // Exactly 160 means that /NotifyService itself added nothing, so it succeeded, and that the
  // failing command next to it did not keep it from running.
  EXPECT_EQ(160u, RunHelper(L"/NotifyService /VekIntegrate:nonsense"));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.Get(), 0));
}

TEST_F(ZyrHelperProgramTest, PostInstallSignalSetsTheJobsEvent) {
  Halden::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, Zyr::EVENT_ZYRVEK_POSTINSTALL));
  ASSERT_TRUE(event);
  // The exit code alone proves little: the table of exit codes expects 0 for this command without
  // making the event. The wait below is what shows the signal.
  EXPECT_EQ(0u, RunHelper(L"/VekIntegrate:zyrvekpostinstall"));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.Get(), 0));
}

// The rows share one folder and the same registry values, so each row first clears what the one
// before may have set. A missing suite or a coupling that is not on gives 1610. Once both hold, a
// missing source, a missing folder or a target in the way gives 22.
TEST_F(ZyrHelperProgramTest, RegisterAppidCopiesTheUninstallScriptIntoTheSuitesFolder) {
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles));
  const std::wstring folder = std::wstring(programFiles) + L"\\Tarsel\\YOM\\Custom_Uninstall";
  // The suite's folders that this test makes are removed again at its end.
  const std::wstring madeFolders[] = {folder, std::wstring(programFiles) + L"\\Tarsel\\YOM",
                                      std::wstring(programFiles) + L"\\Tarsel"};
  std::vector<std::wstring> foldersToRemove;
  for (const std::wstring& made : madeFolders) {
    // Only folders that are missing now are noted for removal, so those of a suite that is really
    // installed are left alone.
    if (GetFileAttributesW(made.c_str()) == INVALID_FILE_ATTRIBUTES) foldersToRemove.push_back(made);
  }
  ZyrTest::TempFolder sources;
  const std::wstring source = sources.File(L"app.inf");
  ASSERT_TRUE(ZyrTest::WriteFileBytes(source, "[uninstall]\r\n"));

  // Says which of the two uninstall keys gets a display name, the native one or its Wow6432Node
  // twin. The helper has to accept either as an installed suite.
  enum Suite { kNone, kNative, kWow6432Only };
  struct Case {
    const char* label;
    Suite suite;
    const wchar_t* coreFlag;   // null: not set
    const wchar_t* partnerFlag;
    bool installPath;
    bool folderExists;
    bool targetExists;
    DWORD expected;
    bool copied;
  } cases[] = {
      {"copied", kNative, nullptr, L"1", true, true, false, 0, true},
      {"suite registered only in the Wow6432Node twin", kWow6432Only, nullptr, L"1", true, true, false, 0, true},
      {"flag from the CORE fallback", kNative, L"1", nullptr, true, true, false, 0, true},
      {"suite not installed", kNone, nullptr, L"1", true, true, false, 1610, false},
      {"coupling off", kNative, nullptr, L"0", true, true, false, 1610, false},
      {"coupling not configured", kNative, nullptr, nullptr, true, true, false, 1610, false},
      {"target exists already", kNative, nullptr, L"1", true, true, true, 22, false},
      {"no InstallPath", kNative, nullptr, L"1", false, true, false, 22, false},
      {"folder missing is not created", kNative, nullptr, L"1", true, false, false, 22, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Process id and row number make the id unique, so process 4321 uses T4321x2 for its third
    // row. Letters and digits only, since other ids may be refused before the copy is tried.
    const std::wstring appId = L"T" + std::to_wstring(GetCurrentProcessId()) + L"x" +
                               std::to_wstring(&c - cases);
    const std::wstring appKey = std::wstring(Zyr::kAppsKeyPath) + L"\\" + appId;
    const std::wstring target = folder + L"\\" + appId + L".inf";
    DeleteFileW(target.c_str());
    suiteName_.Delete();
    suiteNameWow_.Delete();
    coreFlag_.Delete();
    {
      // Only the coupling flag is removed. The partner's key stays, as it also holds the
      // instrumentation values from SetUp.
      Halden::UniqueRegKey partner;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, partnerKey_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, partner.Put()) ==
          ERROR_SUCCESS) {
        RegDeleteValueW(partner.Get(), Zyr::kValueUninstallWhenVEKUninstalled);
      }
    }
    if (c.suite == kNative) suiteName_.Set(L"Suite");
    if (c.suite == kWow6432Only) suiteNameWow_.Set(L"Suite");
    if (c.coreFlag != nullptr) coreFlag_.Set(c.coreFlag);
    if (c.partnerFlag != nullptr) SetPartner(Zyr::kValueUninstallWhenVEKUninstalled, c.partnerFlag);
    // InstallPath holds the full path of the script itself, not of a folder. The copy is named
    // after the app id, so app.inf arrives as <id>.inf.
    if (c.installPath) ZyrTest::SeedText(HKEY_LOCAL_MACHINE, appKey, Zyr::kValueInstallPath, source);
    if (c.folderExists) {
      SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
      ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str()));
    } else {
      // This works only on an empty folder. If other files are in it the folder stays, and the
      // assertion ends the test before the row can give a wrong answer.
      RemoveDirectoryW(folder.c_str());
      ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str())) << "folder holds other files";
    }
    if (c.targetExists) {
      // The older content differs from the source, so an overwritten target would show in the
      // comparison below.
      ASSERT_TRUE(ZyrTest::WriteFileBytes(target, "older"));
    }

    EXPECT_EQ(c.expected, RunHelper(L"/RegisterAppidWithVEK:" + appId));
    std::string bytes;
    const bool targetRead = ZyrTest::ReadFileBytes(target, &bytes);
    if (c.copied) {
      EXPECT_TRUE(targetRead);
      EXPECT_EQ("[uninstall]\r\n", bytes);
    } else if (c.targetExists) {
      EXPECT_EQ("older", bytes);
    } else {
      EXPECT_FALSE(targetRead);
    }
    // The copy has to go before the next row, or the row that needs the folder missing could not
    // remove it.
    DeleteFileW(target.c_str());
    DeleteMachineTree(appKey);
  }
  for (const std::wstring& made : foldersToRemove) RemoveDirectoryW(made.c_str());
}

TEST_F(ZyrHelperProgramTest, RegisterAppidRefusesIdsThatAreNotPlainNames) {
  // The suite and the coupling are both in place, so 87 can only come from the check of the id and
  // not from an earlier condition.
  suiteName_.Set(L"Suite");
  SetPartner(Zyr::kValueUninstallWhenVEKUninstalled, L"1");
  // The id becomes part of a registry path and of a file name, where a backslash or ".." would
  // lead out of the intended place. Dots and blanks are refused as well, and so is a length over
  // 32.
  const wchar_t* ids[] = {L"..\\..\\Windows\\evil", L"..", L"a\\b", L"a.b", L"a b",
                          L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"};  // 33 characters
  for (const wchar_t* id : ids) {
    EXPECT_EQ(87u, RunHelper(std::wstring(L"/RegisterAppidWithVEK:") + id)) << testing::PrintToString(std::wstring(id));
  }
  // 32 characters of the accepted set get as far as the copy.
  EXPECT_EQ(22u, RunHelper(L"/RegisterAppidWithVEK:AB-_EFGHIJKLMNOPQRSTUVWXYZ012345"));
}

// The two results are independent. Without a suite the query parameters stay missing and the code
// is 1627, yet the device id is stored; with an empty reply it is the other way round and the code
// is still 0.
TEST_F(ZyrHelperProgramTest, QueryParamWritesTheSuitesParametersAndTheDeviceId) {
  ZyrTest::CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  struct Case {
    const char* label;
    bool suite;
    const wchar_t* reply;
    DWORD expected;
    const wchar_t* queryParam;
    const wchar_t* deviceId;
  } cases[] = {
      {"suite installed", true, L"[{\"deviceid\":\"DEV-1\"}]", 0, L"1", L"DEV-1"},
      {"no suite: the device id is still written", false, L"[{\"deviceid\":\"DEV-2\"}]", 1627, L"<missing>", L"DEV-2"},
      {"no device id", true, L"[]", 0, L"1", L"<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    suiteName_.Delete();
    // Two keys in two registry views make four values. All four are cleared, or a value left by
    // the row before would pass as newly written.
    for (SavedMachineValue* value : {&yomQueryParam_, &allyhubQueryParam_, &yomQueryParam32_, &allyhubQueryParam32_}) {
      value->Delete();
    }
    deviceId_.Delete();
    if (c.suite) suiteName_.Set(L"Suite");
    // The reply is set before the helper starts, because the helper asks for the device id during
    // its run.
    client.Reply(c.reply);

    EXPECT_EQ(c.expected, RunHelper(L"/VekIntegrate:queryparam"));
    // In both registry views: a reader of either finds it.
    for (const SavedMachineValue* value : {&yomQueryParam_, &allyhubQueryParam_, &yomQueryParam32_, &allyhubQueryParam32_}) {
      // For the row without a suite this checks that none of the four was written, as the expected
      // text is then "<missing>".
      EXPECT_EQ(std::wstring(c.queryParam), value->Text());
    }
    EXPECT_EQ(std::wstring(c.deviceId), deviceId_.Text());
  }
}

// Tokens after the name fill state, type and source in that order, and fields without a token are
// sent empty. Dropping empty tokens moves the rest: Installation::Silent:Setup leaves Silent as
// the state, Setup as the type and no source. Names that do not match exactly send nothing, but
// the exit code is still 0.
TEST_F(ZyrHelperProgramTest, InstruSendsInstallationEventsWithTheirFields) {
  ZyrTest::CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  struct Case {
    const char* label;
    const wchar_t* arguments;
    size_t events;
    const wchar_t* name;
    const wchar_t* state;
    const wchar_t* type;
    const wchar_t* source;
  } cases[] = {
      {"installation without further tokens", L"/Instru:Installation", 1, L"Installation", L"", L"", L""},
      {"uninstallation with all tokens", L"/Instru:Uninstallation:Started:Silent:Setup", 1, L"Uninstallation",
       L"Started", L"Silent", L"Setup"},
      // Empty tokens are dropped, so the later fields move forward.
      {"an empty state token", L"/Instru:Installation::Silent:Setup", 1, L"Installation", L"Silent", L"Setup", L""},
      {"another name", L"/Instru:installation", 0, nullptr, nullptr, nullptr, nullptr},
      {"system information without a source", L"/Instru:SystemInfo", 0, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = client.Events().size();
    EXPECT_EQ(0u, RunHelper(c.arguments));
    const std::vector<std::wstring> events = client.Events();
    ASSERT_EQ(before + c.events, events.size());
    // Rows without an event have null texts, and building a std::wstring from null is undefined,
    // so the comparisons must not be reached.
    if (c.events == 0) continue;
    const ZyrTest::ParsedEvent event = ZyrTest::ParseEvent(events.back());
    ASSERT_TRUE(event.valid) << testing::PrintToString(events.back());
    EXPECT_EQ(std::wstring(c.name), event.Data(L"EventName"));
    EXPECT_EQ(std::wstring(c.state), event.Data(L"EventState"));
    EXPECT_EQ(std::wstring(c.type), event.Data(L"EventType"));
    EXPECT_EQ(std::wstring(c.source), event.Data(L"EventSource"));
    for (const wchar_t* field : {L"VekVersion", L"LocaleName", L"SoftwareDeviceTag", L"ResellerID", L"AffID",
                                 L"EventVersion", L"BiosSerialNumber", L"PackageInfo", L"DatabaseContents",
                                 L"PartnerConfiguration"}) {
      // These values depend on the machine, so only their presence is checked; an empty text is
      // accepted.
      EXPECT_NE(L"<missing>", event.Data(field)) << testing::PrintToString(std::wstring(field));
    }
    // The memory size belongs to the system-information event, so its absence shows that the two
    // field sets are kept apart.
    EXPECT_EQ(L"<missing>", event.Data(L"SystemRam(MB)"));
  }
}

TEST_F(ZyrHelperProgramTest, InstruSystemInfoDescribesTheMachine) {
  ZyrTest::CloudClientStandIn client;
  ASSERT_EQ(S_OK, client.RegisterResult());
  // Here the single token is the source. State and type are not given on the command line, yet the
  // event carries Complete and Silent.
  EXPECT_EQ(0u, RunHelper(L"/Instru:SystemInfo:Setup"));
  const std::vector<std::wstring> events = client.Events();
  ASSERT_EQ(1u, events.size());
  const ZyrTest::ParsedEvent event = ZyrTest::ParseEvent(events.back());
  ASSERT_TRUE(event.valid);
  EXPECT_EQ(L"SystemInfo", event.Data(L"EventName"));
  EXPECT_EQ(L"Complete", event.Data(L"EventState"));
  EXPECT_EQ(L"Silent", event.Data(L"EventType"));
  EXPECT_EQ(L"Setup", event.Data(L"EventSource"));

  // regex_match has to cover the whole text, so an empty value, a sign, a unit or a decimal point
  // fails.
  const std::wregex number(L"[0-9]+");
  for (const wchar_t* field : {L"SystemRam(MB)", L"CpuMaxClockSpeed", L"CpuNumber", L"VideoRam(MB)",
                               L"TotalHdSpace(MB)", L"FreeHdSpace(MB)", L"ChassisType"}) {
    EXPECT_TRUE(std::regex_match(event.Data(field), number))
        << testing::PrintToString(std::wstring(field)) << " = " << testing::PrintToString(event.Data(field));
  }
  EXPECT_GT(std::stoul(event.Data(L"SystemRam(MB)")), 0u);
  EXPECT_GT(std::stoull(event.Data(L"TotalHdSpace(MB)")), 0u);
  EXPECT_LE(std::stoull(event.Data(L"FreeHdSpace(MB)")), std::stoull(event.Data(L"TotalHdSpace(MB)")));
  // Chassis types are 16-bit numbers.
  EXPECT_LT(std::stoul(event.Data(L"ChassisType")), 65536u);
  EXPECT_TRUE(std::regex_match(event.Data(L"DisplayResolution"), std::wregex(L"[0-9]+x[0-9]+")));
  EXPECT_TRUE(event.Data(L"IsTouchEnabledState") == L"0" || event.Data(L"IsTouchEnabledState") == L"1");
  EXPECT_NE(L"", event.Data(L"CpuName"));
  for (const wchar_t* field : {L"CpuManufacturer", L"VideoCardDescription", L"DefaultBrowser",
                               L"DefaultBrowserVersion", L"Hypervisor", L"AffID", L"LocaleName", L"ResellerID",
                               L"SoftwareDeviceTag", L"PackageInfo", L"BiosSerialNumber", L"DatabaseContents",
                               L"PartnerConfiguration"}) {
    EXPECT_NE(L"<missing>", event.Data(field)) << testing::PrintToString(std::wstring(field));
  }
  // Fields of the installation events only.
  EXPECT_EQ(L"<missing>", event.Data(L"VekVersion"));
  EXPECT_EQ(L"<missing>", event.Data(L"EventVersion"));
}

// The helper runs from a temporary folder that is registered as the core folder. One child program
// is copied there under two names: the copies named ZyrCommonBuild.exe must be ended, the one
// named ZyrService.exe must survive. The helper lies in the same folder and has to spare itself,
// or its exit code would not be 0.
TEST_F(ZyrHelperProgramTest, UninstallEndsTheFrameworksProgramsButNotItself) {
  ZyrTest::TempFolder core;
  ASSERT_TRUE(CopyFileW(HelperProgram().c_str(), core.File(L"ZyrHelper.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), core.File(L"ZyrCommonBuild.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), core.File(L"ZyrService.exe").c_str(), FALSE));
  ASSERT_EQ(ERROR_SUCCESS, coreInstallDir_.Set(core.Path()));

  Halden::UniqueHandle before = Start(core.File(L"ZyrCommonBuild.exe"), L"/sleep:120000");
  // The helper is made before the second program so that its process id is
  // the lower one: the walk reaches the helper itself before that program.
  HANDLE helperThread = nullptr;
  // A suspended process already has its id but runs no code yet, so the remaining programs can be
  // started before the walk begins.
  Halden::UniqueHandle helper = Start(core.File(L"ZyrHelper.exe"), L"/Uninstall", CREATE_SUSPENDED, &helperThread);
  Halden::UniqueHandle after = Start(core.File(L"ZyrCommonBuild.exe"), L"/sleep:120000");
  Halden::UniqueHandle service = Start(core.File(L"ZyrService.exe"), L"/sleep:120000");
  auto cleanUp = [&] {
    for (HANDLE process : {before.Get(), after.Get(), service.Get()}) {
      if (process != nullptr) TerminateProcess(process, 1);
    }
  };
  ASSERT_TRUE(before && helper && after && service);
  // Resumed only now, when all the programs exist; otherwise the helper could finish before the
  // later ones had started.
  ResumeThread(helperThread);
  CloseHandle(helperThread);

  EXPECT_EQ(0u, ExitCodeOf(helper.Get()));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(before.Get(), 10000));
  // Windows does not promise rising process ids. The check is made only when the order came out as
  // planned, since otherwise it would not test a program behind the helper.
  if (GetProcessId(after.Get()) > GetProcessId(helper.Get())) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(after.Get(), 10000)) << "a program behind the helper was left running";
  }
  // A timeout is the wanted result: the service program is still running after the helper has
  // ended.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(service.Get(), 300));
  cleanUp();
}

// The fixture has cleared the core folder value and this test leaves it unset. The helper then has
// no folder to match programs against, so it must end none, even one with a name it would
// otherwise end, and still return 0.
TEST_F(ZyrHelperProgramTest, UninstallWithoutACoreFolderEndsNothing) {
  ZyrTest::TempFolder core;
  ASSERT_TRUE(CopyFileW(ChildProgram().c_str(), core.File(L"ZyrCommonBuild.exe").c_str(), FALSE));
  Halden::UniqueHandle program = Start(core.File(L"ZyrCommonBuild.exe"), L"/sleep:120000");
  ASSERT_TRUE(program);
  EXPECT_EQ(0u, RunHelper(L"/Uninstall"));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(program.Get(), 300));
  // The program would sleep for two minutes, and Windows does not delete the file of a running
  // program, so it is ended before the temporary folder goes out of scope.
  TerminateProcess(program.Get(), 1);
}

}  // namespace
