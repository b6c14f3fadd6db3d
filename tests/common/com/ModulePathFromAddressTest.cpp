#include "com/ModulePathFromAddress.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <memory>
#include <string>
#include <vector>

#include "ComProbeSupport.h"
#include "TestSupport.h"
#include "system/UniqueHandle.h"
#include "com/ComConstants.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::wstring ModuleName(HMODULE module) {
  std::unique_ptr<wchar_t[]> name(new wchar_t[32768]);
  const DWORD length = GetModuleFileNameW(module, name.get(), 32768);
  return std::wstring(name.get(), length);
}

void ThisProgramsCode() {}

TEST(GetModulePathFromAddressTest, FindsTheModuleThatHoldsTheAddress) {
  const HMODULE program = GetModuleHandleW(nullptr);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  MODULEINFO programInfo = {};
  ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), program, &programInfo, sizeof(programInfo)));
  const auto* programBase = static_cast<const BYTE*>(programInfo.lpBaseOfDll);
  std::unique_ptr<int> heap(new int(7));

  struct Case {
    const char* name;
    const void* address;
    int expected;
    std::wstring expectedPath;
  };
  const Case cases[] = {
      {"code of this program", reinterpret_cast<const void*>(&ThisProgramsCode), 0, ModuleName(program)},
      {"first byte of the image", programBase, 0, ModuleName(program)},
      {"last byte of the image", programBase + programInfo.SizeOfImage - 1, 0, ModuleName(program)},
      {"a system library", reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount")), 0,
       ModuleName(kernel)},
      {"heap memory", heap.get(), 5, L""},
      {"no address", nullptr, 87, L""},
  };
  for (const Case& c : cases) {
    wchar_t buffer[Zyr::kModulePathChars] = {};
    EXPECT_EQ(c.expected, GetModulePathFromAddress(c.address, buffer)) << c.name;
    EXPECT_EQ(Lower(c.expectedPath), Lower(buffer)) << c.name;
  }
  EXPECT_EQ(87, GetModulePathFromAddress(reinterpret_cast<const void*>(&ThisProgramsCode), nullptr));
}

// A copy of the test server at a path of exactly the given length, made and
// loaded through "\\?\" so that the length may exceed MAX_PATH.
class ServerAtPathLength {
 public:
  ServerAtPathLength(const ZyrTest::TempFolder& root, size_t length) {
    std::wstring folder = root.Path() + L"\\" + ZyrTest::UniqueName(L"long");
    const std::wstring fileName = L"\\comprobe.dll";
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return;
    folders_.push_back(folder);
    while (folder.size() + fileName.size() < length) {
      const size_t room = length - folder.size() - fileName.size();
      // Folder names of at most 100 characters, never a 1-character tail
      // that would leave no room for the separator.
      const size_t part = room > 101 ? 100 : room - 1;
      if (part == 0) break;
      folder += L"\\" + std::wstring(part, L'd');
      if (!CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) return;
      folders_.push_back(folder);
    }
    path_ = folder + fileName;
    if (path_.size() != length) return;
    if (!CopyFileW(ComProbeTest::BuiltServer(ComProbeTest::Variant::Signed).c_str(), (L"\\\\?\\" + path_).c_str(),
                   FALSE)) {
      return;
    }
    module_.Reset(LoadLibraryExW((L"\\\\?\\" + path_).c_str(), nullptr, 0));
  }
  ~ServerAtPathLength() {
    module_.Reset();
    DeleteFileW((L"\\\\?\\" + path_).c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
  }
  HMODULE Module() const { return module_.Get(); }
  const std::wstring& Path() const { return path_; }

 private:
  std::vector<std::wstring> folders_;
  std::wstring path_;
  Halden::UniqueModule module_;
};

// A name cut to the buffer would be the name of another file, which could be
// a signed one: a module whose path does not fit counts as not found.
TEST(GetModulePathFromAddressTest, AModuleWhosePathDoesNotFitIsNotFound) {
  ZyrTest::TempFolder root;
  struct Case {
    size_t length;
  };
  const Case cases[] = {{Zyr::kModulePathChars - 1}, {Zyr::kModulePathChars}, {Zyr::kModulePathChars + 40}};
  int fitting = 0;
  for (const Case& c : cases) {
    ServerAtPathLength server(root, c.length);
    ASSERT_NE(nullptr, server.Module()) << c.length << " " << GetLastError();
    // The loader's own name for the module decides whether it fits.
    const std::wstring reported = ModuleName(server.Module());
    const bool fits = reported.size() < Zyr::kModulePathChars;
    fitting += fits ? 1 : 0;
    const void* code = reinterpret_cast<const void*>(GetProcAddress(server.Module(), "DllCanUnloadNow"));
    ASSERT_NE(nullptr, code);
    wchar_t buffer[Zyr::kModulePathChars] = {};
    EXPECT_EQ(fits ? 0 : 5, GetModulePathFromAddress(code, buffer)) << c.length << " " << Narrow(reported);
    EXPECT_EQ(fits ? Lower(reported) : L"", Lower(buffer)) << c.length;
  }
  // Both sides of the limit were seen.
  EXPECT_GT(fitting, 0);
  EXPECT_LT(fitting, 3);
}

}  // namespace
