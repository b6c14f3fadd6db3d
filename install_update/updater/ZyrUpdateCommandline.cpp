#include "ZyrUpdateCommandline.h"

#include <windows.h>

#include <iterator>
#include <new>

#include "CreateInstanceThroughVqFactory.h"
#include "InstallUpdateConstants.h"
#include "UpdateManagerInterfaces.h"
#include "com/ComApartment.h"
#include "com/ComPtr.h"
#include "com/CreateInstanceSecure.h"
#include "com/UniqueBstr.h"
#include "config/VekSetting.h"
#include "config/ZYRSettings.h"
#include "launch/Task.h"
#include "log/Log.h"

namespace {

// A text that cannot be had as a BSTR ends the run (wWinMain catches it).
Zyr::UniqueBstr MakeBstr(const std::wstring& text) {
  Zyr::UniqueBstr value(text);
  if (!value) throw std::bad_alloc();
  return value;
}

// A text fits a buffer of chars characters when its terminator does too.
bool Fits(const std::wstring& text, size_t chars) { return text.size() < chars; }

std::wstring PackageClassText() {
  static_assert(std::size(Zyr::Updater::kPackageClass) + std::size(Zyr::Updater::kPackageClassTextSuffix) - 1 <=
                    Zyr::Updater::kClassTextChars,
                "the class text fits its buffer");
  return std::wstring(Zyr::Updater::kPackageClass) + Zyr::Updater::kPackageClassTextSuffix;
}

// The first names, each closed by ";". False (and logged) when a name holds
// ";", which would split it into two components, or when the list does not
// fit its buffer.
bool FormComponentList(const CYxCommandLine::CommandParts& parts, std::wstring* list) {
  list->clear();
  for (size_t i = 1; i < parts.size() && i <= Zyr::Updater::kMaxComponents; ++i) {
    if (parts[i].find(Zyr::Updater::kComponentTerminator) != std::wstring::npos) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, Zyr::Updater::kTextComponentWithSeparator, parts[i].c_str());
      return false;
    }
    *list += parts[i];
    *list += Zyr::Updater::kComponentTerminator;
  }
  if (!Fits(*list, Zyr::Updater::kComponentListChars)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Zyr::Updater::kTextComponentListTooLong, list->c_str());
    return false;
  }
  return true;
}

std::wstring EscapeXmlText(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\'': escaped += L"&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The update-setting document naming the plug-in of the core folder. False
// (and logged) when the element or the document does not fit its buffer.
bool FormUpdateSetting(const std::wstring& coreFolder, std::wstring* document) {
  const std::wstring element = std::wstring(Zyr::Updater::kPluginElementOpen) +
                               EscapeXmlText(coreFolder + L"\\" + Zyr::Updater::kPluginFileName) +
                               Zyr::Updater::kPluginElementClose;
  *document = std::wstring(Zyr::Updater::kUpdateSettingOpen) + Zyr::Updater::kPackageClass +
              Zyr::Updater::kUpdateSettingPackageOpenEnd + element + Zyr::Updater::kUpdateSettingClose;
  if (!Fits(element, Zyr::Updater::kUpdateSettingChars) || !Fits(*document, Zyr::Updater::kUpdateSettingChars)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Zyr::Updater::kTextUpdateSettingTooLong, document->c_str());
    return false;
  }
  return true;
}

Zyr::ComPtr<IVqUpdateMgrCore> CreateUpdateManager() {
  Zyr::ComPtr<IVqUpdateMgrCore> manager;
  const HRESULT hr = CreateInstanceThroughVqFactory(Zyr::Updater::CLSID_VqUpdateManager, CLSCTX_LOCAL_SERVER,
                                                    Zyr::Updater::IID_IVqUpdateMgrCore, manager.PutVoid());
  if (FAILED(hr) || !manager) {
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, Zyr::Updater::kTextCreateManagerFailed, static_cast<unsigned>(hr));
    manager.Reset();
  }
  return manager;
}

// The updater runs inside the jobs program's SYSTEM context: an in-process
// agent is loaded only from a registered file that passes the signature
// check, checked and held before any of its code runs. Only when no
// in-process server is registered is the agent asked for out of process,
// where its code stays in its own process.
HRESULT CreateUpdateAgent(Zyr::ComPtr<IUpdateAgent>* agent) {
  HRESULT hr = CreateInstanceSecure(Zyr::Updater::CLSID_UpdateAgent, nullptr, CLSCTX_INPROC_SERVER,
                                    Zyr::Updater::IID_IUpdateAgent, agent->PutVoid(), true);
  if (hr == REGDB_E_CLASSNOTREG) {
    hr = CreateInstanceThroughVqFactory(Zyr::Updater::CLSID_UpdateAgent, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        Zyr::Updater::IID_IUpdateAgent, agent->PutVoid());
  }
  if (SUCCEEDED(hr) && !*agent) hr = E_NOINTERFACE;
  return hr;
}

void LogManagerAnswer(HRESULT hr, const wchar_t* failureText) {
  if (FAILED(hr)) {
    ZYR_LOGF1(LOG_LEVEL_INFORMATION, failureText, static_cast<unsigned>(hr));
  } else if (hr == Zyr::Updater::kAnotherManagerRunning) {
    ZYR_LOG(LOG_LEVEL_INFORMATION, Zyr::Updater::kTextAnotherInstance);
  }
}

}  // namespace

CZyrUpdateCommandline::~CZyrUpdateCommandline() = default;

void CZyrUpdateCommandline::RegisterCommands() {
  RegisterCommand(Zyr::Updater::kCmdRegister, &CZyrUpdateCommandline::registerPersonalizationDLL);
  RegisterCommand(Zyr::Updater::kCmdManual,
                  [](const CommandParts& parts) { return startZYRUpdate(parts, Zyr::Updater::kManualUpdate); });
  RegisterCommand(Zyr::Updater::kCmdScheduled,
                  [](const CommandParts& parts) { return startZYRUpdate(parts, Zyr::Updater::kScheduledUpdate); });
  RegisterCommand(Zyr::Updater::kCmdInstall, &CZyrUpdateCommandline::startInstall);
  RegisterCommand(Zyr::Updater::kCmdVerify, &CZyrUpdateCommandline::verifyCatalogs);
}

int CZyrUpdateCommandline::startZYRUpdate(const CommandParts&, long flag) {
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Zyr::Updater::kTextUpdatesTriggered, static_cast<int>(flag));
  Zyr::ComApartment com(COINIT_APARTMENTTHREADED);
  const Zyr::UniqueBstr classText = MakeBstr(PackageClassText());

  const Zyr::ComPtr<IVqUpdateMgrCore> manager = CreateUpdateManager();
  if (!manager) return 0;
  LogManagerAnswer(manager->CheckUpdate(flag, classText.Get()), Zyr::Updater::kTextCheckUpdateFailed);
  return 0;
}

int CZyrUpdateCommandline::startInstall(const CommandParts& parts) {
  ZYR_LOG(LOG_LEVEL_INFORMATION, Zyr::Updater::kTextInstallTriggered);
  Zyr::ComApartment com(COINIT_APARTMENTTHREADED);
  const Zyr::UniqueBstr classText = MakeBstr(PackageClassText());

  std::wstring list;
  if (!FormComponentList(parts, &list)) return 0;
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, Zyr::Updater::kTextComponentList, list.c_str());
  const Zyr::UniqueBstr components = MakeBstr(list);

  const Zyr::ComPtr<IVqUpdateMgrCore> manager = CreateUpdateManager();
  if (!manager) return 0;
  LogManagerAnswer(manager->Install(classText.Get(), components.Get()), Zyr::Updater::kTextInstallFailed);
  return 0;
}

int CZyrUpdateCommandline::registerPersonalizationDLL(const CommandParts&) {
  Zyr::ComApartment com(COINIT_APARTMENTTHREADED);
  std::wstring coreFolder;
  if (CZYRSettings(nullptr).GetCoreInstallDir(coreFolder) != 0 || coreFolder.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, Zyr::Updater::kTextNoInstallPath);
    return Zyr::Updater::kNoCoreFolder;
  }
  std::wstring document;
  if (!FormUpdateSetting(coreFolder, &document)) return Zyr::Updater::kNoCoreFolder;
  const Zyr::UniqueBstr packageClass = MakeBstr(Zyr::Updater::kPackageClass);
  const Zyr::UniqueBstr setting = MakeBstr(document);

  Zyr::ComPtr<IUpdateAgent> agent;
  const HRESULT created = CreateUpdateAgent(&agent);
  if (FAILED(created)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Zyr::Updater::kTextCreateAgentFailed, static_cast<unsigned>(created));
    // Only an agent that is not there at all, in process or out of it, is no
    // failure; a refused one (an untrusted file) or a broken one is reported.
    return created == REGDB_E_CLASSNOTREG ? 0 : static_cast<int>(created);
  }
  const HRESULT hr = agent->RegisterUpdateSetting(packageClass.Get(), setting.Get());
  if (FAILED(hr)) {
    ZYR_LOG(LOG_LEVEL_ERROR, Zyr::Updater::kTextRegisterFailed);
    return static_cast<int>(hr);
  }
  return 0;
}

int CZyrUpdateCommandline::verifyCatalogs(const CommandParts&) {
  // Without the update manager's folder the path stays empty: the launcher
  // refuses it, and no program is looked for at a drive root.
  std::wstring program;
  if (CVekSetting(nullptr).GetUpdateUtilityPath(program) != 0) program.clear();
  CTaskExe task(program, std::wstring(Zyr::Updater::kVerifyCatalogsSwitch) + L" " + Zyr::Updater::kPackageClass);
  task.SetWaitForCompletion(Zyr::Updater::kVerifyWaitMs);
  task.SetRunInUserSession(0);
  return task.Run();
}
