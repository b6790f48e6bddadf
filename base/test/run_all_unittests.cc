#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Death tests re-run the test binary rather than forking a process that
  // may hold other threads' locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
