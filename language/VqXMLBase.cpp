/*
 * Wraps MSXML so that a caller can load an enciphered language map, pick nodes by XPath and read
 * their names, text and attributes. Initialise comes first and either creates an empty document or
 * adopts an existing node. For a new document, LoadFile reads the bytes and hands them to
 * LoadBuffer, which checks, deciphers and parses them and stores the root in element_. Until
 * element_ is set, the selecting and reading methods fail with ERROR_INVALID_DATA. SelectNodes
 * returns further objects of this class, each with its own COM entry and its own hold on the
 * document.
 */
#include "system/LastError.h"
#include "VqXMLBase.h"

#include <cwchar>
#include <new>
#include <vector>

#include "LangMapFile.h"
#include "LocpickConstants.h"
#include "com/UniqueBstr.h"
#include "system/UniqueHandle.h"
#include "com/UniqueVariant.h"

namespace {

// A failed call that left no error code behind still fails.
using Halden::LastErrorOr;

// Copies text into buffer (size in bytes, in and out).
LONG CopyValue(const Zyr::UniqueBstr& text, wchar_t* buffer, DWORD* bytes) {
  const size_t length = text.Length();
  // An empty value is reported like a missing one, so success means at least one character.
  if (length == 0) return ERROR_INVALID_DATA;
  // The terminator is counted too: 5 characters need 5 * 2 + 2 = 12 bytes.
  const size_t needed = length * sizeof(wchar_t) + sizeof(wchar_t);
  if (buffer == nullptr || *bytes < needed) {
    *bytes = static_cast<DWORD>(needed);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // On success *bytes keeps the caller's capacity; only the too-small case above changes it.
  wmemcpy(buffer, text.Get(), length);
  buffer[length] = L'\0';
  return ERROR_SUCCESS;
}

struct GlobalMemTraits {
  using pointer = HGLOBAL;
  // GlobalAlloc reports failure with null, so null has to be the empty state here.
  static pointer Invalid() noexcept { return nullptr; }
  static void Close(pointer h) noexcept { ::GlobalFree(h); }
};
using UniqueGlobalMem = Halden::UniqueHandleT<GlobalMemTraits>;

}  // namespace

CVqXMLBase::~CVqXMLBase() {
  // The interfaces are released by hand because members are destroyed after this body, which would
  // be after CoUninitialize.
  element_.Reset();
  document_.Reset();
  if (comInitialised_) ::CoUninitialize();
}

bool CVqXMLBase::Initialise(IXMLDOMNode* element) {
  const HRESULT entered = ::CoInitialize(nullptr);
  // S_FALSE (COM already entered on this thread) counts as success and needs its own
  // CoUninitialize. RPC_E_CHANGED_MODE means that the thread already uses another apartment model:
  // COM can be used, but this object has not entered it and must not leave it.
  comInitialised_ = SUCCEEDED(entered);
  if (FAILED(entered) && entered != RPC_E_CHANGED_MODE) return false;

  if (element != nullptr) {
    // The members are set only once the owner document is known, so a failure leaves both empty.
    Zyr::ComPtr<IXMLDOMDocument> owner;
    if (FAILED(element->get_ownerDocument(owner.Put())) || !owner) return false;
    element_ = Zyr::ComPtr<IXMLDOMNode>(element);
    document_ = std::move(owner);
    return true;
  }

  Zyr::ComPtr<IXMLDOMDocument> document;
  if (FAILED(::CoCreateInstance(Locpick::kClsidDomDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                document.PutVoid())) &&
      FAILED(::CoCreateInstance(Locpick::kClsidDomDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                document.PutVoid()))) {
    return false;
  }
  if (!document) return false;
  document->put_validateOnParse(VARIANT_TRUE);
  document->put_resolveExternals(VARIANT_FALSE);
  // Loading must be synchronous because LoadBuffer looks at the result and the root as soon as
  // load returns.
  document->put_async(VARIANT_FALSE);
  Zyr::ComPtr<IXMLDOMDocument2> document2;
  if (SUCCEEDED(document.QueryInterface(Locpick::kIidXmlDomDocument2, document2.PutVoid())) && document2) {
    Zyr::UniqueVariant xpath;
    V_VT(xpath.Put()) = VT_BSTR;
    V_BSTR(xpath.Get()) = ::SysAllocString(Locpick::kSelectionLanguageXPath);
    Zyr::UniqueBstr selectionLanguage(Locpick::kSelectionLanguage);
    document2->setProperty(selectionLanguage.Get(), *xpath.Get());
    // The older document processes DTDs (and their entities) by default; a
    // language map never carries one.
    Zyr::UniqueVariant prohibit;
    V_VT(prohibit.Put()) = VT_BOOL;
    V_BOOL(prohibit.Get()) = VARIANT_TRUE;
    Zyr::UniqueBstr prohibitDtd(Locpick::kProhibitDtd);
    document2->setProperty(prohibitDtd.Get(), *prohibit.Get());
  }
  document_ = std::move(document);
  return true;
}

LONG CVqXMLBase::SelectNodes(const wchar_t* xpath, CVqXMLBase*** nodes, LONG* count) {
  if (xpath == nullptr || nodes == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  *nodes = nullptr;
  *count = 0;
  if (!element_) return ERROR_INVALID_DATA;
  Zyr::UniqueBstr query(xpath);
  Zyr::ComPtr<IXMLDOMNodeList> list;
  if (FAILED(element_->selectNodes(query.Get(), list.Put())) || !list) return ERROR_INVALID_DATA;
  long length = 0;
  if (FAILED(list->get_length(&length))) return ERROR_INVALID_DATA;
  if (length <= 0) return ERROR_NO_MATCH;

  // The trailing parentheses set every slot to null.
  CVqXMLBase** result = new (std::nothrow) CVqXMLBase*[length]();
  if (result == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  LONG made = 0;
  for (long index = 0; index < length; ++index) {
    Zyr::ComPtr<IXMLDOMNode> node;
    // A node that can't be fetched or wrapped is skipped and the array stays dense: if the second
    // of 4 nodes fails, made ends at 3 and slots 0 to 2 are filled.
    if (FAILED(list->get_item(index, node.Put())) || !node) continue;
    CVqXMLBase* object = new (std::nothrow) CVqXMLBase();
    if (object == nullptr) {
      // Running out of memory gives up the whole selection, including the objects already made.
      FreeNodes(result, made);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!object->Initialise(node.Get())) {
      // This drops the only reference, which deletes the object.
      object->Release();
      continue;
    }
    result[made++] = object;
  }
  if (made == 0) {
    // No object exists, but the array itself still has to be freed.
    FreeNodes(result, 0);
    return ERROR_NO_MATCH;
  }
  *nodes = result;
  *count = made;
  return ERROR_SUCCESS;
}

// Releases one reference per slot, then the array. An object on which the caller took a further
// reference lives on, and a slot the caller has set to null is skipped.
void CVqXMLBase::FreeNodes(CVqXMLBase** nodes, LONG count) noexcept {
  if (nodes == nullptr) return;
  for (LONG index = 0; index < count; ++index) {
    if (nodes[index] != nullptr) nodes[index]->Release();
  }
  delete[] nodes;
}

LONG CVqXMLBase::GetAttribute(const wchar_t* name, wchar_t* buffer, DWORD* bytes) {
  if (name == nullptr || bytes == nullptr) return ERROR_INVALID_PARAMETER;
  if (!element_) return ERROR_INVALID_DATA;
  Zyr::ComPtr<IXMLDOMElement> element;
  if (FAILED(element_.QueryInterface(IID_IXMLDOMElement, element.PutVoid())) || !element) return ERROR_INVALID_DATA;
  Zyr::UniqueBstr attributeName(name);
  Zyr::UniqueVariant value;
  // An absent attribute gives S_FALSE, which SUCCEEDED would accept, so the result is compared
  // with S_OK.
  if (element->getAttribute(attributeName.Get(), value.Put()) != S_OK || value.Type() != VT_BSTR) {
    return ERROR_INVALID_DATA;
  }
  Zyr::UniqueBstr text;
  // The string changes owner from the variant to text. Marking the variant empty keeps the string
  // from being freed twice.
  text.Attach(V_BSTR(value.Get()));
  V_VT(value.Get()) = VT_EMPTY;
  return CopyValue(text, buffer, bytes);
}

LONG CVqXMLBase::GetText(wchar_t* buffer, DWORD* bytes) {
  if (bytes == nullptr) return ERROR_INVALID_PARAMETER;
  if (!element_) return ERROR_INVALID_DATA;
  Zyr::UniqueBstr text;
  // For an element this is the joined text of its whole subtree, not just of its direct text
  // nodes.
  if (FAILED(element_->get_text(text.Put()))) return ERROR_INVALID_DATA;
  return CopyValue(text, buffer, bytes);
}

LONG CVqXMLBase::GetNodeName(wchar_t* buffer) {
  if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
  if (!element_) return ERROR_INVALID_DATA;
  Zyr::UniqueBstr name;
  if (FAILED(element_->get_nodeName(name.Put()))) return ERROR_INVALID_DATA;
  // The caller passes no size, so the capacity is taken to be kXmlValueChars. A longer name fails
  // with ERROR_NOT_ENOUGH_MEMORY and leaves the buffer untouched.
  DWORD bytes = Locpick::kXmlValueChars * sizeof(wchar_t);
  return CopyValue(name, buffer, &bytes);
}

LONG CVqXMLBase::LoadFile(const wchar_t* path) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  Halden::UniqueFile file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(ERROR_OPEN_FAILED);
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(file.Get(), &size)) return LastErrorOr(ERROR_READ_FAULT);
  // A file too small for a header and a payload is no map, whatever the
  // last error happens to say.
  if (size.QuadPart <= static_cast<LONGLONG>(Locpick::kLangMapHeaderSize)) return ERROR_INVALID_DATA;
  // ReadFile and LoadBuffer take a DWORD length, so a larger size would be cut short by the cast
  // below.
  if (size.QuadPart > MAXDWORD) return ERROR_NOT_ENOUGH_MEMORY;
  const DWORD length = static_cast<DWORD>(size.QuadPart);
  std::vector<BYTE> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  DWORD read = 0;
  if (!::ReadFile(file.Get(), bytes.data(), length, &read, nullptr)) return LastErrorOr(ERROR_READ_FAULT);
  // The file is opened with write sharing and may shrink after its size was read; a partial map is
  // refused.
  if (read != length) return ERROR_HANDLE_EOF;
  return LoadBuffer(bytes.data(), length);
}

LONG CVqXMLBase::LoadBuffer(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length < Locpick::kLangMapHeaderSize) return ERROR_INVALID_PARAMETER;
  if (!document_) return ERROR_INVALID_DATA;
  if (Locpick::CheckLangMapFile(bytes, length) != ERROR_SUCCESS) return ERROR_INVALID_DATA;
  const DWORD payloadLength = length - static_cast<DWORD>(Locpick::kLangMapHeaderSize);

  // CreateStreamOnHGlobal requires movable memory, which is why the block is locked to be filled
  // and unlocked again before the stream is made.
  UniqueGlobalMem block(::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, payloadLength));
  if (!block) return ERROR_OUTOFMEMORY;
  BYTE* payload = static_cast<BYTE*>(::GlobalLock(block.Get()));
  if (payload == nullptr) return ERROR_OUTOFMEMORY;
  const bool deciphered = Locpick::DecipherLangMapPayload(bytes, length, payload);
  ::GlobalUnlock(block.Get());
  if (!deciphered) return static_cast<LONG>(Locpick::kErrorDecipher);

  // The stream must go before the block it reads from.
  Zyr::ComPtr<IStream> stream;
  // FALSE leaves the memory with block. As stream is declared later, it is also destroyed first on
  // the early returns.
  HRESULT result = ::CreateStreamOnHGlobal(block.Get(), FALSE, stream.Put());
  if (FAILED(result)) return result;
  ULARGE_INTEGER streamSize = {};
  streamSize.QuadPart = payloadLength;
  // The stream starts with the block's allocated size, which may be rounded up. Setting the exact
  // length keeps padding bytes away from the parser.
  result = stream->SetSize(streamSize);
  if (FAILED(result)) return result;

  Zyr::UniqueVariant source;
  V_VT(source.Put()) = VT_UNKNOWN;
  V_UNKNOWN(source.Get()) = stream.Get();
  // The variant and the smart pointer each release the stream, so the variant needs a reference of
  // its own.
  stream->AddRef();
  VARIANT_BOOL parsed = VARIANT_FALSE;
  result = document_->load(*source.Get(), &parsed);
  source.Reset();
  stream.Reset();
  // load returns S_FALSE when it fails, so SUCCEEDED would not do. The nonzero value is passed on
  // and still reads as a failure.
  if (result != S_OK) return result;
  // A document that loads without parsing, or parses without a root, is
  // no map.
  if (parsed != VARIANT_TRUE) return ERROR_INVALID_DATA;
  Zyr::ComPtr<IXMLDOMElement> root;
  if (FAILED(document_->get_documentElement(root.Put())) || !root) return ERROR_INVALID_DATA;
  Zyr::ComPtr<IXMLDOMNode> rootNode;
  if (FAILED(root.QueryInterface(IID_IXMLDOMNode, rootNode.PutVoid())) || !rootNode) return ERROR_INVALID_DATA;
  // Set last, so a failed load never makes a new root visible through element_.
  element_ = std::move(rootNode);
  return ERROR_SUCCESS;
}
