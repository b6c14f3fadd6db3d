#pragma once
// ZyrPlugin.dll: the personalization plug-in that the maker's update manager
// loads for the package class "zyrclass" and calls around the installation
// of a downloaded package. Every export returns a Win32 code.

#include <windows.h>

extern "C" {

DWORD WINAPI PrepareInstallation(const wchar_t* text);
DWORD WINAPI PreInstallApp(const wchar_t* application, const wchar_t* folder);
// Runs the package folder's installer and waits for it; *done is 1 only when
// the installer started and ended with exit code 0.
DWORD WINAPI InstallApp(const wchar_t* application, const wchar_t* folder, int* done);
DWORD WINAPI PostInstallApp(const wchar_t* application, const wchar_t* folder, int installed);
// Pre-install, install and post-install in one call.
DWORD WINAPI AddNewFeature(const wchar_t* application, const wchar_t* folder, int* done);
DWORD WINAPI FinalizeInstallation();

}  // extern "C"

typedef DWORD(WINAPI* PrepareInstallationFn)(const wchar_t*);
typedef DWORD(WINAPI* PreInstallAppFn)(const wchar_t*, const wchar_t*);
typedef DWORD(WINAPI* InstallAppFn)(const wchar_t*, const wchar_t*, int*);
typedef DWORD(WINAPI* PostInstallAppFn)(const wchar_t*, const wchar_t*, int);
typedef DWORD(WINAPI* AddNewFeatureFn)(const wchar_t*, const wchar_t*, int*);
typedef DWORD(WINAPI* FinalizeInstallationFn)();
