/*
 * Finds the owner of an address by listing this process's modules and testing the address against
 * each one's loaded image range. A match's path is first read whole into a large temporary buffer,
 * then copied to the caller's only if it fits.
 */
#include "system/LastError.h"
#include "com/ModulePathFromAddress.h"

#include <psapi.h>

#include <cwchar>
#include <memory>
#include <new>

#include "system/UniqueHandle.h"
#include "com/ComConstants.h"

namespace {

using Halden::LastErrorOrInternal;

// Room for the longest path the system can name, so that a long path is
// seen whole and not cut to the caller's buffer.
constexpr DWORD kLongPathChars = 32768;

}  // namespace

int GetModulePathFromAddress(const void* address, wchar_t* buffer) {
  if (address == nullptr || buffer == nullptr) return ERROR_INVALID_PARAMETER;
  std::unique_ptr<HMODULE[]> modules(new (std::nothrow) HMODULE[Zyr::kModuleListEntries]);
  std::unique_ptr<wchar_t[]> name(new (std::nothrow) wchar_t[kLongPathChars]);
  if (!modules || !name) return ERROR_NOT_ENOUGH_MEMORY;

  Halden::UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ::GetCurrentProcessId()));
  if (!process) return LastErrorOrInternal();
  DWORD needed = 0;
  if (!::EnumProcessModules(process.Get(), modules.get(),
                            static_cast<DWORD>(Zyr::kModuleListEntries * sizeof(HMODULE)), &needed)) {
    return LastErrorOrInternal();
  }
  size_t count = needed / sizeof(HMODULE);
  // The reported size covers all modules, even those the array had no room for: with 4096 entries
  // and 5000 modules, count would be 5000 and the loop would read past the array.
  if (count > Zyr::kModuleListEntries) count = Zyr::kModuleListEntries;

  const auto target = reinterpret_cast<ULONG_PTR>(address);
  bool found = false;
  for (size_t i = 0; i < count; ++i) {
    MODULEINFO info = {};
    if (!::GetModuleInformation(process.Get(), modules[i], &info, sizeof(info))) continue;
    const auto base = reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll);
    // The lower bound is tested first because the unsigned subtraction would wrap below base. Base
    // 0x10000 with size 0x3000 holds 0x12FFF but not 0x13000.
    if (target < base || target - base >= info.SizeOfImage) continue;
    const DWORD length = ::GetModuleFileNameExW(process.Get(), modules[i], name.get(), kLongPathChars);
    // The length leaves out the terminator, so it must stay below the buffer size to leave room
    // for it.
    if (length == 0 || length >= Zyr::kModulePathChars) continue;
    wmemcpy(buffer, name.get(), length);
    buffer[length] = L'\0';
    found = true;
  }
  return found ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}
