/*
 * Checks which handles a ScopedGeneric frees, and when, using plain ints whose Free only records
 * the value. The fixture points a global at its own vector for the length of each test, so the
 * recorded order can be compared after resets, moves and receiver commits.
 */
#include "base/scoped_generic.h"

#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

// Global because Free is static and cannot reach the fixture. It is null outside a test, so an
// owner of a valid handle must be gone before TearDown().
std::vector<int>* g_freed = nullptr;

struct TestTraits {
  static int InvalidValue() { return -1; }
  static void Free(int value) { g_freed->push_back(value); }
};
using ScopedTest = ScopedGeneric<int, TestTraits>;

class ScopedGenericTest : public testing::Test {
 protected:
  void SetUp() override { g_freed = &freed_; }
  void TearDown() override { g_freed = nullptr; }
  std::vector<int> freed_;
};

TEST_F(ScopedGenericTest, FreesOnResetAndDestructionButNotAfterRelease) {
  {
    ScopedTest a(1);
    EXPECT_TRUE(a.is_valid());
    a.reset(2);
    EXPECT_EQ(freed_, std::vector<int>{1});
    a.reset();
    EXPECT_FALSE(a.is_valid());
    EXPECT_EQ(freed_, (std::vector<int>{1, 2}));
    ScopedTest b(3);
    // Released, so 3 is missing from the final list, while 4 is freed by the destructor at the end
    // of the scope.
    EXPECT_EQ(b.release(), 3);
    ScopedTest c(4);
  }
  EXPECT_EQ(freed_, (std::vector<int>{1, 2, 4}));
}

TEST_F(ScopedGenericTest, MovingLeavesTheSourceEmpty) {
  ScopedTest a(5);
  ScopedTest b(std::move(a));
  EXPECT_FALSE(a.is_valid());
  EXPECT_EQ(b.get(), 5);
  ScopedTest c(6);
  // Assignment frees the 6 that c held before c takes over 5.
  c = std::move(b);
  EXPECT_EQ(freed_, std::vector<int>{6});
  EXPECT_EQ(c.get(), 5);
  swap(a, c);
  EXPECT_EQ(a.get(), 5);
  EXPECT_FALSE(c.is_valid());
}

TEST_F(ScopedGenericTest, ReceiverCommitsWhatTheCallWrote) {
  ScopedTest owner(7);
  {
    // Holds a value of its own, starting at -1. Its destructor resets the owner to that value,
    // which frees 7 and stores 8.
    ScopedTest::Receiver receiver(owner);
    *receiver.get() = 8;
    EXPECT_EQ(owner.get(), 7);  // Not before the receiver goes away.
  }
  EXPECT_EQ(owner.get(), 8);
  EXPECT_EQ(freed_, std::vector<int>{7});
  // A call that writes nothing leaves the owner empty.
  { ScopedTest::Receiver receiver(owner); }
  EXPECT_FALSE(owner.is_valid());
}

// Each statement dies in a child process, so nothing it frees shows up in this process's freed_.
TEST_F(ScopedGenericTest, ContractViolationsEndTheProcess) {
  EXPECT_DEATH(
      {
        ScopedTest owner(9);
        owner.reset(9);
      },
      "");
  EXPECT_DEATH(
      {
        ScopedTest owner;
        ScopedTest::Receiver first(owner);
        ScopedTest::Receiver second(owner);
      },
      "attempted to construct Receiver for ScopedGeneric with existing "
      "Receiver");
  EXPECT_DEATH(
      {
        // The receiver is never destroyed: it would touch the freed owner.
        auto* owner = new ScopedTest;
        new ScopedTest::Receiver(*owner);
        delete owner;
      },
      "ScopedGeneric destroyed with active receiver");
}

}  // namespace
}  // namespace base
