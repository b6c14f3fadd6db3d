// The code-signature trust check against real signed files: the build signs
// its fixtures with the test publisher, with a foreign name under the same
// root, under a root that the test prefix does not trust, or not at all.
#include "trust/CheckFileSignature.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "trust/SignerChecks.h"
#include "TestSupport.h"
#include "TrustTestSupport.h"
#include "trust/TrustedList.h"
#include "system/UniqueHandle.h"
#include "zyr_build_config.h"

namespace {

using TrustTest::Fixture;

// Makes a copy of the signed fixture that differs in one bit, leaving the fixture itself untouched
// for other tests. The XOR changes the byte whatever its value was. The change sits a quarter of
// the way into the file, so it is clear of the headers at the start and of the signature data at
// the end; the size limit keeps out files too small for that.
std::wstring TamperedCopy(const ZyrTest::TempFolder& folder) {
  const std::wstring copy = TrustTest::CopyInto(folder, Fixture(L"zyrtrust_publisher.exe"), L"tampered.exe");
  std::string bytes;
  if (!ZyrTest::ReadFileBytes(copy, &bytes) || bytes.size() < 4096) return copy;
  bytes[bytes.size() / 4] ^= 0x01;  // inside the code, which the signature covers
  ZyrTest::WriteFileBytes(copy, bytes);
  return copy;
}

TEST(CheckFileSignatureTest, AnswersForSignedUnsignedAndForeignFiles) {
  ZyrTest::TempFolder folder;
  const std::wstring tampered = TamperedCopy(folder);
  const std::wstring publisher = Fixture(L"zyrtrust_publisher.exe");
  // "Z:\..." without its drive letter, and with the drive but no root.
  const std::wstring rootRelative = publisher.substr(2);
  // From "Z:\dir\a.exe" this makes "Z:dir\a.exe", which Windows resolves against the current
  // directory of that drive. Cutting two characters instead, as above, leaves "\dir\a.exe", which
  // depends on the current drive.
  const std::wstring driveRelative = publisher.substr(0, 2) + publisher.substr(3);
  // The results are Win32 error codes: 5 is ERROR_ACCESS_DENIED and 87 is ERROR_INVALID_PARAMETER.
  // A file that is not trusted gives 5 whatever the reason, even when it does not exist, while 87
  // is kept for paths that are not fully qualified.
  struct Case {
    const wchar_t* what;
    std::wstring path;
    int expected;
  } cases[] = {
      {L"signed by the test publisher", publisher, 0},
      {L"unsigned", Fixture(L"zyrtrust_none.exe"), 5},
      {L"one byte changed after signing", tampered, 5},
      {L"accepted root, name not accepted", Fixture(L"zyrtrust_foreign.exe"), 5},
      {L"accepted name, root not installed", Fixture(L"zyrtrust_untrusted.exe"), 5},
      {L"missing file", folder.File(L"missing.exe"), 5},
      {L"empty path", L"", 87},
      {L"relative path", L"zyrtrust_publisher.exe", 87},
      {L"root-relative path", rootRelative, 87},
      {L"drive-relative path", driveRelative, 87},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CheckFileSignature(c.path.c_str())) << c.what;
  }
  EXPECT_EQ(87, CheckFileSignature(nullptr));
}

// A context over the build's lists with the test's own names, roots and
// serials, and a trusted list that is never installed.
struct OwnLists {
  explicit OwnLists(const ZyrTest::TempFolder& folder)
      : list(folder.File(L"Core\\trusted.js"), &TrustTest::TestListSignature) {}
  // The context only borrows: its pointers lead into the vectors and the list of this object. The
  // object must outlive the context, and the vectors must not be changed while the context is in
  // use.
  TrustContext Context() {
    TrustContext context;
    // No list and an empty list are different things: a null pointer turns the name check off. The
    // roots are passed with a count instead of an end mark, and there a count of 0 accepts every
    // root.
    context.acceptedNames = names.empty() ? nullptr : names.data();
    context.acceptedRoots = roots.data();
    context.acceptedRootCount = roots.size();
    context.deniedSerials = serials.data();
    context.trustedList = &list;
    return context;
  }
  std::vector<const wchar_t*> names;  // with its null end; empty: no list
  std::vector<CertThumbprint> roots;
  // Holds the null end mark from the start, so the context gets a properly ended list even when no
  // serial is added.
  std::vector<const wchar_t*> serials{nullptr};
  TrustedList list;
};

TEST(CheckFileSignatureTest, OwnCheckAppliesNamesRootsAndDeniedSerials) {
  ZyrTest::TempFolder folder;
  const std::wstring publisherSerial = TrustTest::PublisherSerial();
  std::wstring lowerSerial = publisherSerial;
  for (wchar_t& c : lowerSerial) c = static_cast<wchar_t>(towlower(c));
  const std::wstring foreignSerial = TrustTest::ForeignSerial();
  // The same number with one more zero byte in front. It must still be denied, which a plain
  // comparison of the texts would miss.
  const std::wstring paddedSerial = L"00" + publisherSerial;
  // 40 hex digits are 20 bytes. Checked up front, so that an empty or cut serial from the helper
  // cannot make the denial cases meaningless.
  ASSERT_EQ(40u, publisherSerial.size());
  CertThumbprint otherRoot = TrustTest::RootThumbprint();
  // Changing one byte is enough for a root that matches no real one. The partial entry below keeps
  // the right bytes and loses only its complete flag, so its refusal can come from the flag alone.
  otherRoot.sha1[0] ^= 0xFF;
  CertThumbprint partialRoot = TrustTest::RootThumbprint();
  partialRoot.complete = false;

  const wchar_t* kPublisher = L"ZYR Test Publisher";
  const wchar_t* kPublisherOtherCase = L"zyr test PUBLISHER";
  // Each case starts from the accepted combination and changes one condition, or leaves out a
  // list. The denied serial wins over an accepted name and root. Leaving out the lists never
  // replaces the signature check itself: the untrusted chain and the unsigned file still give 5.
  // The serials are listed here without their end mark.
  struct Case {
    const wchar_t* what;
    std::vector<const wchar_t*> names;
    std::vector<CertThumbprint> roots;
    std::vector<const wchar_t*> serials;
    const wchar_t* file;
    int expected;
  } cases[] = {
      {L"accepted", {kPublisher, nullptr}, {TrustTest::RootThumbprint()}, {}, L"zyrtrust_publisher.exe", 0},
      {L"name compared without case", {kPublisherOtherCase, nullptr}, {TrustTest::RootThumbprint()}, {},
       L"zyrtrust_publisher.exe", 0},
      {L"serial denied", {kPublisher, nullptr}, {TrustTest::RootThumbprint()}, {publisherSerial.c_str()},
       L"zyrtrust_publisher.exe", 5},
      {L"serial denied, other case", {kPublisher, nullptr}, {TrustTest::RootThumbprint()}, {lowerSerial.c_str()},
       L"zyrtrust_publisher.exe", 5},
      {L"serial denied with a leading zero byte", {kPublisher, nullptr}, {TrustTest::RootThumbprint()},
       {paddedSerial.c_str()}, L"zyrtrust_publisher.exe", 5},
      {L"another serial denied", {kPublisher, nullptr}, {TrustTest::RootThumbprint()}, {foreignSerial.c_str()},
       L"zyrtrust_publisher.exe", 0},
      {L"root not in the list", {kPublisher, nullptr}, {otherRoot}, {}, L"zyrtrust_publisher.exe", 5},
      {L"root entry that is not whole", {kPublisher, nullptr}, {partialRoot}, {}, L"zyrtrust_publisher.exe", 5},
      {L"empty root list accepts every root", {kPublisher, nullptr}, {}, {}, L"zyrtrust_publisher.exe", 0},
      {L"no name list accepts every name", {}, {TrustTest::RootThumbprint()}, {}, L"zyrtrust_foreign.exe", 0},
      {L"no name list, serial denied", {}, {TrustTest::RootThumbprint()}, {foreignSerial.c_str()},
       L"zyrtrust_foreign.exe", 5},
      {L"every root accepted, chain still untrusted", {kPublisher, nullptr}, {}, {}, L"zyrtrust_untrusted.exe", 5},
      {L"unsigned", {}, {}, {}, L"zyrtrust_none.exe", 5},
  };
  for (const Case& c : cases) {
    OwnLists lists(folder);
    lists.names = c.names;
    lists.roots = c.roots;
    lists.serials = c.serials;
    // Has to follow the assignment, which replaced the vector together with its initial end mark.
    // Without it, reading the list would run past its end.
    lists.serials.push_back(nullptr);
    EXPECT_EQ(c.expected, ValidateFileTrust(lists.Context(), Fixture(c.file).c_str())) << c.what;
  }
}

TEST(CheckFileSignatureTest, HeldFileIsCheckedThroughItsHandle) {
  ZyrTest::TempFolder folder;
  const std::wstring tampered = TamperedCopy(folder);
  const std::wstring publisher = TrustTest::CopyInto(folder, Fixture(L"zyrtrust_publisher.exe"), L"held.exe");
  // In the last case the path names a signed file while the handle belongs to an unsigned one. The
  // answer 5 means that the content behind the handle counts, not what the path leads to.
  struct Case {
    const wchar_t* what;
    std::wstring opened;
    std::wstring named;
    int expected;
  } cases[] = {
      {L"signed file", publisher, publisher, 0},
      {L"tampered file", tampered, tampered, 5},
      {L"handle of another file than the path", Fixture(L"zyrtrust_none.exe"), publisher, 5},
  };
  for (const Case& c : cases) {
    // Sharing for reading only: while this handle is open, nobody can open the file for writing or
    // deleting, yet the check can still open it for reading.
    Halden::UniqueFile file(
        CreateFileW(c.opened.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << c.what;
    EXPECT_EQ(c.expected, CheckFileSignature(c.named.c_str(), file.Get())) << c.what;
  }

  // While the caller holds it, the checked file cannot be swapped.
  Halden::UniqueFile held(
      CreateFileW(publisher.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_EQ(0, CheckFileSignature(publisher.c_str(), held.Get()));
  // Replacing the target needs delete access to it, which the share mode of the held handle
  // refuses. The file that was checked is therefore still the one in place when the caller goes on
  // to use it.
  EXPECT_FALSE(MoveFileExW(tampered.c_str(), publisher.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(DeleteFileW(publisher.c_str()));

  // A handle that failed to open must be an error. Falling back to the path would check a file
  // that the caller does not hold.
  EXPECT_EQ(87, CheckFileSignature(publisher.c_str(), INVALID_HANDLE_VALUE));
  // A valid handle does not excuse a relative path; the path rules apply all the same.
  EXPECT_EQ(87, CheckFileSignature(L"held.exe", held.Get()));
}

// --- The platform's validation component ----------------------------------------

// The platform key in a scratch place, the stand-in's answer and record.
class PlatformTrust {
 public:
  // The answer is cleared as well, so that a value left in the environment cannot decide a case
  // that sets none.
  PlatformTrust() : key_(KEY_WOW64_32KEY), record_(folder_.File(L"calls.txt")) {
    SetEnvironmentVariableW(L"ZYR_OXOCFYA_RECORD", record_.c_str());
    SetEnvironmentVariableW(L"ZYR_OXOCFYA_ANSWER", nullptr);
  }
  // The variables belong to the whole process, so they are removed for the tests that follow. For
  // the same reason two of these objects must not be alive at once: the second would redirect the
  // record of the first.
  ~PlatformTrust() {
    SetEnvironmentVariableW(L"ZYR_OXOCFYA_RECORD", nullptr);
    SetEnvironmentVariableW(L"ZYR_OXOCFYA_ANSWER", nullptr);
  }
  void SetValue(const wchar_t* name, const std::wstring& text) {
    // The registry wants the size in bytes with the terminating null: "15.3" takes (4 + 1) * 2 =
    // 10.
    RegSetValueExW(key_.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  void Answer(const wchar_t* words) { SetEnvironmentVariableW(L"ZYR_OXOCFYA_ANSWER", words); }
  std::wstring Calls() const { return TrustTest::ReadText(record_); }
  const std::wstring& KeyPath() const { return key_.Path(); }
  const ZyrTest::TempFolder& Folder() const { return folder_; }

 private:
  // Must stay declared before record_, whose initial value is a path inside this folder. Members
  // are initialised in the order of their declaration.
  ZyrTest::TempFolder folder_;
  ZyrTest::ScratchRegKey key_;
  std::wstring record_;
};

TEST(CheckFileSignatureTest, ComponentAnswerIsReadByPlatformVersion) {
  const std::wstring unsignedFile = Fixture(L"zyrtrust_none.exe");
  // The version decides both the flag passed to the component and how its two answer words are
  // read. With flags=4 the second word 1 means trust and 8 does not; with flags=512 it is the
  // other way round. 15.5 becomes 1505 and 16.7 becomes 1607, while 15.3, 16.0, unreadable text
  // and a missing value all give 1504.
  struct Case {
    const wchar_t* version;  // null: no version value
    const wchar_t* answer;   // first and second result word
    unsigned int expectedVersion;
    const wchar_t* expectedFlags;
    int expected;
  } cases[] = {
      {L"15.3", L"2 1", 1504, L"flags=4", 0},
      {L"15.3", L"2 8", 1504, L"flags=4", 5},
      {L"15.4", L"3 1", 1504, L"flags=4", 0},
      {L"15.5", L"2 8", 1505, L"flags=512", 0},
      {L"15.5", L"2 1", 1505, L"flags=512", 5},
      {L"15.5", L"0 9", 1505, L"flags=512", 5},
      {L"16.0", L"2 1", 1504, L"flags=4", 0},
      {L"16.7", L"2 8", 1607, L"flags=512", 0},
      {L"not a version", L"2 1", 1504, L"flags=4", 0},
      {nullptr, L"2 1", 1504, L"flags=4", 0},
      {L"15.5", nullptr, 1505, L"flags=512", 5},
  };
  for (const Case& c : cases) {
    // A new object per case gives an empty record file and a key without values from the case
    // before.
    PlatformTrust platform;
    platform.SetValue(L"szInstallDir32", TrustTest::ComponentDir());
    if (c.version != nullptr) platform.SetValue(L"system_core_version", c.version);
    if (c.answer != nullptr) platform.Answer(c.answer);
    TrustContext context;
    // Reads the key when called, so the values have to be in place by now.
    InitTrustContext(&context, platform.KeyPath().c_str());
    ASSERT_NE(nullptr, context.validationInterface) << c.version;
    EXPECT_EQ(c.expectedVersion, context.platformVersion) << c.version;

    // The file is unsigned and fails the own check, so a result of 0 can come only from the
    // component's answer.
    EXPECT_EQ(c.expected, ValidateFileTrust(context, unsignedFile.c_str())) << c.version << L" " << c.answer;
    // The whole record is compared, so the component must have been asked exactly once, with this
    // flag and this path.
    EXPECT_EQ(std::wstring(c.expectedFlags) + L" path=" + unsignedFile, platform.Calls()) << c.version;
  }
}

TEST(CheckFileSignatureTest, OwnCheckDecidesWhenTheComponentDoesNotTrust) {
  PlatformTrust platform;
  platform.SetValue(L"szInstallDir32", TrustTest::ComponentDir());
  // The component answers but does not trust. That is not a final refusal: the publisher's file
  // below is still accepted through its own signature, and the foreign one is refused by the same
  // check.
  platform.Answer(L"0 0");
  TrustContext context;
  InitTrustContext(&context, platform.KeyPath().c_str());
  ASSERT_NE(nullptr, context.validationInterface);
  EXPECT_EQ(0, ValidateFileTrust(context, Fixture(L"zyrtrust_publisher.exe").c_str()));
  EXPECT_EQ(5, ValidateFileTrust(context, Fixture(L"zyrtrust_foreign.exe").c_str()));
  // An empty path is refused before the component is asked.
  EXPECT_EQ(87, ValidateFileTrust(context, L""));
  // Two lines for three calls: the empty path left no trace. No version was set, hence flags=4 in
  // both.
  EXPECT_EQ(L"flags=4 path=" + Fixture(L"zyrtrust_publisher.exe") + L"\nflags=4 path=" +
                Fixture(L"zyrtrust_foreign.exe"),
            platform.Calls());
}

TEST(CheckFileSignatureTest, ComponentIsLoadedOnlyWhenSignedAndFullyPlaced) {
  // Finding the platform key and loading the component are separate steps. A missing key gives
  // version 0; a key without a version value gives 1504, even if the component is then rejected.
  struct Case {
    const wchar_t* what;
    bool createKey;
    std::wstring installDir;  // empty: no value
    unsigned int expectedVersion;
  } cases[] = {
      {L"no platform key", false, L"", 0},
      {L"unsigned component", true, TrustTest::UnsignedComponentDir(), 1504},
      {L"no install folder value", true, L"", 1504},
      {L"relative install folder", true, L"testbed\\oxocfya", 1504},
      {L"folder without the component", true, ZyrTest::BuildDir(), 1504},
  };
  for (const Case& c : cases) {
    PlatformTrust platform;
    platform.Answer(L"2 9");
    std::wstring keyPath = platform.KeyPath();
    // A subkey that was never created, so opening the platform key fails while everything else
    // stays as in the other cases.
    if (!c.createKey) keyPath += L"\\missing";
    if (!c.installDir.empty()) platform.SetValue(L"szInstallDir32", c.installDir);
    TrustContext context;
    InitTrustContext(&context, keyPath.c_str());
    EXPECT_EQ(nullptr, context.validationInterface) << c.what;
    EXPECT_EQ(c.expectedVersion, context.platformVersion) << c.what;
    // Without the component the check still works and decides by the signature alone, which the
    // unsigned file does not have.
    EXPECT_EQ(5, ValidateFileTrust(context, Fixture(L"zyrtrust_none.exe").c_str())) << c.what;
    // An empty record confirms that no component was asked, although an answer was prepared for
    // it.
    EXPECT_EQ(L"", platform.Calls()) << c.what;
  }
}

TEST(CheckFileSignatureTest, ComponentInterfaceByFullPath) {
  const std::wstring signedPath = TrustTest::ComponentDir() + L"\\oxocfya.dll";
  const std::wstring unsignedPath = TrustTest::UnsignedComponentDir() + L"\\oxocfya.dll";
  // 260 characters fill MAX_PATH and leave no room for the terminating null.
  const std::wstring longName(260, L'a');
  // The results come from two families: a path that is unacceptable as written gives the Win32
  // code 87, while a component that was found but refused gives an HRESULT. Callers should compare
  // with 0 and not test for one kind of error.
  struct Case {
    const wchar_t* what;
    std::wstring library;
    const char* interfaceName;
    int expected;
    bool obtained;
  } cases[] = {
      {L"signed component", signedPath, "CfyValidationControl", 0, true},
      {L"unknown interface", signedPath, "Other", static_cast<int>(E_NOINTERFACE), false},
      {L"unsigned component", unsignedPath, "CfyValidationControl", static_cast<int>(TRUST_E_NOSIGNATURE), false},
      {L"name too long", longName, "CfyValidationControl", 87, false},
      {L"root-relative path", L"\\oxocfya.dll", "CfyValidationControl", 87, false},
      {L"short relative name", L"ox", "CfyValidationControl", 87, false},
  };
  for (const Case& c : cases) {
    // Starts as a pointer that is not null and must never be used, so a failing call has to clear
    // it. Had it started as null, an output left untouched would look the same as one that was
    // cleared.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.expected, NotComDllGetInterface(c.library.c_str(), c.interfaceName, &out, nullptr)) << c.what;
    EXPECT_EQ(c.obtained, out != nullptr) << c.what;
  }
  void* out = nullptr;
  EXPECT_NE(0, NotComDllGetInterface((TrustTest::ComponentDir() + L"\\missing.dll").c_str(), "CfyValidationControl",
                                     &out, nullptr));
  EXPECT_EQ(nullptr, out);
}

TEST(CheckFileSignatureTest, ComponentNamedWithoutFolderIsFoundNextToTheGivenModule) {
  // The test prefix has no platform key, so there is no install folder: the
  // folder of the module given decides, never the current directory.
  const std::wstring folder = TrustTest::ComponentDir();
  // Kept loaded for the whole test, because the call below needs a valid module handle to find the
  // folder.
  Halden::UniqueModule module(LoadLibraryW((folder + L"\\oxocfya.dll").c_str()));
  ASSERT_TRUE(module);
  void* out = nullptr;
  EXPECT_EQ(0, NotComDllGetInterface(L"oxocfya.dll", "CfyValidationControl", &out, module.Get()));
  EXPECT_NE(nullptr, out);

  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  // Now the current directory does hold a signed component of that name. The call must fail all
  // the same, as no module is given and the current directory must not be searched.
  SetCurrentDirectoryW(folder.c_str());
  out = nullptr;
  EXPECT_NE(0, NotComDllGetInterface(L"oxocfya.dll", "CfyValidationControl", &out, nullptr));
  EXPECT_EQ(nullptr, out);
  // The current directory belongs to the process and would affect later tests that use relative
  // paths. The checks before this line do not stop the test on failure, so the directory is put
  // back in any case.
  SetCurrentDirectoryW(current);
}

// --- Small readers of signature data -------------------------------------------

TEST(SignerChecksTest, SerialNumberTextIsMostSignificantByteFirst) {
  // Certificates hand over the serial with the lowest byte first, so the bytes 01 00 AB read as
  // "AB0001". Zero bytes at the top are kept in the text, as in "000FFF"; an empty serial gives an
  // empty text.
  struct Case {
    std::vector<BYTE> littleEndian;
    const wchar_t* expected;
  } cases[] = {
      {{0x0A}, L"0A"},
      {{0x01, 0x00, 0xAB}, L"AB0001"},
      {{0xFF, 0x0F, 0x00}, L"000FFF"},
      {{}, L""},
  };
  // Not const, because the blob takes a writable pointer. It borrows the vector's bytes and does
  // not own them.
  for (Case& c : cases) {
    CRYPT_INTEGER_BLOB blob = {static_cast<DWORD>(c.littleEndian.size()), c.littleEndian.data()};
    EXPECT_EQ(c.expected, SerialNumberText(blob));
  }
}

TEST(SignerChecksTest, ListedSerialsAreComparedAsNumbers) {
  // DER 00 80 C3: the zero byte keeps the number positive; openssl prints 80C3.
  std::vector<BYTE> highBit = {0xC3, 0x80, 0x00};
  const CRYPT_INTEGER_BLOB serial = {static_cast<DWORD>(highBit.size()), highBit.data()};
  // Leading zeros, colons and letter case do not matter. Zeros at the end do: 80C300 is another
  // number. A part of the serial, an empty entry or a "0x" prefix must not match.
  struct Case {
    const wchar_t* listed;
    bool matches;
  } cases[] = {
      {L"80C3", true},  {L"0080C3", true},  {L"80c3", true}, {L"00:80:c3", true}, {L"0000080C3", true},
      {L"C3", false},   {L"80C300", false}, {L"8", false},   {L"", false},         {L"0x80C3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.matches, SerialNumberMatches(c.listed, serial)) << c.listed;
  // A null entry is the end mark of a list and matches no serial.
  EXPECT_FALSE(SerialNumberMatches(nullptr, serial));
}

TEST(SignerChecksTest, UtcSigningTimeTakesOnlyFifteenByteUtcTimes) {
  // The encoding is a tag byte, a length byte and the text: 0x17 for UTCTime and 0x0d for 13
  // characters, 15 bytes in all. The two bytes are a literal of their own, since digits written
  // directly after \x0d would be taken as part of the escape. The two-digit year turns at 70: 69
  // is read as 2069 and 70 as 1970.
  struct Case {
    std::string encoded;
    bool valid;
    WORD year, month, day, hour, minute, second;
  } cases[] = {
      {std::string("\x17\x0d") + "240229235958Z", true, 2024, 2, 29, 23, 59, 58},
      {std::string("\x17\x0d") + "690101000000Z", true, 2069, 1, 1, 0, 0, 0},
      {std::string("\x17\x0d") + "700101000000Z", true, 1970, 1, 1, 0, 0, 0},
      {std::string("\x17\x0d") + "991231120000Z", true, 1999, 12, 31, 12, 0, 0},
      {std::string("\x17\x0d") + "230229000000Z", false},    // no 29 February in 2023
      {std::string("\x17\x0d") + "241301000000Z", false},    // month 13
      {std::string("\x17\x0d") + "240101240000Z", false},    // hour 24
      {std::string("\x17\x0d") + "240101005960Z", false},    // second 60
      {std::string("\x17\x0d") + "2401010000a0Z", false},    // not a digit
      {std::string("\x17\x0d") + "240101000000+", false},    // zone other than Z
      {std::string("\x18\x0d") + "240101000000Z", false},    // GeneralizedTime tag
      {std::string("\x17\x0b") + "2401010000Z", false},      // without seconds
      {std::string("\x18\x0f") + "20240101000000Z", false},  // 17 bytes
  };
  for (const Case& c : cases) {
    FILETIME time = {};
    const bool parsed = ParseUtcSigningTime(reinterpret_cast<const BYTE*>(c.encoded.data()),
                                            static_cast<DWORD>(c.encoded.size()), &time);
    // Stops the test on a mismatch. The message leaves out the first two bytes, which are not
    // printable.
    ASSERT_EQ(c.valid, parsed) << c.encoded.substr(2);
    if (!parsed) continue;
    SYSTEMTIME utc = {};
    // Converts back into calendar fields, so that a wrong field shows up by name and not as a
    // difference between two large tick counts.
    FileTimeToSystemTime(&time, &utc);
    EXPECT_EQ(c.year, utc.wYear);
    EXPECT_EQ(c.month, utc.wMonth);
    EXPECT_EQ(c.day, utc.wDay);
    EXPECT_EQ(c.hour, utc.wHour);
    EXPECT_EQ(c.minute, utc.wMinute);
    EXPECT_EQ(c.second, utc.wSecond);
  }
}

TEST(SignerChecksTest, FullyQualifiedPaths) {
  // A path counts as fully qualified if no current drive or directory can change its meaning. A
  // drive letter therefore needs the backslash after its colon, and two backslashes with nothing
  // behind them are not enough for a network path.
  struct Case {
    const wchar_t* path;
    bool expected;
  } cases[] = {
      {L"C:\\Windows\\notepad.exe", true}, {L"z:\\a", true},     {L"\\\\server\\share\\a.exe", true},
      {L"\\\\?\\C:\\a.exe", true},          {L"C:a.exe", false},  {L"\\Windows\\a.exe", false},
      {L"a.exe", false},                    {L"..\\a.exe", false}, {L"\\\\", false},
      {L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsFullyQualifiedPath(c.path)) << c.path;
}

}  // namespace
