/*
 * Tests an ETW logger by giving it a table of fake provider functions that note registrations and
 * sent events in the TraceCapture behind g_capture. The tests log through the logger or send it
 * control requests, then split the captured payloads into fields with ParseRecord. g_capture has
 * to be set before a logger reaches a fake and stay set until that logger is destroyed, because
 * its destructor unregisters. Later tests create application keys under HKEY_LOCAL_MACHINE, run
 * the module's own log calls in a fresh process, and finish with the system's real provider calls.
 */
#include "log/ETWLogging.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "log/LogConstants.h"
#include "log/ETWConfigurationListener.h"
#include "log/ETWLogRecord.h"
#include "log/GrowableBuffer.h"
#include "LogTestDoubles.h"
#include "log/DefaultLogBuilder.h"
#include "log/Log.h"
#include "registry/ObfuscatedRegKey.h"
#include "log/ProcessLogger.h"
#include "registry/RegKey.h"
#include "TestSupport.h"
#include "zyr_build_config.h"

namespace {

using ETWLogging::CETWLogging;
using ETWLogging::internal::ETWLogRecord;
using ETWLogging::internal::ETWTraceApi;

// --- The capture seam: stands in for the system's ETW provider calls --------

struct SentEvent {
  // The handle passed with the event, which shows the session it was meant for.
  TRACEHANDLE session;
  // A copy that includes the data descriptor. Its pointer refers to the sender's memory and may be
  // stale after the call, so tests read payload instead.
  CETWLogging::EventHeader header;
  std::vector<uint8_t> payload;
};

// A control request's buffer as the fake reads it: the session's handle.
struct FakeWnode {
  // FakeLoggerHandle receives this struct as an untyped pointer, so whatever a test passes as the
  // request buffer has to be a FakeWnode.
  TRACEHANDLE loggerHandle;
};

struct TraceCapture {
  // What FakeRegister returns. Any value but 0 also makes it hand out the registration handle 0.
  ULONG registerResult = 0;
  TRACEHANDLE nextRegistrationHandle = 0x1234;
  int registerCalls = 0;
  GUID controlGuid{};
  GUID traceGuid{};
  WMIDPREQUEST callback = nullptr;
  PVOID context = nullptr;
  std::vector<TRACEHANDLE> unregistered;
  std::vector<SentEvent> events;
  // Level by session handle. A session that is absent or has level 0 makes the level query fail.
  std::map<TRACEHANDLE, UCHAR> enableLevels;
  std::map<TRACEHANDLE, ULONG> enableFlags;
};

// The provider functions are plain function pointers with no argument for test data, so the fakes
// find their capture through this global.
TraceCapture* g_capture = nullptr;

// Points the fakes at a capture for a scope; declare it before the loggers.
class CaptureScope {
 public:
  // Locals are destroyed in reverse order. A logger declared after the scope therefore still finds
  // the capture when its destructor unregisters.
  explicit CaptureScope(TraceCapture* capture) { g_capture = capture; }
  ~CaptureScope() { g_capture = nullptr; }
};

ULONG WINAPI FakeRegister(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG guidCount,
                          PTRACE_GUID_REGISTRATION traceGuids, LPCWSTR, LPCWSTR, PTRACEHANDLE handle) {
  ++g_capture->registerCalls;
  g_capture->callback = callback;
  g_capture->context = context;
  g_capture->controlGuid = *controlGuid;
  // A table with any other number of entries leaves traceGuid all zero, and the comparison in the
  // registration test then fails.
  if (guidCount == 1) g_capture->traceGuid = *traceGuids[0].Guid;
  *handle = g_capture->registerResult == 0 ? g_capture->nextRegistrationHandle : 0;
  return g_capture->registerResult;
}
ULONG WINAPI FakeUnregister(TRACEHANDLE handle) {
  g_capture->unregistered.push_back(handle);
  return 0;
}
// Copies everything during the call, because the sender may reuse or free its buffers afterwards.
ULONG WINAPI FakeTraceEvent(TRACEHANDLE session, PEVENT_TRACE_HEADER header) {
  SentEvent event;
  event.session = session;
  // The parameter type covers just the first part of the logger's larger EventHeader. The copy
  // runs on past it to reach the data descriptor, so this fake works only with headers of that
  // type.
  std::memcpy(&event.header, header, sizeof(event.header));
  // DataPtr is a 64-bit integer even in a 32-bit process; going through ULONG_PTR brings it to
  // pointer width first.
  const auto* data = reinterpret_cast<const uint8_t*>(static_cast<ULONG_PTR>(event.header.data.DataPtr));
  event.payload.assign(data, data + event.header.data.Length);
  g_capture->events.push_back(std::move(event));
  // An error on purpose: tests still expect 0 from WriteEx, so the logger must not pass on the
  // result of the trace call.
  return ERROR_INVALID_HANDLE;
}
// Reports failure as the system call does, with a handle of all one bits and the reason in the
// last error.
TRACEHANDLE WINAPI FakeLoggerHandle(PVOID buffer) {
  TRACEHANDLE handle = static_cast<FakeWnode*>(buffer)->loggerHandle;
  if (handle == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<TRACEHANDLE>(-1);
  }
  return handle;
}
UCHAR WINAPI FakeEnableLevel(TRACEHANDLE handle) {
  auto it = g_capture->enableLevels.find(handle);
  // Level 0 doubles as the failure answer, so the caller needs the last error to learn the reason.
  if (it == g_capture->enableLevels.end() || it->second == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second;
}
// The lookup adds a missing session with flags 0, so a test need not set them.
ULONG WINAPI FakeEnableFlags(TRACEHANDLE handle) { return g_capture->enableFlags[handle]; }

// The order has to follow the members of ETWTraceApi.
const ETWTraceApi kCaptureApi = {&FakeRegister, &FakeUnregister, &FakeTraceEvent,
                                 &FakeLoggerHandle, &FakeEnableLevel, &FakeEnableFlags};

// --- Reading a record back ------------------------------------------------------

struct Field {
  uint32_t id;
  // In the records checked here 2 marks the process and thread ids, 4 a text and 5 the signed line
  // number.
  uint32_t type;
  std::vector<uint8_t> data;
  // The record stores no terminator, so the length comes from the byte count: 4 bytes make 2
  // characters.
  std::wstring Text() const {
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  }
  // Data that is not exactly four bytes long gives 0, so a field of the wrong size shows up as a
  // wrong number and not as a read past its end.
  uint32_t Number() const {
    uint32_t value = 0;
    if (data.size() == sizeof(value)) std::memcpy(&value, data.data(), sizeof(value));
    return value;
  }
};

// Splits a payload into its fields; fails the test on a malformed one.
std::vector<Field> ParseRecord(const std::vector<uint8_t>& payload) {
  // After a malformed field the list holds just the fields before it. Tests that index into it
  // should therefore assert the count first.
  std::vector<Field> fields;
  size_t at = 0;
  while (at < payload.size()) {
    // 4 bytes of id, 4 of type and 2 of length.
    if (payload.size() - at < 10) {
      ADD_FAILURE() << "truncated field header at " << at;
      break;
    }
    Field field;
    uint16_t length = 0;
    // Copied bytewise because fields follow each other without padding, so a number can start at
    // an address that is not a multiple of 4.
    std::memcpy(&field.id, &payload[at], 4);
    std::memcpy(&field.type, &payload[at + 4], 4);
    std::memcpy(&length, &payload[at + 8], 2);
    at += 10;
    // Comparing with what is left, after the header was skipped, keeps the copy below inside the
    // payload.
    if (payload.size() - at < length) {
      ADD_FAILURE() << "field " << field.id << " longer than the record";
      break;
    }
    field.data.assign(payload.begin() + at, payload.begin() + at + length);
    at += length;
    fields.push_back(std::move(field));
  }
  return fields;
}

std::wstring ProgramFileName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // returned.
  return text.substr(text.find_last_of(L"\\/") + 1);
}

std::wstring ProgramBaseName() {
  std::wstring name = ProgramFileName();
  // Cuts at the last dot, so "a.b.exe" gives "a.b". A name without a dot stays whole.
  return name.substr(0, name.find_last_of(L'.'));
}

class ETWLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { g_capture = &capture_; }
  // Loggers made in a test body are destroyed before this runs, so their unregistering still
  // reaches the capture.
  void TearDown() override { g_capture = nullptr; }

  // A logger for the built-in application, initialised with group and host.
  std::unique_ptr<CETWLogging> MakeLogger(const wchar_t* group = L"ZYR", const wchar_t* host = nullptr) {
    auto logger = std::make_unique<CETWLogging>(kCaptureApi);
    EXPECT_EQ(logger->InitEx(nullptr, group, nullptr, host, nullptr), 0);
    return logger;
  }

  // Calls the static entry point the way the system does, with the logger as the context pointer.
  // The answer is the Windows error code of the request.
  ULONG Control(CETWLogging* logger, WMIDPREQUESTCODE code, TRACEHANDLE session) {
    FakeWnode wnode{session};
    ULONG size = sizeof(wnode);
    return CETWLogging::ControlCallbackEntry(code, logger, &size, &wnode);
  }

  TraceCapture capture_;
};

// --- The record and the event header --------------------------------------------

TEST_F(ETWLoggingTest, RecordSerialisesFieldsInOrderWithIdsTypesAndLengths) {
  // Each number and each non-empty text is different, so two swapped fields would show in the
  // bytes.
  ETWLogRecord record;
  record.processId = 0x11223344;
  record.threadId = 0x55667788;
  record.programFile = L"P";
  record.sourceFile = L"S.cpp";
  record.line = -2;
  record.function = L"";
  record.moduleFile = L"M";
  record.moduleVersion = L"1.2";
  record.groupName = L"G";
  record.message = L"hi";
  ETWLogging::internal::CGrowableBuffer buffer;
  ASSERT_TRUE(record.Serialize(&buffer));

  // u32 id, u32 type, u16 byte length, data; little-endian; an empty text
  // has length 0 and no data.
  const std::vector<uint8_t> expected = {
      4, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0x44, 0x33, 0x22, 0x11,         // process id
      5, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0x88, 0x77, 0x66, 0x55,         // thread id
      13, 0, 0, 0, 4, 0, 0, 0, 2, 0, 'P', 0,                        // program file
      6, 0, 0, 0, 4, 0, 0, 0, 10, 0, 'S', 0, '.', 0, 'c', 0, 'p', 0, 'p', 0,  // source file
      7, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0xFE, 0xFF, 0xFF, 0xFF,         // line (signed)
      8, 0, 0, 0, 4, 0, 0, 0, 0, 0,                                 // function (empty)
      9, 0, 0, 0, 4, 0, 0, 0, 2, 0, 'M', 0,                         // module file
      10, 0, 0, 0, 4, 0, 0, 0, 6, 0, '1', 0, '.', 0, '2', 0,        // module version
      11, 0, 0, 0, 4, 0, 0, 0, 2, 0, 'G', 0,                        // group
      12, 0, 0, 0, 4, 0, 0, 0, 4, 0, 'h', 0, 'i', 0,                // message
  };
  ASSERT_EQ(buffer.Size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), expected);
}

TEST_F(ETWLoggingTest, GrowableBufferAppendRules) {
  ETWLogging::internal::CGrowableBuffer buffer;
  const char data[] = "abcdef";
  // A negative length and a null pointer with a positive length are refused. Appending nothing
  // succeeds and leaves the size as it was.
  EXPECT_FALSE(buffer.Append(data, -1));
  EXPECT_FALSE(buffer.Append(nullptr, 3));
  EXPECT_TRUE(buffer.Append(data, 0));
  EXPECT_EQ(buffer.Size(), 0u);
  ASSERT_TRUE(buffer.Append(data, 3));
  // Grows to what is used + the append + 50 bytes.
  EXPECT_EQ(buffer.Capacity(), 3u + 50u);
  // 30 appends of 3 bytes on top of the first 3 make 93. The 17th needs 54 bytes and exceeds the
  // capacity of 53, so the buffer must grow and keep what it already holds.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(buffer.Append(data + 3, 3));
  EXPECT_EQ(buffer.Size(), 93u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 9), "abcdefdef");
}

TEST_F(ETWLoggingTest, EachLevelIsSentWithItsRecordAndMappedHeaderLevel) {
  auto logger = MakeLogger(L"GroupX");
  // Lowers the threshold from its default of 3 so that levels 1 and 2 are sent as well.
  logger->SetSeverity(1);
  // Levels 1 to 5 go into the event header unchanged, while 6 and 7 are sent as 3.
  struct Case {
    LogLevel level;
    UCHAR headerLevel;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 3}, {7, 3}};
  for (const Case& c : cases) {
    capture_.events.clear();
    const DWORD before = GetCurrentThreadId();
    EXPECT_EQ(logger->WriteEx(c.level, L"Source.cpp", L"CClass::Method", 100 + static_cast<int>(c.level),
                              L"message text"),
              0);
    ASSERT_EQ(capture_.events.size(), 1u) << "level " << c.level;
    const SentEvent& event = capture_.events[0];
    EXPECT_EQ(event.header.header.Size, sizeof(CETWLogging::EventHeader));
    EXPECT_EQ(event.header.header.Class.Type, EVENT_TRACE_TYPE_INFO);
    EXPECT_EQ(event.header.header.Class.Level, c.headerLevel) << "level " << c.level;
    EXPECT_EQ(event.header.header.Class.Version, 1);
    EXPECT_EQ(event.header.header.Flags, 0x00120000u);
    EXPECT_TRUE(IsEqualGUID(event.header.header.Guid, ETWLogging::kEventGuid));
    // The length in the descriptor has to cover the serialised record exactly, since a consumer
    // has no other measure of where the data ends.
    EXPECT_EQ(event.header.data.Length, event.payload.size());

    std::vector<Field> fields = ParseRecord(event.payload);
    ASSERT_EQ(fields.size(), 10u);
    // The order of the fields in the record, which is not the numeric order of their ids: 13
    // follows 5.
    const uint32_t ids[] = {4, 5, 13, 6, 7, 8, 9, 10, 11, 12};
    const uint32_t types[] = {2, 2, 4, 4, 5, 4, 4, 4, 4, 4};
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].id, ids[i]);
      EXPECT_EQ(fields[i].type, types[i]);
    }
    EXPECT_EQ(fields[0].Number(), GetCurrentProcessId());
    EXPECT_EQ(fields[1].Number(), before);
    EXPECT_EQ(fields[2].Text(), ProgramFileName());
    EXPECT_EQ(fields[3].Text(), L"Source.cpp");
    EXPECT_EQ(fields[4].Number(), 100 + c.level);
    EXPECT_EQ(fields[5].Text(), L"CClass::Method");
    // The module field carries a full path, the program field a bare file name. Both name the test
    // program because the logger is linked into it.
    EXPECT_TRUE(ZyrTest::EndsWith(fields[6].Text(), L"\\" + ProgramFileName())) << fields[6].Text();
    EXPECT_EQ(fields[7].Text(), ZYR_VERSION_TEXT);
    EXPECT_EQ(fields[8].Text(), L"GroupX");
    EXPECT_EQ(fields[9].Text(), L"message text");
  }
}

TEST_F(ETWLoggingTest, ThresholdRules) {
  auto logger = MakeLogger();
  // Requested threshold -> stored threshold and SetSeverity's answer.
  struct Threshold {
    // The stored value is kept within 1 to 6. The answer is raised from 0 to 1 in the same way but
    // is not lowered, so a request for 100 stores 6 and answers 100.
    LogLevel requested, stored, answer;
  } thresholds[] = {{0, 1, 1}, {1, 1, 1}, {3, 3, 3}, {5, 5, 5}, {6, 6, 6}, {7, 6, 7}, {100, 6, 100}};
  for (const Threshold& t : thresholds) {
    EXPECT_EQ(logger->SetSeverity(t.requested), t.answer) << t.requested;
    EXPECT_EQ(logger->GetSeverity(), t.stored) << t.requested;
    for (LogLevel level = 0; level <= 8; ++level) {
      // Written when at least the threshold, and level 3 always.
      const bool expected = level >= t.stored || level == 3;
      EXPECT_EQ(logger->IsEnabled(level), expected) << "threshold " << t.requested << " level " << level;
      capture_.events.clear();
      // Sending has to agree with IsEnabled for each level. With threshold 5, for example, levels
      // 3, 5, 6, 7 and 8 produce an event and 4 does not.
      logger->WriteEx(level, L"f.cpp", L"F", 1, L"x");
      EXPECT_EQ(capture_.events.size(), expected ? 1u : 0u) << "threshold " << t.requested << " level " << level;
    }
  }
  // The default threshold is 3.
  auto fresh = MakeLogger();
  EXPECT_EQ(fresh->GetSeverity(), 3u);
  EXPECT_FALSE(fresh->IsEnabled(2));
  EXPECT_TRUE(fresh->IsEnabled(3));
}

TEST_F(ETWLoggingTest, DisabledLoggerAndEmptyTextsSendNothing) {
  auto logger = MakeLogger();
  // Level 4 passes the default threshold, so it is the empty or null text that stops these two.
  logger->WriteEx(4, L"f.cpp", L"F", 1, L"");
  logger->WriteEx(4, L"f.cpp", L"F", 1, nullptr);
  EXPECT_TRUE(capture_.events.empty());
  logger->SetEnabled(false);
  EXPECT_FALSE(logger->IsLoggingEnabled());
  // Level 3 passes any threshold but not the switch, which is why it is used here.
  logger->WriteEx(3, L"f.cpp", L"F", 1, L"text");
  logger->Write(L"f.cpp", L"F", 1, 5, L"text");
  EXPECT_TRUE(capture_.events.empty());
  logger->SetEnabled(true);
  // Write takes the level after the line number, WriteEx takes it first.
  EXPECT_EQ(logger->Write(L"f.cpp", L"F", 1, 5, L"text"), 0);
  // One event: what was logged while the logger was off is dropped, not held back for later.
  EXPECT_EQ(capture_.events.size(), 1u);
}

TEST_F(ETWLoggingTest, LongMessagesAreCutAbove4160Characters) {
  auto logger = MakeLogger();
  // A text of 4160 characters goes out whole. One more character and just 2080 are sent, half the
  // limit and not the limit itself.
  struct Case {
    size_t length, sent;
  } cases[] = {{3000, 3000}, {4160, 4160}, {4161, 2080}, {5000, 2080}};
  for (const Case& c : cases) {
    capture_.events.clear();
    std::wstring text(c.length, L'm');
    logger->WriteEx(4, L"f.cpp", L"F", 1, text.c_str());
    ASSERT_EQ(capture_.events.size(), 1u);
    std::vector<Field> fields = ParseRecord(capture_.events[0].payload);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[9].Text(), std::wstring(c.sent, L'm')) << c.length;
  }
}

TEST_F(ETWLoggingTest, LogFormatVFormatsAndTestsTheLevel) {
  auto logger = MakeLogger();
  // LogFormatV takes a va_list, so a variadic function is needed to make one from ordinary
  // arguments.
  struct Helper {
    static void Log(CETWLogging* logger, LogLevel level, const wchar_t* format, ...) {
      va_list args;
      va_start(args, format);
      logger->LogFormatV(level, L"f.cpp", L"F", 7, format, args);
      va_end(args);
    }
  };
  Helper::Log(logger.get(), 4, L"%s=%d", L"count", 12);
  // Below the default threshold of 3, so this one must not add a second event.
  Helper::Log(logger.get(), 2, L"%s=%d", L"dropped", 1);
  ASSERT_EQ(capture_.events.size(), 1u);
  EXPECT_EQ(ParseRecord(capture_.events[0].payload)[9].Text(), L"count=12");
}

// --- Registration -----------------------------------------------------------------

TEST_F(ETWLoggingTest, ActivateRegistersOnceAndReportsAFailureOnlyFirst) {
  struct Case {
    ULONG registerResult;
  } cases[] = {{0}, {ERROR_ACCESS_DENIED}};
  for (const Case& c : cases) {
    // The logger of the previous round is already destroyed here, so the fresh capture starts
    // without its unregistration.
    capture_ = TraceCapture();
    capture_.registerResult = c.registerResult;
    auto logger = MakeLogger();
    EXPECT_EQ(logger->Activate(), static_cast<int>(c.registerResult));
    // The logger counts as registered even when the system refused. The second Activate therefore
    // returns 0 without another attempt, and the caller hears of the failure once.
    EXPECT_TRUE(logger->IsRegistered());
    EXPECT_EQ(logger->Activate(), 0);
    EXPECT_EQ(capture_.registerCalls, 1);
    EXPECT_TRUE(IsEqualGUID(capture_.controlGuid, ETWLogging::kVekProviderGuid));
    EXPECT_TRUE(IsEqualGUID(capture_.traceGuid, ETWLogging::kEventGuid));
    // The context is how the static callback finds its logger, so it has to be the object's own
    // address.
    EXPECT_EQ(capture_.context, logger.get());
    EXPECT_EQ(capture_.callback, &CETWLogging::ControlCallbackEntry);
  }
}

TEST_F(ETWLoggingTest, DeactivateUnregistersAndARegisteredLoggerRefusesInit) {
  auto logger = MakeLogger();
  ASSERT_EQ(logger->Activate(), 0);
  // Both forms of initialisation are refused with 20001 while the logger is registered; Deactivate
  // has to come first.
  EXPECT_EQ(logger->InitEx(nullptr, L"ZYR", nullptr, nullptr, nullptr), 20001);
  EXPECT_EQ(logger->Init(L"ZYR", nullptr, nullptr, nullptr), 20001);
  EXPECT_EQ(logger->Deactivate(), 0);
  EXPECT_FALSE(logger->IsRegistered());
  ASSERT_EQ(capture_.unregistered.size(), 1u);
  EXPECT_EQ(capture_.unregistered[0], capture_.nextRegistrationHandle);
  // Registered again on the next activation; the destructor unregisters.
  capture_.nextRegistrationHandle = 0x5678;
  ASSERT_EQ(logger->Activate(), 0);
  // Destroyed here and not at the end of the test, so the unregistration can be checked.
  logger.reset();
  ASSERT_EQ(capture_.unregistered.size(), 2u);
  EXPECT_EQ(capture_.unregistered[1], 0x5678u);
}

TEST_F(ETWLoggingTest, InitRejectsEmptyNamesAndUnknownApplications) {
  // A null group or host means none was given and is accepted, while an empty one is an error. An
  // application that is null, empty or "VEK" in any case selects the built-in one.
  struct Case {
    const wchar_t* application;
    const wchar_t* group;
    const wchar_t* host;
    int expected;
  } cases[] = {
      {nullptr, L"", nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, L"ZYR", L"", ERROR_INVALID_PARAMETER},
      {nullptr, nullptr, nullptr, 0},
      {L"VEK", L"ZYR", L"host", 0},
      {L"vek", L"ZYR", nullptr, 0},
      {L"", L"ZYR", nullptr, 0},
  };
  for (const Case& c : cases) {
    CETWLogging logger(kCaptureApi);
    EXPECT_EQ(logger.InitEx(c.application, c.group, nullptr, c.host, nullptr), c.expected)
        << (c.application ? c.application : L"(none)") << " / " << (c.group ? c.group : L"(none)");
  }

  // An application without registry key and other than "VEK" fails, and so
  // does every later initialisation of the same object.
  const std::wstring unknown = ZyrTest::UniqueName(L"NoSuchApp");
  CETWLogging logger(kCaptureApi);
  EXPECT_EQ(logger.InitEx(unknown.c_str(), L"ZYR", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger.InitEx(unknown.c_str(), L"ZYR", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(logger.Init(L"ZYR", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(ETWLoggingTest, LogNameJoinsGroupAndModuleName) {
  struct Case {
    const wchar_t* group;
    // Null stands for the program itself.
    HMODULE module;
    std::wstring logName;
  } cases[] = {
      {L"ZYR", nullptr, L"ZYR\\" + ProgramBaseName()},
      {L"ZYR", GetModuleHandleW(L"kernel32.dll"), L"ZYR\\kernel32"},
  };
  for (const Case& c : cases) {
    CETWLogging logger(kCaptureApi);
    ASSERT_EQ(logger.InitEx(nullptr, c.group, c.module, nullptr, nullptr), 0);
    std::wstring logName, groupName;
    logger.GetLogName(&logName);
    logger.GetGroupName(&groupName);
    // Compared without regard to case, because the system may report a module's file name in
    // different case than it was asked for.
    EXPECT_EQ(_wcsicmp(logName.c_str(), c.logName.c_str()), 0) << logName;
    EXPECT_EQ(groupName, c.group);
  }
}

// --- Control requests from trace sessions ---------------------------------------

TEST_F(ETWLoggingTest, SessionEnableSetsLevelAndSessionHandleOnlyForTheFirstSession) {
  auto logger = MakeLogger();
  const TRACEHANDLE first = 0x100000001ull;  // both halves matter in a 32-bit process
  const TRACEHANDLE second = 0x200000002ull;
  capture_.enableLevels[first] = 5;
  // A different level from the first session's, so a wrong takeover would show in the threshold.
  capture_.enableLevels[second] = 1;

  EXPECT_EQ(Control(logger.get(), WMI_ENABLE_EVENTS, first), 0u);
  EXPECT_EQ(logger->GetSessionHandle(), first);
  EXPECT_EQ(logger->GetSeverity(), 5u);
  EXPECT_TRUE(logger->IsLoggingEnabled());

  // A second session is ignored while the first holds the provider.
  EXPECT_EQ(Control(logger.get(), WMI_ENABLE_EVENTS, second), 0u);
  EXPECT_EQ(logger->GetSessionHandle(), first);
  EXPECT_EQ(logger->GetSeverity(), 5u);

  // Events go to the held session.
  logger->WriteEx(5, L"f.cpp", L"F", 1, L"to the session");
  ASSERT_EQ(capture_.events.size(), 1u);
  EXPECT_EQ(capture_.events[0].session, first);

  // A disable request switches the logger off; only the held session's own
  // request forgets the handle.
  EXPECT_EQ(Control(logger.get(), WMI_DISABLE_EVENTS, second), 0u);
  // Any session's disable request stops logging, although the handle of the first session stays.
  EXPECT_FALSE(logger->IsLoggingEnabled());
  EXPECT_EQ(logger->GetSessionHandle(), first);
  EXPECT_EQ(Control(logger.get(), WMI_DISABLE_EVENTS, first), 0u);
  EXPECT_EQ(logger->GetSessionHandle(), 0u);
  // Ending the session leaves its threshold in place; there is no return to the default of 3.
  EXPECT_EQ(logger->GetSeverity(), 5u);

  // Now the other session may take it.
  EXPECT_EQ(Control(logger.get(), WMI_ENABLE_EVENTS, second), 0u);
  EXPECT_EQ(logger->GetSessionHandle(), second);
  EXPECT_EQ(logger->GetSeverity(), 1u);
  EXPECT_TRUE(logger->IsLoggingEnabled());
}

TEST_F(ETWLoggingTest, ControlRequestFailures) {
  auto logger = MakeLogger();
  // Level 0 makes FakeEnableLevel fail with ERROR_INVALID_HANDLE, the code expected from the last
  // request below.
  capture_.enableLevels[0x77] = 0;  // the level query fails

  // No context, an unknown request, an invalid session handle, a failed
  // level query: nothing changes.
  FakeWnode wnode{0x77};
  ULONG size = sizeof(wnode);
  EXPECT_EQ(CETWLogging::ControlCallbackEntry(WMI_ENABLE_EVENTS, nullptr, &size, &wnode),
            static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Control(logger.get(), WMI_GET_ALL_DATA, 0x77), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  // Handle 0 makes FakeLoggerHandle fail, and the callback passes on the last error it set.
  EXPECT_EQ(Control(logger.get(), WMI_ENABLE_EVENTS, 0), static_cast<ULONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(logger->GetSessionHandle(), 0u);
  EXPECT_EQ(Control(logger.get(), WMI_ENABLE_EVENTS, 0x77), static_cast<ULONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(logger->GetSeverity(), 3u);
}

// Throws from the change notification on demand. The remaining methods give fixed answers, so no
// registry settings come from this listener.
class ThrowingListener : public ETWLogging::LoggingConfigListenerIf {
 public:
  void OnConfigurationChange(bool, LogLevel, ULONG) override {
    if (armed) throw std::runtime_error("listener");
  }
  bool SetLogger(ETWLogging::CLoggingIf*) override { return true; }
  bool GetProviderKey(HKEY*, std::wstring*) override { return false; }
  bool ApplyRegistrySettings(HKEY, const std::wstring&) override { return false; }
  bool armed = false;
};

TEST_F(ETWLoggingTest, AnExceptionInTheCallbackBecomes574) {
  CETWLogging logger(kCaptureApi);
  auto* listener = new ThrowingListener();
  ASSERT_EQ(logger.InitEx(nullptr, L"ZYR", nullptr, nullptr, listener), 0);
  // Armed after InitEx, so that a notification during initialisation cannot throw and the
  // exception arises inside the control callback.
  listener->armed = true;
  capture_.enableLevels[0x42] = 4;
  // The system calls this entry point, and a C++ exception must not leave it. The callback has to
  // turn it into an error code, for enabling and disabling alike.
  EXPECT_EQ(Control(&logger, WMI_ENABLE_EVENTS, 0x42), 574u);
  EXPECT_EQ(Control(&logger, WMI_DISABLE_EVENTS, 0x42), 574u);
}

TEST_F(ETWLoggingTest, SessionStateIsConsistentUnderConcurrentControlAndLogging) {
  auto logger = MakeLogger();
  // The two halves differ and neither is zero, so a handle caught half written equals neither 0
  // nor this value.
  const TRACEHANDLE session = 0xA5A5A5A55A5A5A5Aull;
  capture_.enableLevels[session] = 4;
  // Writers see either no session or the whole handle, never a torn one.
  std::atomic<bool> stop{false};
  // Counted in the thread and checked once after it has ended.
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      TRACEHANDLE seen = logger->GetSessionHandle();
      if (seen != 0 && seen != session) ++torn;
    }
  });
  // Each round switches the stored handle from 0 to the session and back, giving the reader 4000
  // changes to catch halfway.
  for (int i = 0; i < 2000; ++i) {
    Control(logger.get(), WMI_ENABLE_EVENTS, session);
    Control(logger.get(), WMI_DISABLE_EVENTS, session);
  }
  // Has to precede join, because the reader loops until it sees the flag.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

// --- Module version ----------------------------------------------------------------

TEST(ETWModuleVersion, CommaSeparatedVersionsAreRewritten) {
  struct Case {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"1, 2, 3, 4", L"1.2.3.4"},
      {L"10,0,19041,1", L"10.0.19041.1"},
      {L"01 , 2 ,3, 4", L"1.2.3.4"},
      {L"1.0.0.1", L"1.0.0.1"},
      {L"1, 2, 3", L"1, 2, 3"},
      {L"1, 2, 3, 4, 5", L"1, 2, 3, 4, 5"},
      {L"1, 2, x, 4", L"1, 2, x, 4"},
      {L"1, 2, 3, 4 beta", L"1, 2, 3, 4 beta"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ETWLogging::internal::NormalizeFileVersion(c.text), c.expected) << c.text;
  }
}

TEST(ETWModuleVersion, ComesFromTheModuleHoldingTheCode) {
  // The logger's code is linked into the test program, so the module found is the program and the
  // version is that of the build.
  EXPECT_TRUE(ZyrTest::EndsWith(ETWLogging::internal::GetCodeModuleFileName(), L"\\" + ProgramFileName()));
  EXPECT_EQ(ETWLogging::internal::GetCodeModuleVersion(), ZYR_VERSION_TEXT);
}

// --- Application properties and registry settings --------------------------------

TEST(ETWAppProperties, VekWithoutRegistryKeyIsBuiltIn) {
  ETWLogging::internal::ETWAppProperties properties;
  // A null application name selects the built-in "VEK".
  ASSERT_TRUE(properties.Load(nullptr));
  wchar_t common[MAX_PATH] = {};
  // The common data folder differs between systems, so the expected paths are built from what
  // Windows reports.
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
  EXPECT_EQ(properties.ApplicationName(), L"VEK");
  EXPECT_TRUE(IsEqualGUID(properties.SessionGuid(), ETWLogging::kVekSessionGuid));
  EXPECT_TRUE(IsEqualGUID(properties.ProviderGuid(), ETWLogging::kVekProviderGuid));
  EXPECT_EQ(properties.SessionName(), L"Tarsel.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}");
  EXPECT_EQ(properties.OwnerMutexName(), L"Global\\Tarsel.{0696D115-BE52-46c3-BFEE-D73A305B6581}");
  EXPECT_EQ(properties.LogFolder(), std::wstring(common) + L"\\Tarsel\\VQLOGS");
  EXPECT_EQ(properties.TraceFile(), std::wstring(common) + L"\\Tarsel\\VQLOGS\\ETW\\vqlogs.etl");
  EXPECT_EQ(properties.ControllerPath(), L"");
  EXPECT_EQ(properties.ProviderKey(), L"SOFTWARE\\Tarsel\\Logging\\Provider");
  EXPECT_EQ(properties.ControllerKey(), L"SOFTWARE\\Tarsel\\Logging\\Controller");
  EXPECT_EQ(properties.ConfigurationKey(), L"SOFTWARE\\Tarsel\\Logging");
  // Loaded once: a second load fails.
  EXPECT_FALSE(properties.Load(L"VEK"));
}

// An application key "SOFTWARE\Tarsel.logging\<unique>" with its subkeys,
// deleted with its tree at the end.
class AppKey {
 public:
  // Members are initialised in the order of their declaration, so name_ is ready when path_ uses
  // it. Creating keys here needs write access to HKEY_LOCAL_MACHINE.
  AppKey() : name_(ZyrTest::UniqueName(L"ZyrTestApp")), path_(L"SOFTWARE\\Tarsel.logging\\" + name_) {
    key_.Create(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  ~AppKey() {
    // Windows removes a key fully once its last handle is closed, so the own handle goes first.
    key_.Close();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  // The five scrambled values, except the one named in skip; plainValue is
  // written in the clear instead of scrambled.
  void WriteComplete(const wchar_t* skip = nullptr, const wchar_t* plainValue = nullptr) {
    struct Value {
      const wchar_t* subkey;
      const wchar_t* name;
      const wchar_t* text;
    } values[] = {
        {L"Controller", L"Controller Path", L"C:\\Controller\\ctl.exe"},
        {L"Controller", L"Owner Mutex Name", L"Global\\TestOwner"},
        {L"Session", L"Session ID Guid", L"{11111111-2222-3333-4444-555555555555}"},
        {L"Session", L"Session Name", L"Test.Session"},
        {L"Provider", L"Provider Guid", L"{66666666-7777-8888-9999-AAAAAAAAAAAA}"},
    };
    for (const Value& v : values) {
      const std::wstring subkey = path_ + L"\\" + v.subkey;
      // Creates the subkey but not the value, so that a load fails for the missing value.
      // "Provider" has no other value here and would otherwise not exist at all.
      if (skip != nullptr && wcscmp(skip, v.name) == 0) {
        Halden::CRegKey plain;
        plain.Create(HKEY_LOCAL_MACHINE, subkey.c_str());
        continue;
      }
      if (plainValue != nullptr && wcscmp(plainValue, v.name) == 0) {
        Halden::CRegKey plain;
        ASSERT_EQ(plain.Create(HKEY_LOCAL_MACHINE, subkey.c_str()), 0);
        ASSERT_EQ(plain.SetStringValue(v.name, v.text), 0);
        continue;
      }
      Halden::CObfuscatedRegKey scrambled;
      // A failed ASSERT leaves this method, not the test that called it; the test continues with
      // the values written so far.
      ASSERT_EQ(scrambled.Create(HKEY_LOCAL_MACHINE, subkey.c_str()), 0);
      ASSERT_EQ(scrambled.SetStringValue(v.name, v.text), 0);
    }
  }
  // Enable and Severity are written in the clear, unlike the values above. The subkey is relative
  // to the application key and may have several levels, such as "Provider\Group".
  void SetPlainDword(const std::wstring& subkey, const wchar_t* name, DWORD value) {
    Halden::CRegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, (path_ + L"\\" + subkey).c_str()), 0);
    ASSERT_EQ(key.SetDWORDValue(name, value), 0);
  }
  Halden::CRegKey& Key() { return key_; }
  const std::wstring& Name() const { return name_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring name_;
  std::wstring path_;
  Halden::CRegKey key_;
};

TEST(ETWAppProperties, OtherApplicationsReadTheirScrambledRegistrySettings) {
  AppKey app;
  app.WriteComplete();
  // Written in the clear on the application key itself. The text is appended to the common data
  // folder, so it starts with a backslash.
  ASSERT_EQ(app.Key().SetStringValue(L"Log Path", L"\\Own\\Logs"), 0);
  ETWLogging::internal::ETWAppProperties properties;
  ASSERT_TRUE(properties.Load(app.Name().c_str()));
  const std::wstring common = properties.CommonDataFolder();
  EXPECT_EQ(properties.ControllerPath(), L"C:\\Controller\\ctl.exe");
  EXPECT_EQ(properties.OwnerMutexName(), L"Global\\TestOwner");
  EXPECT_EQ(properties.SessionName(), L"Test.Session");
  // In the text form the last two groups are the final eight bytes in order: 99 99 from "9999",
  // then six times AA.
  const GUID provider = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
  EXPECT_TRUE(IsEqualGUID(properties.ProviderGuid(), provider));
  EXPECT_EQ(properties.LogFolder(), common + L"\\Own\\Logs");
  // "ETL Path" missing: its default.
  EXPECT_EQ(properties.TraceFile(), common + L"\\Tarsel\\VQLOGS\\ETW\\vqlogs.etl");
  EXPECT_EQ(properties.ProviderKey(), app.Path() + L"\\Provider");
  EXPECT_EQ(properties.ControllerKey(), app.Path() + L"\\Controller");
  EXPECT_EQ(properties.ApplicationKey(), app.Path());
}

TEST(ETWAppProperties, AMissingOrPlainSubkeyValueFailsTheLoad) {
  struct Case {
    const wchar_t* skip;
    const wchar_t* plain;
  } cases[] = {
      {L"Controller Path", nullptr}, {L"Owner Mutex Name", nullptr}, {L"Session ID Guid", nullptr},
      {L"Session Name", nullptr},    {L"Provider Guid", nullptr},    {nullptr, L"Session Name"},
      {nullptr, L"Provider Guid"},
  };
  for (const Case& c : cases) {
    // A fresh key for each case, so that no value from an earlier one can fill the gap under test.
    AppKey app;
    app.WriteComplete(c.skip, c.plain);
    ETWLogging::internal::ETWAppProperties properties;
    EXPECT_FALSE(properties.Load(app.Name().c_str())) << (c.skip ? c.skip : c.plain);
    // The logger reports it as 87.
    CETWLogging logger(kCaptureApi);
    EXPECT_EQ(logger.InitEx(app.Name().c_str(), L"ZYR", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  }
}

TEST(ETWConfiguration, MostSpecificProviderSubkeyWins) {
  AppKey app;
  app.WriteComplete();
  const std::wstring group = L"Group";
  // The log name is the group, a backslash and the program's name without extension, as InitEx
  // builds it when no module is given.
  const std::wstring logName = group + L"\\" + ProgramBaseName();
  // An empty subkey means "Provider" itself. The log name's setting beats the group's, which beats
  // the provider's: severities 5 and 2 give the threshold 2. A severity of 0 is raised to 1, as in
  // SetSeverity.
  struct Case {
    const char* name;
    std::vector<std::pair<std::wstring, DWORD>> enable;    // subkey of Provider, value
    std::vector<std::pair<std::wstring, DWORD>> severity;  // subkey of Provider, value
    bool enabled;
    LogLevel threshold;
  } cases[] = {
      {"nothing set", {}, {}, true, 3},
      {"provider off", {{L"", 0}}, {}, false, 3},
      {"group overrides provider", {{L"", 1}, {group, 0}}, {}, false, 3},
      {"log name overrides group", {{L"", 1}, {group, 0}, {logName, 1}}, {}, true, 3},
      {"severities", {}, {{L"", 5}, {group, 2}}, true, 2},
      {"log-name severity", {}, {{L"", 5}, {logName, 0}}, true, 1},
  };
  for (const Case& c : cases) {
    AppKey caseApp;
    caseApp.WriteComplete();
    for (const auto& e : c.enable) {
      caseApp.SetPlainDword(e.first.empty() ? L"Provider" : L"Provider\\" + e.first, L"Enable", e.second);
    }
    for (const auto& s : c.severity) {
      caseApp.SetPlainDword(s.first.empty() ? L"Provider" : L"Provider\\" + s.first, L"Severity", s.second);
    }
    CETWLogging logger(kCaptureApi);
    ASSERT_EQ(logger.InitEx(caseApp.Name().c_str(), group.c_str(), nullptr, nullptr, nullptr), 0) << c.name;
    // No session has made a request yet, so the switch and the threshold come from what InitEx
    // read.
    EXPECT_EQ(logger.IsLoggingEnabled(), c.enabled) << c.name;
    EXPECT_EQ(logger.GetSeverity(), c.threshold) << c.name;
  }
}

TEST(ETWConfiguration, RegistrySwitchKeepsTheGroupOffWhenASessionEnables) {
  TraceCapture capture;
  // Declared between the capture and the logger: the logger unregisters first, then the pointer is
  // cleared, then the capture goes.
  CaptureScope scope(&capture);
  AppKey app;
  app.WriteComplete();
  app.SetPlainDword(L"Provider\\Quiet", L"Enable", 0);
  CETWLogging logger(kCaptureApi);
  ASSERT_EQ(logger.InitEx(app.Name().c_str(), L"Quiet", nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(logger.Activate(), 0);
  const GUID provider = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
  EXPECT_TRUE(IsEqualGUID(capture.controlGuid, provider));
  capture.enableLevels[0x99] = 5;
  FakeWnode wnode{0x99};
  ULONG size = sizeof(wnode);
  ASSERT_EQ(CETWLogging::ControlCallbackEntry(WMI_ENABLE_EVENTS, &logger, &size, &wnode), 0u);
  EXPECT_FALSE(logger.IsLoggingEnabled());
  // The request succeeds and its level is taken over, yet the registry switch still holds logging
  // off.
  EXPECT_EQ(logger.GetSeverity(), 5u);
  logger.WriteEx(5, L"f.cpp", L"F", 1, L"silenced");
  EXPECT_TRUE(capture.events.empty());
}

// --- The module's log calls through the ETW logger (in a fresh process) ----------

const int kKnownLine = __LINE__ + 1;
void LogFromKnownPlace() { ZYR_LOG(LOG_LEVEL_ERROR, L"from the log call"); }

TEST(ModuleETWLogger, LogCallsBecomeEventsOfTheProviderTheyRegister) {
  // The module's logger is shared by the whole process and may already exist after other tests. A
  // new process makes sure that this builder is the one that creates it.
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    // Outlives the module's logger, which unregisters at exit.
    g_capture = new TraceCapture();
    // Static because the module is given its address and can call it after this block has ended.
    static ZyrTest::FakeBuilder builder([]() -> ETWLogging::CLoggingIf* {
      auto* logger = new CETWLogging(kCaptureApi);
      if (logger->InitEx(nullptr, L"ZYR", nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "InitEx";
      return logger;
    });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);

    EXPECT_FALSE(IsLogLevelEnabled(LOG_LEVEL_WARNING));
    LogFromKnownPlace();
    // The test never calls Activate, so the registration comes from the module's own logging path.
    EXPECT_EQ(g_capture->registerCalls, 1);
    ASSERT_EQ(g_capture->events.size(), 1u);
    std::vector<Field> fields = ParseRecord(g_capture->events[0].payload);
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[3].Text(), L"ETWLoggingTest.cpp");
    // kKnownLine is the line after its own definition, so LogFromKnownPlace has to stay directly
    // below it with nothing in between.
    EXPECT_EQ(static_cast<int>(fields[4].Number()), kKnownLine);
    EXPECT_EQ(fields[5].Text(), L"{anonymous}::LogFromKnownPlace");
    EXPECT_EQ(fields[8].Text(), L"ZYR");
    EXPECT_EQ(fields[9].Text(), L"from the log call");
    EXPECT_EQ(g_capture->events[0].header.header.Class.Level, LOG_LEVEL_ERROR);

    // Level 3 passes any threshold; the extended path keeps 2079 characters.
    auto* logger = dynamic_cast<CETWLogging*>(ProcessLogger::GetExisting()->GetLogger());
    ASSERT_NE(logger, nullptr);
    logger->SetSeverity(LOG_LEVEL_CRITICAL);
    EXPECT_TRUE(IsLogLevelEnabled(LOG_LEVEL_INFORMATION));
    EXPECT_FALSE(IsLogLevelEnabled(LOG_LEVEL_ERROR));
    // 3000 characters are under the logger's own limit of 4160, so the cut to 2079 happens before
    // the text reaches it.
    const std::wstring longText(3000, L'l');
    LogMessage(LOG_LEVEL_INFORMATION, L"f.cpp", L"F", 1, longText.c_str());
    ASSERT_EQ(g_capture->events.size(), 2u);
    EXPECT_EQ(ParseRecord(g_capture->events[1].payload)[9].Text(), std::wstring(2079, L'l'));
    EXPECT_EQ(g_capture->registerCalls, 1);
  }));
}

// The system's calls are safe where no trace session exists: registration
// succeeds, events go nowhere, and unregistration works.
TEST(ETWSystemProvider, RegistersAndWritesWithoutASession) {
  // Built without a function table, so it uses the system's calls. No capture is needed, and none
  // is set.
  CETWLogging logger;
  ASSERT_EQ(logger.InitEx(nullptr, L"ZYR", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(logger.Activate(), 0);
  // Returns 0 although there is no session, so callers cannot learn from the result whether anyone
  // received the event.
  EXPECT_EQ(logger.WriteEx(4, L"f.cpp", L"F", 1, L"nobody listens"), 0);
  EXPECT_EQ(logger.Deactivate(), 0);
}

}  // namespace
