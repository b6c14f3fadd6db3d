/*
 * Flattens a log record into the bytes sent as the event's data. Serialize chains its appends with
 * &&, so the fields go out in a fixed order and the first failure ends the chain. A field is a
 * 10-byte head (4 for the id, 4 for the type, 2 for the length) and its data, so the process id
 * takes 14 bytes. The program file, id 13, is written third.
 */
#include "log/ETWLogRecord.h"

#include <limits>

namespace ETWLogging {
namespace internal {

namespace {

bool AppendField(CGrowableBuffer* buffer, uint32_t id, uint32_t type, const void* data, uint16_t bytes) {
  return buffer->Append(&id, sizeof(id)) && buffer->Append(&type, sizeof(type)) &&
         buffer->Append(&bytes, sizeof(bytes)) && buffer->Append(data, bytes);
}

bool AppendText(CGrowableBuffer* buffer, uint32_t id, const std::wstring& text) {
  // The length field is 16 bits: a longer text is cut to fit.
  const size_t maxChars = std::numeric_limits<uint16_t>::max() / sizeof(wchar_t);
  // 65535 / 2 gives 32767 characters, so the length field holds at most 65534 bytes; no
  // terminating null is written.
  const size_t chars = text.size() < maxChars ? text.size() : maxChars;
  return AppendField(buffer, id, ETWLogRecord::kTypeText, text.c_str(),
                     static_cast<uint16_t>(chars * sizeof(wchar_t)));
}

}  // namespace

bool ETWLogRecord::Serialize(CGrowableBuffer* buffer) const {
  const uint32_t pid = processId;
  const uint32_t tid = threadId;
  const int32_t lineNumber = line;
  // A failed append would leave a half-written field behind: stop there.
  return AppendField(buffer, kFieldProcessId, kTypeUnsigned32, &pid, sizeof(pid)) &&
         AppendField(buffer, kFieldThreadId, kTypeUnsigned32, &tid, sizeof(tid)) &&
         AppendText(buffer, kFieldProgramFile, programFile) && AppendText(buffer, kFieldSourceFile, sourceFile) &&
         AppendField(buffer, kFieldLine, kTypeSigned32, &lineNumber, sizeof(lineNumber)) &&
         AppendText(buffer, kFieldFunction, function) && AppendText(buffer, kFieldModuleFile, moduleFile) &&
         AppendText(buffer, kFieldModuleVersion, moduleVersion) && AppendText(buffer, kFieldGroupName, groupName) &&
         AppendText(buffer, kFieldMessage, message);
}

}  // namespace internal
}  // namespace ETWLogging
