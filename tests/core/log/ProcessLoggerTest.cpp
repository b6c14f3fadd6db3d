/*
 * Tests process-wide logging in three layers: a ProcessLogger holder driven by a fake builder and
 * a recording bridge, the default builder's choice of logger, and the module's own holder behind
 * the ZYR_LOG macros. Fake loggers write into a shared FakeLogState, which the tests read even
 * after the logger is gone. The module keeps the logger it builds on the first call, so each
 * module test runs in a fresh process and installs its fake builder before it logs.
 */
#include "log/ProcessLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log/DefaultLogBuilder.h"
#include "log/ETWLogging.h"
#include "log/HaldenLogHandler.h"
#include "log/Log.h"
#include "LogTestDoubles.h"
#include "log/Logger.h"
#include "log/Logging.h"
#include "registry/ObfuscatedRegKey.h"
#include "registry/RegKey.h"
#include "TestSupport.h"

namespace {

using ZyrTest::FakeBuilder;
using ZyrTest::FakeExLogger;
using ZyrTest::FakeLogState;
using ZyrTest::FakePlainLogger;
using ZyrTest::LoggedRecord;
using ZyrTest::RecordingHandler;

// Takes the module's library handler out for a test and puts it back after.
class LibraryHandlerScope {
 public:
  // The library holds one handler at a time and refuses a second, so a handler left in place would
  // make the tests' own registrations fail. After this the slot is empty.
  LibraryHandlerScope() : saved_(Halden::CLogger::GetHandler()) {
    if (saved_ != nullptr) Halden::CLogger::UnregisterHandler(saved_);
  }
  // The slot must be emptied before the saved handler goes back, because registering over another
  // handler is refused. Tests declare this object first, so it is destroyed last, after any holder
  // has ended its own registration.
  ~LibraryHandlerScope() {
    if (Halden::ILoggingHandler* current = Halden::CLogger::GetHandler()) Halden::CLogger::UnregisterHandler(current);
    if (saved_ != nullptr) Halden::CLogger::RegisterHandler(saved_);
  }

 private:
  // Not owned. Null if the slot was already empty, in which case nothing is put back.
  Halden::ILoggingHandler* saved_;
};

// The lambda holds its own shared_ptr, so every logger the builder makes writes to the one state
// the test can see, and that state outlives both builder and logger.
template <typename Logger>
std::unique_ptr<FakeBuilder> BuilderOf(const std::shared_ptr<FakeLogState>& state) {
  return std::make_unique<FakeBuilder>([state] { return new Logger(state); });
}

// Passes a fixed file, function and line, so that tests can check that the caller's location
// reaches the record unchanged.
int Log1(ProcessLogger& holder, LogLevel level, const wchar_t* format, const wchar_t* argument) {
  return holder.LogFormat1(level, L"Caller.cpp", L"CCaller::Run", 77, format, argument);
}

// --- The holder with loggers of the test's own -----------------------------------

TEST(ProcessLogger, WithoutALoggerEveryFormAnswers1627) {
  // Must come before the holder, whose Build registers a bridge with the library when it gets a
  // logger.
  LibraryHandlerScope handlers;
  auto state = std::make_shared<FakeLogState>();
  auto builder = BuilderOf<FakeExLogger>(state);
  builder->buildExResult = false;
  builder->buildResult = false;
  RecordingHandler bridge;
  ProcessLogger holder(builder.get(), &bridge);
  holder.Build(L"App", L"ZYR", nullptr, nullptr, 0);
  // Both builds were tried: with the application name, then without.
  EXPECT_EQ(builder->buildExCalls.load(), 1);
  EXPECT_EQ(builder->buildCalls.load(), 1);
  EXPECT_EQ(holder.GetLogger(), nullptr);
  EXPECT_FALSE(holder.IsEnabled(LOG_LEVEL_CRITICAL));
  // A missing logger is an error to the caller, unlike a level that is switched off, which an
  // extended logger's path answers with 0.
  EXPECT_EQ(Log1(holder, LOG_LEVEL_ERROR, L"%s", L"x"), 1627);
  EXPECT_EQ(holder.LogFormat2(LOG_LEVEL_ERROR, L"f", L"F", 1, L"%s%s", L"a", L"b"), 1627);
  EXPECT_EQ(holder.Write(L"f", L"F", 1, LOG_LEVEL_ERROR, L"x"), 1627);
  // No logger, no bridge.
  EXPECT_EQ(holder.GetLibraryHandler(), nullptr);
  EXPECT_EQ(Halden::CLogger::GetHandler(), nullptr);
}

// The fake keeps the names of the latest build. That the application is not given there shows the
// logger came from the second attempt, while group and host still have to be passed on unchanged.
TEST(ProcessLogger, BuildFallsBackToTheBuildWithoutApplicationName) {
  LibraryHandlerScope handlers;
  auto state = std::make_shared<FakeLogState>();
  auto builder = BuilderOf<FakeExLogger>(state);
  builder->buildExResult = false;
  RecordingHandler bridge;
  ProcessLogger holder(builder.get(), &bridge);
  holder.Build(L"App", L"ZYR", nullptr, L"Host", 0);
  ASSERT_NE(holder.GetLogger(), nullptr);
  EXPECT_FALSE(builder->lastNames.applicationGiven);
  EXPECT_EQ(builder->lastNames.group, L"ZYR");
  EXPECT_EQ(builder->lastNames.host, L"Host");
}

TEST(ProcessLogger, AFailedActivationWritesNothingAndReturnsItsCode) {
  LibraryHandlerScope handlers;
  auto state = std::make_shared<FakeLogState>();
  // The logger itself is built without trouble; only its activation fails. Both the formatted path
  // and Write must hand this code back as it is.
  state->activateResult = ERROR_ACCESS_DENIED;
  auto builder = BuilderOf<FakeExLogger>(state);
  RecordingHandler bridge;
  ProcessLogger holder(builder.get(), &bridge);
  holder.Build(nullptr, L"ZYR", nullptr, nullptr, 0);
  EXPECT_EQ(Log1(holder, LOG_LEVEL_ERROR, L"%s", L"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(holder.Write(L"f", L"F", 1, LOG_LEVEL_ERROR, L"x"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(state->Records().empty());
}

// With an extended logger the holder asks for the level first and then writes through WriteEx.
TEST(ProcessLogger, ExtendedLoggerPathTestsTheLevelAndKeeps2079Characters) {
  LibraryHandlerScope handlers;
  auto state = std::make_shared<FakeLogState>();
  auto builder = BuilderOf<FakeExLogger>(state);
  RecordingHandler bridge;
  ProcessLogger holder(builder.get(), &bridge);
  holder.Build(nullptr, L"ZYR", nullptr, nullptr, 0);

  // A message below the threshold is no failure: the answer is 0 and nothing is recorded.
  EXPECT_EQ(Log1(holder, LOG_LEVEL_WARNING, L"below %s", L"threshold"), 0);
  EXPECT_TRUE(state->Records().empty());

  // Text up to 2079 characters is kept whole. At 2080 the last character is lost, and 5000 still
  // gives 2079.
  struct Case {
    size_t length, kept;
  } cases[] = {{100, 100}, {2078, 2078}, {2079, 2079}, {2080, 2079}, {3000, 2079}, {5000, 2079}};
  for (const Case& c : cases) {
    // Records pile up in the shared state, and each pass expects exactly one.
    state->records.clear();
    const std::wstring text(c.length, L'e');
    EXPECT_EQ(Log1(holder, LOG_LEVEL_ERROR, L"%s", text.c_str()), 0);
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].via, "WriteEx");
    EXPECT_EQ(records[0].text.size(), c.kept) << c.length;
    EXPECT_EQ(records[0].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(records[0].sourceFile, L"Caller.cpp");
    EXPECT_EQ(records[0].function, L"CCaller::Run");
    EXPECT_EQ(records[0].line, 77);
  }
}

// A plain logger gets LOG_LEVEL_NORMAL messages too, since the holder makes no level test on this
// path. The same level would be dropped by an extended logger at its starting threshold.
TEST(ProcessLogger, PlainLoggerPathWritesWithoutLevelTestAndCutsAbove4160) {
  LibraryHandlerScope handlers;
  auto state = std::make_shared<FakeLogState>();
  auto builder = BuilderOf<FakePlainLogger>(state);
  RecordingHandler bridge;
  ProcessLogger holder(builder.get(), &bridge);
  holder.Build(nullptr, L"ZYR", nullptr, nullptr, 0);

  // The cut is not a simple maximum. 4160 characters are kept whole, but 4161 characters shrink to
  // 2080, so a slightly longer message can lose half of its text.
  struct Case {
    LogLevel level;
    size_t length, kept;
  } cases[] = {{LOG_LEVEL_NORMAL, 10, 10},   {LOG_LEVEL_ERROR, 2080, 2080}, {LOG_LEVEL_ERROR, 3000, 3000},
               {LOG_LEVEL_ERROR, 4160, 4160}, {LOG_LEVEL_ERROR, 4161, 2080}, {LOG_LEVEL_ERROR, 5000, 2080}};
  for (const Case& c : cases) {
    state->records.clear();
    const std::wstring text(c.length, L'p');
    EXPECT_EQ(Log1(holder, c.level, L"%s", text.c_str()), 0);
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].via, "Write");
    EXPECT_EQ(records[0].level, c.level);
    // Comparing the whole text, not only its length, also catches stray characters at the end of a
    // cut message.
    EXPECT_EQ(records[0].text, std::wstring(c.kept, L'p')) << c.length;
  }
  // The library bridge's path goes to Write too, after activation.
  state->records.clear();
  EXPECT_EQ(holder.Write(L"w.cpp", L"W", 3, LOG_LEVEL_WARNING, L"bridge text"), 0);
  ASSERT_EQ(state->Records().size(), 1u);
  EXPECT_EQ(state->Records()[0].text, L"bridge text");
  EXPECT_GE(state->activateCalls.load(), 1);
}

// The inner block ends the holder while builder, bridge and state are still alive, so the effects
// of its destructor can be checked on their own.
TEST(ProcessLogger, RegistersItsBridgeAndEndsTheRegistrationWithItsLogger) {
  LibraryHandlerScope handlers;
  auto state = std::make_shared<FakeLogState>();
  auto builder = BuilderOf<FakeExLogger>(state);
  RecordingHandler bridge;
  {
    ProcessLogger holder(builder.get(), &bridge);
    holder.Build(nullptr, L"ZYR", nullptr, nullptr, 0);
    // The first call tells what the holder recorded as registered, the second what the library
    // really has in its slot. The two have to agree.
    EXPECT_EQ(holder.GetLibraryHandler(), &bridge);
    EXPECT_EQ(Halden::CLogger::GetHandler(), &bridge);
  }
  // The slot was empty before the holder came, so null here means that the holder took its bridge
  // out again. The logger it received from the builder is deleted exactly once.
  EXPECT_EQ(Halden::CLogger::GetHandler(), nullptr);
  EXPECT_EQ(state->destroyed.load(), 1);
}

TEST(ProcessLogger, ABridgeThatCannotRegisterIsNotRecorded) {
  LibraryHandlerScope handlers;
  RecordingHandler other;
  // Fills the slot first, so that the holder's bridge is refused during Build.
  ASSERT_EQ(Halden::CLogger::RegisterHandler(&other), 0);
  auto state = std::make_shared<FakeLogState>();
  auto builder = BuilderOf<FakeExLogger>(state);
  RecordingHandler bridge;
  {
    ProcessLogger holder(builder.get(), &bridge);
    holder.Build(nullptr, L"ZYR", nullptr, nullptr, 0);
    // Losing the bridge does not cost the logger: the holder stays usable and only leaves its
    // record of a library handler null.
    EXPECT_NE(holder.GetLogger(), nullptr);
    EXPECT_EQ(holder.GetLibraryHandler(), nullptr);
    // The library reports the refused registration to the handler that is already in place, so the
    // conflict turns up in other and not in bridge.
    ASSERT_EQ(other.reports.size(), 1u);
    EXPECT_EQ(other.reports[0].line, 67);
  }
  // The holder did not unregister what it had not registered.
  EXPECT_EQ(Halden::CLogger::GetHandler(), &other);
}

TEST(HaldenLogHandler, MapsMessageTypesToLevels) {
  // Types 0 and 1 share level 1, type 2 gives 4, and type 3 gives 2. Values outside that range,
  // such as -1 and 100, also get 2, so an unknown type is still mapped and not rejected.
  struct Case {
    int type;
    LogLevel level;
  } cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 2}, {-1, 2}, {100, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(ETWLogging::CHaldenLogHandler::MapMessageType(c.type), c.level) << c.type;
  }
}

// --- The default builder's choice --------------------------------------------------

struct MechanismCase {
  const char* name;
  enum Store { kNone, kPlain, kScrambled } store;
  // Has no effect with kNone, where nothing is stored.
  DWORD value;
  bool readScrambled;  // the key object passed is a CObfuscatedRegKey
  // With 0 the stored value decides. 1 gives the text logger even over a stored 0, while 2 leaves
  // a stored 1 in force and so also ends with the text logger.
  int mechanismOverride;
  // True expects a CLogging, false a CETWLogging.
  bool textLogger;
};

// Only a 1 that the reader can decode selects the text logger. A plain 1 read through the
// scrambled key counts as absent and gives the same result as no value; read through a plain key,
// the same 1 works.
TEST(DefaultLogBuilder, ChoosesTheLoggerFromTheMechanism) {
  const MechanismCase cases[] = {
      {"no value", MechanismCase::kNone, 0, true, 0, false},
      {"scrambled 1", MechanismCase::kScrambled, 1, true, 0, true},
      {"scrambled 2", MechanismCase::kScrambled, 2, true, 0, false},
      {"plain 1 read as scrambled", MechanismCase::kPlain, 1, true, 0, false},
      {"plain 1 read plainly", MechanismCase::kPlain, 1, false, 0, true},
      {"override 1", MechanismCase::kScrambled, 0, true, 1, true},
      {"override 2", MechanismCase::kScrambled, 1, true, 2, true},
  };
  for (const MechanismCase& c : cases) {
    // A new key for each case keeps one case's value from being seen by the next. Writer and
    // reader must both ask for the 32-bit view in which this key was made.
    ZyrTest::ScratchRegKey scratch(KEY_WOW64_32KEY);
    if (c.store == MechanismCase::kPlain) {
      Halden::CRegKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch.Path().c_str(), KEY_WRITE | KEY_WOW64_32KEY), 0);
      ASSERT_EQ(key.SetDWORDValue(L"Logging Mechanism", c.value), 0);
    } else if (c.store == MechanismCase::kScrambled) {
      Halden::CObfuscatedRegKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, scratch.Path().c_str(), KEY_WRITE | KEY_WOW64_32KEY), 0);
      ASSERT_EQ(key.SetDWORDValue(L"Logging Mechanism", c.value), 0);
    }
    // The builder sees a CRegKey pointer in both cases. The class behind it decides whether the
    // value has to be a container.
    std::unique_ptr<Halden::CRegKey> reader(c.readScrambled ? new Halden::CObfuscatedRegKey() : new Halden::CRegKey());
    ASSERT_EQ(reader->Open(HKEY_LOCAL_MACHINE, scratch.Path().c_str(), KEY_QUERY_VALUE | KEY_WOW64_32KEY), 0);

    ETWLogging::CDefaultLogBuilder builder;
    ETWLogging::CLoggingIf* logger = nullptr;
    ASSERT_TRUE(builder.BuildEx(nullptr, L"ZYR", nullptr, nullptr, c.mechanismOverride, &logger, reader.get()))
        << c.name;
    // BuildEx hands the logger over through its out parameter, and the caller has to delete it. It
    // is wrapped before the checks so that every path out of the loop body frees it.
    std::unique_ptr<ETWLogging::CLoggingIf> owned(logger);
    // The two checks are opposites, so a logger of some third class would fail one of them.
    EXPECT_EQ(dynamic_cast<ETWLogging::CLogging*>(logger) != nullptr, c.textLogger) << c.name;
    EXPECT_EQ(dynamic_cast<ETWLogging::CETWLogging*>(logger) != nullptr, !c.textLogger) << c.name;
  }
}

TEST(DefaultLogBuilder, RefusesBadArgumentsAndFallsBackWithoutApplication) {
  ETWLogging::CDefaultLogBuilder builder;
  ETWLogging::CLoggingIf* logger = nullptr;
  // An empty group is refused, and so is an empty host in the next call, although a null host is
  // accepted. Build refuses an empty group in the same way, even with an override of 1.
  EXPECT_FALSE(builder.BuildEx(nullptr, L"", nullptr, nullptr, 0, &logger, nullptr));
  EXPECT_FALSE(builder.BuildEx(nullptr, L"ZYR", nullptr, L"", 0, &logger, nullptr));
  EXPECT_FALSE(builder.Build(L"", nullptr, nullptr, 1, &logger, nullptr));
  EXPECT_EQ(logger, nullptr);

  // The out pointer must be null on entry. A builder that overwrote a non-null one would lose the
  // caller's logger, so the call is refused and the pointer stays as it was.
  ETWLogging::CETWLogging existing;
  logger = &existing;
  EXPECT_FALSE(builder.BuildEx(nullptr, L"ZYR", nullptr, nullptr, 0, &logger, nullptr));
  EXPECT_EQ(logger, &existing);

  // An application without settings fails; the build without one works.
  logger = nullptr;
  // A unique name makes sure that no settings for this application exist on the machine running
  // the test.
  const std::wstring unknown = ZyrTest::UniqueName(L"NoSuchApp");
  ZyrTest::ScratchRegKey scratch(KEY_WOW64_32KEY);
  Halden::CObfuscatedRegKey reader;
  ASSERT_EQ(reader.Open(HKEY_LOCAL_MACHINE, scratch.Path().c_str(), KEY_QUERY_VALUE | KEY_WOW64_32KEY), 0);
  EXPECT_FALSE(builder.BuildEx(unknown.c_str(), L"ZYR", nullptr, nullptr, 0, &logger, &reader));
  EXPECT_EQ(logger, nullptr);
  ASSERT_TRUE(builder.Build(L"ZYR", nullptr, nullptr, 0, &logger, &reader));
  std::unique_ptr<ETWLogging::CLoggingIf> owned(logger);
  auto* etw = dynamic_cast<ETWLogging::CETWLogging*>(logger);
  ASSERT_NE(etw, nullptr);
  // A logger built without an application name still carries one, VEK.
  EXPECT_EQ(etw->GetProperties().ApplicationName(), L"VEK");
}

// --- The module's own holder (each case in a fresh process) ------------------------

void LogFromThread(HANDLE start) {
  WaitForSingleObject(start, INFINITE);
  ZYR_LOG(LOG_LEVEL_ERROR, L"first call");
}

TEST(ModuleProcessLogger, FirstCallsOfManyThreadsBuildOneLoggerWithTheDefaultNames) {
  // The extra parentheses keep commas in the lambda from splitting the macro's argument.
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    // Static storage lets the captureless lambda below reach the state, and keeps state and
    // builder in existence after this body returns, when the module's holder is still there.
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // A manual-reset event stays signalled, so one SetEvent releases all 16 threads, including any
    // that reach the wait late. Their first calls then overlap as much as possible.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) threads.emplace_back(LogFromThread, start);
    SetEvent(start);
    for (auto& thread : threads) thread.join();
    CloseHandle(start);
    // One build for 16 callers, and no spare logger built and thrown away. All 16 messages arrive,
    // so no thread loses its message while another one is building.
    EXPECT_EQ(builder.buildExCalls.load(), 1);
    EXPECT_EQ(builder.buildCalls.load(), 0);
    EXPECT_EQ(state->destroyed.load(), 0);
    EXPECT_EQ(state->Records().size(), 16u);
    EXPECT_FALSE(builder.lastNames.applicationGiven);
    // These names stand in when nobody has called SetLoggingNames.
    EXPECT_EQ(builder.lastNames.group, L"_no_group");
    EXPECT_EQ(builder.lastNames.host, L"_no_host");
    EXPECT_EQ(builder.lastNames.module, nullptr);
    EXPECT_EQ(builder.lastNames.mechanismOverride, 0);
    // Later names do not rebuild.
    SetLoggingNames(nullptr, L"Other", nullptr, nullptr, 0);
    ZYR_LOG(LOG_LEVEL_ERROR, L"again");
    EXPECT_EQ(builder.buildExCalls.load(), 1);
  }));
}

TEST(ModuleProcessLogger, NamesSetBeforeTheFirstCallReachTheBuilder) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    SetLoggingNames(L"App", L"ZYR", GetModuleHandleW(nullptr), nullptr, 1);
    // A level query is enough to trigger the build; no message has to be written first.
    EXPECT_TRUE(IsLogLevelEnabled(LOG_LEVEL_ERROR));
    EXPECT_TRUE(builder.lastNames.applicationGiven);
    EXPECT_EQ(builder.lastNames.application, L"App");
    EXPECT_EQ(builder.lastNames.group, L"ZYR");
    // Once names are set, a null host reaches the builder as not given. It is not replaced by the
    // default _no_host.
    EXPECT_FALSE(builder.lastNames.hostGiven);
    EXPECT_EQ(builder.lastNames.module, GetModuleHandleW(nullptr));
    EXPECT_EQ(builder.lastNames.mechanismOverride, 1);
  }));
}

TEST(ModuleProcessLogger, AThrowingBuildDoesNotEscapeAndIsTriedAgain) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    // Makes only the first build throw.
    builder.throwingBuilds = 1;
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // The exception stops inside the logging code, and the query answers false as if the level
    // were off.
    EXPECT_FALSE(IsLogLevelEnabled(LOG_LEVEL_ERROR));
    ZYR_LOG(LOG_LEVEL_ERROR, L"after the failed build");
    // The count includes the build that threw. The second call built again and its own message got
    // through, so a failed first attempt does not switch logging off for good.
    EXPECT_EQ(builder.buildExCalls.load(), 2);
    ASSERT_EQ(state->Records().size(), 1u);
    EXPECT_EQ(state->Records()[0].text, L"after the failed build");
  }));
}

TEST(ModuleProcessLogger, MessageTextIsWrittenAsTextAndFormatsTakeTheirArguments) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // The message has no arguments, so taking it for a format would read values that were never
    // passed. The record must hold every character, including both percent signs at the end.
    ZYR_LOG(LOG_LEVEL_ERROR, L"100% done %s %d %n %%");
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"open failed, error %d", 5);
    ZYR_LOGF2(LOG_LEVEL_CRITICAL, L"%s = %d", L"count", 42);
    // A null text is not dropped; it gives a record with empty text.
    LogMessage(LOG_LEVEL_ERROR, L"f.cpp", L"F", 1, nullptr);
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].text, L"100% done %s %d %n %%");
    // The macro passes on the file name without its directory.
    EXPECT_EQ(records[0].sourceFile, L"ProcessLoggerTest.cpp");
    EXPECT_EQ(records[1].text, L"open failed, error 5");
    EXPECT_EQ(records[1].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(records[2].text, L"count = 42");
    EXPECT_EQ(records[2].level, LOG_LEVEL_CRITICAL);
    EXPECT_EQ(records[3].text, L"");
  }));
}

TEST(ModuleProcessLogger, LogMessageCutsByLoggerKind) {
  // LogMessage has the same limits as the holder's formatted calls. The logger's kind is fixed
  // once it is built, so each case needs a process of its own.
  struct Case {
    bool extended;
    size_t length, kept;
  } cases[] = {{true, 3000, 2079}, {false, 3000, 3000}, {false, 4160, 4160}, {false, 5000, 2080}};
  for (const Case& c : cases) {
    ZYR_EXPECT_IN_FRESH_PROCESS(([c] {
      static auto state = std::make_shared<FakeLogState>();
      // The return type is spelled out because the two branches return pointers to different
      // classes.
      static FakeBuilder builder([c]() -> ETWLogging::CLoggingIf* {
        if (c.extended) return new FakeExLogger(state);
        return new FakePlainLogger(state);
      });
      ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
      const std::wstring text(c.length, L'c');
      LogMessage(LOG_LEVEL_ERROR, L"f.cpp", L"F", 1, text.c_str());
      ASSERT_EQ(state->Records().size(), 1u);
      EXPECT_EQ(state->Records()[0].text.size(), c.kept);
    }));
  }
}

TEST(ModuleProcessLogger, LibraryReportsReachTheLoggerThroughTheBridge) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // Before a process logger exists the bridge builds none.
    ETWLogging::CHaldenLogHandler::Instance().Handle(2, L"early.cpp", L"Early", 1, L"dropped");
    EXPECT_EQ(builder.buildExCalls.load(), 0);

    ZYR_LOG(LOG_LEVEL_ERROR, L"build it");
    Halden::ILoggingHandler* bridge = &ETWLogging::CHaldenLogHandler::Instance();
    // Building the logger also registered the bridge, so library reports now have somewhere to go.
    EXPECT_EQ(Halden::CLogger::GetHandler(), bridge);

    // A second handler is refused, and the conflict is reported through the
    // bridge into the log.
    state->records.clear();
    RecordingHandler other;
    EXPECT_EQ(Halden::CLogger::RegisterHandler(&other), 5023);
    EXPECT_EQ(Halden::CLogger::GetHandler(), bridge);
    std::vector<LoggedRecord> records = state->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LOG_LEVEL_ERROR);
    EXPECT_EQ(records[0].sourceFile, L"Logging\\internal_logging");
    EXPECT_EQ(records[0].function, L"Halden::CLogger::RegisterHandler");
    EXPECT_EQ(records[0].line, 67);
    // The message prints both handler addresses with 32 bits. The casts cut wider pointers to
    // their low half, so the expected text is built the same way on any platform.
    const std::wstring tail = Halden::FormatString(
        L": Registered Logging Handler 0x%08X cannot be replaced with 0x%08X",
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(bridge)),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&other)));
    EXPECT_TRUE(ZyrTest::EndsWith(records[0].text, tail)) << records[0].text;

    // Reports below the logger's threshold are not written.
    state->records.clear();
    // Type 1 maps to level 1 and type 7 to level 2, and both lie below the fake logger's starting
    // threshold.
    Halden::CLogger::Report(1, L"lib.cpp", L"Lib::Info", 5, L"info %d", 1);
    Halden::CLogger::Report(7, L"lib.cpp", L"Lib::Other", 6, L"other");
    EXPECT_TRUE(state->Records().empty());
    // The threshold is asked for at each report, so lowering it lets the next type 1 report
    // through without a rebuild.
    state->threshold = LOG_LEVEL_NORMAL;
    Halden::CLogger::Report(1, L"lib.cpp", L"Lib::Info", 5, L"info %d", 2);
    ASSERT_EQ(state->Records().size(), 1u);
    EXPECT_EQ(state->Records()[0].level, LOG_LEVEL_NORMAL);
    EXPECT_EQ(state->Records()[0].text, L"info 2");
  }));
}

TEST(ModuleProcessLogger, CallsAfterModuleExitAreDropped) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    ZYR_LOG(LOG_LEVEL_ERROR, L"before exit");
    // Runs the module's shutdown by hand, while the test can still look at the result: the logger
    // is deleted and the bridge is out of the library's slot.
    ProcessLogger::CloseModule();
    EXPECT_EQ(state->destroyed.load(), 1);
    EXPECT_EQ(Halden::CLogger::GetHandler(), nullptr);
    EXPECT_FALSE(IsLogLevelEnabled(LOG_LEVEL_CRITICAL));
    ZYR_LOG(LOG_LEVEL_CRITICAL, L"after exit");
    ZYR_LOGF2(LOG_LEVEL_CRITICAL, L"%s %d", L"after", 2);
    ETWLogging::CHaldenLogHandler::Instance().Handle(2, L"late.cpp", L"Late", 1, L"late report");
    // The one record is the message from before the exit. Neither macros, level query nor bridge
    // brings the logger back, so the build count stays at 1 as well.
    EXPECT_EQ(state->Records().size(), 1u);
    EXPECT_EQ(builder.buildExCalls.load(), 1);
  }));
}

void LogForever() {
  // Has no end condition; only the end of the process stops it.
  for (;;) ZYR_LOG(LOG_LEVEL_ERROR, L"still running");
}

TEST(ModuleProcessLogger, ProcessExitWhileAnotherThreadLogsDoesNotCrash) {
  ZYR_EXPECT_IN_FRESH_PROCESS(([] {
    static auto state = std::make_shared<FakeLogState>();
    static FakeBuilder builder([] { return new FakeExLogger(state); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
    // Must be detached: joining would never return, and destroying a joinable std::thread ends the
    // process through std::terminate.
    std::thread(LogForever).detach();
    // Waits until messages are really flowing, so that the exit below falls into running log calls
    // and not before the thread has started.
    ASSERT_TRUE(ZyrTest::WaitFor([] { return state->recordCount.load() > 100; }, 10000));
    // The static destructors run while the thread keeps logging.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }));
}

}  // namespace
