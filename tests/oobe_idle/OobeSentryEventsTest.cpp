/*
 * Checks the event provider's descriptors, its enable callback, the bytes of each event and its
 * registration. The fixture replaces the provider's write function with CaptureWrite, so events
 * land in g_written, and it calls the enable callback directly in the role of a tracing session.
 * The captured list and the provider context are shared by the whole process, so each fixture test
 * starts with an empty list and ends with the provider disabled and the previous writer restored.
 * Events are written only while the provider is enabled, so Enable must come before any write a
 * test expects to see.
 */
#include "OobeSentryEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OobeSentryConstants.h"

namespace OobeIdle {
namespace {

// A copy of one event. The data descriptors only point at the caller's memory, which need not
// outlive the write call, so the bytes are copied out.
struct WrittenEvent {
  EVENT_DESCRIPTOR descriptor;
  std::vector<std::string> fields;  // each field's bytes
};

std::vector<WrittenEvent> g_written;

ULONG WINAPI CaptureWrite(REGHANDLE, PCEVENT_DESCRIPTOR descriptor, ULONG count, PEVENT_DATA_DESCRIPTOR data) {
  WrittenEvent event{*descriptor, {}};
  for (ULONG i = 0; i < count; ++i) {
    // Ptr is 64 bits wide in every process, so it is narrowed to pointer width before the cast.
    // The explicit size keeps zero bytes, which UTF-16 text and small integers contain.
    event.fields.emplace_back(reinterpret_cast<const char*>(static_cast<ULONG_PTR>(data[i].Ptr)), data[i].Size);
  }
  g_written.push_back(event);
  return 0;
}

// The argument's type sets the number of bytes, so an expected value must be given in the exact
// type of the field.
template <typename T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Counts the terminating null: L"NULL" gives five characters, 10 bytes with Windows' two-byte
// wchar_t.
std::string WideBytes(const wchar_t* text) {
  return std::string(reinterpret_cast<const char*>(text), (wcslen(text) + 1) * sizeof(wchar_t));
}

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_written.clear();
    previous_ = SetEventWriteFunction(CaptureWrite);
  }
  void TearDown() override {
    // The enabled state would otherwise carry over into the next test, which may rely on a
    // disabled provider.
    OobeSentryEnableCallback(&kProviderGuid, kControlCodeDisableProvider, 0, 0, 0, nullptr, nullptr);
    SetEventWriteFunction(previous_);
  }
  static void Enable(UCHAR level = 0, ULONGLONG any = 0, ULONGLONG all = 0) {
    OobeSentryEnableCallback(&kProviderGuid, kControlCodeEnableProvider, level, any, all, nullptr, nullptr);
  }
  // Writes three events of different shape: one with text, one with Booleans and one with no
  // fields. Callers count on exactly three.
  static void WriteOneOfEach() {
    EventWriteEvtOnTimer(kTimerIdMaximumDelay, nullptr, WM_TIMER, 7, 1234);
    EventWriteEvtState(true, false, true);
    EventWriteEvtIdleDetectDeinit();
  }

  EventWriteFunction previous_ = nullptr;
};

TEST(ProviderDescriptors, EveryEventHasItsIdOpcodeAndTaskAndNothingElse) {
  struct Case {
    USHORT id;
    UCHAR opcode;
  };
  // Opcodes 1 and 2 are ETW's start and stop. They pair the events 1 and 5 (hook, unhook), 2 and 3
  // (set, kill timer) and 8 and 9 (init, deinit).
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 0}, {5, 2}, {6, 0}, {7, 0}, {8, 1}, {9, 2}, {10, 0}};
  for (const Case& c : cases) {
    const EVENT_DESCRIPTOR& d = OobeSentryEventDescriptor(c.id);
    EXPECT_EQ(d.Id, c.id);
    EXPECT_EQ(d.Opcode, c.opcode) << c.id;
    EXPECT_EQ(d.Task, 1) << c.id;
    EXPECT_EQ(d.Version, 0) << c.id;
    EXPECT_EQ(d.Channel, 0) << c.id;
    EXPECT_EQ(d.Level, 0) << c.id;
    EXPECT_EQ(d.Keyword, 0u) << c.id;
  }
}

TEST_F(ProviderTest, NothingIsWrittenUntilASessionEnablesTheProvider) {
  WriteOneOfEach();
  EXPECT_TRUE(g_written.empty());
  Enable();
  WriteOneOfEach();
  // Three and not six: events written while disabled are dropped, not kept for later.
  EXPECT_EQ(g_written.size(), 3u);
}

TEST_F(ProviderTest, TheEnableCallbackKeepsTheSessionAndADisableClearsIt) {
  struct Case {
    const char* name;
    UCHAR level;
    ULONGLONG any;
    ULONGLONG all;
  };
  // The events carry level 0 and no keyword: any enabling session takes them all.
  const Case cases[] = {
      {"level 0, no keywords", 0, 0, 0},
      {"critical only", 1, 0, 0},
      {"verbose with keywords", 5, 0xF0, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_written.clear();
    Enable(c.level, c.any, c.all);
    // A reference to the live context, so the checks further down see what later callbacks change.
    const ProviderContext& context = OobeSentryProviderContext();
    EXPECT_EQ(context.isEnabled, 1u);
    EXPECT_EQ(context.level, c.level);
    EXPECT_EQ(context.matchAnyKeyword, c.any);
    EXPECT_EQ(context.matchAllKeyword, c.all);
    WriteOneOfEach();
    EXPECT_EQ(g_written.size(), 3u);

    // Capture-state requests change nothing.
    OobeSentryEnableCallback(&kProviderGuid, kControlCodeCaptureState, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(context.isEnabled, 1u);
    // The capture-state call passed level 0, so a callback that stored its arguments regardless of
    // the control code would fail here in the rows with level 1 and 5.
    EXPECT_EQ(context.level, c.level);

    OobeSentryEnableCallback(&kProviderGuid, kControlCodeDisableProvider, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(context.isEnabled, 0u);
    EXPECT_EQ(context.level, 0);
    EXPECT_EQ(context.matchAnyKeyword, 0u);
    EXPECT_EQ(context.matchAllKeyword, 0u);
    EXPECT_EQ(context.enableBits, 0u);
    g_written.clear();
    WriteOneOfEach();
    EXPECT_TRUE(g_written.empty());
  }
}

// Writes one event of each kind in the order of their ids, 0 to 10, so that an event's position in
// g_written equals its id.
TEST_F(ProviderTest, EachEventCarriesItsFieldsInOrderWithTheirManifestEncodings) {
  Enable();
  const HWND hwnd = reinterpret_cast<HWND>(0x1234);
  const HWINEVENTHOOK hook = reinterpret_cast<HWINEVENTHOOK>(0xABCD);
  const HMODULE module = reinterpret_cast<HMODULE>(0x400000);
  const auto winEventProc = reinterpret_cast<WINEVENTPROC>(0x401000);
  const auto timerProc = reinterpret_cast<TIMERPROC>(0x402000);
  // Bit 31 is set, yet the value fits a 32-bit UINT_PTR. Widening it with sign extension would
  // give other bytes than the expected 0x00000000FEDCBA98.
  const UINT_PTR bigTimerId = 0xFEDCBA98;

  EventWriteEvtOnTimer(kTimerIdQueryInterval, hwnd, WM_TIMER, bigTimerId, 777);
  EventWriteEvtSetWinEventHook(hook, 0x20, 0x21, module, winEventProc, 11, 12, 2);
  // A null timer name is expected in the event as the text "NULL".
  EventWriteEvtSetTimer(nullptr, 5, 600000, timerProc);
  EventWriteEvtKillTimer(kTimerIdMaximumDelay, 5);
  EventWriteEvtOnWinEvent(hook, 0x20, hwnd, -4, -1, 33, 44);
  EventWriteEvtUnhookWinEvent(hook);
  EventWriteEvtState(false, true, true);
  EventWriteEvtIsCurrentDesktopInteractive(1.0);
  EventWriteEvtIdleDetectInit(256, 300, 50);
  EventWriteEvtIdleDetectDeinit();
  EventWriteEvtIsIdle(4096, 81, 0, false);

  // The types spelled out here fix each field's width; a bool argument, for one, is expected as a
  // four-byte BOOL. The empty entry is the deinit event, which has no fields.
  const std::vector<std::vector<std::string>> expected = {
      {WideBytes(L"QueryInterval"), Bytes(hwnd), Bytes(static_cast<UINT>(WM_TIMER)),
       Bytes(static_cast<ULONGLONG>(0xFEDCBA98)), Bytes(static_cast<DWORD>(777))},
      {Bytes(hook), Bytes(DWORD{0x20}), Bytes(DWORD{0x21}), Bytes(module), Bytes(winEventProc), Bytes(DWORD{11}),
       Bytes(DWORD{12}), Bytes(LONG{2})},
      {WideBytes(L"NULL"), Bytes(ULONGLONG{5}), Bytes(UINT{600000}), Bytes(timerProc)},
      {WideBytes(L"MaximumDelay"), Bytes(ULONGLONG{5})},
      {Bytes(hook), Bytes(DWORD{0x20}), Bytes(hwnd), Bytes(LONG{-4}), Bytes(LONG{-1}), Bytes(DWORD{33}),
       Bytes(DWORD{44})},
      {Bytes(hook)},
      {Bytes(BOOL{0}), Bytes(BOOL{1}), Bytes(BOOL{1})},
      {Bytes(1.0)},
      {Bytes(DWORD{256}), Bytes(DWORD{300}), Bytes(DWORD{50})},
      {},
      {Bytes(DWORD{4096}), Bytes(DWORD{81}), Bytes(DWORD{0}), Bytes(BOOL{0})},
  };
  // Stops the test on a mismatch, because the loop below indexes both lists up to the expected
  // size.
  ASSERT_EQ(g_written.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_written[i].descriptor.Id, i);
    EXPECT_EQ(g_written[i].fields, expected[i]);
  }
  // Pointers have the process's width, timer identifiers 64 bits, Booleans 32.
  EXPECT_EQ(g_written[1].fields[0].size(), sizeof(void*));
  EXPECT_EQ(g_written[0].fields[3].size(), 8u);
  EXPECT_EQ(g_written[6].fields[0].size(), 4u);
}

// A handle of 0 means not registered. The second registration must keep the first handle, since
// replacing it would leave the earlier registration with no way to end it. The second
// unregistration finds 0 and leaves it so.
TEST(ProviderRegistration, RegistersOnceAndUnregistersOnce) {
  RegisterOobeSentryProvider();
  const REGHANDLE first = OobeSentryProviderContext().handle;
  EXPECT_NE(first, 0u);
  RegisterOobeSentryProvider();
  EXPECT_EQ(OobeSentryProviderContext().handle, first);
  UnregisterOobeSentryProvider();
  EXPECT_EQ(OobeSentryProviderContext().handle, 0u);
  UnregisterOobeSentryProvider();
  EXPECT_EQ(OobeSentryProviderContext().handle, 0u);
}

}  // namespace
}  // namespace OobeIdle
