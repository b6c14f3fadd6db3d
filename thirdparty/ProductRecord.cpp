/*
 * Resets product records, fills their fixed-size text fields and renders them as short text for
 * log lines.
 */
#include "ProductRecord.h"

#include <cwchar>

namespace ZyrThird {

void ClearProductRecord(ProductRecord* record) { *record = ProductRecord(); }

void SetProductText(wchar_t (&field)[kProductTextLength], const std::wstring& text) {
  // One element is kept for the terminator, so a text of exactly kProductTextLength characters
  // loses its last one.
  const size_t length = text.size() < kProductTextLength - 1 ? text.size() : kProductTextLength - 1;
  wmemcpy(field, text.data(), length);
  // wmemcpy adds no terminator; elements after this one keep their earlier contents.
  field[length] = L'\0';
}

std::wstring ProductStateName(int32_t state) {
  switch (state) {
    case STAT_UNKNOWN: return L"STAT_UNKNOWN";
    case STAT_NOTINST: return L"STAT_NOTINST";
    case STAT_INST: return L"STAT_INST";
    case STAT_ENABLED: return L"STAT_ENABLED";
    case STAT_DISABLED: return L"STAT_DISABLED";
    case STAT_MULTIPLE: return L"STAT_MULTIPLE";
    default: return std::to_wstring(state);
  }
}

std::wstring UpToDateName(int32_t upToDate) {
  switch (upToDate) {
    case UPTODATE_UNKNOWN: return L"UPTODATE_UNKNOWN";
    case UPTODATE_YES: return L"UPTODATE_YES";
    case UPTODATE_NO: return L"UPTODATE_NO";
    default: return std::to_wstring(upToDate);
  }
}

std::wstring DescribeProductRecord(const ProductRecord& record) {
  // The name is read up to its terminator, so the field must hold one; company is left out.
  return std::wstring(record.name) + L"{ " + ProductStateName(record.state) + L", " + UpToDateName(record.upToDate) +
         L" }";
}

}  // namespace ZyrThird
