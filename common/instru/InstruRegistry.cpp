/*
 * Keeps one process-wide accessor factory behind a mutex and falls back to a default CYXReg when
 * it is unset or returns null.
 */
#include "instru/InstruRegistry.h"

#include <mutex>

namespace {

std::mutex& FactoryLock() {
  // Never deleted, so it stays usable during static destruction.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

InstruRegistryFactory& Factory() {
  static InstruRegistryFactory* factory = new InstruRegistryFactory;
  return *factory;
}

}  // namespace

void SetInstruRegistryFactory(InstruRegistryFactory factory) {
  std::lock_guard<std::mutex> hold(FactoryLock());
  Factory() = std::move(factory);
}

std::shared_ptr<CYXReg> MakeInstruRegistry() {
  InstruRegistryFactory factory;
  {
    std::lock_guard<std::mutex> hold(FactoryLock());
    factory = Factory();
  }
  // Runs on a copy with the lock released, so the factory may itself call SetInstruRegistryFactory
  // without deadlock.
  std::shared_ptr<CYXReg> reg = factory ? factory() : nullptr;
  return reg ? reg : std::make_shared<CYXReg>();
}
