// IDispatch of the kit (DispatchImpl over the module's own type library),
// exercised through the test COM server's dual interface.
#include "com/DispatchImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/ComApartment.h"
#include "ComProbeSupport.h"
#include "com/ComPtr.h"
#include "com/UniqueBstr.h"
#include "com/UniqueVariant.h"

namespace {

using ComProbeTest::ServerExports;
using Zyr::ComPtr;
using Zyr::UniqueBstr;
using Zyr::UniqueVariant;

// Each wide character is cut to its low byte, which is enough for the failure messages it is used
// in, but not for text that is compared.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Loads a private copy of the signed test server for each test and makes the object straight from
// its class factory, so the class needs no registration. Members are destroyed in reverse order:
// dispatch_ goes first, while exports_, the copied file's folder and the COM apartment still
// exist. Keep dispatch_ declared after them.
class DispatchImplTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use dispatch_ without
  // checking it for null.
  void SetUp() override {
    ASSERT_TRUE(com_.Usable());
    path_ = ComProbeTest::CopyServer(folder_, ComProbeTest::Variant::Signed);
    exports_.reset(new ServerExports(path_));
    ASSERT_TRUE(exports_->Loaded());
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, exports_->getClassObject(CLSID_ComProbePlain, IID_IClassFactory, factory.PutVoid()));
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, dispatch_.PutVoid()));
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed lookup
  // is therefore recorded and the caller goes on with whatever id holds, which starts as
  // DISPID_UNKNOWN.
  DISPID IdOf(const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) << Narrow(name);
    return id;
  }

  // Arguments in call order (Invoke wants them last to first).
  HRESULT Call(const wchar_t* name, WORD flags, std::vector<VARIANT> arguments, UniqueVariant* result) {
    // These are bitwise copies that share strings and arrays with the caller's arguments. They
    // must not be cleared here, or the caller's own clearing would free the same memory twice.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS parameters = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    DISPID named = DISPID_PROPERTYPUT;
    // A property put has to pass its new value as a named argument with the id DISPID_PROPERTYPUT.
    // The single named id belongs to the first entry of the reversed array, which is the value
    // itself.
    if (flags == DISPATCH_PROPERTYPUT) {
      parameters.rgdispidNamedArgs = &named;
      parameters.cNamedArgs = 1;
    }
    EXCEPINFO exception = {};
    UINT argumentError = 0;
    const HRESULT hr = dispatch_->Invoke(IdOf(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                         result == nullptr ? nullptr : result->Put(), &exception, &argumentError);
    // A server that raises an exception hands these strings to the caller to free. On other paths
    // they are still null from the zeroed structure, which SysFreeString accepts.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  }

  Zyr::ComApartment com_{COINIT_APARTMENTTHREADED};
  ZyrTest::TempFolder folder_;
  std::wstring path_;
  std::unique_ptr<ServerExports> exports_;
  ComPtr<IDispatch> dispatch_;
};

// Allocates by length, so embedded nulls survive. The returned VARIANT owns the string and the
// caller has to clear it.
VARIANT Text(const std::wstring& text) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return value;
}

// Holds no allocation, so a number may be dropped without VariantClear.
VARIANT Number(LONG number) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_I4;
  V_I4(&value) = number;
  return value;
}

// Builds a zero-based vector, so the C++ index is also the array index. An empty list gives a real
// array with no elements, not a null one. The returned VARIANT owns the array.
VARIANT Numbers(const std::vector<LONG>& numbers) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(numbers.size()));
  for (LONG i = 0; i < static_cast<LONG>(numbers.size()); ++i) {
    LONG item = numbers[i];
    SafeArrayPutElement(array, &i, &item);
  }
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_ARRAY | VT_I4;
  V_ARRAY(&value) = array;
  return value;
}

// Frees what the arguments own and leaves each one VT_EMPTY, so clearing the same vector again
// does no harm.
void Clear(std::vector<VARIANT>* values) {
  for (VARIANT& v : *values) VariantClear(&v);
}

TEST_F(DispatchImplTest, NamesResolveThroughTheTypeLibrary) {
  struct Case {
    const wchar_t* name;
    HRESULT expected;
    DISPID expectedId;
  };
  // The odd spelling of Echo must give the same id as the plain one, since lookup ignores case.
  // QueryInterface resolves as well, because the type library also describes inherited members.
  const Case cases[] = {
      {L"Echo", S_OK, 1},       {L"eChO", S_OK, 1},           {L"Count", S_OK, 2}, {L"Sum", S_OK, 3},
      {L"MakeList", S_OK, 4},   {L"ServerPath", S_OK, 5},     {L"QueryInterface", S_OK, 0x60000000},
      {L"Nothing", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(c.expected, dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) << Narrow(c.name);
    EXPECT_EQ(c.expectedId, id) << Narrow(c.name);
  }

  // Only the default dispatch interface is served.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Echo")};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, dispatch_->GetIDsOfNames(IID_IUnknown, names, 1, LOCALE_USER_DEFAULT, &id));
  // All pointers are null here, so the interface id has to be rejected before the parameters are
  // touched.
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
            dispatch_->Invoke(1, IID_IUnknown, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DispatchImplTest, TypeInformationDescribesTheDualInterface) {
  UINT count = 0;
  ASSERT_EQ(S_OK, dispatch_->GetTypeInfoCount(&count));
  // One type description means that index 0 is the only valid one, which is why index 1 is refused
  // below.
  EXPECT_EQ(1u, count);

  ComPtr<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()));
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
  EXPECT_TRUE(IsEqualIID(IID_IComProbe, attributes->guid));
  // The attributes belong to the type info and must go back through the same object that handed
  // them out.
  info->ReleaseTypeAttr(attributes);

  ComPtr<ITypeInfo> none;
  EXPECT_EQ(DISP_E_BADINDEX, dispatch_->GetTypeInfo(1, LOCALE_USER_DEFAULT, none.Put()));
  EXPECT_EQ(nullptr, none.Get());
  EXPECT_EQ(E_POINTER, dispatch_->GetTypeInfoCount(nullptr));
}

TEST_F(DispatchImplTest, InvokeCallsTheMethodsWithConvertedArguments) {
  struct Case {
    const char* name;
    const wchar_t* member;
    std::vector<VARIANT> arguments;
    HRESULT expected;
    VARTYPE expectedType;
    std::wstring expectedText;  // VT_BSTR result
    LONG expectedNumber;        // VT_I4 result
  };
  // The table owns the strings and arrays in its arguments until the loop clears them. Echo adds a
  // bracket on each side, so the three characters with an embedded null come back as five.
  Case cases[] = {
      {"text in and out", L"Echo", {Text(L"abc")}, S_OK, VT_BSTR, L"[abc]", 0},
      {"embedded null kept", L"Echo", {Text(std::wstring(L"a\0b", 3))}, S_OK, VT_BSTR, std::wstring(L"[a\0b]", 5), 0},
      {"number converted to text", L"Echo", {Number(42)}, S_OK, VT_BSTR, L"[42]", 0},
      {"text converted to number", L"MakeList", {Text(L"2")}, S_OK, VT_ARRAY | VT_BSTR, L"", 0},
      {"array in", L"Sum", {Numbers({1, 2, 39})}, S_OK, VT_I4, L"", 42},
      {"empty array", L"Sum", {Numbers({})}, S_OK, VT_I4, L"", 0},
      {"argument missing", L"Echo", {}, DISP_E_BADPARAMCOUNT, VT_EMPTY, L"", 0},
      {"text not a number", L"MakeList", {Text(L"many")}, DISP_E_TYPEMISMATCH, VT_EMPTY, L"", 0},
  };
  for (Case& c : cases) {
    // A new result for each case, so VT_EMPTY after a failed call shows that no earlier value was
    // left behind.
    UniqueVariant result;
    EXPECT_EQ(c.expected, Call(c.member, DISPATCH_METHOD, c.arguments, &result)) << c.name;
    EXPECT_EQ(c.expectedType, result.Type()) << c.name;
    if (result.Type() == VT_BSTR) {
      // Built with the BSTR's own length, because reading up to the first null would cut the
      // embedded-null case to "[a".
      EXPECT_EQ(c.expectedText, std::wstring(V_BSTR(result.Get()), SysStringLen(V_BSTR(result.Get())))) << c.name;
    }
    if (result.Type() == VT_I4) {
      EXPECT_EQ(c.expectedNumber, V_I4(result.Get())) << c.name;
    }
    Clear(&c.arguments);
  }
}

TEST_F(DispatchImplTest, InvokeReturnsArraysAndProperties) {
  UniqueVariant list;
  // A count of 3 gives indexes 0 to 2, hence the upper bound of 2 and the texts item0 to item2.
  ASSERT_EQ(S_OK, Call(L"MakeList", DISPATCH_METHOD, {Number(3)}, &list));
  ASSERT_EQ(VT_ARRAY | VT_BSTR, list.Type());
  LONG upper = -1;
  SafeArrayGetUBound(V_ARRAY(list.Get()), 1, &upper);
  ASSERT_EQ(2, upper);
  for (LONG i = 0; i <= upper; ++i) {
    BSTR item = nullptr;
    // SafeArrayGetElement returns a copy of the string, so each item is freed separately from the
    // array.
    ASSERT_EQ(S_OK, SafeArrayGetElement(V_ARRAY(list.Get()), &i, &item));
    EXPECT_EQ(L"item" + std::to_wstring(i), std::wstring(item));
    SysFreeString(item);
  }

  std::vector<VARIANT> seven = {Number(7)};
  EXPECT_EQ(S_OK, Call(L"Count", DISPATCH_PROPERTYPUT, seven, nullptr));
  UniqueVariant count;
  ASSERT_EQ(S_OK, Call(L"Count", DISPATCH_PROPERTYGET, {}, &count));
  EXPECT_EQ(VT_I4, count.Type());
  EXPECT_EQ(7, V_I4(count.Get()));

  // A method's own failure reaches the caller, and nothing changed.
  std::vector<VARIANT> negative = {Number(-1)};
  EXPECT_TRUE(FAILED(Call(L"Count", DISPATCH_PROPERTYPUT, negative, nullptr)));
  // Reusing count is fine because Put, called inside Call, empties it before Invoke writes the new
  // value.
  ASSERT_EQ(S_OK, Call(L"Count", DISPATCH_PROPERTYGET, {}, &count));
  EXPECT_EQ(7, V_I4(count.Get()));

  UniqueVariant path;
  ASSERT_EQ(S_OK, Call(L"ServerPath", DISPATCH_PROPERTYGET, {}, &path));
  ASSERT_EQ(VT_BSTR, path.Type());
  // Compared without regard to case, as Windows treats such paths as the same file.
  EXPECT_EQ(0, _wcsicmp(path_.c_str(), V_BSTR(path.Get())));
}

// The same object is called through its vtable instead of Invoke, so the bracketed text and the
// stored count must come out the same without any argument conversion.
TEST_F(DispatchImplTest, TheDualInterfaceAnswersDirectCalls) {
  ComPtr<IComProbe> probe;
  ASSERT_EQ(S_OK, dispatch_.As(&probe));
  UniqueBstr echoed;
  UniqueBstr text(L"direct");
  ASSERT_EQ(S_OK, probe->Echo(text.Get(), echoed.Put()));
  EXPECT_EQ(L"[direct]", echoed.ToString());
  EXPECT_EQ(S_OK, probe->put_Count(3));
  LONG count = 0;
  EXPECT_EQ(S_OK, probe->get_Count(&count));
  EXPECT_EQ(3, count);
}

}  // namespace
