#pragma once
// The helper's own field providers of the "SystemInfo" instrumentation event
// (memory, processor, graphics, display, disk, chassis, default browser,
// touch input, hypervisor) and the conversions of WMI values they use.
// Providers never fail: an unreadable source gives an empty text, 0 or
// "None". The WMI providers expect the agent's COM apartment.

#include <oaidl.h>

#include <string>

class CZYRInstruAgent;

// Adds the providers below to the agent, in the order of the event's fields.
void AddSystemInfoProviders(CZYRInstruAgent& agent);

void ProvideSystemRam(std::wstring& name, std::wstring& value);
void ProvideCpuManufacturer(std::wstring& name, std::wstring& value);
void ProvideCpuName(std::wstring& name, std::wstring& value);
void ProvideCpuMaxClockSpeed(std::wstring& name, std::wstring& value);
void ProvideCpuNumber(std::wstring& name, std::wstring& value);
void ProvideVideoCardDescription(std::wstring& name, std::wstring& value);
void ProvideVideoRam(std::wstring& name, std::wstring& value);
void ProvideDisplayResolution(std::wstring& name, std::wstring& value);
void ProvideTotalHdSpace(std::wstring& name, std::wstring& value);
void ProvideFreeHdSpace(std::wstring& name, std::wstring& value);
void ProvideChassisType(std::wstring& name, std::wstring& value);
void ProvideDefaultBrowser(std::wstring& name, std::wstring& value);
void ProvideDefaultBrowserVersion(std::wstring& name, std::wstring& value);
void ProvideIsTouchEnabledState(std::wstring& name, std::wstring& value);
void ProvideHypervisor(std::wstring& name, std::wstring& value);

// The text of a VT_BSTR value; empty for anything else.
std::wstring WmiText(const VARIANT& value);
// The decimal text of a 32-bit integer value (VT_I4, VT_INT signed; VT_UI4,
// VT_UINT unsigned); "0" for anything else.
std::wstring WmiInt32Text(const VARIANT& value);
// A 32-bit integer value taken as unsigned and divided by 1048576; 0 for
// anything else.
unsigned long VideoRamMegabytes(const VARIANT& value);
// The last readable element of an integer array, as an unsigned number; 0
// when the value is not such an array or is empty.
unsigned long LastChassisType(const VARIANT& value);

// The hypervisor vendor: "None" unless ECX of CPUID leaf 1 has bit 31 set;
// then the 12 bytes of EBX, ECX, EDX of leaf 0x40000000, up to the first
// zero byte.
std::wstring GetHypervisorVendor();
std::wstring HypervisorVendorFromRegisters(unsigned int leaf1Ecx, unsigned int ebx, unsigned int ecx,
                                           unsigned int edx);
