// The built, signed ZyrPlugin.dll as the update manager binds it: loaded by
// full path, exports by name, called in the lifecycle order. The shared
// installer's setting is the machine's own key, so these tests run one at a
// time with every other test that sets it.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "system/LibraryLoading.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "config/VekRegistry.h"
#include "ZyrPlugin.h"

namespace {

// Starts with a blank because it is joined directly to the closing quote of the installer's path.
constexpr wchar_t kExpectedArguments[] = L" /install /NoProductRefCountIncrement ZYRVEKCabInstaller.inf";
constexpr wchar_t kApplication[] = L"zyrvek";

std::wstring BuiltPlugin() { return ZyrTest::BuildDir() + L"\\install_update\\plugin\\ZyrPlugin.dll"; }
std::wstring UnsignedCaller() {
  return ZyrTest::BuildDir() + L"\\testbed\\plugincaller\\plugincaller_unsigned.dll";
}
// Both builds are copied into a package under the name vqinst.exe, so only their content tells the
// plugin which one it has.
std::wstring InstallerStandIn(bool signedCopy) {
  return ZyrTest::BuildDir() + (signedCopy ? L"\\testbed\\vqinst\\vqinst.exe" : L"\\testbed\\vqinst\\vqinst_unsigned.exe");
}

// Loads the built plugin and resolves its six exports. After a failed load the pointers stay null
// and Bound() is false, so a test asserts Bound() before any call. The object must outlive the
// calls, as the functions belong to the module it holds.
struct Plugin {
  Plugin() : module(Halden::LoadLibraryByFullPath(BuiltPlugin().c_str())) {
    if (!module) return;
    prepareInstallation = reinterpret_cast<PrepareInstallationFn>(GetProcAddress(module.Get(), "PrepareInstallation"));
    preInstallApp = reinterpret_cast<PreInstallAppFn>(GetProcAddress(module.Get(), "PreInstallApp"));
    installApp = reinterpret_cast<InstallAppFn>(GetProcAddress(module.Get(), "InstallApp"));
    postInstallApp = reinterpret_cast<PostInstallAppFn>(GetProcAddress(module.Get(), "PostInstallApp"));
    addNewFeature = reinterpret_cast<AddNewFeatureFn>(GetProcAddress(module.Get(), "AddNewFeature"));
    finalizeInstallation =
        reinterpret_cast<FinalizeInstallationFn>(GetProcAddress(module.Get(), "FinalizeInstallation"));
  }
  bool Bound() const {
    return prepareInstallation && preInstallApp && installApp && postInstallApp && addNewFeature &&
           finalizeInstallation;
  }

  Halden::UniqueModule module;
  PrepareInstallationFn prepareInstallation = nullptr;
  PreInstallAppFn preInstallApp = nullptr;
  InstallAppFn installApp = nullptr;
  PostInstallAppFn postInstallApp = nullptr;
  AddNewFeatureFn addNewFeature = nullptr;
  FinalizeInstallationFn finalizeInstallation = nullptr;
};

// The shared installer's "Install Dir" for the life of the object; the value
// (and nothing else) is removed afterwards.
class SharedInstallerSetting {
 public:
  explicit SharedInstallerSetting(const std::wstring* folder) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, Vek::kInstallerSettingsKeyPath, 0, nullptr, 0,
                    KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, key_.Put(), nullptr);
    // Null means no setting at all, so a value already on the machine is removed. An empty string
    // is a setting and gets written, which lets the tests tell the two cases apart.
    if (folder == nullptr) {
      RegDeleteValueW(key_.Get(), Vek::kValueInstallDir);
      return;
    }
    // The size is in bytes and includes the terminator: a folder of 10 characters is written as 22
    // bytes.
    RegSetValueExW(key_.Get(), Vek::kValueInstallDir, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder->c_str()),
                   static_cast<DWORD>((folder->size() + 1) * sizeof(wchar_t)));
  }
  // There is one value for the whole machine, so two objects must not overlap: the first to go
  // would delete the setting of the other.
  ~SharedInstallerSetting() { RegDeleteValueW(key_.Get(), Vek::kValueInstallDir); }

 private:
  Halden::UniqueRegKey key_;
};

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The command line the installer stand-in recorded in its folder, or "".
std::wstring RecordedCommandLine(const std::wstring& folder) {
  std::string bytes;
  if (!ZyrTest::ReadFileBytes(folder + L"\\vqinst.record", &bytes)) return std::wstring();
  // The record is read as raw bytes but holds wide characters, so the length is halved.
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  const std::wstring prefix = L"commandline=";
  // This reader accepts the command line only as the very first field of the record.
  if (text.compare(0, prefix.size(), prefix) != 0) return std::wstring();
  // The prefix has 12 characters, so with a line end at position 50 the result is the 38
  // characters between them. Without a line end the count is larger than the text and the rest is
  // taken.
  return text.substr(prefix.size(), text.find(L'\n') - prefix.size());
}

// One field ("name=") of the installer stand-in's record in its folder, or
// "<none>".
std::wstring RecordedField(const std::wstring& folder, const std::wstring& name) {
  std::string bytes;
  if (!ZyrTest::ReadFileBytes(folder + L"\\vqinst.record", &bytes)) return L"<none>";
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  // The leading line end ties the match to the start of a line, so asking for "folder" does not
  // find the end of "workingfolder=".
  const std::wstring prefix = L"\n" + name + L"=";
  // A line end is put before the text so that the first field can match as well. Positions found
  // here are therefore one higher than in the text itself.
  const size_t at = (L"\n" + text).find(prefix);
  if (at == std::wstring::npos) return L"<none>";
  // Takes back the added line end. For "commandline" as the first field, at is 0 and the prefix
  // has 13 characters, so the field's text begins at 12.
  const size_t begin = at + prefix.size() - 1;
  return text.substr(begin, text.find(L'\n', begin) - begin);
}

std::wstring ExpectedCommandLine(const std::wstring& folder) {
  // The path is quoted, as a folder name may contain blanks.
  return L"\"" + folder + L"\\vqinst.exe\"" + kExpectedArguments;
}

std::string FileBytes(const std::wstring& path) {
  std::string bytes;
  ZyrTest::ReadFileBytes(path, &bytes);
  return bytes;
}

TEST(ZyrPluginTest, LifecycleRunsThePackageInstallerWithTheSuiteScript) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  ZyrTest::TempFolder package;
  ASSERT_TRUE(CopyFileW(InstallerStandIn(true).c_str(), package.File(L"vqinst.exe").c_str(), FALSE));
  // With no shared folder set, the installer that runs can only be the package's own copy.
  SharedInstallerSetting setting(nullptr);

  EXPECT_EQ(0u, plugin.prepareInstallation(L"zyrclass"));
  EXPECT_EQ(0u, plugin.preInstallApp(kApplication, package.Path().c_str()));
  // The start value is neither 0 nor 1, so the check below also shows that the call wrote a
  // result.
  int done = -1;
  EXPECT_EQ(0u, plugin.installApp(kApplication, package.Path().c_str(), &done));
  EXPECT_EQ(1, done);
  // InstallApp waits for the installer: its record is complete on return.
  EXPECT_EQ(ExpectedCommandLine(package.Path()), RecordedCommandLine(package.Path()));
  // Passes on the value InstallApp gave, as a host does; the post-install step depends on it.
  EXPECT_EQ(0u, plugin.postInstallApp(kApplication, package.Path().c_str(), done));
  EXPECT_EQ(0u, plugin.finalizeInstallation());
}

TEST(ZyrPluginTest, SharedInstallerIsCopiedOnlyIntoAPackageWithoutOne) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  ZyrTest::TempFolder shared;
  ASSERT_TRUE(CopyFileW(InstallerStandIn(true).c_str(), shared.File(L"vqinst.exe").c_str(), FALSE));
  const std::string signedBytes = FileBytes(InstallerStandIn(true));
  const std::string unsignedBytes = FileBytes(InstallerStandIn(false));
  // The cases below tell by content which installer lies in the package, which works only while
  // the two builds differ.
  ASSERT_NE(signedBytes, unsignedBytes);

  struct Case {
    const char* name;
    bool sharedEndsInBackslash;
    bool packageHasInstaller;
  };
  const Case cases[] = {
      {"package without installer gets the shared one", false, false},
      {"shared folder given with its trailing backslash", true, false},
      {"package installer is kept, not written over", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::TempFolder package;
    const std::wstring packageInstaller = package.File(L"vqinst.exe");
    // The package's own copy is the unsigned build: kept, it is refused.
    if (c.packageHasInstaller) {
      ASSERT_TRUE(CopyFileW(InstallerStandIn(false).c_str(), packageInstaller.c_str(), FALSE));
    }
    // The setting may be given with or without the trailing backslash, and both forms must lead to
    // the same file.
    const std::wstring sharedFolder = shared.Path() + (c.sharedEndsInBackslash ? L"\\" : L"");
    SharedInstallerSetting setting(&sharedFolder);

    int done = -1;
    const DWORD result = plugin.installApp(kApplication, package.Path().c_str(), &done);
    if (c.packageHasInstaller) {
      // Had the shared, signed copy replaced this one, the bytes would differ and the installation
      // would have succeeded. The refusal and the unchanged bytes together show that the package's
      // own file was used.
      EXPECT_EQ(unsignedBytes, FileBytes(packageInstaller));
      EXPECT_NE(0u, result);
      EXPECT_EQ(0, done);
      EXPECT_FALSE(FileExists(package.File(L"vqinst.record")));
    } else {
      EXPECT_EQ(signedBytes, FileBytes(packageInstaller));
      EXPECT_EQ(0u, result);
      EXPECT_EQ(1, done);
      EXPECT_EQ(ExpectedCommandLine(package.Path()), RecordedCommandLine(package.Path()));
    }
    EXPECT_FALSE(FileExists(shared.File(L"vqinst.record")));
  }
}

TEST(ZyrPluginTest, InstallerThatIsNotTrustedOrMissingIsNotStarted) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  ZyrTest::TempFolder emptyShared;
  const std::wstring emptySharedFolder = emptyShared.Path();
  const std::wstring blank;

  struct Case {
    const char* name;
    const wchar_t* packageInstaller;  // stand-in copied into the package, or none
    // Null leaves the setting absent, while a pointer to an empty string writes an empty setting.
    const std::wstring* sharedFolder;
  };
  const std::wstring unsignedStandIn = InstallerStandIn(false);
  const Case cases[] = {
      {"unsigned installer in the package", unsignedStandIn.c_str(), nullptr},
      {"no installer anywhere, no setting", nullptr, nullptr},
      {"no installer anywhere, empty setting", nullptr, &blank},
      {"no installer in the shared folder either", nullptr, &emptySharedFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZyrTest::TempFolder package;
    if (c.packageInstaller != nullptr) {
      ASSERT_TRUE(CopyFileW(c.packageInstaller, package.File(L"vqinst.exe").c_str(), FALSE));
    }
    SharedInstallerSetting setting(c.sharedFolder);
    // InstallApp and AddNewFeature are tried on the same package and must refuse alike. The value
    // of done is set anew for each, so the second call cannot pass on the first one's 0.
    for (bool oneCall : {false, true}) {
      int done = -1;
      const DWORD result = oneCall ? plugin.addNewFeature(kApplication, package.Path().c_str(), &done)
                                   : plugin.installApp(kApplication, package.Path().c_str(), &done);
      EXPECT_NE(0u, result) << (oneCall ? "AddNewFeature" : "InstallApp");
      EXPECT_EQ(0, done) << (oneCall ? "AddNewFeature" : "InstallApp");
    }
    // Looked at after both calls: a record from either one would show that an installer ran.
    EXPECT_FALSE(FileExists(package.File(L"vqinst.record")));
  }
}

TEST(ZyrPluginTest, MissingArgumentsAreRefusedBeforeAnythingIsCopied) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  ZyrTest::TempFolder shared;
  ASSERT_TRUE(CopyFileW(InstallerStandIn(true).c_str(), shared.File(L"vqinst.exe").c_str(), FALSE));
  const std::wstring sharedFolder = shared.Path();
  // A usable shared installer is on offer, so a call that copied first and checked its arguments
  // later would leave vqinst.exe in the package.
  SharedInstallerSetting setting(&sharedFolder);
  ZyrTest::TempFolder package;
  const std::wstring folder = package.Path();

  struct Case {
    const char* name;
    const wchar_t* application;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {"empty folder", kApplication, L""},
      {"no folder", kApplication, nullptr},
      {"empty application", L"", folder.c_str()},
      {"no application", nullptr, folder.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int done = -1;
    // 87 is ERROR_INVALID_PARAMETER. The result value is still set to 0, so a host that looks only
    // at done sees no installation.
    EXPECT_EQ(87u, plugin.installApp(c.application, c.folder, &done));
    EXPECT_EQ(0, done);
    // The installation is given as done, so the 87 can come only from the missing argument and not
    // from a failed installation.
    EXPECT_EQ(87u, plugin.postInstallApp(c.application, c.folder, 1));
    EXPECT_FALSE(FileExists(package.File(L"vqinst.exe")));
  }
  // A host that passes no place for the result gets 87, not a crash.
  EXPECT_EQ(87u, plugin.installApp(kApplication, folder.c_str(), nullptr));
  EXPECT_EQ(87u, plugin.addNewFeature(kApplication, folder.c_str(), nullptr));
  EXPECT_FALSE(FileExists(package.File(L"vqinst.exe")));
}

TEST(ZyrPluginTest, PostInstallStepsFollowOnlyASuccessfulInstallation) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  ZyrTest::TempFolder package;
  struct Case {
    int installed;
    DWORD expected;
  };
  // 0 means not installed and gives 13, ERROR_INVALID_DATA. The 7 shows that a nonzero value other
  // than 1 counts as installed too.
  const Case cases[] = {{0, 13}, {1, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    EXPECT_EQ(c.expected, plugin.postInstallApp(kApplication, package.Path().c_str(), c.installed));
  }
}

TEST(ZyrPluginTest, AddNewFeatureInstallsInOneCall) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  ZyrTest::TempFolder package;
  ASSERT_TRUE(CopyFileW(InstallerStandIn(true).c_str(), package.File(L"vqinst.exe").c_str(), FALSE));
  SharedInstallerSetting setting(nullptr);

  int done = -1;
  // No other lifecycle call comes before this one, yet the result, done and the command line must
  // equal those of InstallApp.
  EXPECT_EQ(0u, plugin.addNewFeature(kApplication, package.Path().c_str(), &done));
  EXPECT_EQ(1, done);
  EXPECT_EQ(ExpectedCommandLine(package.Path()), RecordedCommandLine(package.Path()));
}

// Done and success follow the installer's own verdict: its exit code, with
// the package folder as its working folder and the interactive desktop.
TEST(ZyrPluginTest, DoneAndResultFollowTheInstallersExitCode) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  SharedInstallerSetting setting(nullptr);
  struct Case {
    const char* name;
    bool oneCall;
    const char* exitCode;  // what the stand-in is told to end with
    DWORD result;
    int done;
  };
  // The installer's exit code comes back unchanged as the result: 1603 stays 1603, and -1 read as
  // a DWORD is 0xFFFFFFFF. Only the exit code 0 goes with done = 1.
  const Case cases[] = {
      {"InstallApp, installer succeeds", false, "0", 0, 1},
      {"InstallApp, installer fails", false, "1603", 1603, 0},
      {"InstallApp, installer ends with a negative code", false, "-1", 0xFFFFFFFFu, 0},
      {"AddNewFeature, installer succeeds", true, "0", 0, 1},
      {"AddNewFeature, installer fails", true, "1603", 1603, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, so the record read below comes from this row's run and not from
    // an earlier one.
    ZyrTest::TempFolder package;
    ASSERT_TRUE(CopyFileW(InstallerStandIn(true).c_str(), package.File(L"vqinst.exe").c_str(), FALSE));
    ASSERT_TRUE(ZyrTest::WriteFileBytes(package.File(L"vqinst.behaviour"), c.exitCode));
    int done = -1;
    const DWORD result = c.oneCall ? plugin.addNewFeature(kApplication, package.Path().c_str(), &done)
                                   : plugin.installApp(kApplication, package.Path().c_str(), &done);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.done, done);
    EXPECT_EQ(ExpectedCommandLine(package.Path()), RecordedField(package.Path(), L"commandline"));
    // Compared without regard to case, since Windows paths that differ only in case normally name
    // the same folder.
    EXPECT_EQ(0, _wcsicmp(package.Path().c_str(), RecordedField(package.Path(), L"workingfolder").c_str()))
        << std::string(package.Path().begin(), package.Path().end());
    // The interactive desktop, whatever the host's own.
    EXPECT_EQ(L"winsta0\\default", RecordedField(package.Path(), L"desktop"));
    // The host passes done on: the post-install steps follow only a success.
    EXPECT_EQ(c.done == 1 ? 0u : 13u, plugin.postInstallApp(kApplication, package.Path().c_str(), done));
  }
}

TEST(ZyrPluginTest, CallerInAnUnsignedModuleIsRefusedAndNothingStarts) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Bound());
  // The test's own calls come from the test program. This DLL makes the calls in its place, so
  // that the plugin is entered from an unsigned module.
  Halden::UniqueModule caller(Halden::LoadLibraryByFullPath(UnsignedCaller().c_str()));
  ASSERT_TRUE(caller);
  // The forwarders take the plugin's export first and its arguments after it. InstallApp and
  // AddNewFeature share one type because both give done back through a pointer; PostInstallApp
  // takes it by value.
  typedef DWORD(WINAPI * CallInstallFn)(InstallAppFn, const wchar_t*, const wchar_t*, int*);
  typedef DWORD(WINAPI * CallPostInstallFn)(PostInstallAppFn, const wchar_t*, const wchar_t*, int);
  auto callInstallApp = reinterpret_cast<CallInstallFn>(GetProcAddress(caller.Get(), "CallInstallApp"));
  auto callPostInstallApp = reinterpret_cast<CallPostInstallFn>(GetProcAddress(caller.Get(), "CallPostInstallApp"));
  auto callAddNewFeature = reinterpret_cast<CallInstallFn>(GetProcAddress(caller.Get(), "CallAddNewFeature"));
  ASSERT_TRUE(callInstallApp && callPostInstallApp && callAddNewFeature);

  ZyrTest::TempFolder package;
  // The installer is the signed build and the package is complete, so the refusals below can be
  // due only to the caller.
  ASSERT_TRUE(CopyFileW(InstallerStandIn(true).c_str(), package.File(L"vqinst.exe").c_str(), FALSE));
  SharedInstallerSetting setting(nullptr);

  int done = -1;
  // 5 is ERROR_ACCESS_DENIED, and done must be written as 0 even on this path.
  EXPECT_EQ(5u, callInstallApp(plugin.installApp, kApplication, package.Path().c_str(), &done));
  EXPECT_EQ(0, done);
  // Set back to -1, so that the 0 checked next has to come from AddNewFeature.
  done = -1;
  EXPECT_EQ(5u, callAddNewFeature(plugin.addNewFeature, kApplication, package.Path().c_str(), &done));
  EXPECT_EQ(0, done);
  // Called with 1 as the installation result, which gives 0 when the test program makes the call
  // itself.
  EXPECT_EQ(5u, callPostInstallApp(plugin.postInstallApp, kApplication, package.Path().c_str(), 1));
  EXPECT_FALSE(FileExists(package.File(L"vqinst.record")));
  // The unchecked exports answer any caller.
  EXPECT_EQ(0u, plugin.finalizeInstallation());
}

}  // namespace
