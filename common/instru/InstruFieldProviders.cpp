/*
 * Supplies the standard fields of an instrumentation event: a provider writes its field name first
 * and then a value taken from the registry, the store, the BIOS, the system or a constant.
 * AddStandardFieldProviders only registers the functions with an agent, so nothing is read until
 * the event is sent. Providers return no error; a source that fails shows up only in the value.
 * The two single partner settings share ProvidePartnerSetting, while the full partner list passes
 * each value through IsReportablePartnerValue.
 */
#include "instru/InstruFieldProviders.h"

#include <map>
#include <regex>
#include <vector>

#include "probes/BiosInfo.h"
#include "instru/InstruRegistry.h"
#include "config/VekSetting.h"
#include "config/ZYRConfig.h"
#include "util/ZYRUtils.h"
#include "instru/InstruConstants.h"
#include "instru/ZYRInstruAgent.h"
#include "store/ZyrPersistenceData.h"

namespace {

// The text is used only when the read returns 0, so whatever a failed read left in it is dropped.
void ProvidePartnerSetting(const wchar_t* field, const wchar_t* setting, std::wstring& name, std::wstring& value) {
  name = field;
  CZYRRegConfig config(MakeInstruRegistry());
  std::wstring text;
  value = config.GetPartnerSetting(setting, text) == 0 ? text : std::wstring();
}

bool IsReportablePartnerValue(const std::wstring& value) {
  // The cheap length test comes first and keeps long texts away from the conversion and the regex
  // search.
  if (value.size() > Zyr::kPartnerValueMaxChars) return false;
  const std::string narrow = WideToMultiByte(value);
  // A value that has no multibyte form cannot be checked, so it is not sent:
  // an empty result would match nothing and let any character through.
  if (!value.empty() && narrow.empty()) return false;
  // Compiled once, on first use, and then shared by later calls; building a regex costs far more
  // than searching with it.
  static const std::regex forbidden(Zyr::kPartnerValueForbiddenPattern, std::regex::ECMAScript);
  return !std::regex_search(narrow, forbidden);
}

}  // namespace

void ProvideVekVersion(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldVekVersion;
  std::wstring version;
  // The temporary shared_ptr lives until the end of the full expression, so the reference passed
  // to GetVekDisplayVersion stays valid for the call.
  value = GetVekDisplayVersion(*MakeInstruRegistry(), version) == 0 && !version.empty() ? version
                                                                                         : Zyr::kFieldValueNone;
}

void ProvideLocaleName(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldLocaleName;
  value = GetSystemLocaleName();
}

void ProvideSoftwareDeviceTag(std::wstring& name, std::wstring& value) {
  ProvidePartnerSetting(Zyr::kFieldSoftwareDeviceTag, Zyr::kValueSoftwareTag, name, value);
}

void ProvideResellerID(std::wstring& name, std::wstring& value) {
  ProvidePartnerSetting(Zyr::kFieldResellerID, Zyr::kValueResellerId, name, value);
}

void ProvideAffID(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldAffID;
  // Both lookups use this one accessor, so the fallback reads the same registry root even if the
  // factory is replaced meanwhile.
  const std::shared_ptr<CYXReg> reg = MakeInstruRegistry();
  std::wstring affid;
  if (CVekSetting(reg).GetVekAffid(affid) != 0) {
    affid.clear();
    if (CZYRRegConfig(reg).GetAffid(affid) != 0) affid.clear();
  }
  value = affid;
}

void ProvideBiosSerialNumber(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldBiosSerialNumber;
  value = CBiosInfo().GetSerialNumber();
}

void ProvideEventVersion(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldEventVersion;
  value = Zyr::kEventVersion;
}

void ProvidePackageInfo(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldPackageInfo;
  value.clear();
  std::vector<std::wstring> packages;
  if (CZyrPersistenceData().GetPackageList(packages) != 0) return;
  for (size_t i = 0; i < packages.size(); ++i) {
    // The separator precedes every item but the first, so a, b and c give "a;b;c" with no trailing
    // separator.
    if (i != 0) value += Zyr::kPackageInfoSeparator;
    value += packages[i];
  }
}

void ProvideDatabaseContents(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldDatabaseContents;
  std::wstring json;
  if (CZyrPersistenceData().GetDatabaseJson(json) != 0) json.clear();
  // With no double quotes left, the text adds none that the event's own JSON would have to escape:
  // {"id":"7"} becomes {'id':'7'}.
  ReplaceAll(json, L"\"", L"'");
  value = json;
}

void ProvidePartnerConfiguration(std::wstring& name, std::wstring& value) {
  name = Zyr::kFieldPartnerConfiguration;
  std::map<std::wstring, std::wstring> values;
  CZYRRegConfig config(MakeInstruRegistry());
  // The limit itself is already too many: 15 values are listed, 16 give kFieldValueNone.
  if (config.EnumPartnerValues(values) != 0 || values.size() >= Zyr::kPartnerConfigurationMaxValues) {
    value = Zyr::kFieldValueNone;
    return;
  }
  // Built aside and assigned only at the end, so a value rejected late in the loop cannot leave
  // half a list behind.
  std::wstring items;
  bool first = true;
  for (const auto& entry : values) {
    if (!IsReportablePartnerValue(entry.second)) {
      value = Zyr::kFieldValueNone;
      return;
    }
    if (!first) items += Zyr::kPartnerItemSeparator;
    first = false;
    items += entry.first + Zyr::kPartnerNameValueSeparator + entry.second;
  }
  value = items;
}

void AddStandardFieldProviders(CZYRInstruAgent& agent) {
  agent.AddFieldProvider(ProvideVekVersion);
  agent.AddFieldProvider(ProvideLocaleName);
  agent.AddFieldProvider(ProvideSoftwareDeviceTag);
  agent.AddFieldProvider(ProvideResellerID);
  agent.AddFieldProvider(ProvideAffID);
  agent.AddFieldProvider(ProvideEventVersion);
  agent.AddFieldProvider(ProvideBiosSerialNumber);
  agent.AddFieldProvider(ProvidePackageInfo);
  agent.AddFieldProvider(ProvideDatabaseContents);
  agent.AddFieldProvider(ProvidePartnerConfiguration);
}
