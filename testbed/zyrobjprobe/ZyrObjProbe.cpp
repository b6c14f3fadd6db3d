// zyrobjprobe: the other process of the all-user kernel object tests.
//
//   zyrobjprobe open  <mutex|event> <name> <rights-hex> [nonowner]
//       opens the object with exactly these rights; exit 0 or the Win32 error
//   zyrobjprobe set   <event> [nonowner]
//       opens the all-user event and sets it; exit 0, else 1
//   zyrobjprobe hold  <mutex> <ready-event> <release-event> [nonowner]
//       takes the all-user mutex, sets ready, waits for release, releases it
//   zyrobjprobe abandon <mutex> <ready-event>
//       takes the all-user mutex, sets ready and ends without releasing it
//
// "nonowner" runs the operation on a token in which every SID but Everyone is
// for deny only: the object's owner and the creator's groups then do not
// match, so only the object's access list decides, as for another account.
// Exit code 1359 means the probe itself could not do its part.

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "sync/SingleEventForAllUser.h"
#include "sync/SingleMutexForAllUser.h"
#include "system/UniqueHandle.h"

namespace {

constexpr int kProbeFailed = ERROR_INTERNAL_ERROR;
constexpr DWORD kHoldLimitMs = 60 * 1000;

bool ImpersonateNonOwner() {
  Halden::UniqueHandle process;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, process.Put())) return false;
  DWORD bytes = 0;
  GetTokenInformation(process.Get(), TokenGroups, nullptr, 0, &bytes);
  std::vector<BYTE> groupBuffer(bytes);
  if (!GetTokenInformation(process.Get(), TokenGroups, groupBuffer.data(), bytes, &bytes)) return false;
  BYTE userBuffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  if (!GetTokenInformation(process.Get(), TokenUser, userBuffer, sizeof(userBuffer), &bytes)) return false;

  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  Halden::UniqueSid everyone;
  if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.Put())) {
    return false;
  }
  std::vector<SID_AND_ATTRIBUTES> denyOnly;
  denyOnly.push_back({reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid, 0});
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(groupBuffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (!EqualSid(groups->Groups[i].Sid, everyone.Get())) denyOnly.push_back({groups->Groups[i].Sid, 0});
  }
  Halden::UniqueHandle restricted;
  if (!CreateRestrictedToken(process.Get(), DISABLE_MAX_PRIVILEGE, static_cast<DWORD>(denyOnly.size()),
                             denyOnly.data(), 0, nullptr, 0, nullptr, restricted.Put())) {
    return false;
  }
  Halden::UniqueHandle impersonation;
  if (!DuplicateToken(restricted.Get(), SecurityImpersonation, impersonation.Put())) return false;
  return SetThreadToken(nullptr, impersonation.Get()) != FALSE;
}

int Open(const std::wstring& kind, const std::wstring& name, const std::wstring& rightsText) {
  const DWORD rights = wcstoul(rightsText.c_str(), nullptr, 16);
  Halden::UniqueHandle object(kind == L"mutex" ? OpenMutexW(rights, FALSE, name.c_str())
                                               : OpenEventW(rights, FALSE, name.c_str()));
  return object ? ERROR_SUCCESS : static_cast<int>(GetLastError());
}

int Set(const std::wstring& name) {
  CSingleEventForAllUser event(name);
  return event.Set() ? ERROR_SUCCESS : 1;
}

int Hold(const std::wstring& mutexName, const std::wstring& readyName, const std::wstring& releaseName,
         bool abandon) {
  CSingleMutexForAllUser mutex(mutexName);
  if (mutex.lock() != ERROR_SUCCESS) return kProbeFailed;
  CSingleEventForAllUser ready(readyName);
  if (!ready.Set()) return kProbeFailed;
  // Ending the process while the mutex is held abandons it.
  if (abandon) ExitProcess(ERROR_SUCCESS);
  CSingleEventForAllUser release(releaseName);
  if (WaitForSingleObject(release.GetHandle(), kHoldLimitMs) != WAIT_OBJECT_0) return kProbeFailed;
  return mutex.unlock() ? ERROR_SUCCESS : kProbeFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (!args.empty() && args.back() == L"nonowner") {
    args.pop_back();
    if (!ImpersonateNonOwner()) return kProbeFailed;
  }
  if (args.size() == 4 && args[0] == L"open") return Open(args[1], args[2], args[3]);
  if (args.size() == 2 && args[0] == L"set") return Set(args[1]);
  if (args.size() == 4 && args[0] == L"hold") return Hold(args[1], args[2], args[3], false);
  if (args.size() == 3 && args[0] == L"abandon") return Hold(args[1], args[2], L"", true);
  return ERROR_BAD_ARGUMENTS;
}
