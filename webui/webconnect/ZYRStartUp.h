#pragma once
// Publishes the web objects to the UI container's page and navigates the
// container to the start page. The container and its browser are outside
// objects, reached by the place of an operation in their function tables.

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

class CZYRStartUp {
 public:
  // Keeps the container and browser (not reference counted).
  static void SetHostObjects(IUnknown* container, IUnknown* browser);

  // Creates the root web object, hands it the browser as its site (the
  // object reads the page's address there) and adds it to the page's script
  // names; the browser's result, or the creation's or hand-over's failure.
  // The published object is kept until ReleaseWebObjects.
  static HRESULT AddWebObjects();

  // Takes the browser back from the published root object (the browser
  // holds that object, so neither would ever be freed) and drops the kept
  // reference.
  static void ReleaseWebObjects();

  // 0 when navigation was asked for, 1 otherwise. Throws std::bad_alloc
  // when the address cannot be allocated.
  static UINT InvokeStartURL();

  // The tokens of a command line: white space trimmed at both ends, split
  // at every "/", empty tokens kept. False for a null or empty line.
  static bool GetCommandLine(const wchar_t* commandLine, std::vector<std::wstring>* tokens);

  // The start address followed by "&" and each non-empty token, URL-encoded
  // (the first "=" of a token separates its name from its value and stays).
  // False when there are no tokens.
  static bool FormQueryString(const std::vector<std::wstring>& tokens, std::wstring* address);
};
