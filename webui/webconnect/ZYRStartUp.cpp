#include "ZYRStartUp.h"

#include <ocidl.h>
#include <oleauto.h>

#include <new>
#include <utility>

#include "com/ComPtr.h"
#include "com/CreateInstanceSecure.h"
#include "log/Log.h"
#include "com/UniqueBstr.h"
#include "WebUiConstants.h"

namespace {

IUnknown* g_container = nullptr;
IUnknown* g_browser = nullptr;
// The published root object (one reference), whose site is the browser: the
// browser holds the root object and the root object its site, so the site is
// taken back when the container ends.
IObjectWithSite* g_webObjects = nullptr;

// Operations of the outside objects, by their place in the function table
// (first entry = 0 here).
constexpr int kContainerGetCommandLine = 4;
constexpr int kContainerNavigate = 7;
constexpr int kBrowserAddNamedObject = 10;

using GetCommandLineFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown* self, wchar_t** commandLine);
using NavigateFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown* self, BSTR address);
using AddNamedObjectFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown* self, const wchar_t* name, VARIANT object);

template <typename Fn>
Fn Entry(IUnknown* object, int index) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[index]);
}

// White space as the classic "C" locale classifies it.
bool IsClassicSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

void TrimRight(std::wstring* text) {
  size_t end = text->size();
  while (end > 0 && IsClassicSpace((*text)[end - 1])) --end;
  text->resize(end);
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Percent-encodes the UTF-8 form of text; every byte but the unreserved
// characters is encoded. An escape already there ("%" and two hex digits)
// stays as it is: the jobs program sends its query values encoded, and a
// second encoding would change them.
void AppendEncoded(const std::wstring& text, std::wstring* out) {
  if (text.empty()) return;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes, nullptr, nullptr);
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const bool escape = c == '%' && i + 2 < utf8.size() && IsHexDigit(static_cast<unsigned char>(utf8[i + 1])) &&
                        IsHexDigit(static_cast<unsigned char>(utf8[i + 2]));
    if (IsUnreserved(c) || escape) {
      out->push_back(static_cast<wchar_t>(c));
    } else {
      out->push_back(L'%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace

void CZYRStartUp::SetHostObjects(IUnknown* container, IUnknown* browser) {
  g_container = container;
  g_browser = browser;
}

void CZYRStartUp::ReleaseWebObjects() {
  IObjectWithSite* webObjects = std::exchange(g_webObjects, nullptr);
  if (webObjects == nullptr) return;
  webObjects->SetSite(nullptr);
  webObjects->Release();
}

HRESULT CZYRStartUp::AddWebObjects() {
  if (g_browser == nullptr) return E_POINTER;
  ReleaseWebObjects();
  IDispatch* root = nullptr;
  HRESULT hr = CreateInstanceSecure(WebUi::kWebObjectsClsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                    WebUi::kWebObjectsIid, reinterpret_cast<void**>(&root), false);
  if (FAILED(hr) || root == nullptr) {
    if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
    ZYR_LOGF1(LOG_LEVEL_CRITICAL, WebUi::kCreateWebObjectsFailedFormat, hr);
    return hr;
  }
  // The root object serves only the page that the browser shows, which it
  // reads through its site at every call.
  Zyr::ComPtr<IObjectWithSite> withSite;
  hr = root->QueryInterface(IID_IObjectWithSite, withSite.PutVoid());
  if (SUCCEEDED(hr)) hr = withSite->SetSite(g_browser);
  if (FAILED(hr)) {
    ZYR_LOGF1(LOG_LEVEL_CRITICAL, WebUi::kSetSiteFailedFormat, hr);
    root->Release();
    return hr;
  }
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = root;
  root->AddRef();  // passes to the browser, which keeps it
  hr = Entry<AddNamedObjectFn>(g_browser, kBrowserAddNamedObject)(g_browser, WebUi::kWebObjectsScriptName, object);
  if (FAILED(hr)) {
    ZYR_LOGF1(LOG_LEVEL_ERROR, WebUi::kAddToBrowserFailedFormat, hr);
    withSite->SetSite(nullptr);
  } else {
    ZYR_LOG(LOG_LEVEL_INFORMATION, WebUi::kAddedToBrowser);
    g_webObjects = withSite.Detach();
  }
  root->Release();
  return hr;
}

UINT CZYRStartUp::InvokeStartURL() {
  wchar_t* commandLine = nullptr;
  if (g_container != nullptr) {
    Entry<GetCommandLineFn>(g_container, kContainerGetCommandLine)(g_container, &commandLine);
  }
  ZYR_LOG(LOG_LEVEL_INFORMATION, WebUi::kInvokingStartUrl);
  std::vector<std::wstring> tokens;
  if (!GetCommandLine(commandLine, &tokens)) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kInvokeStartUrlEmpty);
    return WebUi::kStartAddressNotInvoked;
  }
  std::wstring address;
  if (!FormQueryString(tokens, &address)) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kInvokeStartUrlQueryFailed);
    return WebUi::kStartAddressNotInvoked;
  }
  Zyr::UniqueBstr bstr(address);
  if (bstr.Get() == nullptr) throw std::bad_alloc();
  Entry<NavigateFn>(g_container, kContainerNavigate)(g_container, bstr.Get());
  return 0;
}

bool CZYRStartUp::GetCommandLine(const wchar_t* commandLine, std::vector<std::wstring>* tokens) {
  tokens->clear();
  std::wstring line = commandLine != nullptr ? commandLine : L"";
  size_t begin = 0;
  while (begin < line.size() && IsClassicSpace(line[begin])) ++begin;
  line.erase(0, begin);
  TrimRight(&line);
  if (line.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kGetCommandLineEmpty);
    return false;
  }
  size_t start = 0;
  for (;;) {
    const size_t slash = line.find(L'/', start);
    tokens->push_back(line.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start));
    if (slash == std::wstring::npos) break;
    start = slash + 1;
  }
  return true;
}

bool CZYRStartUp::FormQueryString(const std::vector<std::wstring>& tokens, std::wstring* address) {
  if (tokens.empty()) {
    ZYR_LOG(LOG_LEVEL_ERROR, WebUi::kFormQueryNoTokens);
    return false;
  }
  *address = WebUi::kStartAddress;
  for (const std::wstring& raw : tokens) {
    if (raw.empty()) continue;
    // Trailing white space is dropped, as the address is trimmed after each
    // token; the token is encoded so that it cannot add parameters, a
    // fragment or a path of its own to the address.
    std::wstring token = raw;
    TrimRight(&token);
    address->push_back(L'&');
    const size_t equals = token.find(L'=');
    if (equals == std::wstring::npos) {
      AppendEncoded(token, address);
    } else {
      AppendEncoded(token.substr(0, equals), address);
      address->push_back(L'=');
      AppendEncoded(token.substr(equals + 1), address);
    }
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, WebUi::kFormedQueryFormat, address->c_str());
  return true;
}
