#include "log/DefaultLogBuilder.h"

#include <atomic>
#include <new>

#include "log/LogConstants.h"
#include "log/ETWLogging.h"
#include "log/Logging.h"
#include "registry/ObfuscatedRegKey.h"
#include "registry/RegKey.h"
#include "registry/RegistryConstants.h"

namespace ETWLogging {

namespace {

std::atomic<CLogBuilderIf*> g_installedBuilder{nullptr};

CDefaultLogBuilder& DefaultBuilder() {
  // Never destroyed: a log call from a late static destructor may still
  // ask for it (and is then refused by the process logger's shutdown).
  alignas(CDefaultLogBuilder) static unsigned char storage[sizeof(CDefaultLogBuilder)];
  static CDefaultLogBuilder* builder = new (storage) CDefaultLogBuilder();
  return *builder;
}

}  // namespace

CLogBuilderIf* CDefaultLogBuilder::GetModuleBuilder() {
  CLogBuilderIf* installed = g_installedBuilder.load();
  return installed != nullptr ? installed : &DefaultBuilder();
}

CLogBuilderIf* CDefaultLogBuilder::SetModuleBuilder(CLogBuilderIf* builder) {
  return g_installedBuilder.exchange(builder);
}

DWORD CDefaultLogBuilder::ReadMechanism(int mechanismOverride, Halden::CRegKey* registryKey) {
  if (mechanismOverride == Halden::kLogMechanismTextFile) return Halden::kLogMechanismTextFile;
  DWORD mechanism = 0;
  if (registryKey != nullptr) {
    if (registryKey->QueryDWORDValue(Halden::kValueLoggingMechanism, &mechanism) != ERROR_SUCCESS) mechanism = 0;
    return mechanism;
  }
  // The switch is a scrambled value: a plain DWORD there does not count.
  Halden::CObfuscatedRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, Halden::kLoggingKeyPath, KEY_QUERY_VALUE | Halden::kSuiteRegistryView) !=
      ERROR_SUCCESS) {
    return 0;
  }
  if (key.QueryDWORDValue(Halden::kValueLoggingMechanism, &mechanism) != ERROR_SUCCESS) mechanism = 0;
  return mechanism;
}

CLoggingIf* CDefaultLogBuilder::CreateLogger(DWORD mechanism) {
  if (mechanism == static_cast<DWORD>(Halden::kLogMechanismTextFile)) return new (std::nothrow) CLogging();
  return new (std::nothrow) CETWLogging();
}

bool CDefaultLogBuilder::Build(const wchar_t* groupName, HMODULE module, const wchar_t* hostName,
                               int mechanismOverride, CLoggingIf** logger, Halden::CRegKey* registryKey) {
  return BuildEx(nullptr, groupName, module, hostName, mechanismOverride, logger, registryKey);
}

bool CDefaultLogBuilder::BuildEx(const wchar_t* applicationName, const wchar_t* groupName, HMODULE module,
                                 const wchar_t* hostName, int mechanismOverride, CLoggingIf** logger,
                                 Halden::CRegKey* registryKey) {
  const DWORD mechanism = ReadMechanism(mechanismOverride, registryKey);
  if (logger == nullptr || *logger != nullptr) return false;
  if (groupName != nullptr && groupName[0] == L'\0') return false;
  if (hostName != nullptr && hostName[0] == L'\0') return false;

  const auto initialise = [&](CLoggingIf* candidate) {
    auto* candidateEx = dynamic_cast<CLoggingIf_ex*>(candidate);
    if (candidateEx != nullptr && candidateEx->InitEx(applicationName, groupName, module, hostName, nullptr) == 0) {
      return 0;
    }
    return candidate->Init(groupName, module, hostName, nullptr);
  };
  CLoggingIf* created = CreateLogger(mechanism);
  if (created == nullptr) return false;
  int result = initialise(created);
  if (result == kErrorForeignOwner || result == kErrorStoppedOnReparsePoint) {
    // A privileged program does not write into a log folder that another
    // account owns or that a link leads to; its records go to ETW instead.
    delete created;
    created = CreateLogger(Halden::kLogMechanismEtw);
    if (created == nullptr) return false;
    result = initialise(created);
  }
  if (result != 0) {
    delete created;
    return false;
  }
  *logger = created;
  created->AddRef();
  return true;
}

}  // namespace ETWLogging
