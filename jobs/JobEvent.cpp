/*
 * Builds one event in a local agent and sends it. The caller's state and data and the fixed type
 * and source go in first, then the standard providers; SendEvent comes last.
 */
#include "JobEvent.h"

#include "JobsConstants.h"
#include "instru/InstruConstants.h"
#include "instru/InstruFieldProviders.h"
#include "instru/ZYRInstruAgent.h"

void SendJobEvent(const std::wstring& eventName, const std::wstring& state, const std::wstring& data) {
  CZYRInstruAgent agent(eventName);
  agent.SetField(Zyr::kFieldEventState, state);
  agent.SetField(Zyr::kFieldEventType, Jobs::kEventTypeSilent);
  agent.SetField(Zyr::kFieldEventSource, Jobs::kEventSourceScheduler);
  agent.SetField(Zyr::kFieldEventData, data);
  AddStandardFieldProviders(agent);
  agent.SendEvent();
}
