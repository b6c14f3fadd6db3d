#pragma once
// The cloud-client stand-in (testbed/cloudclient) for one test: registered
// for the machine in the test prefix, answering as the test sets it, and
// recording each call into a file of the test's own. The settings are
// environment variables of the test process, removed again at the end.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "CloudClientRecord.h"
#include "com/ComRegistration.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "instru/InstruConstants.h"

namespace ZyrTest {

class CloudClientStandIn {
 public:
  struct Call {
    std::string operation;  // "ReportEvent" or "RequestAppInfo"
    std::wstring text;
  };

  CloudClientStandIn() : recordPath_(folder_.File(L"ruqclient-record.txt")) {
    registerResult_ = Register();
    SetEnvironmentVariableW(kRuqClientRecordVariable, recordPath_.c_str());
    for (const wchar_t* name : kAnswerVariables) SetEnvironmentVariableW(name, nullptr);
  }
  ~CloudClientStandIn() {
    SetEnvironmentVariableW(kRuqClientRecordVariable, nullptr);
    for (const wchar_t* name : kAnswerVariables) SetEnvironmentVariableW(name, nullptr);
  }
  CloudClientStandIn(const CloudClientStandIn&) = delete;
  CloudClientStandIn& operator=(const CloudClientStandIn&) = delete;

  // The record file (for a service, which does not see this environment).
  const std::wstring& RecordPath() const { return recordPath_; }

  // S_OK when the stand-in of this build is the registered cloud client.
  HRESULT RegisterResult() const { return registerResult_; }

  void RefuseCreation(HRESULT hr) { SetHresult(kRuqClientCreateVariable, hr); }
  void AnswerReportEvent(HRESULT hr) { SetHresult(kRuqClientReportVariable, hr); }
  void AnswerAppInfo(HRESULT hr) { SetHresult(kRuqClientAppInfoVariable, hr); }
  void Reply(const std::wstring& text) { SetEnvironmentVariableW(kRuqClientReplyVariable, text.c_str()); }

  // Every call so far, in order.
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::string bytes;
    if (!ReadFileBytes(recordPath_, &bytes)) return calls;
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(start, end - start);
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) calls.push_back({line.substr(0, tab), Wide(line.substr(tab + 1))});
      start = end + 1;
    }
    return calls;
  }
  // The texts of the ReportEvent calls.
  std::vector<std::wstring> Events() const {
    std::vector<std::wstring> events;
    for (const Call& call : Calls()) {
      if (call.operation == kRuqClientRecordReportEvent) events.push_back(call.text);
    }
    return events;
  }

  static std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int chars = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(chars, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], chars);
    return text;
  }

 private:
  static constexpr const wchar_t* kAnswerVariables[] = {kRuqClientCreateVariable, kRuqClientReportVariable,
                                                        kRuqClientAppInfoVariable, kRuqClientReplyVariable};

  static void SetHresult(const wchar_t* name, HRESULT hr) {
    wchar_t text[16] = {};
    wsprintfW(text, L"%08lX", static_cast<unsigned long>(hr));
    SetEnvironmentVariableW(name, text);
  }

  // Registers the stand-in unless the class already names this very file.
  // Parallel tests register under one mutex, and an up-to-date registration is
  // never rewritten, so no test meets a half-written class key.
  static HRESULT Register() {
    const std::wstring dll = BuildDir() + L"\\testbed\\cloudclient\\ruqclient.dll";
    Halden::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, L"Global\\ZyrTestRuqClientRegistration"));
    if (!mutex) return HRESULT_FROM_WIN32(GetLastError());
    const DWORD waited = WaitForSingleObject(mutex.Get(), 60000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return E_FAIL;
    HRESULT hr = S_OK;
    std::wstring registered;
    if (FAILED(Zyr::ComRegistration::ReadInprocServerPath(Zyr::kCloudClientClsid, Zyr::RegistrationScope::Machine,
                                                          &registered)) ||
        lstrcmpiW(registered.c_str(), dll.c_str()) != 0) {
      hr = E_FAIL;
      HMODULE module = LoadLibraryW(dll.c_str());
      if (module != nullptr) {
        auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllRegisterServer"));
        hr = registerServer != nullptr ? registerServer() : E_FAIL;
        FreeLibrary(module);
      }
    }
    ReleaseMutex(mutex.Get());
    return hr;
  }

  TempFolder folder_;
  std::wstring recordPath_;
  HRESULT registerResult_ = E_FAIL;
};

}  // namespace ZyrTest
