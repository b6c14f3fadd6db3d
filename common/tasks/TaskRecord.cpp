/*
 * Compares task records, converts them to and from a map of texts, and checks texts and paths. The
 * two conversions share the value-name constants, so a field must be handled in both to survive a
 * round trip. They do not call the checks, which overwrite a refused value in place with the
 * caller's replacement.
 */
#include "tasks/TaskRecord.h"

#include <regex>

#include "config/ZYRSettings.h"
#include "tasks/TaskConstants.h"

namespace {

// Character classes are spelled out in ASCII: the library's \w also matches
// non-ASCII letters.
const std::wregex& ForbiddenTextPattern() {
  // The doubled backslashes match a literal backslash plus letter, so the text C:\run is found
  // through its \r even without a carriage return.
  static const std::wregex pattern(LR"re([@&;'%]|(\r)|(\n)|(\\r)|(\\n)|(\\r\\n)|(")|(0x0f)|(%00))re");
  return pattern;
}

// A drive letter (or blank) and colon, a first folder, further folders that
// may hold blanks, a file name ending in ".exe".
const std::wregex& DrivePathPattern() {
  // C:\Tools\Sub Dir\run.exe matches as C:\Tools, the further folder Sub Dir, then run.exe.
  // C:\run.exe does not, because a first folder is required.
  static const std::wregex pattern(
      LR"re(^(?:[a-zA-Z ]:\\[A-Za-z0-9_ .$]+)\\([A-Za-z0-9_ ]+\\)*([A-Za-z0-9_.])+\.(exe)+$)re");
  return pattern;
}

// An environment variable instead of the drive; further folders without blanks.
const std::wregex& VariablePathPattern() {
  // %windir%\My Tools\run.exe matches, since the first folder may hold blanks; %windir%\My
  // Tools\Sub Dir\run.exe does not.
  static const std::wregex pattern(
      LR"re(^(%[a-zA-Z]*%\\[A-Za-z0-9_ .$]+)\\([A-Za-z0-9_]+\\)*([A-Za-z0-9_.])+\.(exe)+$)re");
  return pattern;
}

// Null means the key is absent, unlike an empty text. The pointer leads into the map.
const std::wstring* Find(const TaskRecordMap& map, const wchar_t* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// WaitForComplete counts here although the map form drops it: a record with 1, converted and read
// into a fresh record, compares unequal.
bool TaskRecord::operator==(const TaskRecord& other) const {
  return Name == other.Name && Description == other.Description && Path == other.Path && Param == other.Param &&
         Type == other.Type && LaunchMode == other.LaunchMode && IntervalInSec == other.IntervalInSec &&
         RebootWaitCount == other.RebootWaitCount && Settings == other.Settings &&
         EnvWaitIntervalInSec == other.EnvWaitIntervalInSec && WaitForComplete == other.WaitForComplete;
}

int TaskRecordToMap(const TaskRecord& record, TaskRecordMap& map) {
  map[Zyr::kTaskValueName] = record.Name;
  map[Zyr::kTaskValueDescription] = record.Description;
  map[Zyr::kTaskValueParam] = record.Param;
  map[Zyr::kTaskValuePath] = record.Path;
  map[Zyr::kTaskValueType] = std::to_wstring(record.Type);
  map[Zyr::kTaskValueLaunchMode] = std::to_wstring(record.LaunchMode);
  map[Zyr::kTaskValueIntervalInSec] = std::to_wstring(record.IntervalInSec);
  map[Zyr::kTaskValueRebootWaitCount] = std::to_wstring(record.RebootWaitCount);
  map[Zyr::kTaskValueSettings] = std::to_wstring(record.Settings);
  map[Zyr::kTaskValueEnvWaitIntervalInSec] = std::to_wstring(record.EnvWaitIntervalInSec);
  return ERROR_SUCCESS;
}

// An absent key leaves its field as it was, so a partial map updates a filled record.
int TaskRecordFromMap(const TaskRecordMap& map, TaskRecord& record) {
  if (const auto* text = Find(map, Zyr::kTaskValueName)) record.Name = *text;
  if (const auto* text = Find(map, Zyr::kTaskValueDescription)) record.Description = *text;
  if (const auto* text = Find(map, Zyr::kTaskValuePath)) record.Path = *text;
  if (const auto* text = Find(map, Zyr::kTaskValueParam)) record.Param = *text;
  if (const auto* text = Find(map, Zyr::kTaskValueType)) record.Type = CZYRSettings::TextToNumber(*text);
  if (const auto* text = Find(map, Zyr::kTaskValueLaunchMode)) record.LaunchMode = CZYRSettings::TextToNumber(*text);
  if (const auto* text = Find(map, Zyr::kTaskValueIntervalInSec)) {
    // A negative number wraps in the cast: -1 becomes 4294967295.
    record.IntervalInSec = static_cast<DWORD>(CZYRSettings::TextToNumber(*text));
  }
  if (const auto* text = Find(map, Zyr::kTaskValueRebootWaitCount)) {
    record.RebootWaitCount = static_cast<DWORD>(CZYRSettings::TextToNumber(*text));
  }
  if (const auto* text = Find(map, Zyr::kTaskValueSettings)) {
    record.Settings = static_cast<DWORD>(CZYRSettings::TextToNumber(*text));
  }
  if (const auto* text = Find(map, Zyr::kTaskValueEnvWaitIntervalInSec)) {
    record.EnvWaitIntervalInSec = static_cast<DWORD>(CZYRSettings::TextToNumber(*text));
  }
  return ERROR_SUCCESS;
}

bool CheckForbiddenCharacters(std::wstring& text, const std::wstring& replacement) {
  // Starts as found, so that a matcher exception ends in the replacement, not in acceptance.
  bool found = true;
  try {
    found = std::regex_search(text, ForbiddenTextPattern());
  } catch (const std::exception&) {
    // A text the matcher cannot handle is not accepted.
  }
  if (!found) return true;
  text = replacement;
  return false;
}

bool IsValidExecutablePath(std::wstring& path, const std::wstring& replacement) {
  bool valid = false;
  // The matcher recurses once per character: an unbounded path would
  // overflow the stack, so the length is checked first.
  if (path.size() <= Zyr::kTaskMaxPathChars) {
    try {
      // regex_match must consume the whole path, so C:\Tools\run.exe /x is refused for the text
      // after .exe.
      valid = std::regex_match(path, DrivePathPattern()) || std::regex_match(path, VariablePathPattern());
    } catch (const std::exception&) {
      valid = false;
    }
  }
  if (valid) return true;
  path = replacement;
  return false;
}
