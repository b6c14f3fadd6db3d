// The system-information fields: conversions of WMI values, the hypervisor
// vendor, and the providers that read this machine.

#include "SystemInfoProviders.h"

#include <gtest/gtest.h>

#include <string>

#include "com/ComApartment.h"
#include "TestSupport.h"
#include "com/UniqueVariant.h"

namespace {

// Exercises the field conversions with hand-made inputs and then runs the hypervisor check and the
// field providers on the current machine. Conversion tests are tables: a small builder makes a
// variant from a type tag and a number, the converter runs, and the result is compared with a
// literal. The number goes in as a 32-bit integer whatever the tag says, so a table can pair a tag
// with a value the converter must refuse. The machine tests have no literals to compare with, so
// they use a second source, such as the host's processor flags or the memory status.
VARIANT Int32(VARTYPE type, LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = type;
  V_I4(&v) = value;
  return v;
}

// A one-dimensional array of the given element type holding values.
Zyr::UniqueVariant ArrayOf(VARTYPE type, std::initializer_list<LONG> values) {
  Zyr::UniqueVariant holder;
  SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(values.size()));
  LONG index = 0;
  for (LONG value : values) {
    // SafeArrayPutElement copies as many bytes as one element has, so 16-bit arrays get a SHORT to
    // copy from; the other types used here take the LONG as it is.
    if (type == VT_I2 || type == VT_UI2) {
      SHORT element = static_cast<SHORT>(value);
      SafeArrayPutElement(array, &index, &element);
    } else {
      SafeArrayPutElement(array, &index, &value);
    }
    ++index;
  }
  // The tag must name the element type the array was created with. V_ARRAY stores the pointer
  // only, so the variant refers to this very array and not to a copy.
  V_VT(holder.Put()) = VT_ARRAY | type;
  V_ARRAY(holder.Get()) = array;
  return holder;
}

// The value is read as unsigned and divided by 1048576, rounding down: 536870912 gives 512, and -1
// is 4294967295, which gives 4095. Other types give 0.
TEST(SystemInfoProvidersTest, VideoRamIsTheUnsignedByteCountInMegabytes) {
  struct Case {
    const char* label;
    VARTYPE type;
    LONG value;
    unsigned long expected;
  } cases[] = {
      {"512 MiB", VT_I4, 536870912, 512},
      {"0xFFFFFFFF as a signed number", VT_I4, -1, 4095},
      {"just under one MiB", VT_I4, 1048575, 0},
      {"unsigned type", VT_UI4, static_cast<LONG>(0x80000000u), 2048},
      {"not a 32-bit integer", VT_R8, 0, 0},
      {"empty", VT_EMPTY, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const VARIANT value = Int32(c.type, c.value);
    EXPECT_EQ(c.expected, VideoRamMegabytes(value));
  }
}

// The same 32 bits print by type: -5 stays "-5" as VT_I4, while -1 as VT_UI4 becomes "4294967295".
// A VT_I2 holding 8 is not accepted and gives "0".
TEST(SystemInfoProvidersTest, Int32TextsKeepTheSignOfTheirType) {
  struct Case {
    VARTYPE type;
    LONG value;
    const wchar_t* expected;
  } cases[] = {
      {VT_I4, 2600, L"2600"}, {VT_I4, -5, L"-5"}, {VT_UI4, -1, L"4294967295"},
      {VT_INT, 8, L"8"},      {VT_I2, 8, L"0"},   {VT_EMPTY, 0, L"0"},
  };
  for (const Case& c : cases) {
    const VARIANT value = Int32(c.type, c.value);
    EXPECT_EQ(std::wstring(c.expected), WmiInt32Text(value)) << c.type;
  }
  // Each converter refuses the other's type in its own way: text read as a number gives "0", a
  // number read as text gives an empty string.
  Zyr::UniqueVariant text;
  V_VT(text.Put()) = VT_BSTR;
  V_BSTR(text.Get()) = SysAllocString(L"Intel(R) Xeon(R)");
  EXPECT_EQ(L"Intel(R) Xeon(R)", WmiText(*text));
  EXPECT_EQ(L"0", WmiInt32Text(*text));
  const VARIANT number = Int32(VT_I4, 7);
  EXPECT_EQ(L"", WmiText(number));
}

// Position decides, not size: {3, 10, 9} gives 9. Only the low 16 bits count, so 0x010E0002 gives
// 2.
TEST(SystemInfoProvidersTest, ChassisTypeIsTheLastArrayElement) {
  struct Case {
    const char* label;
    Zyr::UniqueVariant value;
    unsigned long expected;
  };
  Case cases[] = {
      {"one element", ArrayOf(VT_I4, {3}), 3},
      {"the last of several", ArrayOf(VT_I4, {3, 10, 9}), 9},
      {"16-bit elements", ArrayOf(VT_UI2, {1, 35}), 35},
      // Wine's WMI reports the desktop type 2 with unrelated high bits.
      {"bits above the 16-bit type", ArrayOf(VT_I4, {0x010E0002}), 2},
      {"empty array", ArrayOf(VT_I4, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.expected, LastChassisType(*c.value));
  }
  const VARIANT notAnArray = Int32(VT_I4, 3);
  EXPECT_EQ(0u, LastChassisType(notAnArray));
}

TEST(SystemInfoProvidersTest, HypervisorVendorComesFromTheHypervisorLeafWhenPresent) {
  // "KVMKVMKVM\0\0\0" and "Microsoft Hv" as CPUID gives them.
  const unsigned int kvm[] = {0x4B4D564B, 0x564B4D56, 0x0000004D};
  // Each register holds four characters, lowest byte first: 0x7263694D is 4D 69 63 72, "Micr". The
  // three together spell the vendor.
  const unsigned int hyperV[] = {0x7263694D, 0x666F736F, 0x76482074};
  struct Case {
    const char* label;
    unsigned int leaf1Ecx;
    const unsigned int* registers;
    const wchar_t* expected;
  } cases[] = {
      {"no hypervisor bit", 0x7FFFFFFF, kvm, L"None"},
      {"KVM, shorter than 12 bytes", 0x80000000, kvm, L"KVMKVMKVM"},
      {"Hyper-V, all 12 bytes", 0x80000000, hyperV, L"Microsoft Hv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(std::wstring(c.expected),
              HypervisorVendorFromRegisters(c.leaf1Ecx, c.registers[0], c.registers[1], c.registers[2]));
  }
  // With the hypervisor bit set but no vendor text the result is empty, which stays distinct from
  // "None".
  const unsigned int empty[] = {0, 0, 0};
  EXPECT_EQ(L"", HypervisorVendorFromRegisters(0x80000000, empty[0], empty[1], empty[2]));
}

TEST(SystemInfoProvidersTest, HypervisorMatchesTheHostsProcessorFlags) {
  // Under Wine the host's processor flags are readable through drive Z:.
  // Read to its end: the file reports a size of 0.
  std::string cpuinfo;
  HANDLE file = CreateFileW(L"Z:\\proc\\cpuinfo", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) cpuinfo.append(buffer, read);
    CloseHandle(file);
  }
  if (cpuinfo.empty()) {
    GTEST_SKIP() << "the host's processor flags are not readable here";
  }
  const bool hostHypervisor = cpuinfo.find(" hypervisor") != std::string::npos;
  const std::wstring vendor = GetHypervisorVendor();
  if (hostHypervisor) {
    EXPECT_NE(L"None", vendor);
    // Three registers of four bytes allow 12 characters at most.
    EXPECT_LE(vendor.size(), 12u);
  } else {
    EXPECT_EQ(L"None", vendor);
  }
}

TEST(SystemInfoProvidersTest, ProvidersNameTheirFieldsAndReadThisMachine) {
  // WMI is reached through COM, so the apartment has to be there before the first provider runs
  // and last until the final one.
  Zyr::ComApartment apartment(COINIT_MULTITHREADED);
  struct Case {
    void (*provider)(std::wstring&, std::wstring&);
    const wchar_t* name;
  } cases[] = {
      {ProvideSystemRam, L"SystemRam(MB)"},
      {ProvideCpuManufacturer, L"CpuManufacturer"},
      {ProvideCpuName, L"CpuName"},
      {ProvideCpuMaxClockSpeed, L"CpuMaxClockSpeed"},
      {ProvideCpuNumber, L"CpuNumber"},
      {ProvideVideoCardDescription, L"VideoCardDescription"},
      {ProvideVideoRam, L"VideoRam(MB)"},
      {ProvideDisplayResolution, L"DisplayResolution"},
      {ProvideTotalHdSpace, L"TotalHdSpace(MB)"},
      {ProvideFreeHdSpace, L"FreeHdSpace(MB)"},
      {ProvideChassisType, L"ChassisType"},
      {ProvideDefaultBrowser, L"DefaultBrowser"},
      {ProvideDefaultBrowserVersion, L"DefaultBrowserVersion"},
      {ProvideIsTouchEnabledState, L"IsTouchEnabledState"},
      {ProvideHypervisor, L"Hypervisor"},
  };
  for (const Case& c : cases) {
    std::wstring name;
    // The marker shows whether a provider wrote its value at all; an empty value still passes.
    std::wstring value = L"unset";
    c.provider(name, value);
    EXPECT_EQ(std::wstring(c.name), name);
    EXPECT_NE(L"unset", value) << testing::PrintToString(name);
  }

  std::wstring name, ram;
  ProvideSystemRam(name, ram);
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(std::to_wstring(static_cast<DWORD>(status.ullTotalPhys >> 20)), ram);
}

}  // namespace
