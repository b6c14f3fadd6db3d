/*
 * Drives the command-line dispatcher with in-memory strings and compares exit codes, handler calls
 * and split results with tables. The path under test starts with ArgumentsOf removing the program
 * name. The rest is cut at "/" into pieces and each piece at ":" into parts, the first part
 * selects a handler, and the handler results are OR-ed into the exit code. RecordingCommands
 * supplies handlers that log what they receive, so a test can tell which commands ran as well as
 * what was returned. Handler results must be set before ExecuteCmds, because the handlers read
 * them while it runs.
 */
#include "util/YxCommandLine.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Parts = CYxCommandLine::CommandParts;

// Makes wide text printable in failure messages, which take narrow strings. Characters from 0x80
// up become "?", so the output is for reading only and two different inputs can look alike.
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// Registers a few commands whose handlers record their parts and return the
// result the test set for them.
class RecordingCommands : public CYxCommandLine {
 public:
  // The tests never call this themselves, so the expected calls appear only if the base class runs
  // it before dispatching. Each handler captures its own copy of the name, since the loop variable
  // is gone by the time the handler runs.
  void RegisterCommands() override {
    for (const wchar_t* name : {L"A", L"B", L"Install", L"CheckFullScreen"}) {
      const std::wstring command = name;
      RegisterCommand(command, [this, command](const Parts& parts) {
        calls.push_back(parts);
        // Looking up a name the test did not list inserts 0, so rows with an empty results map
        // expect every known command to succeed.
        return results[command];
      });
    }
  }

  std::map<std::wstring, int> results;
  std::vector<Parts> calls;
};

TEST(YxCommandLineTest, DispatchesEachCommandAndCombinesTheExitCode) {
  struct Case {
    std::wstring line;
    std::map<std::wstring, int> results;
    std::vector<Parts> expectedCalls;
    // 0x16 has the bits 2, 4 and 16 set, so a handler result of 2 or 4 would vanish in it. The
    // mixed row therefore uses 1 and expects 0x17. A result of 1 can also mean that nothing was
    // there to run, and expectedCalls tells the two apart.
    int expectedExitCode;
  };
  const Case cases[] = {
      // Commands and arguments.
      {L"/A /B:x:y", {}, {{L"A"}, {L"B", L"x", L"y"}}, 0},
      {L"/CheckFullScreen", {}, {{L"CheckFullScreen"}}, 0},
      {L"/Install:zyrvek", {}, {{L"Install", L"zyrvek"}}, 0},
      {L"/B::x:", {}, {{L"B", L"x"}}, 0},  // empty arguments are dropped
      {L"/A:x /A:y", {}, {{L"A", L"x"}, {L"A", L"y"}}, 0},
      {L"/A \t/B:x  ", {}, {{L"A"}, {L"B", L"x"}}, 0},  // pieces are trimmed
      {L"//A", {}, {{L"A"}}, 0},                         // empty pieces are dropped
      {L"A", {}, {{L"A"}}, 0},                           // a leading "/" is not required
      // Handler results are OR-ed.
      {L"/A /B", {{L"A", 1}, {L"B", 4}}, {{L"A"}, {L"B"}}, 5},
      {L"/A /B", {{L"A", 3}, {L"B", 1}}, {{L"A"}, {L"B"}}, 3},
      {L"/A", {{L"A", 1603}}, {{L"A"}}, 1603},
      // Unknown commands set 0x16 and do not stop the others.
      {L"/a", {}, {}, 0x16},                                  // names are case-sensitive
      {L"/A:", {}, {}, 0x16},                                 // one part only: the name is "A:"
      {L"/Nope /A", {}, {{L"A"}}, 0x16},
      {L"/A /Nope", {{L"A", 1}}, {{L"A"}}, 0x16 | 1},
      {L"/ /A", {}, {{L"A"}}, 0x16},                          // a blank piece is an empty name
      {L"   ", {}, {}, 0x16},
      {L"  /A", {}, {{L"A"}}, 0x16},                          // blanks before the first "/" are a piece
      {L"/%s%n%d", {}, {}, 0x16},                             // outside text is never a format
      // Quotes have no meaning to the dispatcher.
      {L"/A:\"x y\"", {}, {{L"A", L"\"x y\""}}, 0},
      {L"/Install:\"C:\\Program Files\\x\"", {}, {{L"Install", L"\"C", L"\\Program Files\\x\""}}, 0},
      {L"/A:\"p/q\"", {}, {{L"A", L"\"p"}}, 0x16},             // "/" in quotes still separates
      {L"/\"A\"", {}, {}, 0x16},
      // Nothing to run.
      {L"", {}, {}, 1},
      {L"/", {}, {}, 1},
      {L"///", {}, {}, 1},
  };
  for (const Case& c : cases) {
    // A new object for each row keeps calls recorded by one line out of the next comparison.
    RecordingCommands commands;
    commands.results = c.results;
    EXPECT_EQ(c.expectedExitCode, commands.ExecuteCmds(c.line)) << "line [" << Narrow(c.line) << "]";
    EXPECT_EQ(c.expectedCalls, commands.calls) << "line [" << Narrow(c.line) << "]";
  }
}

TEST(YxCommandLineTest, RegistrationRefusesEmptyEntriesAndReplacesHandlers) {
  CYxCommandLine commands;
  EXPECT_EQ(ERROR_INVALID_PARAMETER, commands.RegisterCommand(L"", [](const Parts&) { return 0; }));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, commands.RegisterCommand(L"A", CYxCommandLine::CommandHandler()));
  // Both refused registrations must leave no entry behind, so A is still unknown here.
  EXPECT_EQ(0x16, commands.ExecuteCmds(L"/A"));

  std::vector<std::string> called;
  EXPECT_EQ(0, commands.RegisterCommand(L"A", [&](const Parts&) {
    called.push_back("first");
    return 2;
  }));
  EXPECT_EQ(0, commands.RegisterCommand(L"A", [&](const Parts&) {
    called.push_back("second");
    return 4;
  }));
  // 4 shows that only the second handler ran; running both would give 2 | 4 = 6.
  EXPECT_EQ(4, commands.ExecuteCmds(L"/A"));
  EXPECT_EQ(std::vector<std::string>{"second"}, called);
}

TEST(YxCommandLineTest, SplittersReportWhetherSomethingWasFound) {
  CYxCommandLine commands;
  struct SplitCase {
    std::wstring piece;
    std::wstring separator;
    Parts expectedParts;
    int expected;
  };
  const SplitCase splits[] = {
      {L"B:x:y", L":", {L"B", L"x", L"y"}, 0},
      {L"A:", L":", {L"A"}, ERROR_NOT_FOUND},
      {L"A", L":", {L"A"}, ERROR_NOT_FOUND},
      {L"", L":", {}, ERROR_NOT_FOUND},
      {L"::", L":", {}, ERROR_NOT_FOUND},
      {L"a=b", L"=", {L"a", L"b"}, 0},
  };
  for (const SplitCase& c : splits) {
    // The old entry must be gone afterwards even when the result is ERROR_NOT_FOUND, which shows
    // that the output is replaced and not appended to.
    Parts parts = {L"stale"};
    EXPECT_EQ(c.expected, commands.SplitCommand(c.piece, parts, c.separator)) << Narrow(c.piece);
    EXPECT_EQ(c.expectedParts, parts) << Narrow(c.piece);
  }

  struct ParseCase {
    std::wstring line;
    std::vector<std::wstring> expectedPieces;
    int expected;
  };
  // "A " keeps its trailing blank, so this step does not trim; the dispatcher has to do that
  // before it looks up the name.
  const ParseCase parses[] = {
      {L"/A /B:x", {L"A ", L"B:x"}, 0},
      {L"//A//", {L"A"}, 0},
      {L"", {}, ERROR_INVALID_PARAMETER},
      {L"////", {}, ERROR_INVALID_PARAMETER},
  };
  for (const ParseCase& c : parses) {
    std::vector<std::wstring> pieces = {L"stale"};
    EXPECT_EQ(c.expected, commands.ParseCommandline(c.line, pieces)) << Narrow(c.line);
    EXPECT_EQ(c.expectedPieces, pieces) << Narrow(c.line);
  }
}

// Programs hand the dispatcher their arguments only: the program name,
// quoted or not, would be an unknown command.
TEST(YxCommandLineTest, ArgumentsOfAProcessCommandLineLeaveOutTheProgram) {
  struct Case {
    std::wstring commandLine;
    std::wstring expectedArguments;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrHelper.exe\" /CheckFullScreen", L"/CheckFullScreen"},
      {L"C:\\ZYR\\ZyrUpdater.exe /Install:zyrvek", L"/Install:zyrvek"},
      {L"C:/ZYR/ZyrHelper.exe\t /A /B:x", L"/A /B:x"},
      {L"\"C:\\a b\\ZyrHelper.exe\"/A", L"/A"},
      {L"ZyrHelper.exe", L""},
      {L"\"C:\\a b\\ZyrHelper.exe\"", L""},
      {L"\"C:\\unterminated /A", L""},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expectedArguments, CYxCommandLine::ArgumentsOf(c.commandLine.c_str())) << Narrow(c.commandLine);
  }
  EXPECT_EQ(L"", CYxCommandLine::ArgumentsOf(nullptr));

  const std::wstring whole = L"\"C:\\Program Files\\Ombrix Security\\ZYR\\ZyrHelper.exe\" /CheckFullScreen";
  RecordingCommands commands;
  EXPECT_EQ(0, commands.ExecuteCmds(CYxCommandLine::ArgumentsOf(whole.c_str())));
  RecordingCommands withProgram;
  // The quoted program path is itself cut at its drive colon, giving the unknown name "C with its
  // opening quote. CheckFullScreen still runs and adds 0, so the mask looks just for the
  // unknown-command bits.
  EXPECT_NE(0, withProgram.ExecuteCmds(whole) & 0x16);
}

}  // namespace
