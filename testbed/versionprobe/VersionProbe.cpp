/*
 * Exports one function, free of C++ name mangling, that returns 42.
 */
#include <windows.h>

extern "C" __declspec(dllexport) int VersionProbeAnswer() { return 42; }
