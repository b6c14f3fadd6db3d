#pragma once
// Fixtures of the trust-check tests: the signed programs and cabinets that
// the build makes under <build>\testbed\trustfixture, the test PKI's facts,
// and a stand-in for the list-signature check (a signed script cannot be made
// or read on this platform).

#include <windows.h>

#include <string>
#include <vector>

#include "trust/CheckFileSignature.h"
#include "trust/SignerChecks.h"
#include "TestSupport.h"

namespace TrustTest {

inline std::wstring FixtureDir() { return ZyrTest::BuildDir() + L"\\testbed\\trustfixture"; }
inline std::wstring Fixture(const std::wstring& name) { return FixtureDir() + L"\\" + name; }
inline std::wstring Cabinet(const std::wstring& name) { return FixtureDir() + L"\\cabinets\\" + name; }
inline std::wstring ComponentDir() { return ZyrTest::BuildDir() + L"\\testbed\\oxocfya"; }
inline std::wstring UnsignedComponentDir() { return ComponentDir() + L"\\unsigned"; }

inline std::wstring ReadText(const std::wstring& path) {
  std::string bytes;
  if (!ZyrTest::ReadFileBytes(path, &bytes)) return std::wstring();
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) bytes.pop_back();
  return std::wstring(bytes.begin(), bytes.end());
}

// Serial numbers as the PKI tool prints them (hex, most significant first).
inline std::wstring PublisherSerial() { return ReadText(FixtureDir() + L"\\publisher.serial"); }
inline std::wstring ForeignSerial() { return ReadText(ZyrTest::BuildDir() + L"\\pki\\foreign.serial"); }
inline std::string RootThumbprintText() {
  std::wstring text = ReadText(ZyrTest::BuildDir() + L"\\pki\\root.sha1");
  return std::string(text.begin(), text.end());
}

inline CertThumbprint RootThumbprint() {
  CertThumbprint root;
  std::wstring text = ReadText(ZyrTest::BuildDir() + L"\\pki\\root.sha1");
  if (IsThumbprintText(text.c_str())) {
    ThumbprintFromText(text.c_str(), root.sha1);
    root.complete = true;
  }
  return root;
}

constexpr char kTestSignatureLine[] = "// SIG // ZYR test signature";

// Accepts a list file that carries the stand-in signature line.
inline bool TestListSignature(const wchar_t* path) {
  std::string bytes;
  return ZyrTest::ReadFileBytes(path, &bytes) && bytes.find(kTestSignatureLine) != std::string::npos;
}

// A list file text with the stand-in signature block after the body.
inline std::string SignedListText(const std::string& body) {
  return body + "// SIG // Begin signature block\r\n" + kTestSignatureLine + "\r\n// SIG // End signature block\r\n";
}

// Reads VER from a list file on disk (0 when absent or unreadable).
inline unsigned int VersionOnDisk(const std::wstring& path) {
  std::string bytes;
  if (!ZyrTest::ReadFileBytes(path, &bytes)) return 0;
  const size_t section = bytes.find("[VER]");
  if (section == std::string::npos) return 0;
  return static_cast<unsigned int>(strtoul(bytes.c_str() + section + 5, nullptr, 10));
}

// Copies a fixture into folder and returns the copy's path.
inline std::wstring CopyInto(const ZyrTest::TempFolder& folder, const std::wstring& source, const std::wstring& name) {
  const std::wstring target = folder.File(name);
  CopyFileW(source.c_str(), target.c_str(), FALSE);
  return target;
}

}  // namespace TrustTest
