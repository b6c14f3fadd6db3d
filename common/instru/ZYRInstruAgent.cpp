/*
 * Collects an event's fields in a map, lets the providers add theirs at sending time and passes
 * the map to CZYRInstru. Provider results stay in fields_, so a second SendEvent starts from them
 * and replaces them name by name.
 */
#include "instru/ZYRInstruAgent.h"

#include <exception>

#include "com/ComApartment.h"
#include "log/Log.h"
#include "instru/ZYRInstru.h"
#include "instru/InstruConstants.h"

CZYRInstruAgent::CZYRInstruAgent(const std::wstring& eventName) { fields_[Zyr::kFieldEventName] = eventName; }

CZYRInstruAgent::~CZYRInstruAgent() = default;

void CZYRInstruAgent::SetField(const std::wstring& name, const std::wstring& value) { fields_[name] = value; }

void CZYRInstruAgent::AddFieldProvider(FieldProvider provider) { providers_.push_back(std::move(provider)); }

void CZYRInstruAgent::SendEvent() {
  if (fields_.empty()) return;
  try {
    {
      // This apartment serves the providers only; it ends with the block, and the send enters its
      // own.
      Zyr::ComApartment com(COINIT_MULTITHREADED);
      for (const FieldProvider& provider : providers_) {
        // Calling an empty std::function would throw and so abandon the whole event.
        if (!provider) continue;
        std::wstring name;
        std::wstring value;
        provider(name, value);
        fields_[name] = value;
      }
    }
    CZYRInstru instru;
    if (instru.SendInstrumentation(fields_) != 0) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"Error when sending instrument data");
    }
  } catch (const std::exception&) {
    // Instrumentation never fails its caller.
    ZYR_LOG(LOG_LEVEL_ERROR, L"Error when sending instrument data");
  }
}
