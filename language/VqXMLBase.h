#pragma once
// CVqXMLBase: one MSXML document element (the root element of a document it
// loaded, or a node found by a selection), holding a reference on the
// element and its document. COM is entered on the creating thread for the
// object's lifetime.

#include <windows.h>
#include <msxml2.h>

#include "com/ComPtr.h"
#include "VqRefCount.h"

class CVqXMLBase : public CVqRefCount {
 public:
  CVqXMLBase() noexcept = default;
  ~CVqXMLBase() override;

  // Without an element: a new, empty document (DOMDocument 6.0, else the
  // version-independent DOMDocument) that parses synchronously, resolves
  // nothing external, refuses DTDs where it can, and selects with XPath.
  // False when COM or the document is unavailable.
  bool Initialise(IXMLDOMNode* element);

  // The nodes that xpath selects from this element, each a new object with one
  // reference, in an array of new[]. Free it with FreeNodes.
  // 87, 13 (no element, failed selection), 1169 (no node), 8, 0.
  LONG SelectNodes(const wchar_t* xpath, CVqXMLBase*** nodes, LONG* count);
  static void FreeNodes(CVqXMLBase** nodes, LONG count) noexcept;

  // Sizes are bytes, in and out. 87 for a null name or size; 13 when the
  // value is missing or empty; 8 with the needed size when buffer is null or
  // too small.
  LONG GetAttribute(const wchar_t* name, wchar_t* buffer, DWORD* bytes);
  LONG GetText(wchar_t* buffer, DWORD* bytes);
  // buffer holds kXmlValueChars characters.
  LONG GetNodeName(wchar_t* buffer);

  // A language map file or its bytes: the container is checked and
  // deciphered, and its XML becomes this object's document.
  LONG LoadFile(const wchar_t* path);
  LONG LoadBuffer(const BYTE* bytes, DWORD length);

 private:
  bool comInitialised_ = false;
  Zyr::ComPtr<IXMLDOMDocument> document_;
  Zyr::ComPtr<IXMLDOMNode> element_;
};
