#pragma once
// ETWLogging::internal::ETWLogRecord: the data of one ETW log event, and its
// serialised form: fields of u32 id, u32 type, u16 byte length and the data,
// little-endian, in the order of the field ids below.

#include <windows.h>

#include <cstdint>
#include <string>

#include "log/GrowableBuffer.h"

namespace ETWLogging {
namespace internal {

struct ETWLogRecord {
  // Field ids.
  enum : uint32_t {
    kFieldProcessId = 4,
    kFieldThreadId = 5,
    kFieldSourceFile = 6,
    kFieldLine = 7,
    kFieldFunction = 8,
    kFieldModuleFile = 9,
    kFieldModuleVersion = 10,
    kFieldGroupName = 11,
    kFieldMessage = 12,
    kFieldProgramFile = 13,
  };
  // Field types.
  enum : uint32_t { kTypeUnsigned32 = 2, kTypeText = 4, kTypeSigned32 = 5 };

  DWORD processId = 0;
  DWORD threadId = 0;
  std::wstring programFile;
  std::wstring sourceFile;
  int line = 0;
  std::wstring function;
  std::wstring moduleFile;
  std::wstring moduleVersion;
  std::wstring groupName;
  std::wstring message;

  // Appends the fields in order; false when an append failed (the event is
  // then dropped).
  bool Serialize(CGrowableBuffer* buffer) const;
};

}  // namespace internal
}  // namespace ETWLogging
