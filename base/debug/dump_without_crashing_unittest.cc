/*
 * Takes a counting function through installation, a call and removal, using a global count to tell
 * real calls from skipped ones.
 */
#include "base/debug/dump_without_crashing.h"

#include <gtest/gtest.h>

namespace base {
namespace debug {
namespace {

int g_dumps = 0;
void CountDump() {
  ++g_dumps;
}

TEST(DumpWithoutCrashingTest, CallsTheInstalledFunctionOnly) {
  EXPECT_FALSE(DumpWithoutCrashing());

  SetDumpWithoutCrashingFunction(&CountDump);
  EXPECT_TRUE(DumpWithoutCrashing());
  EXPECT_EQ(1, g_dumps);

  SetDumpWithoutCrashingFunction(nullptr);
  EXPECT_FALSE(DumpWithoutCrashing());
  // Still 1, since the call after removal never reached CountDump.
  EXPECT_EQ(1, g_dumps);
}

}  // namespace
}  // namespace debug
}  // namespace base
