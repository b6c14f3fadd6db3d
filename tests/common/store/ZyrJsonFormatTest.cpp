/*
 * Checks the store's in-memory tables and their JSON text without a store file: a test parses text
 * or calls setters, then compares what the getters return or the whole text from getJson. The
 * writer puts the five members in a fixed order and sorts the keys of a record, so a complete
 * store can be compared as one string. Calls report a Win32 error number, 0 for success, and many
 * checks also look at what a failed call does to its output argument. The tests work on Tables
 * objects of their own, so no content passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "store/StoreConstants.h"
#include "store/ZyrJsonFormat.h"

namespace {

// A store object of the test's own (own mutex, no file): tables and text only.
class Tables : public CZyrJsonFormat {
 public:
  Tables() : CZyrJsonFormat(OwnOptions()) {}

 private:
  // Static because it runs to build the argument of the base class constructor, before the object
  // has any members to use.
  static Options OwnOptions() {
    Options options;
    // A fresh name per object keeps these tests from contending with a real store or with a
    // parallel test run for one mutex.
    options.mutexName = ZyrTest::UniqueName(L"Global\\zyrjson");
    return options;
  }
};

// The check is EXPECT_EQ because ASSERT_EQ returns without a value, which a function that returns
// a string cannot do.
std::wstring JsonOf(CZyrJsonFormat& store) {
  std::wstring json;
  EXPECT_EQ(store.getJson(json), 0);
  return json;
}

// Empty tables are written out and not left away: {} for the three objects, [] for the two arrays.
const wchar_t kEmptyStore[] = L"{ \"oobe\":{},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{},\"Entitlement\":{} }";

// Every member, keys out of order, and a value that needs every kind of escape.
const wchar_t kKnownStore[] =
    L"{ \"oobe\":{\"InitializeDbTime\":\"1700000000\",\"completedtime\":\"1700000100\",\"oobestate\":\"2\"},"
    L"\"Packages\":[{\"AutoDownLoadFlag\":\"1\",\"PkgID\":\"zyrvek\"}],"
    L"\"ScheduleTask\":[{\"IntervalInSec\":\"14400\",\"Name\":\"AutoDownload\",\"Param\":\"/context=4\",\"Type\":\"3\"}],"
    L"\"eula\":{\"acceptancetype\":\"jeula\",\"eulastate\":\"1\"},"
    L"\"Entitlement\":{\"autodownloadcount\":\"3\","
    L"\"note\":\"q\\\"b\\\\s/\\n\\t\\r\\b\\f\\u0001\\u001F \u00e9\u4e2d\"} }";
const wchar_t kNoteValue[] = L"q\"b\\s/\n\t\r\b\f\x01\x1f \u00e9\u4e2d";

void FillKnownContent(CZyrJsonFormat& store) {
  store.SetOobeState(2);
  store.SetOobeParameter(Zyr::kStoreKeyCompletedTime, L"1700000100");
  store.SetOobeParameter(Zyr::kStoreKeyInitializeDbTime, L"1700000000");
  // No record for zyrvek exists yet, so the setter appends one and fills in its PkgID itself.
  store.SetPkgParameter(L"zyrvek", Zyr::kStoreKeyAutoDownLoadFlag, L"1");
  store.AddTask(L"AutoDownload", {{L"Type", L"3"},
                                  {L"Param", L"/context=4"},
                                  {L"Name", L"AutoDownload"},
                                  {L"IntervalInSec", L"14400"}});
  store.SetEulaState(1);
  store.SetEulaParameter(Zyr::kStoreKeyAcceptanceType, L"jeula");
  store.SetEntParameter(L"note", kNoteValue);
  store.SetEntParameter(Zyr::kStoreParamAutoDownloadCount, L"3");
}

TEST(CZyrJsonFormat, EmptyStoreIsWrittenWithEveryMemberInOrder) {
  Tables store;
  EXPECT_EQ(JsonOf(store), kEmptyStore);
}

TEST(CZyrJsonFormat, KnownContentIsWrittenExactlyAndParsesBackToTheSameTables) {
  Tables store;
  FillKnownContent(store);
  EXPECT_EQ(JsonOf(store), kKnownStore);

  Tables reread;
  // Parses the literal and not the first store's output, so that a mistake common to writer and
  // parser cannot cancel itself out.
  ASSERT_EQ(reread.parseJson(kKnownStore), 0);
  EXPECT_EQ(JsonOf(reread), kKnownStore);
  // The known store holds no -1, so a getter that reports success without setting its argument is
  // noticed.
  int state = -1;
  EXPECT_EQ(reread.GetOobeState(state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(reread.GetEulaState(state), 0);
  EXPECT_EQ(state, 1);
  std::wstring value;
  EXPECT_EQ(reread.GetEntParameter(L"note", value), 0);
  EXPECT_EQ(value, kNoteValue);
  EXPECT_EQ(reread.GetPkgParameter(L"zyrvek", Zyr::kStoreKeyAutoDownLoadFlag, value), 0);
  EXPECT_EQ(value, L"1");
  StoreRecord task;
  EXPECT_EQ(reread.GetTask(L"AutoDownload", task), 0);
  EXPECT_EQ(task, (StoreRecord{{L"IntervalInSec", L"14400"},
                               {L"Name", L"AutoDownload"},
                               {L"Param", L"/context=4"},
                               {L"Type", L"3"}}));
}

TEST(CZyrJsonFormat, ParsingKeepsTheKnownTablesAndRefusesMalformedText) {
  struct Case {
    const wchar_t* json;
    int expected;
    const wchar_t* rewritten;  // getJson afterwards
  } cases[] = {
      // Unknown members are read past and gone at the next save.
      {L"{\"oobe\":{\"oobestate\":\"2\"},\"extra\":{\"a\":\"b\"},\"more\":[{\"x\":\"y\"}],\"Entitlement\":{\"k\":\"v\"}}",
       0, L"{ \"oobe\":{\"oobestate\":\"2\"},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{},\"Entitlement\":{\"k\":\"v\"} }"},
      // A table of the wrong kind is ignored.
      {L"{\"oobe\":[{\"oobestate\":\"2\"}],\"Packages\":{\"PkgID\":\"p\"}}", 0, kEmptyStore},
      // Members that are not strings are skipped; a repeated key keeps its last value.
      {L"{\"oobe\":{\"oobestate\":2,\"completedtime\":\"5\",\"x\":null},\"eula\":{\"eulastate\":\"1\",\"eulastate\":\"3\"}}",
       0, L"{ \"oobe\":{\"completedtime\":\"5\"},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{\"eulastate\":\"3\"},\"Entitlement\":{} }"},
      // A value ends at its first U+0000.
      {L"{\"Entitlement\":{\"k\":\"ab\\u0000cd\"}}", 0,
       L"{ \"oobe\":{},\"Packages\":[],\"ScheduleTask\":[],\"eula\":{},\"Entitlement\":{\"k\":\"ab\"} }"},
      // Records of a repeated array member are appended; elements that are not objects are skipped.
      {L"{\"ScheduleTask\":[{\"Name\":\"a\"}],\"ScheduleTask\":[{\"Name\":\"b\"},3],\"Packages\":[\"x\",{\"PkgID\":\"p\"}]}",
       0, L"{ \"oobe\":{},\"Packages\":[{\"PkgID\":\"p\"}],\"ScheduleTask\":[{\"Name\":\"a\"},{\"Name\":\"b\"}],\"eula\":{},\"Entitlement\":{} }"},
      {L" \t\r\n{ }\r\n", 0, kEmptyStore},
      {L"", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"{\"oobe\":{},}", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"{\"oobe\":{\"oobestate\":\"2\",}}", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"{\"oobe\":{}} // note", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"/* note */{\"oobe\":{}}", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"{\"oobe\":{}}\f", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"{\"oobe\":{}}{}", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"[{\"oobestate\":\"2\"}]", ERROR_INVALID_PARAMETER, kEmptyStore},
      {L"\"text\"", ERROR_INVALID_PARAMETER, kEmptyStore},
  };
  // A new store per case, so that a refused text is seen to leave the tables empty. Example:
  // {"oobe":{"oobestate":"2",}} has a readable member before the stray comma, yet getJson
  // afterwards gives kEmptyStore.
  for (const Case& c : cases) {
    Tables store;
    EXPECT_EQ(store.parseJson(c.json), c.expected) << c.json;
    EXPECT_EQ(JsonOf(store), c.rewritten) << c.json;
  }
  // A U+0000 inside the text itself (not escaped) hides what follows.
  Tables store;
  // The length 5 takes in the null character and the two characters after it. Without it the
  // constructor would stop at the null and pass a plain {}.
  EXPECT_EQ(store.parseJson(std::wstring(L"{}\0{,", 5)), ERROR_INVALID_PARAMETER);
}

TEST(CZyrJsonFormat, DeeplyNestedTextDoesNotExhaustTheStack) {
  // Far deeper than a parser that recurses per level could go on any stack.
  constexpr size_t kDepth = 200000;
  const std::wstring open(kDepth, L'[');
  const std::wstring close(kDepth, L']');
  Tables store;
  // Valid JSON with as many closing as opening brackets. The value of k can be read only if the
  // parser, having passed over the unknown array, is back at the level of the outer object.
  ASSERT_EQ(store.parseJson(L"{\"deep\":" + open + close + L",\"Entitlement\":{\"k\":\"v\"}}"), 0);
  std::wstring value;
  EXPECT_EQ(store.GetEntParameter(L"k", value), 0);
  EXPECT_EQ(value, L"v");
  Tables unclosed;
  // The } arrives while all 200000 arrays are still open, so the text has to be refused, again
  // without using stack per level.
  EXPECT_EQ(unclosed.parseJson(L"{\"deep\":" + open + L"}"), ERROR_INVALID_PARAMETER);
}

TEST(CZyrJsonFormat, TaskRecordsAreFoundLastAndReplacedFirst) {
  Tables store;
  // Two records share the name a, with v=1 and v=2. Getters take the last record of a name, while
  // AddTask and DeleteTask act on the first, so the steps below go from a1, b, a2 to b, a2, a3 and
  // then to b, a3.
  ASSERT_EQ(store.parseJson(L"{\"ScheduleTask\":[{\"Name\":\"a\",\"v\":\"1\"},{\"Name\":\"b\"},{\"Name\":\"a\",\"v\":\"2\"}]}"),
            0);
  StoreRecord task;
  ASSERT_EQ(store.GetTask(L"a", task), 0);
  EXPECT_EQ(task.at(L"v"), L"2");

  // AddTask removes the first record of the name and appends the new one.
  ASSERT_EQ(store.AddTask(L"a", {{L"Name", L"a"}, {L"v", L"3"}}), 0);
  std::vector<std::wstring> names;
  ASSERT_EQ(store.GetTaskNames(names), 0);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"a", L"a"}));
  ASSERT_EQ(store.GetTask(L"a", task), 0);
  EXPECT_EQ(task.at(L"v"), L"3");

  ASSERT_EQ(store.DeleteTask(L"a"), 0);
  // Deleting a name that has no record is a success and changes nothing.
  ASSERT_EQ(store.DeleteTask(L"missing"), 0);
  ASSERT_EQ(store.GetTaskNames(names), 0);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"a"}));
  ASSERT_EQ(store.GetTask(L"a", task), 0);
  EXPECT_EQ(task.at(L"v"), L"3");

  // Names are compared exactly.
  EXPECT_EQ(store.GetTask(L"A", task), ERROR_NOT_FOUND);
  ASSERT_EQ(store.ClearTasks(), 0);
  // Filled beforehand to show that a failed GetTaskNames leaves the caller's list as it was.
  names = {L"kept"};
  EXPECT_EQ(store.GetTaskNames(names), ERROR_NOT_FOUND);
  EXPECT_EQ(names, std::vector<std::wstring>{L"kept"});
}

TEST(CZyrJsonFormat, PackageAttributesAreAddedOnlyWhereMissing) {
  Tables store;
  ASSERT_EQ(store.parseJson(L"{\"Packages\":[{\"PkgID\":\"p\",\"flag\":\"old\"},{\"PkgID\":\"p\"},{\"name\":\"no id\"}]}"),
            0);
  // The first record of p already has the flag and keeps "old"; the second has none and gets
  // "new".
  ASSERT_EQ(store.SetPkgParameter(L"p", L"flag", L"new"), 0);
  // No record has the id q, so one is appended with PkgID q and flag q1.
  ASSERT_EQ(store.SetPkgParameter(L"q", L"flag", L"q1"), 0);

  struct Case {
    const wchar_t* pkgId;
    const wchar_t* key;
    int expected;
    const wchar_t* value;
  } cases[] = {
      {L"p", L"flag", 0, L"old"},  // first record that has the key
      {L"q", L"flag", 0, L"q1"},   // a record appended for an unknown id
      {L"q", L"other", ERROR_FILE_NOT_FOUND, L"untouched"},
      {L"r", L"flag", ERROR_FILE_NOT_FOUND, L"untouched"},
  };
  // An unknown key and an unknown id both give ERROR_FILE_NOT_FOUND, while the other getters
  // tested here answer ERROR_NOT_FOUND. A caller that compares the status must keep the two apart.
  for (const Case& c : cases) {
    std::wstring value = L"untouched";
    EXPECT_EQ(store.GetPkgParameter(c.pkgId, c.key, value), c.expected) << c.pkgId << L"/" << c.key;
    EXPECT_EQ(value, c.value) << c.pkgId << L"/" << c.key;
  }
  StoreRecord info;
  ASSERT_EQ(store.GetPackageInfo(L"p", info), 0);  // the last record of the id, which got the attribute
  EXPECT_EQ(info, (StoreRecord{{L"PkgID", L"p"}, {L"flag", L"new"}}));
  std::vector<std::wstring> ids;
  ASSERT_EQ(store.GetPackageList(ids), 0);
  // The list has an entry per record, not per distinct id, so p comes twice; the record without a
  // PkgID is left out.
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"p", L"p", L"q"}));

  Tables empty;
  EXPECT_EQ(empty.GetPackageInfo(L"p", info), ERROR_NOT_FOUND);
  EXPECT_EQ(empty.GetPackageList(ids), ERROR_NOT_FOUND);
}

TEST(CZyrJsonFormat, ParametersAndStatesReportWhatIsMissing) {
  Tables store;
  ASSERT_EQ(store.parseJson(L"{\"oobe\":{\"oobestate\":\" 12x\"},\"eula\":{\"eulastate\":\"abc\"},"
                            L"\"Entitlement\":{\"empty\":\"\",\"count\":\"7\"}}"),
            0);
  int state = -1;
  // The state is stored as text and read as a leading number: blanks are skipped and reading stops
  // at the first character that does not belong to it, so " 12x" gives 12. Text without a number,
  // such as "abc" below, gives 0 and still succeeds; success means only that the member is there.
  EXPECT_EQ(store.GetOobeState(state), 0);
  EXPECT_EQ(state, 12);
  EXPECT_EQ(store.GetEulaState(state), 0);
  EXPECT_EQ(state, 0);

  struct Case {
    const wchar_t* key;
    int expected;
    const wchar_t* value;
  } cases[] = {
      {L"count", 0, L"7"},
      {L"empty", ERROR_NOT_FOUND, L""},
      {L"missing", ERROR_NOT_FOUND, L"untouched"},
      {L"COUNT", ERROR_NOT_FOUND, L"untouched"},
  };
  // An empty value and a missing key give the same status but differ in the output: the empty
  // value overwrites it with "", the missing key leaves "untouched". Keys are compared with their
  // case, so COUNT does not find count.
  for (const Case& c : cases) {
    std::wstring value = L"untouched";
    EXPECT_EQ(store.GetEntParameter(c.key, value), c.expected) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }

  Tables empty;
  state = -1;
  EXPECT_EQ(empty.GetOobeState(state), ERROR_NOT_FOUND);
  EXPECT_EQ(empty.GetEulaState(state), ERROR_NOT_FOUND);
  EXPECT_EQ(state, -1);
  std::wstring value = L"untouched";
  EXPECT_EQ(empty.GetOobeParameter(Zyr::kStoreKeyCompletedTime, value), ERROR_NOT_FOUND);
  EXPECT_EQ(empty.GetEulaParameter(Zyr::kStoreKeyAcceptedTime, value), ERROR_NOT_FOUND);
  EXPECT_EQ(value, L"untouched");
  StoreRecord all;
  EXPECT_EQ(empty.GetEntParameters(all), ERROR_NOT_FOUND);
  // Setting a key twice replaces its value, so the record read below has one entry, a=2.
  ASSERT_EQ(empty.SetEntParameter(L"a", L"1"), 0);
  ASSERT_EQ(empty.SetEntParameter(L"a", L"2"), 0);
  EXPECT_EQ(empty.GetEntParameters(all), 0);
  EXPECT_EQ(all, (StoreRecord{{L"a", L"2"}}));
}

}  // namespace
