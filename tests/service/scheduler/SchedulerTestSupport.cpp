#include "SchedulerTestSupport.h"

#include <shlobj.h>

namespace ZyrTest {

namespace {

std::wstring SchedulerPath() { return Zyr::kSchedulerKeyPath; }

std::wstring TaskPath(const std::wstring& name) { return SchedulerPath() + L"\\" + name; }

// Creates the key with its missing parents, or opens it, then writes one value. Returns 0 or the
// error of the step that failed. The 64-bit view is named here and in the reads, so a 32-bit build
// finds the same keys.
LONG SetValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
              DWORD bytes) {
  Halden::UniqueRegKey key;
  LONG result = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                                key.Put(), nullptr);
  if (result != 0) return result;
  return RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
}

LONG SetText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  // REG_SZ data includes the ending null, hence the + 1: "abc" is written as (3 + 1) * 2 = 8
  // bytes.
  return SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value) {
  return SetValue(root, path, name, REG_DWORD, &value, sizeof(value));
}

LONG SetQword(HKEY root, const std::wstring& path, const std::wstring& name, LONGLONG value) {
  return SetValue(root, path, name, REG_QWORD, &value, sizeof(value));
}

std::wstring HelperPath(const std::wstring& folder) { return folder + L"\\ZyrHelper.exe"; }

std::wstring StandInPath(bool signedCopy) {
  return BuildDir() + (signedCopy ? L"\\testbed\\zyrhelperstandin\\zyrhelperstandin.exe"
                                  : L"\\testbed\\zyrhelperstandin\\zyrhelperstandin_unsigned.exe");
}

}  // namespace

// key_ is built before this body runs, so Root() can already be written to. The folder comes
// before the copies, because CopyFileW creates no folders.
SchedulerScratch::SchedulerScratch() {
  wchar_t programData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, programData);
  coreFolder_ = std::wstring(programData) + L"\\" + UniqueName(L"ZyrSched");
  CreateDirectoryW(coreFolder_.c_str(), nullptr);
  CopyChildProgram(TaskProgram());
  CopyFileW(StandInPath(true).c_str(), HelperPath(coreFolder_).c_str(), FALSE);
  SetText(Root(), Zyr::kRootKeyPath, Zyr::kValueCoreInstallDir, coreFolder_);
  // No partner key: settings are looked up in OEM, then CORE.
  SetText(Root(), Zyr::kPartnerKeyPath, Zyr::kValueAffid, Zyr::kNoPartnerAffid);
  // The SCHEDULER key exists, empty, as after installation.
  Halden::UniqueRegKey key;
  RegCreateKeyExW(Root(), SchedulerPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                  key.Put(), nullptr);
}

SchedulerScratch::~SchedulerScratch() { ZyrTest::DeleteTree(coreFolder_); }

void SchedulerScratch::SetHelperAnswer(int exitCode, DWORD sleepMs) const {
  const std::string text = std::to_string(exitCode) + " " + std::to_string(sleepMs);
  WriteFileBytes(coreFolder_ + L"\\ZyrHelper.answer", text);
}

void SchedulerScratch::UseUnsignedHelper() const {
  // FALSE lets the copy replace the helper that is there; it also works after RemoveHelper.
  CopyFileW(StandInPath(false).c_str(), HelperPath(coreFolder_).c_str(), FALSE);
}

void SchedulerScratch::UseSignedHelper() const {
  CopyFileW(StandInPath(true).c_str(), HelperPath(coreFolder_).c_str(), FALSE);
}

void SchedulerScratch::RemoveHelper() const { DeleteFileW(HelperPath(coreFolder_).c_str()); }

int SchedulerScratch::HelperCalls() const {
  std::string bytes;
  if (!ReadFileBytes(coreFolder_ + L"\\ZyrHelper.calls", &bytes)) return 0;
  int lines = 0;
  // The file is UTF-16LE, so it is walked two bytes at a time: 0A 00 on an even offset is a line
  // end, while the same bytes across two characters are not. A last line without its line end is
  // not counted, nor is an odd last byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == '\n' && bytes[i + 1] == 0) ++lines;
  }
  return lines;
}

// Values left out are not deleted: written over an existing key, a record with lastRun 0 keeps the
// LastRun already there.
void WriteSchedulerRecord(HKEY root, const SchedulerRecord& record, const std::wstring& defaultProgram) {
  const std::wstring path = TaskPath(record.name);
  SetText(root, path, Zyr::kTaskValueName, record.name);
  SetText(root, path, Zyr::kTaskValuePath, record.path.empty() ? defaultProgram : record.path);
  SetText(root, path, Zyr::kTaskValueParam, record.param);
  SetDword(root, path, Zyr::kTaskValueIntervalInSec, record.interval);
  SetDword(root, path, Zyr::kTaskValueSettings, record.settings);
  SetDword(root, path, Zyr::kTaskValueLaunchMode, record.launchMode);
  SetDword(root, path, Zyr::kTaskValueEnvWaitIntervalInSec, record.envWait);
  SetDword(root, path, Zyr::kTaskValueRebootWaitCount, record.rebootWaitCount);
  SetDword(root, path, Zyr::kTaskValueWaitForComplete, record.waitForComplete);
  if (record.lastRun != 0) SetQword(root, path, Zyr::kTaskValueLastRun, record.lastRun);
  if (record.nextRun != 0) SetQword(root, path, Zyr::kTaskValueNextRun, record.nextRun);
  if (record.withType) SetDword(root, path, Zyr::kTaskValueType, record.type);
}

bool HasSchedulerTask(HKEY root, const std::wstring& name) {
  Halden::UniqueRegKey key;
  return RegOpenKeyExW(root, TaskPath(name).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) == 0;
}

namespace {

LONGLONG ReadNumber(HKEY root, const std::wstring& path, const wchar_t* name) {
  Halden::UniqueRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.Put()) != 0) return -1;
  // Zeroed and large enough for a DWORD or a QWORD; longer data fails the query and gives -1. A
  // DWORD is widened unsigned, so 0xFFFFFFFF comes back as 4294967295 and cannot be taken for a
  // missing value.
  BYTE data[8] = {};
  DWORD bytes = sizeof(data);
  DWORD type = 0;
  if (RegQueryValueExW(key.Get(), name, nullptr, &type, data, &bytes) != 0) return -1;
  if (type == REG_DWORD) return *reinterpret_cast<DWORD*>(data);
  return *reinterpret_cast<LONGLONG*>(data);
}

}  // namespace

LONGLONG ReadTaskNumber(HKEY root, const std::wstring& name, const wchar_t* valueName) {
  return ReadNumber(root, TaskPath(name), valueName);
}

LONGLONG ReadSchedulerNumber(HKEY root, const wchar_t* valueName) {
  return ReadNumber(root, SchedulerPath(), valueName);
}

void SchedulerScratch::WriteRecord(const Record& record) const { WriteSchedulerRecord(Root(), record, TaskProgram()); }

bool SchedulerScratch::HasTask(const std::wstring& name) const { return HasSchedulerTask(Root(), name); }

LONGLONG SchedulerScratch::TaskTime(const std::wstring& name, const wchar_t* valueName) const {
  return ReadTaskNumber(Root(), name, valueName);
}

LONGLONG SchedulerScratch::SchedulerValue(const wchar_t* valueName) const {
  return ReadSchedulerNumber(Root(), valueName);
}

void SchedulerScratch::SetSetting(const wchar_t* name, const wchar_t* value) const {
  if (value != nullptr) {
    SetText(Root(), Zyr::kCoreKeyPath, name, value);
    return;
  }
  Halden::UniqueRegKey key;
  // Opened, not created: deleting a setting from a CORE key that does not exist leaves it that
  // way.
  if (RegOpenKeyExW(Root(), Zyr::kCoreKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Put()) == 0) {
    RegDeleteValueW(key.Get(), name);
  }
}

}  // namespace ZyrTest
