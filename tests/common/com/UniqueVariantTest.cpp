/*
 * Uses an object's reference count to check that a VARIANT wrapper releases its content exactly
 * once, whether it is moved, detached or emptied, and that copies of strings are deep.
 */
#include "com/UniqueVariant.h"

#include <gtest/gtest.h>

#include <string>

#include "CountingObject.h"

namespace {

using ComTest::CountingObject;
using Zyr::UniqueVariant;

// Adds a reference for the VARIANT itself, so the object's count goes from 1 to 2 and falls back
// when the VARIANT is cleared.
VARIANT HoldingObject(CountingObject* object) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_DISPATCH;
  V_DISPATCH(&value) = object;
  object->AddRef();
  return value;
}

TEST(UniqueVariantTest, ReleasesWhatItHoldsOnceAndOnlyOnce) {
  CountingObject object;
  {
    UniqueVariant value;
    value.Attach(HoldingObject(&object));
    EXPECT_EQ(2, object.references);
    UniqueVariant moved(std::move(value));
    EXPECT_EQ(VT_EMPTY, value.Type());
    EXPECT_EQ(2, object.references);
  }
  // Two wrappers have been destroyed but only one release happened, because the moved-from one was
  // empty.
  EXPECT_EQ(1, object.references);

  {
    UniqueVariant value;
    value.Attach(HoldingObject(&object));
    VARIANT detached = value.Detach();
    EXPECT_EQ(VT_EMPTY, value.Type());
    EXPECT_EQ(2, object.references);
    // After Detach the wrapper no longer releases, so this call has to.
    VariantClear(&detached);
  }
  EXPECT_EQ(1, object.references);

  {
    UniqueVariant value;
    value.Attach(HoldingObject(&object));
    VARIANT* slot = value.Put();
    EXPECT_EQ(VT_EMPTY, V_VT(slot));
    EXPECT_EQ(1, object.references);
  }
}

TEST(UniqueVariantTest, CopyToMakesADeepCopy) {
  UniqueVariant text;
  V_VT(text.Get()) = VT_BSTR;
  V_BSTR(text.Get()) = SysAllocString(L"copied");

  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(S_OK, text.CopyTo(&copy));
  EXPECT_EQ(VT_BSTR, V_VT(&copy));
  EXPECT_NE(V_BSTR(text.Get()), V_BSTR(&copy));
  EXPECT_EQ(std::wstring(L"copied"), V_BSTR(&copy));
  VariantClear(&copy);
  EXPECT_EQ(std::wstring(L"copied"), V_BSTR(text.Get()));

  EXPECT_EQ(E_POINTER, text.CopyTo(nullptr));
}

}  // namespace
