/*
 * Tests how CWMI_Data objects share WMI connections, using the address from Services() as the
 * connection's identity. Objects in the multithreaded apartment get the same connection, even
 * across threads, while each object in a single-threaded apartment gets its own. Query results are
 * not shared: each object caches its own per class. The last test creates and drops connections
 * from several threads at once, then checks that a new object still works.
 */
#include "probes/WMI_Data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ApartmentThread.h"
#include "com/ComApartment.h"
#include "probes/ProbeConstants.h"

namespace {

TEST(CWMI_DataTest, ObjectsOfTheMultithreadedApartmentShareOneConnection) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  // Kept only to compare addresses; it holds no reference and must not be called once the block
  // below has ended.
  IWbemServices* shared = nullptr;
  {
    CWMI_Data first(Zyr::kWmiNamespace);
    CWMI_Data second(Zyr::kWmiNamespace);
    ASSERT_TRUE(first.IsConnected());
    ASSERT_TRUE(second.IsConnected());
    EXPECT_EQ(first.Services(), second.Services());
    shared = first.Services();

    // Another thread of the same apartment uses the same connection.
    IWbemServices* fromThread = nullptr;
    // fromThread is written through a reference and read right after, which relies on
    // RunInApartment returning only when the body is done.
    ZyrTest::RunInApartment(COINIT_MULTITHREADED, [&] {
      CWMI_Data third(Zyr::kWmiNamespace);
      fromThread = third.Services();
      EXPECT_NE(nullptr, third.GetClass(Zyr::kWmiClassBios, L""));
    });
    EXPECT_EQ(shared, fromThread);
  }
  // After the last user is gone, a new object connects afresh and works.
  CWMI_Data later(Zyr::kWmiNamespace);
  ASSERT_TRUE(later.IsConnected());
  EXPECT_NE(nullptr, later.GetClass(Zyr::kWmiClassBios, L""));
}

TEST(CWMI_DataTest, SingleThreadedApartmentGetsAConnectionOfItsOwn) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CWMI_Data mta(Zyr::kWmiNamespace);
  ASSERT_TRUE(mta.IsConnected());
  ZyrTest::RunInApartment(COINIT_APARTMENTTHREADED, [&] {
    CWMI_Data first(Zyr::kWmiNamespace);
    CWMI_Data second(Zyr::kWmiNamespace);
    ASSERT_TRUE(first.IsConnected());
    ASSERT_TRUE(second.IsConnected());
    EXPECT_NE(mta.Services(), first.Services());
    // Even two objects on the same single-threaded apartment do not share.
    EXPECT_NE(first.Services(), second.Services());
    EXPECT_NE(nullptr, first.GetClass(Zyr::kWmiClassBios, L""));
  });
  // The shared connection is untouched by the other apartment.
  EXPECT_NE(nullptr, mta.GetClass(L"Win32_OperatingSystem", L""));
}

TEST(CWMI_DataTest, EachObjectRunsItsOwnQueryAndCachesItPerClass) {
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  CWMI_Data first(Zyr::kWmiNamespace);
  CWMI_Data second(Zyr::kWmiNamespace);
  auto firstBios = first.GetClass(Zyr::kWmiClassBios, L"");
  auto secondBios = second.GetClass(Zyr::kWmiClassBios, L"");
  ASSERT_NE(nullptr, firstBios);
  ASSERT_NE(nullptr, secondBios);
  // Both results are still held here, so different addresses really mean different objects, not
  // reused memory.
  EXPECT_NE(firstBios.get(), secondBios.get());
  EXPECT_EQ(firstBios.get(), first.GetClass(Zyr::kWmiClassBios, L"").get());
  EXPECT_NE(firstBios.get(), first.GetClass(L"Win32_OperatingSystem", L"").get());
}

TEST(CWMI_DataTest, ThreadsMakeAndDropConnectionsAtTheSameTime) {
  // Only the connections run in parallel: Wine's in-process WMI corrupts its
  // heap when queries run at the same time.
  Zyr::ComApartment com(COINIT_MULTITHREADED);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // COM initialisation is per thread, so each worker enters the multithreaded apartment
      // itself.
      Zyr::ComApartment threadCom(COINIT_MULTITHREADED);
      for (int i = 0; i < 50; ++i) {
        // Both objects die at the end of every pass, so the last user can vanish in one thread
        // while another is connecting.
        CWMI_Data first(Zyr::kWmiNamespace);
        CWMI_Data second(Zyr::kWmiNamespace);
        if (!first.IsConnected() || first.Services() != second.Services()) ++failures;
      }
    });
  }
  // Joining first makes the failure count final and ends the workers' use of the captured locals.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  CWMI_Data after(Zyr::kWmiNamespace);
  ASSERT_TRUE(after.IsConnected());
  EXPECT_NE(nullptr, after.GetClass(Zyr::kWmiClassBios, L""));
}

}  // namespace
