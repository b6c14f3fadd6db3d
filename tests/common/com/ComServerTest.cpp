// The server side of the COM kit (class table, class objects, module lock
// count), through the exports of a private copy of the test COM server.
#include "com/ComServer.h"

#include <gtest/gtest.h>

#include <memory>

#include "com/ComApartment.h"
#include "ComProbeSupport.h"
#include "com/ComPtr.h"
#include "CountingObject.h"
#include "com/VqClassFactory.h"
#include "com/ComConstants.h"

namespace {

using ComProbeTest::ServerExports;
using Zyr::ComPtr;

// Gives every test its own copy of the server, loaded in an apartment, so the tests do not share
// one module's lock count. The exports are created in SetUp because the path depends on folder_,
// and being declared last they are destroyed before the folder and the apartment.
class ComServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.Usable());
    exports_.reset(new ServerExports(ComProbeTest::CopyServer(folder_, ComProbeTest::Variant::Signed)));
    ASSERT_TRUE(exports_->Loaded());
  }

  Zyr::ComApartment com_{COINIT_APARTMENTTHREADED};
  ZyrTest::TempFolder folder_;
  std::unique_ptr<ServerExports> exports_;
};

TEST_F(ComServerTest, ClassObjectsAnswerTheInterfacesTheirTableEntryGives) {
  // A GUID outside the server's class table, for the case that no entry matches.
  const GUID unknownClass = {0x5E1D0C21, 0x3B52, 0x4C71, {0x9A, 0x11, 0x6D, 0x0E, 0x2F, 0x44, 0x81, 0x90}};
  struct Case {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  };
  // The plain class offers just the standard factory, the probe the standard one and
  // IVqClassFactory, and the legacy class only the older interface. An interface missing from a
  // known class gives E_NOINTERFACE, an unknown class CLASS_E_CLASSNOTAVAILABLE.
  const Case cases[] = {
      {"kit factory, standard", &CLSID_ComProbePlain, &IID_IClassFactory, S_OK},
      {"kit factory, unknown", &CLSID_ComProbePlain, &IID_IUnknown, S_OK},
      {"kit factory, trusted", &CLSID_ComProbePlain, &Zyr::IID_IVqClassFactory, E_NOINTERFACE},
      {"probe, standard", &CLSID_ComProbe, &IID_IClassFactory, S_OK},
      {"probe, trusted", &CLSID_ComProbe, &Zyr::IID_IVqClassFactory, S_OK},
      {"probe, older trusted", &CLSID_ComProbe, &Zyr::IID_IVqClassFactory_PreComponentization, E_NOINTERFACE},
      {"legacy, older trusted", &CLSID_ComProbeLegacy, &Zyr::IID_IVqClassFactory_PreComponentization, S_OK},
      {"legacy, standard", &CLSID_ComProbeLegacy, &IID_IClassFactory, E_NOINTERFACE},
      {"class not served", &unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(c.expected, exports_->getClassObject(*c.clsid, *c.iid, object.PutVoid())) << c.name;
    // The pointer must be set exactly when the call succeeds, so a failure that leaves something
    // in it is caught too.
    EXPECT_EQ(c.expected == S_OK, object.Get() != nullptr) << c.name;
  }
  EXPECT_EQ(E_POINTER, exports_->getClassObject(CLSID_ComProbe, IID_IClassFactory, nullptr));
}

TEST_F(ComServerTest, TheModuleCanUnloadOnlyWhenNothingHoldsIt) {
  EXPECT_EQ(S_OK, exports_->canUnloadNow());
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, exports_->getClassObject(CLSID_ComProbePlain, IID_IClassFactory, factory.PutVoid()));
    EXPECT_EQ(S_FALSE, exports_->canUnloadNow()) << "a class object";

    ComPtr<IDispatch> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()));
    // With the factory gone, only the created object can still hold the module, so the next answer
    // depends on the object alone.
    factory.Reset();
    EXPECT_EQ(S_FALSE, exports_->canUnloadNow()) << "an object";
    // The object's type information is in use and cached.
    UINT count = 0;
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(S_OK, object->GetTypeInfoCount(&count));
    EXPECT_EQ(S_OK, object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Put()));
  }
  // The object and its type information were released at the end of the block; a cache that kept
  // the module locked would give S_FALSE here.
  EXPECT_EQ(S_OK, exports_->canUnloadNow());

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, exports_->getClassObject(CLSID_ComProbe, IID_IClassFactory, factory.PutVoid()));
  // The lock belongs to the module and not to the factory. It outlasts the release of this one and
  // can be undone through another, as happens below.
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  factory.Reset();
  EXPECT_EQ(S_FALSE, exports_->canUnloadNow()) << "a server lock";
  ASSERT_EQ(S_OK, exports_->getClassObject(CLSID_ComProbe, IID_IClassFactory, factory.PutVoid()));
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  factory.Reset();
  EXPECT_EQ(S_OK, exports_->canUnloadNow());
}

TEST_F(ComServerTest, ObjectsAreMadeThroughEachFactoryAndNeverAggregated) {
  ComPtr<IClassFactory> standard;
  ASSERT_EQ(S_OK, exports_->getClassObject(CLSID_ComProbePlain, IID_IClassFactory, standard.PutVoid()));
  ComPtr<IVqClassFactory> trusted;
  ASSERT_EQ(S_OK, exports_->getClassObject(CLSID_ComProbe, Zyr::IID_IVqClassFactory, trusted.PutVoid()));

  ComPtr<IComProbe> probe;
  EXPECT_EQ(S_OK, standard->CreateInstance(nullptr, IID_IComProbe, probe.PutVoid()));
  EXPECT_NE(nullptr, probe.Get());
  // PutVoid releases the first object before the second arrives, so a non-null pointer afterwards
  // comes from this call.
  EXPECT_EQ(S_OK, trusted->CreateInstance(IID_IComProbe, probe.PutVoid()));
  EXPECT_NE(nullptr, probe.Get());

  ComTest::CountingObject outer;
  // Starts as a non-null value, so the check below shows that the failed call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, standard->CreateInstance(&outer, IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);
  // A refused aggregation must not keep a reference to the outer object.
  EXPECT_EQ(1, outer.references);
  out = reinterpret_cast<void*>(1);
  // The class can be made, but its object does not offer IClassFactory, so the call fails and
  // clears the output.
  EXPECT_EQ(E_NOINTERFACE, standard->CreateInstance(nullptr, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, standard->CreateInstance(nullptr, IID_IUnknown, nullptr));
}

}  // namespace
