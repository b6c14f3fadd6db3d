/*
 * Stands in for the cloud client: it appends a line for each request or event it receives, then
 * answers with the HRESULT the environment names. The variables are read again on each call, so an
 * answer can change during the object's life. The record file is named by the environment or else
 * by the registry; with neither, nothing is recorded and the calls still answer. Creation can be
 * made to fail in the same way.
 */
#include "CloudClientObject.h"

#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "CloudClientRecord.h"
#include "com/UniqueBstr.h"
#include "instru/InstruConstants.h"

namespace {

// The variable's text; false when it is not set.
bool Environment(const wchar_t* name, std::wstring* value) {
  // The sizing call counts the terminator and the second call does not: "abc" gives 4, then 3. A
  // second result of 4 or more means the variable grew in between, and it is treated as not set. A
  // variable set to empty text still counts as set.
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return false;
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetEnvironmentVariableW(name, buffer.data(), needed);
  if (length >= needed) return false;
  value->assign(buffer.data(), length);
  return true;
}

// The HRESULT a variable names; fallback when it is not set.
HRESULT Answer(const wchar_t* name, HRESULT fallback) {
  std::wstring text;
  if (!Environment(name, &text)) return fallback;
  // The text is read as hexadecimal, with or without 0x, so "80004005" gives E_FAIL. The unsigned
  // conversion matters, as a signed one would clamp codes with the top bit set to 7FFFFFFF. Text
  // without hex digits gives 0, which is S_OK.
  return static_cast<HRESULT>(wcstoul(text.c_str(), nullptr, 16));
}

std::string Utf8(const wchar_t* text, size_t length) {
  // The conversion call fails for a length of 0, so empty text returns before it; a null pointer
  // with length 0 is not touched either.
  if (length == 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string result(bytes > 0 ? bytes : 0, '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &result[0], bytes, nullptr, nullptr);
  }
  return result;
}

// The record file a test set for services in the registry.
bool RegistryRecordPath(std::wstring* path) {
  HKEY key = nullptr;
  // The 64-bit view is named so that 32-bit and 64-bit builds read the same key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRuqClientRecordKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  wchar_t buffer[MAX_PATH + 1] = {};
  // One character of the zeroed buffer is held back from the query, so the text stays terminated
  // even if it was stored without a terminator. A longer value makes the query fail and counts as
  // no path.
  DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = REG_NONE;
  const LSTATUS status =
      RegQueryValueExW(key, kRuqClientRecordValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  path->assign(buffer);
  return !path->empty();
}

void Record(const char* call, BSTR text) {
  std::wstring path;
  // The registry is asked only when the variable is not set.
  if (!Environment(kRuqClientRecordVariable, &path) && !RegistryRecordPath(&path)) return;
  // A null BSTR has length 0, so its line is the call name, a tab and nothing more.
  const std::string line = std::string(call) + "\t" + Utf8(text, SysStringLen(text)) + "\n";
  // Appends in one write, so lines of parallel calls do not mix.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

HRESULT CCloudClientObject::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Checked before the object is made; a success code named here is dropped and creation goes on.
  const HRESULT refused = Answer(kRuqClientCreateVariable, S_OK);
  if (FAILED(refused)) return refused;
  CCloudClientObject* object = new (std::nothrow) CCloudClientObject();
  if (object == nullptr) return E_OUTOFMEMORY;
  // The object starts with one reference held here, so the Release below either leaves the
  // caller's reference or, after a refused interface, deletes the object.
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT CCloudClientObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Zyr::kCloudClientIid)) {
    *out = static_cast<IRuqCloudClient*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CCloudClientObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG CCloudClientObject::Release() {
  const LONG count = InterlockedDecrement(&references_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CCloudClientObject::RequestAppInfo(BSTR request, BSTR* reply) {
  if (reply == nullptr) return E_POINTER;
  *reply = nullptr;
  // Recorded before the answer is looked up, so a call that is told to fail still leaves its line.
  Record(kRuqClientRecordRequestAppInfo, request);
  const HRESULT answer = Answer(kRuqClientAppInfoVariable, S_OK);
  if (FAILED(answer)) return answer;
  std::wstring text;
  // The result is ignored on purpose of the empty default: with the variable unset, text stays
  // empty and the reply is an empty string.
  Environment(kRuqClientReplyVariable, &text);
  Zyr::UniqueBstr value(text);
  if (!value) return E_OUTOFMEMORY;
  *reply = value.Detach();
  // A success code other than S_OK, such as 1 (S_FALSE), is returned together with the reply.
  return answer;
}

HRESULT CCloudClientObject::ReportEvent(BSTR eventText) {
  Record(kRuqClientRecordReportEvent, eventText);
  return Answer(kRuqClientReportVariable, S_OK);
}
