#pragma once
// CBrowserList: the web browsers registered for the start menu, with the
// default one flagged. Reads SOFTWARE\Clients\StartMenuInternet under the
// machine root (and the user root for the default client's name and for
// per-user installations) in the process's own registry view.

#include <windows.h>

#include <string>
#include <vector>

class CBrowserList {
 public:
  struct Entry {
    std::wstring name;
    std::wstring version;
    bool isDefault = false;
  };

  // The roots are HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER unless a test
  // gives keys of its own.
  explicit CBrowserList(HKEY machineRoot = HKEY_LOCAL_MACHINE, HKEY userRoot = HKEY_CURRENT_USER);

  // Builds the list afresh.
  void Build();
  const std::vector<Entry>& Entries() const { return entries_; }
  // The first entry with the default flag; null when there is none.
  const Entry* DefaultBrowser() const;

  // The entry of client key name clientName: false when its display name,
  // command, program or version cannot be found, or the command runs
  // rundll32.exe through an environment variable.
  bool BuildEntry(const std::wstring& clientName, Entry& entry) const;
  // The program that a command text names: the text up to its first ",",
  // shortened at its last blank until it names an existing file; quotes and
  // blanks are removed from both ends at each step. False when none is found.
  static bool FindProgram(const std::wstring& command, std::wstring& program);
  // "a.b.c.d" from the file's version resource (product version); false
  // without one.
  static bool ProductVersion(const std::wstring& program, std::wstring& version);

 private:
  // Adds the entry unless one of that name is listed already.
  void Add(const Entry& entry);

  HKEY machineRoot_;
  HKEY userRoot_;
  std::vector<Entry> entries_;
};
