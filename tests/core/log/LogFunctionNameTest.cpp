/*
 * Checks the two helpers that cut a compiler's function signature and a source path down to short
 * names.
 */
#include <gtest/gtest.h>

#include "log/Log.h"

namespace {

// Return type, outer namespaces and parameters go, and at most two name parts stay:
// Halden::internal::CRegKeyImpl::QueryValue becomes CRegKeyImpl::QueryValue, while wmain stays as
// it is.
TEST(LogFunctionName, KeepsClassAndMethod) {
  struct Case {
    const char* pretty;
    const wchar_t* expected;
  } cases[] = {
      {"int Halden::CRegKey::Open(HKEY, const wchar_t*, REGSAM)", L"CRegKey::Open"},
      {"virtual long int Halden::internal::CRegKeyImpl::QueryValue(const wchar_t*)", L"CRegKeyImpl::QueryValue"},
      {"static void CZYRServiceImpl::ServiceMain(DWORD, wchar_t**)", L"CZYRServiceImpl::ServiceMain"},
      {"int wmain(int, wchar_t**)", L"wmain"},
      {"const wchar_t* CTask::GetPath() const", L"CTask::GetPath"},
      {"void {anonymous}::Helper()", L"{anonymous}::Helper"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Halden::internal::LogFunctionName(c.pretty), c.expected) << c.pretty;
  }
}

TEST(LogFunctionName, SourceBaseNameDropsFolders) {
  // Also proves that the helper works at compile time and accepts both slashes in one path.
  static_assert(Halden::internal::SourceBaseName(L"a\\b/c.cpp")[0] == L'c', "base name");
  EXPECT_STREQ(Halden::internal::SourceBaseName(L"/src/core/RegKey.cpp"), L"RegKey.cpp");
  EXPECT_STREQ(Halden::internal::SourceBaseName(L"RegKey.cpp"), L"RegKey.cpp");
}

}  // namespace
