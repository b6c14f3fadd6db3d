#pragma once
// The product record that the status functions fill.

#include <cstdint>
#include <string>

#include "ThirdPartyConstants.h"

namespace ZyrThird {

struct ProductRecord {
  int32_t state = STAT_UNKNOWN;
  int32_t upToDate = UPTODATE_UNKNOWN;
  wchar_t name[kProductTextLength] = {};
  wchar_t company[kProductTextLength] = {};
};

// State 0, up to date 0, empty texts.
void ClearProductRecord(ProductRecord* record);
// Copies text into a record field, cut to the field's size and terminated.
void SetProductText(wchar_t (&field)[kProductTextLength], const std::wstring& text);

// Names used in log lines (a value without a name is written as its number).
std::wstring ProductStateName(int32_t state);
std::wstring UpToDateName(int32_t upToDate);
// name{ STATE, UPTODATE }
std::wstring DescribeProductRecord(const ProductRecord& record);

}  // namespace ZyrThird
