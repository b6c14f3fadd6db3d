// The OOBE app in this process, over a store and configuration of its own,
// with the Setup\State detector on a scratch key, a session seam (the
// platform reports no sessions here), the idle-monitor stand-in and the
// cloud-client stand-in.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CloudClientStandIn.h"
#include "InstruTestSupport.h"
#include "LogTestDoubles.h"
#include "ModuleTestDoubles.h"
#include "OobeSentryStandIn.h"
#include "RegistrySeed.h"
#include "ScratchStore.h"
#include "TestSupport.h"
#include "config/ConfigConstants.h"
#include "config/YXReg.h"
#include "config/ZYRConfig.h"
#include "launch/VqWin32API.h"
#include "log/DefaultLogBuilder.h"
#include "oobe/OobeConstants.h"
#include "oobe/ZYROobeApp.h"
#include "oobe/ZyrOobePreWin10.h"
#include "oobe/ZyrOobeWin10.h"
#include "store/StoreConstants.h"
#include "store/ZyrPersistenceData.h"
#include "system/UniqueHandle.h"

namespace {

using ZyrTest::CloudClientStandIn;

// Upper bound for a single wait. A wait returns as soon as its condition holds, so only a failing
// test takes this long.
constexpr DWORD kChainMs = 20000;

// Every log line of this program reaches a recording logger; installed
// before the first log call.
std::shared_ptr<ZyrTest::FakeLogState>& LogState() {
  // Created on first use, so it is ready even when the first call comes from the constructor of a
  // global object.
  static std::shared_ptr<ZyrTest::FakeLogState> state = std::make_shared<ZyrTest::FakeLogState>();
  return state;
}
struct InstallLogCapture {
  InstallLogCapture() {
    LogState()->threshold = LOG_LEVEL_NORMAL;
    // Static because the log builder is given its address, and a plain local would be gone once
    // the constructor returns.
    static ZyrTest::FakeBuilder builder([] { return new ZyrTest::FakeExLogger(LogState()); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
  }
} g_installLogCapture;

// Counts exact matches of text and level over the whole program run, including lines logged by
// earlier tests.
int LogLines(const std::wstring& text, LogLevel level) {
  int count = 0;
  for (const ZyrTest::LoggedRecord& record : LogState()->Records()) {
    if (record.text == text && record.level == level) ++count;
  }
  return count;
}

// Sessions as the test says; processes are created for real with this
// process's own token. Counts the user tokens asked for: every idle-monitor
// start takes the signed-in user's, never the service's own context.
class SessionWin32 : public CVqWin32API {
 public:
  SessionWin32() { Load(); }
  // Atomic, since a test changes it while the app's thread may be asking for sessions.
  std::atomic<bool> active{true};
  std::atomic<int> userTokens{0};

  // The one session is filled in each time and only the count depends on the flag: with active
  // false the caller gets a list of length 0 and still a success.
  BOOL WTSEnumerateSessionsW(HANDLE, DWORD, DWORD, WTS_SESSION_INFOW** list, DWORD* count) override {
    session_.SessionId = 1;
    session_.State = WTSActive;
    *list = &session_;
    *count = active ? 1 : 0;
    return TRUE;
  }
  // The list handed out is a member of this object, so there is nothing to free.
  void WTSFreeMemory(void*) override {}
  // The real function works only for a highly privileged service account, so the test's own token
  // is duplicated instead. It has to be a primary token to start a process with, and the caller
  // owns the copy. The count goes up before anything can fail, so it shows requests, not
  // successes.
  BOOL WTSQueryUserToken(ULONG, HANDLE* token) override {
    ++userTokens;
    HANDLE own = nullptr;
    if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return FALSE;
    const BOOL duplicated = DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, token);
    CloseHandle(own);
    return duplicated;
  }

 private:
  WTS_SESSION_INFOW session_ = {};
};

// Counts the starts of the detector it wraps.
class CountingDetector : public IZyrOobeInterface {
 public:
  explicit CountingDetector(std::unique_ptr<IZyrOobeInterface> inner) : inner_(std::move(inner)) {}
  std::atomic<int> starts{0};
  DWORD Start(HANDLE* event) override {
    DWORD result = inner_->Start(event);
    // Raised after the inner start has returned, so a test that sees a count above 0 knows that
    // the detector's start is over, not just under way.
    ++starts;
    return result;
  }
  DWORD Stop() override { return inner_->Stop(); }
  BOOL IsOobeComplete() override { return inner_->IsOobeComplete(); }

 private:
  std::unique_ptr<IZyrOobeInterface> inner_;
};

// kernel32's own OOBE functions, as far as this system has them.
ZyrOobeWin10Functions Kernel32Functions() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ZyrOobeWin10Functions functions;
  functions.registerWait = reinterpret_cast<PfnRegisterWaitUntilOOBECompleted>(reinterpret_cast<void*>(
      GetProcAddress(kernel32, Zyr::Service::kRegisterWaitUntilOobeCompletedName)));
  functions.oobeComplete = reinterpret_cast<PfnOOBEComplete>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, Zyr::Service::kOobeCompleteName)));
  functions.unregisterWait = reinterpret_cast<PfnUnregisterWaitUntilOOBECompleted>(reinterpret_cast<void*>(
      GetProcAddress(kernel32, Zyr::Service::kUnregisterWaitUntilOobeCompletedName)));
  return functions;
}

// Runs reg.exe (64-bit view): the state is written by another process, as
// Windows setup would write it.
bool RegExe(const std::wstring& arguments) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring program = std::wstring(system) + L"\\reg.exe";
  // The switch names the 64-bit view explicitly, so the result does not depend on the bitness of
  // the reg.exe that runs.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments + L" /reg:64";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  Halden::UniqueHandle process(info.hProcess);
  Halden::UniqueHandle thread(info.hThread);
  DWORD exitCode = 1;
  // True only if the program ended within 30 seconds with code 0. After a timeout the exit code is
  // not looked at.
  return WaitForSingleObject(process.Get(), 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &exitCode) &&
         exitCode == 0;
}

// The /f switch suppresses the overwrite question, which nobody could answer in a process without
// a window. The key path is quoted but the state is not, so a state must not contain spaces. A
// missing key is created along with the value.
bool WriteImageStateElsewhere(const std::wstring& keyPath, const std::wstring& state) {
  return RegExe(L"add \"HKLM\\" + keyPath + L"\" /v " + Zyr::Service::kImageStateValueName + L" /t REG_SZ /d " +
                state + L" /f");
}

class OobeAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, store_.KeyResult());
    ASSERT_EQ(S_OK, client_.RegisterResult());
    // The default is partner 77 in OEM mode; tests that need something else change single values
    // through SetPartner.
    ZyrTest::SeedPartner(store_.Root(), L"77",
                         {{Zyr::kValueOemMode, L"1"}, {L"RuqInstruAppID", L"app-7"}, {L"RuqInstru", L"1"}});
    // The idle monitor is looked for in the core folder, so pointing this value at a temporary
    // folder decides which program the app starts.
    ZyrTest::SeedText(store_.Root(), Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, core_.Path());
    standIn_ = core_.File(Zyr::Service::kOobeSentryFileName);
    ASSERT_TRUE(CopyFileW((ZyrTest::BuildDir() + L"\\testbed\\oobesentry\\oobesentry_standin.exe").c_str(),
                          standIn_.c_str(), FALSE))
        << GetLastError();
    // The last part of the path makes the event name belong to this folder: for a folder
    // C:\Temp\abc the prefix is followed by abc.
    const std::wstring folderName = core_.Path().substr(core_.Path().find_last_of(L'\\') + 1);
    // Manual reset, so once set it stays set. A test can release the monitor before it even
    // starts, and must reset the event to hold a later one.
    release_.Reset(CreateEventW(nullptr, TRUE, FALSE, (kOobeSentryStandInEventPrefix + folderName).c_str()));
    ASSERT_TRUE(release_.IsValid());
    // Only the path is formed here. The key does not exist until a test creates it, which the test
    // of a missing key relies on.
    statePath_ = setup_.Path() + L"\\State";
    // Manual reset as well: looking at it does not clear it, so tests that start the app
    // repeatedly have to reset it before each start.
    notifier_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }

  void TearDown() override {
    // Released first, so that a monitor left running by a test can end before its program file is
    // deleted.
    SetEvent(release_.Get());
    if (app_) app_->Stop();
    // The stand-in ends once released; wait so that the folder can go.
    ZyrTest::WaitFor([&] { return DeleteFileW(standIn_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND; }, 10000);
  }

  void SetPartner(const std::wstring& name, const wchar_t* text) {
    const std::wstring key = std::wstring(Zyr::kPartnerKeyPath) + L"\\77";
    // Null stands for a missing value, which is not the same as an empty one, so the value is
    // deleted. If the key cannot be opened, nothing happens.
    if (text == nullptr) {
      Halden::UniqueRegKey partner;
      if (RegOpenKeyExW(store_.Root(), key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, partner.Put()) == 0)
        RegDeleteValueW(partner.Get(), name.c_str());
      return;
    }
    ZyrTest::SeedText(store_.Root(), key, name, text);
  }

  void SetImageState(const std::wstring& state) {
    ZyrTest::SeedText(HKEY_LOCAL_MACHINE, statePath_, Zyr::Service::kImageStateValueName, state);
  }

  CZYROobeApp::Options AppOptions() {
    CZYROobeApp::Options options;
    auto reg = std::make_shared<CYXReg>();
    reg->SetRoot(store_.Root());
    options.config = std::make_shared<CZYRRegConfig>(reg);
    options.win32 = session_;
    const std::wstring statePath = statePath_;
    // The detector is kept in the fixture so tests can watch its count. The lambda holds the
    // fixture's address, so the app must not create a detector after the fixture is gone.
    options.createDetector = [this, statePath](bool) {
      detector_ = std::make_shared<CountingDetector>(
          std::make_unique<CZyrOobeWin10>(Kernel32Functions(), std::make_unique<CZyrOobePreWin10>(statePath)));
      return detector_;
    };
    // Short, to keep the retry test quick. The number also appears in the log text that test looks
    // for.
    options.detectorRetryMs = 100;
    return options;
  }

  void StartApp(CZYROobeApp::Options options) {
    app_ = std::make_shared<CZYROobeApp>(std::move(options));
    HANDLE notifier = notifier_.Get();
    // Registered before the start, because the phase can be over almost at once and the
    // notification would then have nowhere to go.
    ASSERT_EQ(0u, app_->RegisterNotifier(&notifier));
    ASSERT_EQ(0u, app_->Start());
  }
  void StartApp() { StartApp(AppOptions()); }

  // With a wait of 0 this only asks whether the notification has already been given.
  bool Notified(DWORD waitMs = kChainMs) const { return WaitForSingleObject(notifier_.Get(), waitMs) == WAIT_OBJECT_0; }

  // Gives -1 both when nothing is stored and when reading fails. The store is opened anew for each
  // call, so the value is not one remembered from before.
  static int OobeState() {
    int state = -1;
    return CZyrPersistenceData().GetOobeState(state) == 0 ? state : -1;
  }
  static long long CompletedTime() {
    std::wstring text;
    if (CZyrPersistenceData().GetOobeParameter(Zyr::kStoreKeyCompletedTime, text) != 0) return -1;
    return std::stoll(text);
  }
  // The idle-monitor starts recorded by the stand-in.
  int MonitorStarts() const {
    std::string bytes;
    if (!ZyrTest::ReadFileBytes(core_.File(kOobeSentryStandInRecordName), &bytes)) return 0;
    int starts = 0;
    for (size_t at = bytes.find("started"); at != std::string::npos; at = bytes.find("started", at + 1)) ++starts;
    return starts;
  }
  // The process of the first idle-monitor start, or empty.
  Halden::UniqueHandle FirstMonitor() const {
    std::string bytes;
    if (!ZyrTest::ReadFileBytes(core_.File(kOobeSentryStandInRecordName), &bytes)) return Halden::UniqueHandle();
    const size_t at = bytes.find("started ");
    if (at == std::string::npos) return Halden::UniqueHandle();
    // Skips the eight characters of "started " and reads digits up to the first other character:
    // "started 4312" gives 4312.
    const DWORD processId = static_cast<DWORD>(std::stoul(bytes.substr(at + 8)));
    return Halden::UniqueHandle(OpenProcess(SYNCHRONIZE, FALSE, processId));
  }
  std::vector<ZyrTest::ParsedEvent> OobeEvents() const {
    std::vector<ZyrTest::ParsedEvent> events;
    for (const std::wstring& text : client_.Events()) {
      ZyrTest::ParsedEvent event = ZyrTest::ParseEvent(text);
      if (event.Data(L"EventName") == Zyr::Service::kOobeEventName) events.push_back(event);
    }
    return events;
  }

  ZyrTest::ScratchStore store_;
  // Initialised from the store above it, so the order of these members must stay: they are built
  // from top to bottom.
  ZyrTest::ScopedInstruRegistry instru_{store_.Root()};
  CloudClientStandIn client_;
  ZyrTest::TempFolder core_;
  ZyrTest::ScratchRegKey setup_;
  std::wstring statePath_;
  std::wstring standIn_;
  Halden::UniqueHandle release_;
  Halden::UniqueHandle notifier_;
  std::shared_ptr<SessionWin32> session_ = std::make_shared<SessionWin32>();
  std::shared_ptr<CountingDetector> detector_;
  // Last of the members, so it is destroyed first, while the events and registry keys it was given
  // still exist.
  std::shared_ptr<CZYROobeApp> app_;
};

TEST_F(OobeAppTest, OutsideOemModeThePhaseIsCompleteAtOnceWithoutAnEvent) {
  // Anything but "1" means no OEM mode here, including "2" and an empty text.
  const wchar_t* values[] = {nullptr, L"0", L"2", L""};
  for (const wchar_t* value : values) {
    SCOPED_TRACE(value ? value : L"(missing)");
    SetPartner(Zyr::kValueOemMode, value);
    ResetEvent(notifier_.Get());
    const long long before = static_cast<long long>(time(nullptr));
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_TRUE(Notified());
    EXPECT_EQ(2, OobeState());
    EXPECT_GE(CompletedTime(), before);
    EXPECT_LE(CompletedTime(), static_cast<long long>(time(nullptr)));
    DWORD state = 0;
    EXPECT_EQ(0u, app_->GetState(&state));
    EXPECT_EQ(2u, state);
    // The detector was not even created, which is stronger than not having been started.
    EXPECT_EQ(nullptr, detector_);
    EXPECT_EQ(0, MonitorStarts());
    app_->Stop();
  }
  EXPECT_TRUE(client_.Events().empty());
}

TEST_F(OobeAppTest, OemModeFollowsImageStateThenRunsTheIdleMonitorThenCompletes) {
  // The key exists without its value, so the detector has something to watch but no answer yet.
  ASSERT_EQ(0, ZyrTest::SeedKey(HKEY_LOCAL_MACHINE, statePath_));
  ASSERT_NO_FATAL_FAILURE(StartApp());
  // The detector is armed and nothing is written while ImageState is absent.
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return detector_ && detector_->starts > 0; }, kChainMs));
  EXPECT_EQ(-1, OobeState());
  EXPECT_FALSE(Notified(0));

  ASSERT_TRUE(WriteImageStateElsewhere(statePath_, Zyr::Service::kImageStateComplete));
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return MonitorStarts() == 1; }, kChainMs));
  // The completed OOBE is on record by the time the monitor runs, so a stop from here on leaves 1
  // in the store.
  EXPECT_EQ(1, OobeState());
  EXPECT_FALSE(Notified(0));
  EXPECT_TRUE(OobeEvents().empty());

  // Taken just before the monitor is released. A completion time not earlier than this shows that
  // it is written at the end of the phase, not when OOBE was found complete.
  const long long before = static_cast<long long>(time(nullptr));
  SetEvent(release_.Get());
  ASSERT_TRUE(Notified());
  EXPECT_EQ(2, OobeState());
  EXPECT_GE(CompletedTime(), before);
  EXPECT_EQ(1, MonitorStarts());
  EXPECT_EQ(1, session_->userTokens.load());

  const auto events = OobeEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(L"Success", events[0].Data(L"EventState"));
  EXPECT_EQ(L"Silent", events[0].Data(L"EventType"));
  EXPECT_EQ(L"Service", events[0].Data(L"EventSource"));
  const std::vector<std::wstring> provided = {L"VekVersion", L"LocaleName", L"SoftwareDeviceTag", L"ResellerID",
                                              L"AffID", L"EventVersion", L"BiosSerialNumber", L"PackageInfo",
                                              L"DatabaseContents", L"PartnerConfiguration"};
  for (const std::wstring& name : provided) EXPECT_NE(L"<missing>", events[0].Data(name)) << std::string(name.begin(), name.end());
  EXPECT_EQ(L"77", events[0].Data(L"AffID"));
  // Counts events of every name, so the one checked above is the only one sent.
  EXPECT_EQ(1u, client_.Events().size());
}

TEST_F(OobeAppTest, TheAutoTuneSettingDecidesWhetherTheIdleMonitorRuns) {
  struct Case {
    const wchar_t* value;  // null: missing
    int starts;
  };
  // Only the exact text "0" switches the monitor off. "00" and " 0" still run it, so this setting
  // is compared as text and not read as a number.
  const Case cases[] = {{L"0", 0}, {nullptr, 1}, {L"", 1}, {L"1", 1}, {L"00", 1}, {L" 0", 1}};
  SetImageState(Zyr::Service::kImageStateComplete);
  // Released in advance, so each monitor ends by itself right after its start and the loop does
  // not have to step in.
  SetEvent(release_.Get());
  int expectedStarts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : L"(missing)");
    SetPartner(Zyr::kValueAutoTune, c.value);
    ResetEvent(notifier_.Get());
    // The previous round left a finished phase in the store. Without going back to 0, the next
    // start would find it complete and run nothing.
    ASSERT_TRUE(CZyrPersistenceData().SetOobeState(0) == 0);
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_TRUE(Notified());
    // The record and the token count are not cleared between cases, so the expected total grows:
    // 0, 1, 2, 3, 4, 5.
    expectedStarts += c.starts;
    EXPECT_EQ(expectedStarts, MonitorStarts());
    EXPECT_EQ(expectedStarts, session_->userTokens.load());
    EXPECT_EQ(2, OobeState());
    app_->Stop();
  }
  // One event for each case, including the one in which the monitor did not run.
  EXPECT_EQ(static_cast<size_t>(sizeof(cases) / sizeof(cases[0])), OobeEvents().size());
}

TEST_F(OobeAppTest, AnIdleMonitorThatCannotRunDoesNotHoldThePhase) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::wstring unsignedChild = ZyrTest::BuildDir() + L"\\testbed\\zyrchild\\zyrchild_unsigned.exe";
  // The cases build on each other and nothing is undone: the first removes the program, the second
  // puts an unsigned one in its place, the third removes the folder setting on top of that.
  const Case cases[] = {
      {"program missing", [&] { DeleteFileW(standIn_.c_str()); }},
      {"program not signed", [&] { CopyFileW(unsignedChild.c_str(), standIn_.c_str(), FALSE); }},
      {"core folder unknown",
       [&] {
         Halden::UniqueRegKey root;
         RegOpenKeyExW(store_.Root(), Zyr::kRootKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, root.Put());
         RegDeleteValueW(root.Get(), Zyr::kValueCoreInstallDir);
       }},
  };
  SetImageState(Zyr::Service::kImageStateComplete);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ResetEvent(notifier_.Get());
    ASSERT_TRUE(CZyrPersistenceData().SetOobeState(0) == 0);
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_TRUE(Notified());
    EXPECT_EQ(2, OobeState());
    EXPECT_EQ(0, MonitorStarts());
    // Not even the user's token was asked for, so the program is checked before that step.
    EXPECT_EQ(0, session_->userTokens.load());
    app_->Stop();
  }
}

TEST_F(OobeAppTest, WithoutASessionThePhaseWaitsForTheFirstSessionChangeThatFindsOne) {
  session_->active = false;
  SetImageState(Zyr::Service::kImageStateComplete);
  ASSERT_NO_FATAL_FAILURE(StartApp());
  // The OOBE result is stored without waiting for a session; only the monitor needs one.
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return OobeState() == 1; }, kChainMs));
  EXPECT_TRUE(ZyrTest::WaitFor(
      [] {
        return LogLines(L"OOBEAPP: Waiting for an interactive user session (none is active)", LOG_LEVEL_INFORMATION) ==
               1;
      },
      kChainMs));

  // A change that finds no session changes nothing.
  app_->UserSessionChange();
  // Half a second gives a wrongly started phase the time to show itself.
  EXPECT_FALSE(Notified(500));
  EXPECT_EQ(0, MonitorStarts());

  session_->active = true;
  // The call comes from another thread and is joined before the monitor is released. If the call
  // itself waited for the monitor to end, the join would hang.
  std::thread handler([&] { app_->UserSessionChange(); });
  handler.join();
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return MonitorStarts() == 1; }, kChainMs));
  EXPECT_EQ(1, session_->userTokens.load());
  SetEvent(release_.Get());
  ASSERT_TRUE(Notified());
  EXPECT_EQ(2, OobeState());
  EXPECT_EQ(1u, OobeEvents().size());
}

TEST_F(OobeAppTest, AStateKeyThatIsMissingIsWatchedAgainUntilItAppears) {
  // The monitor is switched off, so the notification below depends on the detector alone.
  SetPartner(Zyr::kValueAutoTune, L"0");
  ASSERT_NO_FATAL_FAILURE(StartApp());
  // kernel32 has no OOBE functions here, the fallback finds no key: the
  // detector is started again and again, and nothing is recorded.
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return detector_ && detector_->starts >= 3; }, kChainMs));
  // Three starts guarantee only two of these lines, because the one for the third start may not be
  // logged yet.
  EXPECT_GE(LogLines(L"OOBEAPP: The oobe check could not start (error 1011), trying again in 100 ms", LOG_LEVEL_WARNING),
            2);
  EXPECT_EQ(-1, OobeState());
  EXPECT_FALSE(Notified(0));

  // Creates the key together with its value, so the next retry finds OOBE already complete.
  ASSERT_TRUE(WriteImageStateElsewhere(statePath_, Zyr::Service::kImageStateComplete));
  ASSERT_TRUE(Notified());
  EXPECT_EQ(2, OobeState());
}

// Here the app runs inside the service module, so the stop takes the real path through the module
// and not a direct call to the app.
TEST_F(OobeAppTest, AServiceStopWhileTheIdleMonitorRunsEndsTheWaitAtOnceAndLeavesThePhaseOpen) {
  SetImageState(Zyr::Service::kImageStateComplete);
  auto journal = std::make_shared<ZyrTest::Journal>();
  auto eula = std::make_shared<ZyrTest::FakeApp>("eula", journal);
  std::shared_ptr<CZYROobeApp> app = std::make_shared<CZYROobeApp>(AppOptions());
  // Hands the module the prepared OOBE app as its audit app and a recording fake as its one normal
  // app, so the test keeps access to both.
  class Factory : public IZYRServiceAppFactory {
   public:
    Factory(std::shared_ptr<CZYROobeApp> oobe, std::shared_ptr<IZYRServiceApp> eula) : oobe_(oobe), eula_(eula) {}
    DWORD Create(std::vector<std::shared_ptr<IZYRServiceApp>>& apps) override {
      apps.push_back(eula_);
      return 0;
    }
    DWORD CreateAuditApp(std::shared_ptr<IZYRServiceAuditApp>& app) override {
      app = oobe_;
      return 0;
    }

   private:
    std::shared_ptr<CZYROobeApp> oobe_;
    std::shared_ptr<IZYRServiceApp> eula_;
  };
  CZYRServiceModule::Options options;
  options.registryRoot = store_.Root();
  options.createFactory = [&] { return std::make_shared<Factory>(app, eula); };
  auto module = std::make_shared<CZYRServiceModule>(options);
  ASSERT_EQ(0u, module->OnStart());
  ASSERT_TRUE(ZyrTest::WaitFor([&] { return MonitorStarts() == 1; }, kChainMs));

  // The monitor has not been released at this point, so the return of this call already shows that
  // the stop does not wait for it.
  EXPECT_EQ(0u, module->OnStop());
  // The OOBE thread has ended while the idle monitor still runs: its wait
  // ended through the exit event, not through the monitor's end.
  DWORD state = 0;
  app->GetState(&state);
  EXPECT_EQ(2u, state);
  // No service thread may be left behind once the stop has returned.
  EXPECT_EQ(0, CThread::RunningThreadCount());
  // The event is still unset, so nothing in the test let the monitor finish. The fixture releases
  // it when the test is over.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(release_.Get(), 0));
  // The machine may never have been idle: OOBE is complete, the phase is not,
  // and no "Oobe" event went out. The next start runs the idle monitor again.
  EXPECT_EQ(1, OobeState());
  EXPECT_EQ(-1, CompletedTime());
  EXPECT_TRUE(OobeEvents().empty());
  EXPECT_EQ(1, session_->userTokens.load());
  // The normal apps come after the end of the phase, and the phase was cut short, so the EULA app
  // must not have been started.
  EXPECT_FALSE(journal->Has("eula.Start"));
}

// Calls the monitor run directly, without the app around it, because the app finishes the phase
// alike for several of these results and would hide which one came back.
TEST_F(OobeAppTest, TheIdleMonitorRunSaysWhyItsWaitEnded) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool stopWhileRunning;
    DWORD result;
    int starts;
  };
  const std::wstring unsignedChild = ZyrTest::BuildDir() + L"\\testbed\\zyrchild\\zyrchild_unsigned.exe";
  // The cases overwrite or delete the program, so a copy is kept beside it from which each round
  // restores the original.
  const std::wstring signedStandIn = standIn_ + L".signed";
  ASSERT_TRUE(CopyFileW(standIn_.c_str(), signedStandIn.c_str(), FALSE));
  const auto restore = [&] { CopyFileW(signedStandIn.c_str(), standIn_.c_str(), FALSE); };
  // The last case removes the folder setting, which the restore does not bring back, so it has to
  // stay last. The second case resets the release event because the first left it set, and its
  // monitor would otherwise end at once.
  const Case cases[] = {
      {"the monitor ends", [&] { SetEvent(release_.Get()); }, false, 0, 1},
      {"a stop while the monitor runs", [&] { ResetEvent(release_.Get()); }, true, ERROR_SHUTDOWN_IN_PROGRESS, 1},
      {"program not signed", [&] { CopyFileW(unsignedChild.c_str(), standIn_.c_str(), FALSE); }, false,
       ERROR_INVALID_PARAMETER, 0},
      {"program missing", [&] { DeleteFileW(standIn_.c_str()); }, false, ERROR_INVALID_PARAMETER, 0},
      {"core folder unknown",
       [&] {
         Halden::UniqueRegKey root;
         RegOpenKeyExW(store_.Root(), Zyr::kRootKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, root.Put());
         RegDeleteValueW(root.Get(), Zyr::kValueCoreInstallDir);
       },
       false, ERROR_BAD_ARGUMENTS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    // Removing the record makes the start count begin at 0 for each case, unlike in the tests
    // above that add up.
    DeleteFileW(core_.File(kOobeSentryStandInRecordName).c_str());
    session_->userTokens = 0;
    c.arrange();
    Halden::UniqueHandle exitEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CZYRAutoTune autoTune(AppOptions().config, session_);

    // A start value that no case expects, so a result that was never stored cannot pass for a real
    // one.
    std::atomic<DWORD> result{0xDEADDEAD};
    // The run blocks until the monitor ends or the exit event is set, so it needs a thread of its
    // own while the test acts on either.
    std::thread run([&] { result = autoTune.runAutoTune(exitEvent.Get()); });
    Halden::UniqueHandle monitor;
    if (c.stopWhileRunning) {
      // Deliberately not a fatal check: returning here with the thread still joinable would
      // terminate the whole program.
      EXPECT_TRUE(ZyrTest::WaitFor([&] { return MonitorStarts() == 1; }, kChainMs));
      // Opened while the monitor is known to be running, so the handle stays tied to that process
      // even after it ends.
      monitor = FirstMonitor();
      SetEvent(exitEvent.Get());
    }
    // Joined before the result and the counts are read, so that they are final.
    run.join();
    EXPECT_EQ(c.result, result.load());
    EXPECT_EQ(c.starts, MonitorStarts());
    // Each start takes the signed-in user's token.
    EXPECT_EQ(c.starts, session_->userTokens.load());
    if (c.stopWhileRunning) {
      // The wait ended, the monitor goes on until it ends by itself.
      ASSERT_TRUE(monitor.IsValid());
      EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(monitor.Get(), 0));
      SetEvent(release_.Get());
      // This wait also serves the next round: a program file cannot be overwritten while it is
      // running.
      EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(monitor.Get(), kChainMs));
    }
  }
  DeleteFileW(signedStandIn.c_str());
}

}  // namespace
