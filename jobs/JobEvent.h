#pragma once
// One instrumentation event of a download job: silent, from the scheduler,
// with its state, its reason and the standard fields. Sent at once; sending
// never fails the job.

#include <string>

void SendJobEvent(const std::wstring& eventName, const std::wstring& state, const std::wstring& data = std::wstring());
