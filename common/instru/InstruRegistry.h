#pragma once
// The registry accessor through which instrumentation reads the framework's
// partner settings and the suite's values: HKEY_LOCAL_MACHINE (as CYXReg)
// unless a factory was set. Tests point it at a scratch key, below which the
// framework's and the suite's key paths then lie.

#include <functional>
#include <memory>

#include "config/YXReg.h"

using InstruRegistryFactory = std::function<std::shared_ptr<CYXReg>()>;

// A null factory restores the default.
void SetInstruRegistryFactory(InstruRegistryFactory factory);
std::shared_ptr<CYXReg> MakeInstruRegistry();
