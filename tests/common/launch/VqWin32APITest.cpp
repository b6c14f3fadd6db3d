/*
 * Checks that calls through the wrapper fail with ERROR_PROC_NOT_FOUND before Load and reach the
 * system after it, by running one table of calls twice on the same object.
 */
#include "launch/VqWin32API.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CVqWin32APITest, UnboundEntryPointsFailWithProcNotFound) {
  CVqWin32API api;
  ASSERT_FALSE(api.IsLoaded());
  HANDLE token = nullptr;
  DWORD session = 0;
  DWORD ids[4] = {};
  DWORD bytes = 0;

  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer. Each uses just the outputs
    // it needs and turns its result into true for success.
    bool (*call)(CVqWin32API&, HANDLE*, DWORD*, DWORD*, DWORD*);
  };
  const Case cases[] = {
      {"OpenProcessToken",
       [](CVqWin32API& a, HANDLE* t, DWORD*, DWORD*, DWORD*) {
         return a.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, t) != FALSE;
       }},
      {"WTSQueryUserToken",
       [](CVqWin32API& a, HANDLE* t, DWORD*, DWORD*, DWORD*) { return a.WTSQueryUserToken(1, t) != FALSE; }},
      {"ProcessIdToSessionId",
       [](CVqWin32API& a, HANDLE*, DWORD* s, DWORD*, DWORD*) {
         return a.ProcessIdToSessionId(GetCurrentProcessId(), s) != FALSE;
       }},
      {"EnumProcesses",
       [](CVqWin32API& a, HANDLE*, DWORD*, DWORD* i, DWORD* b) { return a.EnumProcesses(i, sizeof(DWORD) * 4, b) != FALSE; }},
      {"WTSGetActiveConsoleSessionId",
       [](CVqWin32API& a, HANDLE*, DWORD*, DWORD*, DWORD*) { return a.WTSGetActiveConsoleSessionId() != 0xFFFFFFFF; }},
  };
  for (const Case& c : cases) {
    // Cleared first, so an error left by an earlier call cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(c.call(api, &token, &session, ids, &bytes)) << c.name;
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError()) << c.name;
  }

  // Once loaded the same calls reach the system.
  ASSERT_EQ(0, api.Load());
  EXPECT_TRUE(api.IsLoaded());
  for (const Case& c : cases) {
    if (std::string(c.name) == "WTSQueryUserToken") continue;  // needs a session's user
    EXPECT_TRUE(c.call(api, &token, &session, ids, &bytes)) << c.name;
  }
  // Filled by the loaded OpenProcessToken call, as the WTSQueryUserToken case is skipped; the
  // caller has to close it.
  if (token != nullptr) CloseHandle(token);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), api.WTSGetActiveConsoleSessionId());
}

}  // namespace
