// Stand-in for the platform's validation component.
//
//   ZYR_OXOCFYA_ANSWER  two hexadecimal result words "w0 w1" that every
//                       validation returns (absent: 0 0, not trusted)
//   ZYR_OXOCFYA_RECORD  file to which each call appends "flags=<n> path=<p>"
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "trust/CheckFileSignature.h"

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  // On success the length excludes the terminator, so up to 1023 characters fit. A longer value is
  // treated like an absent one and gives an empty string.
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void Record(DWORD flags, const wchar_t* path) {
  const std::wstring recordPath = Environment(L"ZYR_OXOCFYA_RECORD");
  if (recordPath.empty()) return;
  // Append mode keeps the lines of earlier calls, and binary mode writes the line end as a bare
  // "\n".
  FILE* record = _wfopen(recordPath.c_str(), L"ab");
  if (record == nullptr) return;
  fprintf(record, "flags=%lu path=%ls\n", static_cast<unsigned long>(flags), path != nullptr ? path : L"");
  fclose(record);
}

class ValidationControl : public ICfyValidationControl {
 public:
  void __stdcall Reserved1() override {}
  void __stdcall Reserved2() override {}
  void __stdcall Reserved3() override {}
  void __stdcall Reserved4() override {}
  void __stdcall Reserved5() override {}
  DWORD __stdcall ValidateFile(const wchar_t* path, DWORD flags, DWORD results[2]) override {
    Record(flags, path);
    unsigned long first = 0;
    unsigned long second = 0;
    // Read anew at each validation, so a test can change the answer between calls in the same
    // process.
    const std::wstring answer = Environment(L"ZYR_OXOCFYA_ANSWER");
    // Both words must parse before results is touched; otherwise the caller's entries keep what
    // they held. For example, "1f 0" stores 31 and 0.
    if (swscanf(answer.c_str(), L"%lx %lx", &first, &second) == 2) {
      results[0] = first;
      results[1] = second;
    }
    return 0;
  }
};

// One static instance serves every request, so callers receive a pointer they must not delete.
ValidationControl g_validationControl;

}  // namespace

extern "C" int __stdcall NotComDllGetInterface(const char* interfaceName, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The name must match exactly, including case. A null name gets the same answer as an unknown
  // one, and out is already null by then.
  if (interfaceName == nullptr || std::strcmp(interfaceName, "CfyValidationControl") != 0) return E_NOINTERFACE;
  *out = static_cast<ICfyValidationControl*>(&g_validationControl);
  return 0;
}
