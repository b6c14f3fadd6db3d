/*
 * Cuts a command line into pieces, finds a handler for each and merges the handlers' results into
 * one exit code. ExecuteCmds drives the rest: it has the derived class fill handlers_, then
 * splits, trims and looks up piece by piece. For "/Install:a /Stop" it calls the Install handler
 * with {"Install", "a"} and the Stop handler with {"Stop"}.
 */
#include "util/YxCommandLine.h"

#include <windows.h>

#include "log/Log.h"
#include "util/ZYRUtils.h"
#include "util/UtilConstants.h"

CYxCommandLine::CYxCommandLine() = default;

CYxCommandLine::~CYxCommandLine() = default;

void CYxCommandLine::RegisterCommands() {}

int CYxCommandLine::RegisterCommand(const std::wstring& name, CommandHandler handler) {
  if (name.empty() || !handler) return ERROR_INVALID_PARAMETER;
  handlers_[name] = std::move(handler);
  return 0;
}

int CYxCommandLine::ParseCommandline(const std::wstring& commandLine, std::vector<std::wstring>& pieces) {
  pieces = SplitAtCharacter(commandLine, Zyr::kCommandSeparator, true);
  if (!pieces.empty()) return 0;
  ZYR_LOGF1(LOG_LEVEL_ERROR, L"Invalid cmdline:%s", commandLine.c_str());
  return ERROR_INVALID_PARAMETER;
}

int CYxCommandLine::SplitCommand(const std::wstring& piece, CommandParts& parts, const std::wstring& separator) {
  if (separator.empty()) {
    // With no separator the piece stays whole as a single part, so the result is ERROR_NOT_FOUND.
    parts.clear();
    if (!piece.empty()) parts.push_back(piece);
  } else {
    parts = SplitAtCharacter(piece, separator[0], true);
  }
  return parts.size() >= 2 ? 0 : ERROR_NOT_FOUND;
}

int CYxCommandLine::ExecuteCmds(const std::wstring& commandLine) {
  // Registration happens here because a virtual call from the base constructor would not reach the
  // derived class. Running it again on a later call just replaces the entries.
  RegisterCommands();
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"----> Cmdline %s", commandLine.c_str());

  std::vector<std::wstring> pieces;
  if (ParseCommandline(commandLine, pieces) != 0) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"[Task Execution]: - failed to parse commandline.");
    return Zyr::kNoCommandResult;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"[Command count]:%d", static_cast<int>(pieces.size()));

  int result = 0;
  for (std::wstring& piece : pieces) {
    // The blank before the next "/" belongs to this piece and would spoil the exact name match.
    // Blanks around ":" are kept.
    TrimString(piece);
    CommandParts parts;
    std::wstring name = piece;
    if (SplitCommand(piece, parts, std::wstring(1, Zyr::kCommandArgumentSeparator)) == 0) {
      ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Subcommand Found count: %d", static_cast<int>(parts.size()));
      name = parts[0];
    }
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"<---- Command Execution start: %s ---->", name.c_str());

    const auto handler = handlers_.find(name);
    if (handler == handlers_.end()) {
      // The remaining commands still run. An unknown command beside a handler returning 1 gives
      // 0x16 | 1 = 0x17.
      result |= Zyr::kUnknownCommandResult;
      ZYR_LOGF1(LOG_LEVEL_WARNING,
                L" Register handler not found for command line , Commands are case sensitive: %s", name.c_str());
      continue;
    }
    const int commandResult = handler->second(parts);
    ZYR_LOGF2(LOG_LEVEL_INFORMATION, L"<----Command Execution End: %s, ErrorCode:%d---->", piece.c_str(),
              commandResult);
    result |= commandResult;
  }
  ZYR_LOGF1(LOG_LEVEL_INFORMATION, L"<----Overall Commands Execution: ErrorCode: %d---->", result);
  return result;
}

std::wstring CYxCommandLine::ArgumentsOf(const wchar_t* commandLine) {
  if (commandLine == nullptr) return std::wstring();
  const wchar_t* position = commandLine;
  // The program name ends at its closing quote, or else at the first blank.
  if (*position == L'"') {
    // If the closing quote is missing, the scan stops at the terminator and the result is empty.
    ++position;
    while (*position != L'\0' && *position != L'"') ++position;
    if (*position == L'"') ++position;
  } else {
    while (*position != L'\0' && *position != L' ' && *position != L'\t') ++position;
  }
  while (*position == L' ' || *position == L'\t') ++position;
  // Leading blanks must be gone by now: ExecuteCmds would take them as a piece of their own, which
  // trims to an empty name and counts as an unknown command.
  return position;
}
