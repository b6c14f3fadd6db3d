/*
 * Converts JSON text to maps of strings and back. The reading methods all go through
 * ParseDocument, check the kind of the root, and then copy string members out of the RapidJSON
 * document, so the results do not depend on it afterwards. The writing methods build on
 * RecordToJson; two of them return a bare member without outer braces, which the caller has to
 * join into an object. No method keeps state between calls.
 */
#include "store/RapidJasonParser.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "log/Log.h"

namespace {

using Encoding = rapidjson::UTF16<wchar_t>;
using Document = rapidjson::GenericDocument<Encoding>;
using Value = rapidjson::GenericValue<Encoding>;
using StringBuffer = rapidjson::GenericStringBuffer<Encoding>;
using Writer = rapidjson::Writer<StringBuffer, Encoding, Encoding>;

int ParseDocument(const std::wstring& json, Document& document) {
  if (json.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Invalid jsonString argument");
    return ERROR_INVALID_PARAMETER;
  }
  // The parser reads up to a terminating U+0000; one inside the text would
  // hide what follows it, so such a text is malformed.
  if (json.find(L'\0') != std::wstring::npos) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Parse Error: %d", static_cast<int>(rapidjson::kParseErrorStringInvalidEncoding));
    return ERROR_INVALID_PARAMETER;
  }
  document.Parse<rapidjson::kParseIterativeFlag>(json.c_str());
  if (document.HasParseError()) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"Parse Error: %d", static_cast<int>(document.GetParseError()));
    return ERROR_INVALID_PARAMETER;
  }
  return 0;
}

// Members that are not strings are skipped without an error. When a key occurs twice the last
// string wins: {"a":"1","a":"2"} gives a=2, while {"a":"1","a":5} keeps a=1.
StoreRecord ObjectToRecord(const Value& object) {
  StoreRecord record;
  for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
    if (!member->value.IsString()) continue;
    std::wstring key(member->name.GetString(), member->name.GetStringLength());
    // A value ends at its first U+0000.
    record[key] = member->value.GetString();
  }
  return record;
}

// Adds to records without clearing it. Elements that are not objects are dropped, so positions can
// shift: [{},1,{}] gives two empty records, and the second comes from index 2.
void AppendObjects(const Value& array, StoreRecordArray& records) {
  for (auto element = array.Begin(); element != array.End(); ++element) {
    if (element->IsObject()) records.push_back(ObjectToRecord(*element));
  }
}

}  // namespace

CRapidJasonParser::~CRapidJasonParser() = default;

int CRapidJasonParser::JsonObjectToMap(const std::wstring& json, std::map<std::wstring, StoreRecord>& objects) {
  std::map<std::wstring, StoreRecordArray> arrays;
  return JsonToMaps(json, objects, arrays);
}

int CRapidJasonParser::JsonNamedArrayToVector(const std::wstring& json,
                                              std::map<std::wstring, StoreRecordArray>& arrays) {
  std::map<std::wstring, StoreRecord> objects;
  return JsonToMaps(json, objects, arrays);
}

int CRapidJasonParser::JsonToMaps(const std::wstring& json, std::map<std::wstring, StoreRecord>& objects,
                                  std::map<std::wstring, StoreRecordArray>& arrays) {
  Document document;
  const int result = ParseDocument(json, document);
  if (result != 0) return result;
  if (!document.IsObject()) return ERROR_INVALID_PARAMETER;
  // The maps are added to, not cleared, and stay untouched if the parse or the root check fails. A
  // repeated object name replaces the earlier record, whereas a repeated array name appends to the
  // same vector. Members of other kinds are ignored.
  for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
    const std::wstring name(member->name.GetString(), member->name.GetStringLength());
    if (member->value.IsObject()) {
      objects[name] = ObjectToRecord(member->value);
    } else if (member->value.IsArray()) {
      // Indexing creates the entry, so an empty array still appears in the map, with no records.
      AppendObjects(member->value, arrays[name]);
    }
  }
  return 0;
}

int CRapidJasonParser::JsonArrayToVector(const std::wstring& json, StoreRecordArray& records) {
  Document document;
  const int result = ParseDocument(json, document);
  if (result != 0) return result;
  if (!document.IsArray()) return ERROR_INVALID_PARAMETER;
  AppendObjects(document, records);
  return 0;
}

int CRapidJasonParser::RecordToJson(const StoreRecord& record, std::wstring& json) {
  StringBuffer buffer;
  Writer writer(buffer);
  bool ok = writer.StartObject();
  for (const auto& entry : record) {
    // The explicit lengths let a key or value contain U+0000, which is written as an escape
    // instead of ending the string.
    ok = ok && writer.Key(entry.first.data(), static_cast<rapidjson::SizeType>(entry.first.size())) &&
         writer.String(entry.second.data(), static_cast<rapidjson::SizeType>(entry.second.size()));
  }
  ok = ok && writer.EndObject();
  if (!ok) return ERROR_INVALID_PARAMETER;
  // GetSize counts bytes, not characters: on Windows "{}" is 4 bytes and so 2 code units.
  json.assign(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
  return 0;
}

// The name is inserted without escaping, so it must not contain a quote, a backslash or a control
// character.
int CRapidJasonParser::RecordMemberToJson(const std::wstring& name, const StoreRecord& record, std::wstring& json) {
  std::wstring object;
  const int result = RecordToJson(record, object);
  if (result != 0) return result;
  json = L"\"" + name + L"\":" + object;
  return 0;
}

// The name has the same limits as in RecordMemberToJson. The text is built locally, so json keeps
// its old value if a record fails. No records give "name":[], which JsonToMaps reads back as an
// empty entry.
int CRapidJasonParser::RecordArrayMemberToJson(const std::wstring& name, const StoreRecordArray& records,
                                               std::wstring& json) {
  std::wstring text = L"\"" + name + L"\":[";
  for (size_t i = 0; i < records.size(); ++i) {
    std::wstring object;
    const int result = RecordToJson(records[i], object);
    if (result != 0) return result;
    if (i != 0) text += L",";
    text += object;
  }
  text += L"]";
  json = std::move(text);
  return 0;
}
