/*
 * Loads a language map from XML and answers which languages belong to a given locale. _Init
 * settles the path, loads the document, picks one of two layouts by the version attribute and lets
 * ReadMap fill the flags, map_ and defaults_. The lookups then work from map_ and defaults_ and no
 * longer read the document. GetOSSupportedLCID hands the machine's languages to
 * GetOSSupportedLCIDFor, which makes one or two lookups through GetMappedTarselLCID. _Init has to
 * run first: until then the mapped lookups return kErrorNotLoaded and the default list is empty.
 */
#include "VqHDXMLDirectMapReaderEx.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

#include "system/FormatString.h"
#include "log/Log.h"
#include "LocpickConstants.h"
#include "LocpickModule.h"
#include "VqXMLBase.h"

using namespace Locpick;

namespace {

// Releases every node of a selection and the array.
class NodeList {
 public:
  NodeList() = default;
  // A copy would free the same nodes twice.
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() { CVqXMLBase::FreeNodes(nodes_, count_); }
  // Call this once per object: a second selection would overwrite nodes_ without freeing the
  // first. The callers declare a fresh NodeList for each query.
  LONG Select(CVqXMLBase* from, const std::wstring& xpath) { return from->SelectNodes(xpath.c_str(), &nodes_, &count_); }
  LONG Count() const { return count_; }
  CVqXMLBase* operator[](LONG index) const { return nodes_[index]; }

 private:
  CVqXMLBase** nodes_ = nullptr;
  LONG count_ = 0;
};

// Language identifiers are signed decimal texts; text that is not a number reads as 0.
LCID ParseLcid(const wchar_t* text) { return static_cast<LCID>(wcstol(text, nullptr, 10)); }

// value must have room for kXmlValueChars characters. The size is passed in bytes: 130 characters
// are 260 bytes.
LONG ReadValue(CVqXMLBase* node, bool fromAttribute, wchar_t* value) {
  DWORD bytes = kXmlValueChars * sizeof(wchar_t);
  return fromAttribute ? node->GetAttribute(kAttrLcid, value, &bytes) : node->GetText(value, &bytes);
}

void SetLibraryLoggingNames() { SetLoggingNames(nullptr, kLogGroupName, nullptr, nullptr, 0); }

}  // namespace

// Where the two layouts keep their parts.
struct VqHDXMLDirectMapReaderEx::Layout {
  std::wstring optionPage;
  std::wstring freeTrial;
  std::wstring installer;
  std::wstring langMap;
  std::wstring defaults;
  bool lcidInAttribute;  // 2.0: "tarsel" carries its language in "lcid", 1.0 in its text
};

VqHDXMLDirectMapReaderEx::VqHDXMLDirectMapReaderEx() { SetLibraryLoggingNames(); }

VqHDXMLDirectMapReaderEx::~VqHDXMLDirectMapReaderEx() { Reset(); }

// The maps and path buffers are copied, but the document is shared. AddRef comes after the member
// copies, so an exception from one of them leaves the reference count as it was.
VqHDXMLDirectMapReaderEx::VqHDXMLDirectMapReaderEx(const VqHDXMLDirectMapReaderEx& other)
    : loaded_(other.loaded_),
      document_(other.document_),
      map_(other.map_),
      defaults_(other.defaults_),
      showOptionPage_(other.showOptionPage_),
      showFreeTrial_(other.showFreeTrial_),
      waitForInstaller_(other.waitForInstaller_) {
  // Each holder releases only its own reference to the shared document.
  if (document_ != nullptr) document_->AddRef();
  wmemcpy(folder_, other.folder_, kPathChars);
  wmemcpy(fileName_, other.fileName_, kPathChars);
  wmemcpy(shortPath_, other.shortPath_, kPathChars);
}

// Taking document_ out of other first is what keeps the closing Reset from releasing the document
// that now belongs to this object.
VqHDXMLDirectMapReaderEx::VqHDXMLDirectMapReaderEx(VqHDXMLDirectMapReaderEx&& other) noexcept
    : loaded_(other.loaded_),
      document_(std::exchange(other.document_, nullptr)),
      map_(std::move(other.map_)),
      defaults_(std::move(other.defaults_)),
      showOptionPage_(other.showOptionPage_),
      showFreeTrial_(other.showFreeTrial_),
      waitForInstaller_(other.waitForInstaller_) {
  wmemcpy(folder_, other.folder_, kPathChars);
  wmemcpy(fileName_, other.fileName_, kPathChars);
  wmemcpy(shortPath_, other.shortPath_, kPathChars);
  other.Reset();
}

VqHDXMLDirectMapReaderEx& VqHDXMLDirectMapReaderEx::operator=(const VqHDXMLDirectMapReaderEx& other) {
  if (this == &other) return *this;
  // Copying first means that an exception leaves this object unchanged; the move that follows
  // cannot throw.
  VqHDXMLDirectMapReaderEx copy(other);
  return *this = std::move(copy);
}

VqHDXMLDirectMapReaderEx& VqHDXMLDirectMapReaderEx::operator=(VqHDXMLDirectMapReaderEx&& other) noexcept {
  if (this == &other) return *this;
  // Releases the document held so far, which the assignment below would otherwise overwrite and
  // leak.
  Reset();
  loaded_ = other.loaded_;
  document_ = std::exchange(other.document_, nullptr);
  map_ = std::move(other.map_);
  defaults_ = std::move(other.defaults_);
  showOptionPage_ = other.showOptionPage_;
  showFreeTrial_ = other.showFreeTrial_;
  waitForInstaller_ = other.waitForInstaller_;
  wmemcpy(folder_, other.folder_, kPathChars);
  wmemcpy(fileName_, other.fileName_, kPathChars);
  wmemcpy(shortPath_, other.shortPath_, kPathChars);
  other.Reset();
  return *this;
}

// Gives up this object's reference to the document and empties everything a lookup reads. The
// three flags keep their values. The pointer is nulled before the release, so a second call does
// nothing.
void VqHDXMLDirectMapReaderEx::Reset() {
  if (document_ != nullptr) std::exchange(document_, nullptr)->Release();
  map_.clear();
  defaults_.clear();
  folder_[0] = L'\0';
  fileName_[0] = L'\0';
  shortPath_[0] = L'\0';
  loaded_ = false;
}

// Returns ERROR_SUCCESS or the code of the first step that failed. Null or empty arguments select
// the library's own folder and kLangMapFileName.
LONG VqHDXMLDirectMapReaderEx::_Init(const wchar_t* folder, const wchar_t* fileName) {
  if (loaded_) Reset();

  const std::wstring name = fileName != nullptr && fileName[0] != L'\0' ? fileName : kLangMapFileName;
  std::wstring mapFolder;
  if (folder != nullptr && folder[0] != L'\0') {
    mapFolder = folder;
  } else {
    wchar_t modulePath[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(LocpickModule(), modulePath, MAX_PATH);
    // A length of 0 is a failure and MAX_PATH means a truncated path; either leaves mapFolder
    // empty, so the bare file name is used. Otherwise "C:\Suite\locpick.dll" becomes "C:\Suite".
    if (length > 0 && length < MAX_PATH) {
      mapFolder = modulePath;
      const size_t slash = mapFolder.find_last_of(L'\\');
      mapFolder.resize(slash == std::wstring::npos ? 0 : slash);
    }
  }
  // Set ahead of the steps that can fail, so that the next _Init clears whatever this attempt left
  // behind. After a failed load, lookups therefore answer kErrorNoEntry rather than
  // kErrorNotLoaded.
  loaded_ = true;
  // The terminating NUL needs a place too, so the longest text that fits is 259 characters.
  if (mapFolder.size() >= kPathChars || name.size() >= kPathChars) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"buffer overflow");
    return static_cast<LONG>(kErrorPathTooLong);
  }
  wmemcpy(folder_, mapFolder.c_str(), mapFolder.size() + 1);
  wmemcpy(fileName_, name.c_str(), name.size() + 1);

  wchar_t path[kPathChars] = {};
  const LONG pathResult = GetLangListXMLFilePath(path);
  if (pathResult != ERROR_SUCCESS) return pathResult;
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Load XML file %s", path);
  // A return of 260 or more is the size needed, not a length, and the short path is then left
  // empty.
  if (::GetShortPathNameW(path, shortPath_, kPathChars) >= kPathChars) shortPath_[0] = L'\0';

  // Until it is stored in document_, this reference belongs to the local pointer, so each failure
  // path below has to release it.
  CVqXMLBase* document = new (std::nothrow) CVqXMLBase();
  if (document == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  if (!document->Initialise(nullptr)) {
    document->Release();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const LONG loadResult = document->LoadFile(path);
  if (loadResult != ERROR_SUCCESS) {
    document->Release();
    ZYR_LOGF1(LOG_LEVEL_ERROR, L"XML file failed to load,  error code %u", static_cast<unsigned>(loadResult));
    return loadResult;
  }
  document_ = document;

  wchar_t version[kXmlValueChars] = {};
  DWORD bytes = sizeof(version);
  // Only "2.0" selects the second layout; a missing attribute or another version falls through to
  // the first.
  if (document_->GetAttribute(kAttrVersion, version, &bytes) == ERROR_SUCCESS && _wcsicmp(version, kVersion2) == 0) {
    return _InitDirectMapReader2();
  }
  return _InitDirectMapReader();
}

// path must hold kPathChars characters and is written only on success. An empty folder gives the
// bare file name, and a folder that already ends in a backslash gets no second one.
LONG VqHDXMLDirectMapReaderEx::GetLangListXMLFilePath(wchar_t* path) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  const size_t folderLength = wcsnlen(folder_, kPathChars);
  const size_t nameLength = wcsnlen(fileName_, kPathChars);
  // Folder 150 and name 109 make 259 and pass here; an added backslash makes 260, which the later
  // check rejects.
  if (folderLength + nameLength >= kPathChars) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"buffer overflow");
    return static_cast<LONG>(kErrorPathTooLong);
  }
  std::wstring full(folder_, folderLength);
  if (!full.empty() && full.back() != L'\\') full += L'\\';
  full.append(fileName_, nameLength);
  // The separator may be the one character too many.
  if (full.size() >= kPathChars) {
    ZYR_LOG(LOG_LEVEL_ERROR, L"failed to copy path into buffer");
    return static_cast<LONG>(kErrorPathTooLong);
  }
  wmemcpy(path, full.c_str(), full.size() + 1);
  return ERROR_SUCCESS;
}

LONG VqHDXMLDirectMapReaderEx::_InitDirectMapReader() {
  const Layout layout{
      Halden::FormatString(kXPath2, kNodeResourceSelector, kNodeOptionPage),
      Halden::FormatString(kXPath2, kNodeResourceSelector, kNodeFreeTrial),
      Halden::FormatString(kXPath2, kNodeResourceSelector, kNodeInstaller),
      Halden::FormatString(kXPath3, kNodeResourceSelector, kNodeLcidMap, kNodeLangMap),
      Halden::FormatString(kXPath3Children, kNodeResourceSelector, kNodeLcidMap, kNodeDefaults),
      false};
  return ReadMap(layout);
}

// Version 2.0 splits the parts: flags under "//packageinfo/resourceselector", languages under
// "//packageinfo/packagedetails/languagemapping". The order of the initialisers must follow the
// fields of Layout, since five of them are plain strings that the compiler cannot tell apart.
LONG VqHDXMLDirectMapReaderEx::_InitDirectMapReader2() {
  const Layout layout{
      Halden::FormatString(kXPath3, kNodePackageInfo, kNodeResourceSelector, kNodeOptionPage),
      Halden::FormatString(kXPath3, kNodePackageInfo, kNodeResourceSelector, kNodeFreeTrial),
      Halden::FormatString(kXPath3, kNodePackageInfo, kNodeResourceSelector, kNodeInstaller),
      Halden::FormatString(kXPath4, kNodePackageInfo, kNodePackageDetails, kNodeLanguageMapping, kNodeLangMap),
      Halden::FormatString(kXPath4Children, kNodePackageInfo, kNodePackageDetails, kNodeLanguageMapping,
                           kNodeDefaults),
      true};
  return ReadMap(layout);
}

// Only the defaults decide the result. Flags that cannot be read and a map without language
// entries do not fail the load, since the defaults can still answer.
LONG VqHDXMLDirectMapReaderEx::ReadMap(const Layout& layout) {
  ReadFlag(layout.optionPage.c_str(), kAttrDisplay, &showOptionPage_);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"ShowOptionPage Flag %s", showOptionPage_ ? L"On" : L"Off");
  ReadFlag(layout.freeTrial.c_str(), kAttrDisplay, &showFreeTrial_);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"ShowFreeTrial Flag %s", showFreeTrial_ ? L"On" : L"Off");
  ReadFlag(layout.installer.c_str(), kAttrWait, &waitForInstaller_);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"WaitForInstaller Flag %s", waitForInstaller_ ? L"On" : L"Off");
  RetrieveTarselMappedLCIDs(layout);
  return RetrieveDefaultLCIDs(layout);
}

// Leaves the flag as it was when the node or the attribute cannot be read. A value that is read
// sets it either way: "yes" in any letter case is true, other text is false.
void VqHDXMLDirectMapReaderEx::ReadFlag(const wchar_t* xpath, const wchar_t* attribute, bool* flag) {
  NodeList nodes;
  if (nodes.Select(document_, xpath) != ERROR_SUCCESS) return;
  wchar_t value[kXmlValueChars] = {};
  DWORD bytes = sizeof(value);
  if (nodes[0]->GetAttribute(attribute, value, &bytes) != ERROR_SUCCESS) return;
  *flag = _wcsicmp(value, kFlagYes) == 0;
}

// Builds map_ from the "langmap" elements: the "lcid" attribute is the key and the "tarsel"
// children are the languages it maps to. An entry with lcid 3084 and children 3084 and 1036
// becomes map_[3084] = {3084, 1036}. An entry that cannot be read is logged and skipped without
// affecting the others.
void VqHDXMLDirectMapReaderEx::RetrieveTarselMappedLCIDs(const Layout& layout) {
  NodeList entries;
  const LONG selected = entries.Select(document_, layout.langMap);
  if (selected != ERROR_SUCCESS) {
    ZYR_LOGF2(LOG_LEVEL_NORMAL, L"VqXMLOpenXPath(, %s, ...) failed, lRetVal = %u", layout.langMap.c_str(),
              static_cast<unsigned>(selected));
    return;
  }
  for (LONG entry = 0; entry < entries.Count(); ++entry) {
    wchar_t keyText[kXmlValueChars] = {};
    DWORD bytes = sizeof(keyText);
    const LONG keyResult = entries[entry]->GetAttribute(kAttrLcid, keyText, &bytes);
    if (keyResult != ERROR_SUCCESS) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"LCID attribute cannot be read, error code %u", static_cast<unsigned>(keyResult));
      continue;
    }
    if (keyText[0] == L'\0') {
      ZYR_LOG(LOG_LEVEL_NORMAL, L"LCID attribute is empty");
      continue;
    }
    const LCID key = ParseLcid(keyText);

    // Declared inside the loop so that each entry's children are freed before the next entry is
    // read.
    NodeList children;
    if (children.Select(entries[entry], kNodeTarsel) != ERROR_SUCCESS || children.Count() == 0) {
      ZYR_LOG(LOG_LEVEL_ERROR, L"tarsel node list is empty, verify XML file");
      continue;
    }
    std::vector<LCID> mapped;
    for (LONG child = 0; child < children.Count(); ++child) {
      wchar_t value[kXmlValueChars] = {};
      if (ReadValue(children[child], layout.lcidInAttribute, value) != ERROR_SUCCESS) {
        if (layout.lcidInAttribute) {
          ZYR_LOGF1(LOG_LEVEL_ERROR, L"node(%d) has no lcid attribute, or attribute is empty, skipping node",
                    static_cast<int>(child));
        } else {
          ZYR_LOGF1(LOG_LEVEL_ERROR, L"node(%d) has no text value, skipping node", static_cast<int>(child));
        }
        continue;
      }
      // Document order is kept, and it matters: GetOSSupportedLCIDFor judges a list by its first
      // language.
      mapped.push_back(ParseLcid(value));
    }
    // emplace does not replace, so the first entry for a key wins and a later duplicate is
    // dropped. A list left empty by unreadable children is stored as well and holds its key.
    if (!map_.emplace(key, std::move(mapped)).second) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"dupiclicate LCID=%u found, failed to insert into map list",
                static_cast<unsigned>(key));
    }
  }
}

// Fills defaults_ in document order, except that a node with default="1" goes to the front. Nodes
// 1033, 1036 marked "1" and 3082 give 1036, 1033, 3082. With several marked nodes, the last one
// ends up first.
LONG VqHDXMLDirectMapReaderEx::RetrieveDefaultLCIDs(const Layout& layout) {
  NodeList nodes;
  LONG result = nodes.Select(document_, layout.defaults);
  if (result != ERROR_SUCCESS) return result;
  for (LONG index = 0; index < nodes.Count(); ++index) {
    CVqXMLBase* node = nodes[index];
    wchar_t name[kXmlValueChars] = {};
    // The path selects every child element, so other names have to be filtered out here. The
    // comparison is case-sensitive, as XML names are.
    if (node->GetNodeName(name) != ERROR_SUCCESS || wcscmp(name, kNodeTarsel) != 0) {
      ZYR_LOGF1(LOG_LEVEL_ERROR, L"unknown XML node %s found, skipping node", name);
      continue;
    }
    wchar_t value[kXmlValueChars] = {};
    result = ReadValue(node, layout.lcidInAttribute, value);
    if (result != ERROR_SUCCESS) {
      ZYR_LOG(LOG_LEVEL_ERROR, layout.lcidInAttribute ? L"XML node has no lcid attribute, or attribute is empty"
                                                      : L"XML node has no text value");
      continue;
    }
    const LCID lcid = ParseLcid(value);
    wchar_t preferred[kXmlValueChars] = {};
    DWORD bytes = sizeof(preferred);
    if (node->GetAttribute(kAttrDefault, preferred, &bytes) == ERROR_SUCCESS &&
        wcscmp(preferred, kAttrDefaultPreferred) == 0) {
      defaults_.push_front(lcid);
    } else {
      defaults_.push_back(lcid);
    }
  }
  return result;
}

// Gives the caller its own copy of the languages mapped to lcid. Once a map is loaded the list is
// cleared before the search, so a miss returns kErrorNoEntry with an empty list; before that the
// list is left untouched.
LONG VqHDXMLDirectMapReaderEx::GetMappedTarselLCID(LCID lcid, std::vector<LCID>* list) const {
  if (list == nullptr) return ERROR_INVALID_PARAMETER;
  if (!loaded_) return static_cast<LONG>(kErrorNotLoaded);
  list->clear();
  const auto entry = map_.find(lcid);
  // An entry none of whose languages could be read maps to nothing.
  if (entry == map_.end() || entry->second.empty()) return static_cast<LONG>(kErrorNoEntry);
  *list = entry->second;
  return ERROR_SUCCESS;
}

// The preferred default comes first. There is no loaded check, so without a map the result is
// simply empty.
std::vector<LCID> VqHDXMLDirectMapReaderEx::GetDefaultTarselLCIDs() const {
  return std::vector<LCID>(defaults_.begin(), defaults_.end());
}

// Combines the user's display language with the system's locale. The choice itself is in
// GetOSSupportedLCIDFor, which takes both as parameters and so does not depend on the machine it
// runs on.
LONG VqHDXMLDirectMapReaderEx::GetOSSupportedLCID(std::vector<LCID>* list) const {
  if (!loaded_) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"error: Not Initalized");
    return static_cast<LONG>(kErrorNotLoaded);
  }
  return GetOSSupportedLCIDFor(::GetUserDefaultUILanguage(), ::GetSystemDefaultLCID(), list);
}

// Most display languages are looked up directly. For 1033, 1036 and 3082 the system locale is
// tried first, since it can tell the regional variants apart, and its answer is kept only if it is
// in the same language. With display language 1033 and system locale 2057, a list starting with
// 2057 is kept; with system locale 1031, a list starting with 1031 is dropped and 1033 is looked
// up instead.
LONG VqHDXMLDirectMapReaderEx::GetOSSupportedLCIDFor(LANGID uiLanguage, LCID systemLcid,
                                                     std::vector<LCID>* list) const {
  if (list == nullptr) return ERROR_INVALID_PARAMETER;
  if (!loaded_) {
    ZYR_LOG(LOG_LEVEL_NORMAL, L"error: Not Initalized");
    return static_cast<LONG>(kErrorNotLoaded);
  }
  const LCID ui = uiLanguage;
  LCID key = ui;
  bool oneTime = true;
  if (ui == kLcidEnglishUS || ui == kLcidFrenchFrance || ui == kLcidSpanishInternational) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"english/spanish/french : %u found, so we need to make find out the locale id.",
              static_cast<unsigned>(ui));
    key = systemLcid;
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"GetSystemDefaultLCID returned : %u. bOneTime is FALSE.", static_cast<unsigned>(key));
    oneTime = false;
  }
  LONG result = GetMappedTarselLCID(key, list);
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"GetMappedTarselLCID return value (lRet) is : %u.", static_cast<unsigned>(result));
  if (oneTime) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"bOneTime is TRUE. Return from GetOSSupportedLCID. lRet is : %u.",
              static_cast<unsigned>(result));
    return result;
  }
  // The system locale has no usable entry, so the display language decides alone and its result is
  // final.
  if (result != ERROR_SUCCESS) {
    ZYR_LOG(LOG_LEVEL_NORMAL,
            L"GetMappedTarselLCID lRet is not ERROR_SUCCESS.  Call it again and return to the caller.");
    result = GetMappedTarselLCID(ui, list);
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Second call to GetMappedTarselLCID returned (lRet) : %u.",
              static_cast<unsigned>(result));
    return result;
  }
  // A successful lookup never returns an empty list, so front() is valid here.
  const LCID first = list->front();
  ZYR_LOGF1(LOG_LEVEL_NORMAL,
            L"GetMappedTarselLCID returned LCID : %u. We still have to determine whether we have to use this lcid or not.",
            static_cast<unsigned>(first));
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"User UI Language : %u.", static_cast<unsigned>(ui));
  bool accepted = false;
  // Only the first language is tested, but on acceptance the whole list goes back to the caller.
  switch (ui) {
    case kLcidEnglishUS:
      accepted = first == kLcidEnglishUS || first == kLcidEnglishAustralia || first == kLcidEnglishCanada ||
                 first == kLcidEnglishUK;
      break;
    case kLcidFrenchFrance:
      accepted = first == kLcidFrenchFrance || first == kLcidFrenchCanada;
      break;
    default:  // Spanish, international sort
      // 3082 is not in this test. A list starting with 3082 leads to the second lookup, which uses
      // 3082 as its key.
      accepted = first == kLcidSpanishTraditional || first == kLcidSpanishMexico;
      break;
  }
  if (accepted) {
    ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Use lcid returned from GetMappedTarselLCID : %u.", static_cast<unsigned>(first));
    return result;
  }
  ZYR_LOGF1(LOG_LEVEL_NORMAL, L"Call GetMappedTarselLCID again with %u", static_cast<unsigned>(ui));
  // This lookup clears the list first, so nothing of the rejected answer remains even when the
  // display language has no entry.
  return GetMappedTarselLCID(ui, list);
}
