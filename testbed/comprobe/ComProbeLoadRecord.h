#pragma once
// Every copy of the test COM server appends its own full path and ";" to
// this environment variable of the loading process when its DllMain first
// runs, so a test can tell whether any code of a given file ran.

constexpr wchar_t kComProbeLoadRecordVariable[] = L"ZYR_COMPROBE_LOADS";
