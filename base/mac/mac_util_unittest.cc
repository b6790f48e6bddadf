#include "base/mac/mac_util.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/test/platform_test_support.h"

namespace base {
namespace mac {
namespace {

// Each case runs in a fresh process: the version is computed once.
TEST(MacUtilTest, MinorVersionIsTheDarwinMajorVersionMinusFour) {
  if (!test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the kernel reports its own version here";
  EXPECT_EXIT(
      {
        test::SetDarwinMajorVersionForTesting(19);
        _exit(MacOSMinorVersion() == 15 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        test::SetDarwinMajorVersionForTesting(15);
        _exit(MacOSMinorVersion() == 11 && MacOSMinorVersion() == 11 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MacUtilDeathTest, ADarwinKernelBefore6IsFatal) {
  if (!test::PlatformIsSteerableForTesting())
    GTEST_SKIP() << "the kernel reports its own version here";
  EXPECT_DEATH(
      {
        test::SetDarwinMajorVersionForTesting(5);
        MacOSMinorVersion();
      },
      "Check failed: darwin_major_version >= 6");
}

}  // namespace
}  // namespace mac
}  // namespace base
