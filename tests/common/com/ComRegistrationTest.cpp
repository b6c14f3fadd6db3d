// Self-registration of the COM kit, through the test COM server: what
// DllRegisterServer, regsvr32 and DllInstall write, that real COM then
// creates the class, and that unregistration leaves the registry as found.
#include "com/ComRegistration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "com/ComApartment.h"
#include "com/ComConstants.h"
#include "ComProbeSupport.h"
#include "com/ComPtr.h"
#include "com/UniqueBstr.h"
#include "system/UniqueHandle.h"
#include "com/UniqueVariant.h"

namespace {

using ComProbeTest::ServerExports;
using Zyr::ComPtr;
using Zyr::ComRegistration;

// Serves the failure messages only. Each wide character is cut to one char, which is enough for
// the ASCII key and value names used here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The same path serves both roots: below HKEY_LOCAL_MACHINE it holds the machine's classes, below
// HKEY_CURRENT_USER the user's.
std::wstring Classes(const std::wstring& subkey) { return L"Software\\Classes\\" + subkey; }

// Every key and value below root\path as sorted lines; nothing when the key
// is absent.
void Dump(HKEY root, const std::wstring& path, REGSAM view, std::vector<std::wstring>* lines) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Put()) != ERROR_SUCCESS) return;
  lines->push_back(path);
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    // Both sizes are input and output of the call, so they are set anew for each value; otherwise
    // the length of one value would become the limit for the next. A value name has at most 16383
    // characters, which leaves room for the null.
    DWORD nameChars = 16384;
    BYTE data[4096];
    DWORD bytes = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueW(key.Get(), i, name, &nameChars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
    // The data is kept by its byte length and not read as a string, so a REG_DWORD becomes two
    // characters and text keeps its terminating null. Together with the type number this makes a
    // changed value show up whatever its type.
    std::wstring text(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
    lines->push_back(path + L"|" + name + L"|" + std::to_wstring(type) + L"|" + text);
  }
  // The names are gathered before descending, so the enumeration by index is finished when the
  // recursion starts. A key name has at most 255 characters plus the null.
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD chars = 256;
    if (RegEnumKeyExW(key.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.push_back(name);
  }
  for (const std::wstring& subkey : subkeys) Dump(root, path + L"\\" + subkey, view, lines);
}

// The keys the test server's registration touches, in both registry views
// of the machine and the user.
std::vector<std::wstring> Snapshot() {
  const std::wstring keys[] = {
      Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbe)),
      Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbeLegacy)),
      Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbePlain)),
      Classes(L"ZyrTest.ComProbe"),
      Classes(L"ZyrTest.ComProbe.1"),
      Classes(L"TypeLib\\" + ComRegistration::GuidText(LIBID_ComProbeLib)),
      Classes(L"Interface\\" + ComRegistration::GuidText(IID_IComProbe)),
  };
  std::vector<std::wstring> lines;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      for (const std::wstring& key : keys) {
        // A line with root and view precedes every key, present or not. With 2 roots, 2 views and
        // 7 keys even an empty registry gives 28 lines, and the same key found in another view or
        // root counts as a difference.
        lines.push_back(std::to_wstring(reinterpret_cast<ULONG_PTR>(root)) + L"/" + std::to_wstring(view));
        Dump(root, key, view, &lines);
      }
    }
  }
  return lines;
}

// A value in the view of the process's own servers: its text, or "<absent>" / "<key>" (key
// present, no default value).
std::wstring ReadValue(HKEY root, const std::wstring& path, const wchar_t* name) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | Zyr::kComServerView, key.Put()) != ERROR_SUCCESS) {
    return L"<absent>";
  }
  // The buffer is zeroed and the query is offered one character less than it holds, 2046 of 2048
  // bytes, so data stored without a terminating null still ends in one.
  wchar_t data[1024] = {};
  DWORD bytes = sizeof(data) - sizeof(wchar_t);
  DWORD type = 0;
  // An empty name reads the default value. Since the key did open, a failure here is reported as a
  // key without that value.
  if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS) {
    return L"<key>";
  }
  return data;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// One expected registry value. The key is relative to Software\Classes and an empty name means the
// default value. The value can also be one of ReadValue's markers, so a table can demand that a
// key is absent or has no default value.
struct ExpectedValue {
  std::wstring key;
  const wchar_t* name;
  std::wstring value;
};

// Wine's type library registration writes the file's path in its "\\?\"
// form; both name the same file.
std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  // Only the four characters of the prefix are cut: \\?\C:\x.dll becomes C:\x.dll, and a path
  // without it is returned unchanged.
  return path.compare(0, 4, L"\\\\?\\") == 0 ? path.substr(4) : path;
}

void ExpectValues(HKEY root, const std::vector<ExpectedValue>& expected) {
  for (const ExpectedValue& e : expected) {
    // Both sides are lowered because paths and GUID text may differ in case and still mean the
    // same. A mismatch does not stop the loop, so one run lists all wrong values.
    EXPECT_EQ(Lower(e.value), Lower(WithoutLongPathPrefix(ReadValue(root, Classes(e.key), e.name))))
        << Narrow(e.key) << " " << Narrow(e.name);
  }
}

// What the test server's registration writes for the server at path.
std::vector<ExpectedValue> ClassKeysOf(const std::wstring& path) {
  // The three classes differ in what they register: the probe has every entry, the legacy class
  // must have neither ProgID nor Programmable, and for the plain class just the server path and
  // threading model are checked. Of the two program identifiers only the version-independent one
  // carries CurVer, which points to the other.
  const std::wstring probe = L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbe);
  const std::wstring legacy = L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbeLegacy);
  const std::wstring plain = L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbePlain);
  const std::wstring libid = ComRegistration::GuidText(LIBID_ComProbeLib);
  return {
      {probe, L"", L"ComProbe Class"},
      {probe + L"\\InprocServer32", L"", path},
      {probe + L"\\InprocServer32", L"ThreadingModel", L"Both"},
      {probe + L"\\ProgID", L"", L"ZyrTest.ComProbe.1"},
      {probe + L"\\VersionIndependentProgID", L"", L"ZyrTest.ComProbe"},
      {probe + L"\\Programmable", L"", L"<key>"},
      {probe + L"\\TypeLib", L"", libid},
      {probe + L"\\Version", L"", L"1.0"},
      {legacy, L"", L"ComProbeLegacy Class"},
      {legacy + L"\\InprocServer32", L"", path},
      {legacy + L"\\ProgID", L"", L"<absent>"},
      {legacy + L"\\Programmable", L"", L"<absent>"},
      {plain + L"\\InprocServer32", L"", path},
      {plain + L"\\InprocServer32", L"ThreadingModel", L"Both"},
      {L"ZyrTest.ComProbe.1", L"", L"ComProbe Class"},
      {L"ZyrTest.ComProbe.1\\CLSID", L"", ComRegistration::GuidText(CLSID_ComProbe)},
      {L"ZyrTest.ComProbe.1\\CurVer", L"", L"<absent>"},
      {L"ZyrTest.ComProbe\\CLSID", L"", ComRegistration::GuidText(CLSID_ComProbe)},
      {L"ZyrTest.ComProbe\\CurVer", L"", L"ZyrTest.ComProbe.1"},
  };
}

// A type library is registered under the platform of its server's bitness.
#if defined(_WIN64)
constexpr wchar_t kTypeLibraryPlatform[] = L"win64";
#else
constexpr wchar_t kTypeLibraryPlatform[] = L"win32";
#endif

std::vector<ExpectedValue> TypeLibraryKeysOf(const std::wstring& path) {
  const std::wstring libid = ComRegistration::GuidText(LIBID_ComProbeLib);
  // Below the library's GUID come its version, 1.0, its language, 0 for neutral, and the platform;
  // the file path is the default value of the last key.
  return {
      {L"TypeLib\\" + libid + L"\\1.0\\0\\" + kTypeLibraryPlatform, L"", path},
      {L"Interface\\" + ComRegistration::GuidText(IID_IComProbe) + L"\\TypeLib", L"", libid},
  };
}

// Enters COM and records the registry before each test, so that the test can end by comparing a
// new snapshot with before_. com_ is declared first and therefore destroyed last, which keeps COM
// available until the other members are gone.
class ComRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.Usable());
    before_ = Snapshot();
  }
  // Each call stands for a separate server file, so a test can register two servers of the same
  // classes against each other.
  std::wstring Copy() { return ComProbeTest::CopyServer(folder_, ComProbeTest::Variant::Signed); }

  Zyr::ComApartment com_{COINIT_APARTMENTTHREADED};
  ZyrTest::TempFolder folder_;
  std::vector<std::wstring> before_;
};

TEST_F(ComRegistrationTest, RegisteredServerIsCreatedByComAndUnregisteringRestoresTheRegistry) {
  const std::wstring path = Copy();
  ServerExports server(path);
  ASSERT_TRUE(server.Loaded());
  ASSERT_EQ(S_OK, server.registerServer());
  ExpectValues(HKEY_LOCAL_MACHINE, ClassKeysOf(path));
  ExpectValues(HKEY_LOCAL_MACHINE, TypeLibraryKeysOf(path));

  {
    // These objects come from the registered server; the block releases them before it is
    // unregistered.
    CLSID byName = {};
    EXPECT_EQ(S_OK, CLSIDFromProgID(L"ZyrTest.ComProbe", &byName));
    EXPECT_TRUE(IsEqualCLSID(CLSID_ComProbe, byName));

    // Real COM: the class registered for the copy is served by the copy, and
    // its IDispatch works through the type library.
    ComPtr<IComProbe> probe;
    ASSERT_EQ(S_OK, CoCreateInstance(byName, nullptr, CLSCTX_INPROC_SERVER, IID_IComProbe, probe.PutVoid()));
    Zyr::UniqueBstr served;
    ASSERT_EQ(S_OK, probe->get_ServerPath(served.Put()));
    // The object reports the file it was loaded from, which proves that COM followed the path in
    // the registry to this copy.
    EXPECT_EQ(Lower(path), Lower(served.ToString()));

    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ComProbePlain, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     dispatch.PutVoid()));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Echo")};
    DISPID id = 0;
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_BSTR;
    // The argument stays the caller's: Invoke only reads it, and VariantClear below frees the
    // string.
    V_BSTR(&argument) = SysAllocString(L"com");
    // One positional argument and no named ones.
    DISPPARAMS parameters = {&argument, nullptr, 1, 0};
    Zyr::UniqueVariant result;
    EXPECT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, result.Put(),
                                     nullptr, nullptr));
    VariantClear(&argument);
    ASSERT_EQ(VT_BSTR, result.Type());
    EXPECT_EQ(std::wstring(L"[com]"), V_BSTR(result.Get()));

    // Its class object offers no standard factory.
    ComPtr<IUnknown> legacy;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_ComProbeLegacy, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        legacy.PutVoid())));
  }

  ASSERT_EQ(S_OK, server.unregisterServer());
  EXPECT_EQ(before_, Snapshot());
  // Unregistering what is not registered is no failure.
  EXPECT_EQ(S_OK, server.unregisterServer());
  // The second call must not only succeed but also leave everything else alone.
  EXPECT_EQ(before_, Snapshot());
}

TEST_F(ComRegistrationTest, RegistrationRewritesTheClassKeyWhole) {
  const std::wstring first = Copy();
  const std::wstring second = Copy();
  ServerExports firstServer(first);
  ServerExports secondServer(second);
  ASSERT_TRUE(firstServer.Loaded() && secondServer.Loaded());
  ASSERT_EQ(S_OK, firstServer.registerServer());
  // A value that the server does not write, left behind by someone else.
  const std::wstring classKey = Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbe));
  // The size is in bytes: "x" and its null take two bytes each, hence 4.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, (classKey + L"\\InprocServer32").c_str(),
                                           L"Stale", REG_SZ, L"x", 4));
  HKEY stale = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (classKey + L"\\Stale").c_str(), 0, nullptr, 0,
                                           KEY_WRITE | Zyr::kComServerView, nullptr, &stale, nullptr));
  // Closed before the next registration, because a deleted key does not fully go away while a
  // handle to it is open.
  RegCloseKey(stale);

  ASSERT_EQ(S_OK, secondServer.registerServer());
  ExpectValues(HKEY_LOCAL_MACHINE, ClassKeysOf(second));
  // The marker <key> says that InprocServer32 is there but has no Stale value. The subkey Stale
  // below must be gone altogether.
  EXPECT_EQ(L"<key>", ReadValue(HKEY_LOCAL_MACHINE, classKey + L"\\InprocServer32", L"Stale"));
  EXPECT_EQ(L"<absent>", ReadValue(HKEY_LOCAL_MACHINE, classKey + L"\\Stale", L""));

  // One call is enough although both copies registered, since they write the same keys.
  ASSERT_EQ(S_OK, secondServer.unregisterServer());
  EXPECT_EQ(before_, Snapshot());
}

TEST_F(ComRegistrationTest, UnregisteringLeavesAProgramIdentifierThatNamesAnotherClass) {
  const std::wstring path = Copy();
  ServerExports server(path);
  ASSERT_TRUE(server.Loaded());
  ASSERT_EQ(S_OK, server.registerServer());
  // Another server took over the version-independent name since.
  const std::wstring otherClass = L"{2B7E1C55-0D4A-4F3B-8E6A-5A4C0F1E9D21}";
  const std::wstring nameKey = Classes(L"ZyrTest.ComProbe\\CLSID");
  // The size counts the terminating null: 38 characters of GUID text and the null make 78 bytes.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, nameKey.c_str(), nullptr, REG_SZ, otherClass.c_str(),
                            static_cast<DWORD>((otherClass.size() + 1) * sizeof(wchar_t))));

  // Leaving the foreign name in place still counts as success. Unregistering has to compare the
  // class stored under the name with its own before deleting; the versioned name still matches and
  // goes.
  ASSERT_EQ(S_OK, server.unregisterServer());
  EXPECT_EQ(otherClass, ReadValue(HKEY_LOCAL_MACHINE, nameKey, L""));
  EXPECT_EQ(L"<absent>", ReadValue(HKEY_LOCAL_MACHINE, Classes(L"ZyrTest.ComProbe.1"), L""));
  EXPECT_EQ(L"<absent>",
            ReadValue(HKEY_LOCAL_MACHINE, Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbe)), L""));

  // The name that was left is now the test's to remove, or the snapshot would differ and later
  // runs would start with it. The handle carries the registry view, so the deletion works in the
  // view that ReadValue reads.
  Halden::UniqueRegKey classes;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0,
                                         KEY_READ | KEY_WRITE | Zyr::kComServerView, classes.Put()));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(classes.Get(), L"ZyrTest.ComProbe"));
  EXPECT_EQ(before_, Snapshot());
}

// Runs a program and returns its exit code, or -1 when it does not start and -2 when it has not
// ended after 60 seconds. The callers expect 0, so both count as failures.
int RunAndWait(const std::wstring& program, const std::wstring& arguments) {
  // CreateProcessW may write to the command line, so it gets a modifiable string. The program is
  // quoted because its path can contain spaces.
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  // Both handles are owned from here on, so the early return on a timeout closes them too.
  Halden::UniqueHandle processHandle(process.hProcess);
  Halden::UniqueHandle threadHandle(process.hThread);
  if (WaitForSingleObject(processHandle.Get(), 60000) != WAIT_OBJECT_0) return -2;
  DWORD code = 0;
  GetExitCodeProcess(processHandle.Get(), &code);
  return static_cast<int>(code);
}

TEST_F(ComRegistrationTest, RegsvrRegistersAndUnregistersTheServer) {
  const std::wstring path = Copy();
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(0u, GetSystemDirectoryW(system, MAX_PATH));
  // From a 32-bit process the system folder is the 32-bit one.
  const std::wstring regsvr = std::wstring(system) + L"\\regsvr32.exe";

  // The switch /s suppresses the message box, which would otherwise hold up the process until the
  // timeout. The exit code 0 means that registration succeeded.
  ASSERT_EQ(0, RunAndWait(regsvr, L"/s \"" + path + L"\""));
  ExpectValues(HKEY_LOCAL_MACHINE, ClassKeysOf(path));
  ExpectValues(HKEY_LOCAL_MACHINE, TypeLibraryKeysOf(path));
  EXPECT_FALSE(ComProbeTest::WasLoaded(path)) << "registered in another process";

  ASSERT_EQ(0, RunAndWait(regsvr, L"/u /s \"" + path + L"\""));
  EXPECT_EQ(before_, Snapshot());
}

TEST_F(ComRegistrationTest, InstallForTheUserWritesTheUsersClassesOnly) {
  const std::wstring path = Copy();
  ServerExports server(path);
  ASSERT_TRUE(server.Loaded());
  // The keyword is given in capitals here and in small letters when uninstalling, so both
  // spellings have to select the user's classes.
  ASSERT_EQ(S_OK, server.install(TRUE, L"USER"));
  ExpectValues(HKEY_CURRENT_USER, ClassKeysOf(path));
  // The machine's root is read directly, because the merged view in HKEY_CLASSES_ROOT would show
  // the user's entry as well.
  EXPECT_EQ(L"<absent>", ReadValue(HKEY_LOCAL_MACHINE,
                                   Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbe)), L""));

  // The choice holds for the rest of the process: a later registration goes
  // to the user's classes too.
  ASSERT_EQ(S_OK, server.registerServer());
  EXPECT_EQ(L"<absent>", ReadValue(HKEY_LOCAL_MACHINE,
                                   Classes(L"CLSID\\" + ComRegistration::GuidText(CLSID_ComProbe)), L""));

  ASSERT_EQ(S_OK, server.install(FALSE, L"user"));
  // The snapshot covers both roots, so it would also find anything the second registration left in
  // the machine's classes.
  EXPECT_EQ(before_, Snapshot());
}

}  // namespace
