/*
 * Returns the handle stored at attach, otherwise asks Windows which module contains g_module; that
 * handle adds no reference, so callers must not free it.
 */
#include "LocpickModule.h"

namespace Locpick {
namespace {

HMODULE g_module = nullptr;

}  // namespace

void SetLocpickModule(HMODULE module) noexcept { g_module = module; }

HMODULE LocpickModule() noexcept {
  if (g_module != nullptr) return g_module;
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const wchar_t*>(&g_module), &module);
  return module;
}

}  // namespace Locpick
