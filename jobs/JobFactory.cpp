/*
 * Picks a job by its number. The command line is normalised and split into a switch and a number,
 * the number is looked up in a fixed table, and the maker found there creates a new job object for
 * each call. A command line that matches nothing gives an empty pointer, and no state is kept
 * between calls.
 */
#include "JobFactory.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "CBUninstallTask.h"
#include "JobsConstants.h"
#include "ZYRAutoDownload.h"
#include "ZYRVEKDownload.h"
#include "log/Log.h"
#include "util/ZYRUtils.h"

namespace {

std::shared_ptr<ICBJobs> MakeVekDownloadJob() { return std::make_shared<CZYRVEKDownload>(); }
std::shared_ptr<ICBJobs> MakeAutoDownloadJob() { return std::make_shared<CZYRAutoDownload>(); }
std::shared_ptr<ICBJobs> MakeUninstallJob() { return std::make_shared<CBUninstallTask>(); }

struct JobEntry {
  int contextId;
  CJobFactory::JobMaker maker;
};

// MakerFor returns the first match, so a number may stand here once only.
constexpr JobEntry kJobs[] = {
    {Jobs::kContextVekDownload, MakeVekDownloadJob},
    {Jobs::kContextAutoDownload, MakeAutoDownloadJob},
    {Jobs::kContextUninstall, MakeUninstallJob},
};

// Trimmed and lower-cased, as the factory reads and logs it.
std::wstring NormalisedCommandLine(const std::wstring& commandLine) {
  std::wstring text = commandLine;
  TrimString(text);
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

}  // namespace

CJobFactory::JobMaker CJobFactory::MakerFor(int contextId) {
  for (const JobEntry& entry : kJobs) {
    if (entry.contextId == contextId) return entry.maker;
  }
  return nullptr;
}

int CJobFactory::GetContextId(const std::wstring& commandLine) {
  if (commandLine.empty()) return 0;
  const std::vector<std::wstring> pieces = SplitAtCharacter(NormalisedCommandLine(commandLine), Jobs::kContextSeparator, false);
  // "/context" without the separator gives a single piece, hence no number to read.
  if (pieces.size() < 2) return 0;
  if (pieces[0] != Jobs::kContextSwitch) return 0;
  // _wtoi stops at the first character that is no digit, so "5x" reads as 5, while "x5" gives 0,
  // which names no job.
  return _wtoi(pieces[1].c_str());
}

std::shared_ptr<ICBJobs> CJobFactory::GetJobObject(const std::wstring& commandLine) {
  std::shared_ptr<ICBJobs> job;
  const JobMaker maker = MakerFor(GetContextId(commandLine));
  if (maker != nullptr) {
    job = maker();
  } else {
    ZYR_LOG(LOG_LEVEL_ERROR, Jobs::kTextInvalidContextId);
  }
  if (!job) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, Jobs::kTextBadCommandLine, NormalisedCommandLine(commandLine).c_str());
  }
  return job;
}
