/*
 * Checks the reference counting of ComPtr against an object that exposes its count. Each case runs
 * a small function that takes or gives up references and reports the count while its pointers
 * live; the loop then checks that only the test's own reference is left. A second test covers
 * interface queries, including refused ones and those on an empty pointer.
 */
#include "com/ComPtr.h"

#include <gtest/gtest.h>

#include <utility>

#include "CountingObject.h"

namespace {

using ComTest::CountingObject;
using Zyr::ComPtr;

TEST(ComPtrTest, EveryWayOfTakingAndGivingUpAReferenceBalances) {
  // Each case leaves the object with the extra references it names while the
  // pointers live, and with only the test's own reference afterwards.
  struct Case {
    const char* name;
    LONG whileAlive;
    void (*run)(CountingObject* object, LONG* seen);
  };
  const Case cases[] = {
      {"construct from raw adds", 1, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         *seen = o->references - 1;
       }},
      {"attach takes over", 1, [](CountingObject* o, LONG* seen) {
         // This reference is the one Attach takes over without adding its own, so the count is 2
         // while p lives, not 3.
         o->AddRef();
         ComPtr<IUnknown> p;
         p.Attach(o);
         *seen = o->references - 1;
       }},
      {"detach hands back", 1, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         IUnknown* raw = p.Detach();
         EXPECT_EQ(nullptr, p.Get());
         *seen = o->references - 1;
         // After Detach nobody else releases this reference; without the call the final count
         // would be 2 instead of 1.
         raw->Release();
       }},
      {"copy adds one each", 2, [](CountingObject* o, LONG* seen) {
         // The count reaches 4 with p, q, r and the test's reference. Taking off the test's and
         // p's leaves the 2 that copying added.
         ComPtr<IUnknown> p(o);
         ComPtr<IUnknown> q(p);
         ComPtr<IUnknown> r;
         r = q;
         *seen = o->references - 1 - 1;  // three owners
       }},
      {"move adds none", 1, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         ComPtr<IUnknown> q(std::move(p));
         ComPtr<IUnknown> r;
         r = std::move(q);
         EXPECT_EQ(nullptr, p.Get());
         EXPECT_EQ(nullptr, q.Get());
         *seen = o->references - 1;
       }},
      {"self-assignment keeps it", 1, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         ComPtr<IUnknown>& alias = p;
         // An assignment that cleared its target before reading the source would leave p null
         // here.
         p = alias;
         EXPECT_EQ(static_cast<IUnknown*>(o), p.Get());
         *seen = o->references - 1;
       }},
      {"put releases what was held", 0, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         // Put empties the pointer before handing out its address, so a callee that writes a new
         // pointer there does not leak the old reference.
         IUnknown** slot = p.Put();
         EXPECT_EQ(nullptr, *slot);
         *seen = o->references - 1;
       }},
      {"copy-to hands out a new reference", 2, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         IUnknown* copy = nullptr;
         // p keeps its own reference, so the copy must be released separately: 3 in all, less the
         // test's own, makes 2.
         EXPECT_EQ(S_OK, p.CopyTo(&copy));
         EXPECT_EQ(static_cast<IUnknown*>(o), copy);
         *seen = o->references - 1;
         copy->Release();
       }},
      {"assigning null releases", 0, [](CountingObject* o, LONG* seen) {
         ComPtr<IUnknown> p(o);
         p = nullptr;
         *seen = o->references - 1;
       }},
  };
  for (const Case& c : cases) {
    CountingObject object;
    // No case expects -1, so a function that fails to report a count cannot pass.
    LONG seen = -1;
    c.run(&object, &seen);
    EXPECT_EQ(c.whileAlive, seen) << c.name;
    EXPECT_EQ(1, object.references) << c.name;
  }
}

TEST(ComPtrTest, AsAnswersOnlyWhatTheObjectOffersAndClearsTheTargetOtherwise) {
  CountingObject object;
  {
    ComPtr<IUnknown> unknown(&object);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(S_OK, unknown.As(&dispatch));
    EXPECT_EQ(static_cast<IDispatch*>(&object), dispatch.Get());

    ComPtr<IClassFactory> factory(nullptr);
    EXPECT_EQ(E_NOINTERFACE, unknown.As(&factory));
    EXPECT_EQ(nullptr, factory.Get());

    // The target's previous reference is released before the query.
    EXPECT_EQ(E_NOINTERFACE, unknown.As(IID_IClassFactory, &dispatch));
    EXPECT_EQ(nullptr, dispatch.Get());
  }
  // The block above has ended, so its pointers have given back their references before the count
  // is read.
  EXPECT_EQ(1, object.references);

  ComPtr<IUnknown> empty;
  ComPtr<IDispatch> target;
  // An empty pointer has no object to query and answers with an error instead of calling through
  // null.
  EXPECT_EQ(E_POINTER, empty.As(&target));
  EXPECT_EQ(E_POINTER, empty.CopyTo(nullptr));
}

}  // namespace
