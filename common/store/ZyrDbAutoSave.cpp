/*
 * Ties a load and an optional save of the store to a scope, working on one format object shared by
 * the process. Because the tables are shared, scopes must not be nested: the inner one would
 * reload and then empty what the outer one still has to save. The raw pointer each scope keeps
 * also means the shared object must not be released while a scope lives.
 */
#include "store/ZyrDbAutoSave.h"

#include <exception>
#include <memory>
#include <new>

#include "log/Log.h"

namespace {

std::unique_ptr<CZyrJsonFormat>& ProcessFormat() {
  static std::unique_ptr<CZyrJsonFormat> format;
  return format;
}

}  // namespace

CZyrJsonFormat* CZyrDbAutoSave::GetProcessJsonFormat() { return ProcessFormat().get(); }

CZyrJsonFormat* CZyrDbAutoSave::CreateProcessJsonFormat() {
  std::unique_ptr<CZyrJsonFormat>& format = ProcessFormat();
  if (!format) format.reset(new (std::nothrow) CZyrJsonFormat());
  return format.get();
}

void CZyrDbAutoSave::ReleaseProcessJsonFormat() {
  std::unique_ptr<CZyrJsonFormat>& format = ProcessFormat();
  if (!format) return;
  format->Reset();
  format.reset();
}

CZyrDbAutoSave::CZyrDbAutoSave(bool saveFlag)
    : format_(CreateProcessJsonFormat()),
      saveFlag_(saveFlag),
      result_(ERROR_INTERNAL_ERROR),
      uncaughtAtStart_(std::uncaught_exceptions()) {
  if (format_ == nullptr) {
    saveFlag_ = false;
    return;
  }
  result_ = format_->LoadData();
  if (!MaySave()) saveFlag_ = false;
}

CZyrDbAutoSave::~CZyrDbAutoSave() {
  if (format_ == nullptr) return;
  // Counts are compared, not tested for zero, so a scope opened during unwinding (1 at start, 1 at
  // end) still saves.
  try {
    // A change cut short by an exception is not saved half-done.
    if (saveFlag_ && std::uncaught_exceptions() == uncaughtAtStart_) result_ = format_->SaveData();
  } catch (...) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"Saving the store failed with an exception");
  }
  format_->ClearTables();
}

bool CZyrDbAutoSave::MaySave() const {
  if (format_ == nullptr) return false;
  switch (format_->GetLoadOutcome()) {
    case CZyrJsonFormat::LoadOutcome::kLoaded:
    case CZyrJsonFormat::LoadOutcome::kNoStore:
    case CZyrJsonFormat::LoadOutcome::kUnusable:
      return true;
    default:
      return false;
  }
}

int CZyrDbAutoSave::SaveNow() {
  if (saveFlag_) {
    result_ = format_->SaveData();
    // Cleared even after a failed save, so the destructor does not try again.
    saveFlag_ = false;
  }
  return result_;
}
