#pragma once
// CYxCommandLine: the command-line dispatcher of ZyrHelper and ZyrUpdater.
// A line holds commands, each a "/" with the command name and optional
// arguments each introduced by ":"; a derived class registers one handler per
// command name in RegisterCommands, and ExecuteCmds runs the handlers of the
// line's commands in order.
//
//   class CHelperCommands : public CYxCommandLine {
//     void RegisterCommands() override {
//       RegisterCommand(L"Install", [](const CommandParts& parts) { return Install(parts); });
//     }
//   };
//   int exitCode = CHelperCommands().ExecuteCmds(CYxCommandLine::ArgumentsOf(GetCommandLineW()));
//
// Pass only the program's arguments, never the program name: the name would
// count as an unknown command. Names are matched exactly (case-sensitive).
// Quotes have no meaning: "/" and ":" inside quotes still separate.
//
// Exit code: the bitwise OR of the handlers' results, with 0x16 (22) OR-ed in
// for each unknown command, and 1 when the line holds no command at all.

#include <functional>
#include <map>
#include <string>
#include <vector>

class CYxCommandLine {
 public:
  // The command name followed by its arguments.
  using CommandParts = std::vector<std::wstring>;
  using CommandHandler = std::function<int(const CommandParts& parts)>;

  CYxCommandLine();
  CYxCommandLine(const CYxCommandLine&) = delete;
  CYxCommandLine& operator=(const CYxCommandLine&) = delete;
  virtual ~CYxCommandLine();

  // Registers the derived class's table; empty here.
  virtual void RegisterCommands();
  // 87 for an empty name or a missing handler; otherwise the name maps to the
  // handler (replacing an earlier one), 0.
  virtual int RegisterCommand(const std::wstring& name, CommandHandler handler);
  // Runs every command of the line; see above for the result.
  virtual int ExecuteCmds(const std::wstring& commandLine);
  // Splits piece at the first character of separator, dropping empty parts:
  // 0 when at least two parts result, else 1168. parts is filled either way.
  virtual int SplitCommand(const std::wstring& piece, CommandParts& parts, const std::wstring& separator);
  // The line's pieces between "/" characters, empty ones dropped: 0, or 87
  // when there is none.
  virtual int ParseCommandline(const std::wstring& commandLine, std::vector<std::wstring>& pieces);

  // The arguments of a whole process command line (as GetCommandLineW gives
  // it): the text after the program name (quoted or not) and the blanks that
  // follow it.
  static std::wstring ArgumentsOf(const wchar_t* commandLine);

 private:
  std::map<std::wstring, CommandHandler> handlers_;
};
