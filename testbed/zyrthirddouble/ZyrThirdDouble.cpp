// Test double of the other-vendor product detection library, installed as
// "ZyrThird.dll" beside a test's jobs program. Its one export answers the
// byte that "zyrthird.cfg" in its own folder holds as a decimal number
// (absent: 0), and appends one line "call" to "zyrthird.record" there.

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

HMODULE g_module = nullptr;

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  std::wstring folder(path, length);
  folder.resize(folder.find_last_of(L'\\') + 1);
  return folder;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

extern "C" unsigned char WINAPI IsAnyThirdPartyProductInstalled() {
  const std::wstring folder = OwnFolder();
  unsigned char answer = 0;
  HANDLE config = CreateFileW((folder + L"zyrthird.cfg").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (config != INVALID_HANDLE_VALUE) {
    char text[32] = {};
    DWORD read = 0;
    ReadFile(config, text, sizeof(text) - 1, &read, nullptr);
    CloseHandle(config);
    answer = static_cast<unsigned char>(std::strtoul(text, nullptr, 10));
  }
  HANDLE record = CreateFileW((folder + L"zyrthird.record").c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (record != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(record, "call\n", 5, &written, nullptr);
    CloseHandle(record);
  }
  return answer;
}
