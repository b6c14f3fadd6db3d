/*
 * Fills the fields of the system-information event, each through a function that sets a field name
 * and its value as text. AddSystemInfoProviders hands these functions to the agent; they keep no
 * state between calls, and the WMI-backed ones make a wrapper object, and with it a query, each
 * time they run. ReadProperty turns a failed read into an empty VARIANT, which the converters map
 * to an empty text or 0, so a missing fact still yields a field. The thread that runs the
 * WMI-backed functions must be inside a COM apartment.
 */
#include "SystemInfoProviders.h"

#include <windows.h>
#include <cpuid.h>

#include <cstring>
#include <functional>

#include "BrowserList.h"
#include "HelperConstants.h"
#include "ProcessorInfo.h"
#include "SystemEnclosure.h"
#include "com/UniqueBstr.h"
#include "com/UniqueVariant.h"
#include "VideoControllerInfo.h"
#include "instru/ZYRInstruAgent.h"

namespace {

// A shift by 20 divides by 1048576, the same factor as kBytesPerMegabyte; both ways round down.
constexpr unsigned int kBytesToMegabytesShift = 20;
constexpr unsigned long kBytesPerMegabyte = 1048576;

// Reads one property of the wrapper's instance; an empty VARIANT when it
// cannot be read.
Zyr::UniqueVariant ReadProperty(CWmiWrapper& wrapper, const wchar_t* propertyName) {
  Zyr::UniqueVariant value;
  Zyr::UniqueBstr name(propertyName);
  // GetWmiProperty is reached only with an allocated name and an initialized wrapper. On failure a
  // fresh empty value is returned, whatever the call may have stored.
  if (!name || !wrapper.IsInitialized() || !wrapper.GetWmiProperty(name.Get(), value.Put())) {
    return Zyr::UniqueVariant();
  }
  return value;
}

template <typename Info>
std::wstring ReadText(const wchar_t* propertyName) {
  Info info;
  return WmiText(*ReadProperty(info, propertyName));
}

template <typename Info>
std::wstring ReadInt32Text(const wchar_t* propertyName) {
  Info info;
  return WmiInt32Text(*ReadProperty(info, propertyName));
}

bool DiskSpace(ULARGE_INTEGER& freeToCaller, ULARGE_INTEGER& total) {
  // A null path means the disk of the current directory, so the working directory decides which
  // disk is reported.
  return ::GetDiskFreeSpaceExW(nullptr, &freeToCaller, &total, nullptr) != FALSE;
}

// Builds the whole list on each call, so the name and version fields come from two separate
// builds.
std::wstring BrowserField(bool version) {
  CBrowserList list;
  list.Build();
  const CBrowserList::Entry* browser = list.DefaultBrowser();
  if (browser == nullptr) return std::wstring();
  return version ? browser->version : browser->name;
}

}  // namespace

std::wstring WmiText(const VARIANT& value) {
  if (V_VT(&value) != VT_BSTR || V_BSTR(&value) == nullptr) return std::wstring();
  // Uses the length stored with the BSTR, so a zero character inside the text does not cut it
  // short.
  return std::wstring(V_BSTR(&value), ::SysStringLen(V_BSTR(&value)));
}

std::wstring WmiInt32Text(const VARIANT& value) {
  switch (V_VT(&value)) {
    case VT_I4:
      return std::to_wstring(V_I4(&value));
    case VT_INT:
      return std::to_wstring(V_INT(&value));
    case VT_UI4:
      return std::to_wstring(V_UI4(&value));
    case VT_UINT:
      return std::to_wstring(V_UINT(&value));
    default:
      // VT_EMPTY ends here too, so a failed read shows as 0, just like a real 0.
      return L"0";
  }
}

unsigned long VideoRamMegabytes(const VARIANT& value) {
  switch (V_VT(&value)) {
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
      // Read as unsigned for the signed types too: a VT_I4 of -2147483648 stands for 2147483648
      // bytes and gives 2048.
      return static_cast<unsigned long>(V_UI4(&value)) / kBytesPerMegabyte;
    default:
      return 0;
  }
}

unsigned long LastChassisType(const VARIANT& value) {
  if ((V_VT(&value) & VT_ARRAY) == 0 || V_ARRAY(&value) == nullptr) return 0;
  SAFEARRAY* array = V_ARRAY(&value);
  if (::SafeArrayGetDim(array) != 1) return 0;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(::SafeArrayGetLBound(array, 1, &lower)) || FAILED(::SafeArrayGetUBound(array, 1, &upper))) return 0;
  VARTYPE type = VT_EMPTY;
  if (FAILED(::SafeArrayGetVartype(array, &type))) return 0;
  // Starts at the highest index, so for the types 3 and 10 the result is 10. An element that
  // cannot be read is skipped; an empty array has its upper bound below the lower one and gives 0.
  for (LONG index = upper; index >= lower; --index) {
    if (type == VT_I4 || type == VT_UI4 || type == VT_INT || type == VT_UINT) {
      ULONG element = 0;
      if (FAILED(::SafeArrayGetElement(array, &index, &element))) continue;
      // Chassis types are 16-bit numbers; Wine's WMI puts unrelated bits
      // above them.
      return element & 0xFFFF;
    }
    if (type == VT_I2 || type == VT_UI2) {
      // SafeArrayGetElement copies as many bytes as an element has, so the receiving variable must
      // match its width.
      USHORT element = 0;
      if (FAILED(::SafeArrayGetElement(array, &index, &element))) continue;
      return element;
    }
    // The element type is the same for the whole array, so no other index could do better.
    return 0;
  }
  return 0;
}

std::wstring HypervisorVendorFromRegisters(unsigned int leaf1Ecx, unsigned int ebx, unsigned int ecx,
                                           unsigned int edx) {
  if ((leaf1Ecx & Helper::kCpuidHypervisorPresentBit) == 0) return Helper::kHypervisorNone;
  // Twelve bytes of vendor text and an end mark; the text lies in the registers in the order EBX,
  // ECX, EDX.
  char vendor[13] = {};
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &ecx, 4);
  std::memcpy(vendor + 8, &edx, 4);
  wchar_t wide[13] = {};
  if (vendor[0] == '\0' || ::MultiByteToWideChar(CP_ACP, 0, vendor, -1, wide, 13) == 0) return std::wstring();
  return wide;
}

std::wstring GetHypervisorVendor() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  // Kept because the second __cpuid overwrites ecx.
  const unsigned int leaf1Ecx = ecx;
  // Without this bit the hypervisor leaf has no defined content, so it is not read.
  if ((leaf1Ecx & Helper::kCpuidHypervisorPresentBit) == 0) return Helper::kHypervisorNone;
  __cpuid(Helper::kCpuidHypervisorLeaf, eax, ebx, ecx, edx);
  return HypervisorVendorFromRegisters(leaf1Ecx, ebx, ecx, edx);
}

void ProvideSystemRam(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldSystemRam;
  MEMORYSTATUSEX status = {};
  // GlobalMemoryStatusEx fails when dwLength is not set.
  status.dwLength = sizeof(status);
  DWORD megabytes = 0;
  // 8589934592 bytes give 8192; a failed call leaves 0.
  if (::GlobalMemoryStatusEx(&status)) megabytes = static_cast<DWORD>(status.ullTotalPhys >> kBytesToMegabytesShift);
  value = std::to_wstring(megabytes);
}

void ProvideCpuManufacturer(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldCpuManufacturer;
  value = ReadText<CProcessorInfo>(Helper::kWmiPropertyManufacturer);
}

void ProvideCpuName(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldCpuName;
  value = ReadText<CProcessorInfo>(Helper::kWmiPropertyName);
}

void ProvideCpuMaxClockSpeed(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldCpuMaxClockSpeed;
  value = ReadInt32Text<CProcessorInfo>(Helper::kWmiPropertyMaxClockSpeed);
}

void ProvideCpuNumber(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldCpuNumber;
  value = ReadInt32Text<CProcessorInfo>(Helper::kWmiPropertyNumberOfCores);
}

void ProvideVideoCardDescription(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldVideoCardDescription;
  value = ReadText<CVideoControllerInfo>(Helper::kWmiPropertyDescription);
}

void ProvideVideoRam(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldVideoRam;
  CVideoControllerInfo info;
  value = std::to_wstring(VideoRamMegabytes(*ReadProperty(info, Helper::kWmiPropertyAdapterRAM)));
}

void ProvideDisplayResolution(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldDisplayResolution;
  // One object serves both properties, so width and height come from the same query. When neither
  // can be read the value is "0x0".
  CVideoControllerInfo info;
  value = WmiInt32Text(*ReadProperty(info, Helper::kWmiPropertyHorizontalResolution)) +
          Helper::kResolutionSeparator + WmiInt32Text(*ReadProperty(info, Helper::kWmiPropertyVerticalResolution));
}

void ProvideTotalHdSpace(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldTotalHdSpace;
  ULARGE_INTEGER freeToCaller = {}, total = {};
  // A failed query gives 0, as a failed memory query does.
  if (!DiskSpace(freeToCaller, total)) total.QuadPart = 0;
  value = std::to_wstring(total.QuadPart >> kBytesToMegabytesShift);
}

void ProvideFreeHdSpace(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldFreeHdSpace;
  ULARGE_INTEGER freeToCaller = {}, total = {};
  // This figure is what the caller may use, which a disk quota can make smaller than the free
  // space of the whole disk.
  if (!DiskSpace(freeToCaller, total)) freeToCaller.QuadPart = 0;
  value = std::to_wstring(freeToCaller.QuadPart >> kBytesToMegabytesShift);
}

void ProvideChassisType(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldChassisType;
  CSystemEnclosure info;
  value = std::to_wstring(LastChassisType(*ReadProperty(info, Helper::kWmiPropertyChassisTypes)));
}

void ProvideDefaultBrowser(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldDefaultBrowser;
  value = BrowserField(false);
}

void ProvideDefaultBrowserVersion(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldDefaultBrowserVersion;
  value = BrowserField(true);
}

void ProvideIsTouchEnabledState(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldIsTouchEnabledState;
  // A digitizer without the multi-input bit is reported as "0", the same as no digitizer.
  const bool multiInput = (::GetSystemMetrics(Helper::kSystemMetricDigitizer) & Helper::kMultiInputDigitizerBit) != 0;
  value = multiInput ? Helper::kTouchEnabled : Helper::kTouchDisabled;
}

void ProvideHypervisor(std::wstring& name, std::wstring& value) {
  name = Helper::kFieldHypervisor;
  value = GetHypervisorVendor();
}

// Registers plain functions without captured state, so nothing made here has to outlive the call.
void AddSystemInfoProviders(CZYRInstruAgent& agent) {
  agent.AddFieldProvider(ProvideSystemRam);
  agent.AddFieldProvider(ProvideCpuManufacturer);
  agent.AddFieldProvider(ProvideCpuName);
  agent.AddFieldProvider(ProvideCpuMaxClockSpeed);
  agent.AddFieldProvider(ProvideCpuNumber);
  agent.AddFieldProvider(ProvideVideoCardDescription);
  agent.AddFieldProvider(ProvideVideoRam);
  agent.AddFieldProvider(ProvideDisplayResolution);
  agent.AddFieldProvider(ProvideTotalHdSpace);
  agent.AddFieldProvider(ProvideFreeHdSpace);
  agent.AddFieldProvider(ProvideChassisType);
  agent.AddFieldProvider(ProvideDefaultBrowser);
  agent.AddFieldProvider(ProvideDefaultBrowserVersion);
  agent.AddFieldProvider(ProvideIsTouchEnabledState);
  agent.AddFieldProvider(ProvideHypervisor);
}
