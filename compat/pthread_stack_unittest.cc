#include <pthread.h>

#include <stdint.h>

#include <gtest/gtest.h>

namespace {

// A local of the calling frame lies below the stack's highest address and
// within a stack's reach of it.
void* CheckStackEnd(void*) {
  int local = 0;
  auto here = reinterpret_cast<uintptr_t>(&local);
  auto end =
      reinterpret_cast<uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
  EXPECT_GT(end, here);
  EXPECT_LT(end - here, uintptr_t{64} << 20);
  return nullptr;
}

TEST(PthreadStackTest, StackEndLiesAboveTheCallersFrame) {
  CheckStackEnd(nullptr);
}

TEST(PthreadStackTest, StackEndOfAnotherThreadLiesAboveItsFrame) {
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, nullptr, &CheckStackEnd, nullptr));
  ASSERT_EQ(0, pthread_join(thread, nullptr));
}

}  // namespace
