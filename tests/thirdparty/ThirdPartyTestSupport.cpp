/*
 * Supplies canned security center answers and captures the program's log lines for checking. A
 * static object installs a log builder before main, and the loggers it makes share one state,
 * which LogMark and the search functions read. The instance builders fill property maps, and
 * FakeSecurityCenter hands these out by namespace and class name. Tests take a mark, run the code,
 * then look only at lines after that mark.
 */
#include "ThirdPartyTestSupport.h"

#include "log/DefaultLogBuilder.h"

namespace ZyrTest {
namespace {

// Built on first use, so it is ready when g_installLogCapture asks for it during static
// initialization, whatever the order of other static objects.
std::shared_ptr<FakeLogState>& LogState() {
  static std::shared_ptr<FakeLogState> state = std::make_shared<FakeLogState>();
  return state;
}

// Every log line of this program reaches a recording logger; installed
// before the first log call.
struct InstallLogCapture {
  InstallLogCapture() {
    LogState()->threshold = LOG_LEVEL_NORMAL;
    // Static because SetModuleBuilder receives its address, which must stay valid after this
    // constructor returns.
    static FakeBuilder builder([] { return new FakeExLogger(LogState()); });
    ETWLogging::CDefaultLogBuilder::SetModuleBuilder(&builder);
  }
} g_installLogCapture;

// Only "1" gives true; "i" gives an integer where a boolean is expected.
ZyrThird::WmiValue Flag(const char* code) {
  if (code[0] == 'i') return ZyrThird::WmiValue::MakeInteger(0);
  return ZyrThird::WmiValue::MakeBoolean(code[0] == '1');
}

}  // namespace

ZyrThird::WmiInstance NewInstance(const std::wstring& name, int32_t productState, const std::wstring& company) {
  ZyrThird::WmiInstance instance = NewInstanceWithoutState(name);
  instance[L"productState"] = ZyrThird::WmiValue::MakeInteger(productState);
  if (!company.empty()) instance[L"companyName"] = ZyrThird::WmiValue::MakeText(company);
  return instance;
}

ZyrThird::WmiInstance NewInstanceWithoutState(const std::wstring& name) {
  ZyrThird::WmiInstance instance;
  instance[L"displayName"] = ZyrThird::WmiValue::MakeText(name);
  instance[L"instanceGuid"] = ZyrThird::WmiValue::MakeText(L"{00000000-0000-0000-0000-000000000000}");
  return instance;
}

ZyrThird::WmiInstance OldInstance(const std::wstring& name, const char* enabled, const char* upToDate,
                                  const wchar_t* enabledProperty, const wchar_t* upToDateProperty) {
  ZyrThird::WmiInstance instance;
  instance[L"displayName"] = ZyrThird::WmiValue::MakeText(name);
  if (enabled[0] != '-') instance[enabledProperty] = Flag(enabled);
  if (upToDate[0] != '-') instance[upToDateProperty] = Flag(upToDate);
  return instance;
}

bool FakeSecurityCenter::IsConnected(ZyrThird::SecurityCenterNamespace ns) {
  return (ns == ZyrThird::SecurityCenterNamespace::Current ? current : legacy).connected;
}

HRESULT FakeSecurityCenter::Query(ZyrThird::SecurityCenterNamespace ns, const wchar_t* className,
                                  std::vector<ZyrThird::WmiInstance>* instances) {
  instances->clear();
  const Namespace& space = ns == ZyrThird::SecurityCenterNamespace::Current ? current : legacy;
  // Noted before the failure returns, so a query that fails still shows up in queried.
  queried.push_back(className);
  if (!space.connected) return static_cast<HRESULT>(0x8004100E);
  if (FAILED(space.queryResult)) return space.queryResult;
  // A class without an entry yields S_OK and no instances. If a class is listed twice, the later
  // entry wins.
  for (const auto& entry : space.classes) {
    if (entry.first == className) *instances = entry.second;
  }
  return S_OK;
}

size_t LogMark() { return LogState()->Records().size(); }

// The mark is a record count: with 5 records at the mark and 8 now, the last 3 are returned. It
// must not exceed the present count.
std::vector<LoggedRecord> LogLinesSince(size_t mark) {
  std::vector<LoggedRecord> records = LogState()->Records();
  return std::vector<LoggedRecord>(records.begin() + static_cast<ptrdiff_t>(mark), records.end());
}

int CountLogLines(size_t mark, const std::wstring& text) {
  int count = 0;
  for (const LoggedRecord& record : LogLinesSince(mark)) {
    if (record.text == text) ++count;
  }
  return count;
}

// Text and level have to match on the same record, and the text as a whole.
bool HasLogLine(size_t mark, const std::wstring& text, LogLevel level) {
  for (const LoggedRecord& record : LogLinesSince(mark)) {
    if (record.text == text && record.level == level) return true;
  }
  return false;
}

}  // namespace ZyrTest
