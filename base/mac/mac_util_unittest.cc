#include "base/mac/mac_util.h"

#include <unistd.h>

#include <compat/darwin_version.h>
#include <gtest/gtest.h>

namespace base {
namespace mac {
namespace {

// Each case runs in a fresh process: the version is computed once.
TEST(MacUtilTest, MinorVersionIsTheDarwinMajorVersionMinusFour) {
  EXPECT_EXIT(
      {
        compat::SetDarwinMajorVersion(19);
        _exit(MacOSMinorVersion() == 15 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        compat::SetDarwinMajorVersion(15);
        _exit(MacOSMinorVersion() == 11 && MacOSMinorVersion() == 11 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MacUtilDeathTest, ADarwinKernelBefore6IsFatal) {
  EXPECT_DEATH(
      {
        compat::SetDarwinMajorVersion(5);
        MacOSMinorVersion();
      },
      "Check failed: darwin_major_version >= 6");
}

}  // namespace
}  // namespace mac
}  // namespace base
