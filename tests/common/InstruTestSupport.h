#pragma once
// Instrumentation tests: the instrumentation registry pointed at a scratch
// key for one test, partner settings seeded below it, and recorded event
// texts taken apart.

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instru/InstruRegistry.h"
#include "RegistrySeed.h"
#include "TestSupport.h"
#include "config/ConfigConstants.h"
#include "rapidjson/document.h"

namespace ZyrTest {

// Points the instrumentation registry at root for the object's lifetime.
class ScopedInstruRegistry {
 public:
  explicit ScopedInstruRegistry(HKEY root) {
    SetInstruRegistryFactory([root] {
      auto reg = std::make_shared<CYXReg>();
      reg->SetRoot(root);
      return reg;
    });
  }
  ~ScopedInstruRegistry() { SetInstruRegistryFactory(nullptr); }
  ScopedInstruRegistry(const ScopedInstruRegistry&) = delete;
  ScopedInstruRegistry& operator=(const ScopedInstruRegistry&) = delete;
};

// PARTNER\Affid = affid, and each value as text under PARTNER\<affid>.
inline void SeedPartner(HKEY root, const std::wstring& affid, const std::map<std::wstring, std::wstring>& values) {
  SeedKey(root, Zyr::kCoreKeyPath);
  SeedText(root, Zyr::kPartnerKeyPath, Zyr::kValueAffid, affid);
  const std::wstring partnerKey = std::wstring(Zyr::kPartnerKeyPath) + L"\\" + affid;
  SeedKey(root, partnerKey);
  for (const auto& value : values) SeedText(root, partnerKey, value.first, value.second);
}

// An event text taken apart: the members of "event" and of "event_data", in
// the order they were written.
struct ParsedEvent {
  bool valid = false;
  std::vector<std::pair<std::wstring, std::wstring>> header;
  std::vector<std::pair<std::wstring, std::wstring>> data;

  std::wstring Data(const std::wstring& name) const {
    for (const auto& member : data) {
      if (member.first == name) return member.second;
    }
    return L"<missing>";
  }
  std::vector<std::wstring> DataNames() const {
    std::vector<std::wstring> names;
    for (const auto& member : data) names.push_back(member.first);
    return names;
  }
};

inline ParsedEvent ParseEvent(const std::wstring& text) {
  using WDocument = rapidjson::GenericDocument<rapidjson::UTF16<wchar_t>>;
  ParsedEvent parsed;
  WDocument document;
  document.Parse(text.c_str());
  if (document.HasParseError() || !document.IsObject() || document.MemberCount() != 1) return parsed;
  auto event = document.FindMember(L"event");
  if (event == document.MemberEnd() || !event->value.IsObject()) return parsed;
  for (auto member = event->value.MemberBegin(); member != event->value.MemberEnd(); ++member) {
    const std::wstring name(member->name.GetString(), member->name.GetStringLength());
    if (member->value.IsString()) {
      parsed.header.emplace_back(name, std::wstring(member->value.GetString(), member->value.GetStringLength()));
      continue;
    }
    if (name != L"event_data" || !member->value.IsObject()) return parsed;
    parsed.header.emplace_back(name, L"{}");
    for (auto field = member->value.MemberBegin(); field != member->value.MemberEnd(); ++field) {
      if (!field->value.IsString()) return parsed;
      parsed.data.emplace_back(std::wstring(field->name.GetString(), field->name.GetStringLength()),
                               std::wstring(field->value.GetString(), field->value.GetStringLength()));
    }
  }
  parsed.valid = true;
  return parsed;
}

}  // namespace ZyrTest
