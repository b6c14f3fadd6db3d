#pragma once
// The module that holds the language selection code: the library itself (kept
// by its entry point), else the module whose code this is.

#include <windows.h>

namespace Locpick {

void SetLocpickModule(HMODULE module) noexcept;
HMODULE LocpickModule() noexcept;

}  // namespace Locpick
