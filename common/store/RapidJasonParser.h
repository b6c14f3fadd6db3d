#pragma once
// CRapidJasonParser: conversion between the store's JSON text (UTF-16) and
// its tables, over RapidJSON. Records are maps of text to text ordered by
// UTF-16 code units; only string members are read.
//
// Results: 0; 87 for an empty or malformed text (strict JSON: no comments,
// no trailing commas) or a root of the wrong kind. Parsing does not recurse:
// no nesting depth of the text can exhaust the stack.

#include <map>
#include <string>
#include <vector>

using StoreRecord = std::map<std::wstring, std::wstring>;
using StoreRecordArray = std::vector<StoreRecord>;

class CRapidJasonParser {
 public:
  CRapidJasonParser() = default;
  virtual ~CRapidJasonParser();

  // Each root member whose value is an object, as a record.
  virtual int JsonObjectToMap(const std::wstring& json, std::map<std::wstring, StoreRecord>& objects);
  // Each root member whose value is an array, as its object elements.
  virtual int JsonNamedArrayToVector(const std::wstring& json, std::map<std::wstring, StoreRecordArray>& arrays);
  // Both of the above from one parse of the text.
  virtual int JsonToMaps(const std::wstring& json, std::map<std::wstring, StoreRecord>& objects,
                         std::map<std::wstring, StoreRecordArray>& arrays);
  // The object elements of a root array.
  virtual int JsonArrayToVector(const std::wstring& json, StoreRecordArray& records);
  // "name":{...}
  virtual int RecordMemberToJson(const std::wstring& name, const StoreRecord& record, std::wstring& json);
  // "name":[{...},{...}]
  virtual int RecordArrayMemberToJson(const std::wstring& name, const StoreRecordArray& records, std::wstring& json);
  // {"key":"value",...} in key order, compact.
  virtual int RecordToJson(const StoreRecord& record, std::wstring& json);
};
