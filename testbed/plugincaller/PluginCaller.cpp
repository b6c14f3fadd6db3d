// Forwards each call to the plug-in export it is given; the call
// instruction, and so the plug-in's caller, lies in this unsigned module.

#include <windows.h>

typedef DWORD(WINAPI* InstallAppFn)(const wchar_t*, const wchar_t*, int*);
typedef DWORD(WINAPI* PostInstallAppFn)(const wchar_t*, const wchar_t*, int);

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

__attribute__((noinline)) DWORD WINAPI CallInstallApp(InstallAppFn installApp, const wchar_t* application,
                                                      const wchar_t* folder, int* done) {
  const DWORD result = installApp(application, folder, done);
  asm volatile("" ::: "memory");  // keeps the call from becoming a jump
  return result;
}

__attribute__((noinline)) DWORD WINAPI CallPostInstallApp(PostInstallAppFn postInstallApp,
                                                          const wchar_t* application, const wchar_t* folder,
                                                          int installed) {
  const DWORD result = postInstallApp(application, folder, installed);
  asm volatile("" ::: "memory");
  return result;
}

__attribute__((noinline)) DWORD WINAPI CallAddNewFeature(InstallAppFn addNewFeature, const wchar_t* application,
                                                         const wchar_t* folder, int* done) {
  const DWORD result = addNewFeature(application, folder, done);
  asm volatile("" ::: "memory");
  return result;
}

}  // extern "C"
