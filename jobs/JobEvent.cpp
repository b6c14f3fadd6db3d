#include "JobEvent.h"

#include "JobsConstants.h"
#include "instru/InstruFieldProviders.h"
#include "instru/ZYRInstruAgent.h"

void SendJobEvent(const std::wstring& eventName, const std::wstring& state, const std::wstring& data) {
  CZYRInstruAgent agent(eventName);
  agent.SetField(Jobs::kFieldEventState, state);
  agent.SetField(Jobs::kFieldEventType, Jobs::kEventTypeSilent);
  agent.SetField(Jobs::kFieldEventSource, Jobs::kEventSourceScheduler);
  agent.SetField(Jobs::kFieldEventData, data);
  AddStandardFieldProviders(agent);
  agent.SendEvent();
}
