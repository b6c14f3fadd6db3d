#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "OwnProcesses.h"

namespace {

// How long the programs a case started may take to end after it: a stand-in
// ends soon after its client lets go of it, and a case that meant a program
// to outlive it is at fault.
constexpr DWORD kCaseEndWaitMs = 60000;

// Ends, at the end of each case, what the case started and left running, and
// fails the case for it: a stand-in that stays must hold up neither the
// cases after it nor the next program's.
class CaseEndCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::wstring ended = ZyrTest::OwnProcesses::EndAll(kCaseEndWaitMs);
    if (ended.empty()) return;
    ADD_FAILURE() << "programs that this case started were still running " << kCaseEndWaitMs / 1000
                  << " s after it and were ended:" << ended;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  if (ZyrTest::OwnProcesses::Adopt()) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseEndCheck());
  }
  return RUN_ALL_TESTS();
}
