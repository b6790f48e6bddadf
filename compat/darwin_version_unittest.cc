/*
 * Checks the default version, the strings Uname builds from it, the machine field passed through
 * from the host, and a change of version at run time.
 */
#include "compat/darwin_version.h"

#include <string.h>

#include <gtest/gtest.h>

namespace compat {
namespace {

TEST(DarwinVersionTest, ReportsDarwin19UnlessATestChoosesAnother) {
  EXPECT_EQ(DarwinMajorVersion(), 19);
  struct utsname info;
  ASSERT_EQ(Uname(&info), 0);
  EXPECT_STREQ(info.sysname, "Darwin");
  EXPECT_STREQ(info.release, "19.0.0");

  struct utsname real;
  ASSERT_EQ(uname(&real), 0);
  EXPECT_STREQ(info.machine, real.machine);

  SetDarwinMajorVersion(15);
  ASSERT_EQ(Uname(&info), 0);
  EXPECT_STREQ(info.release, "15.0.0");
  // The setting is process-wide, so it is put back for tests that run later.
  SetDarwinMajorVersion(kDefaultDarwinMajorVersion);
}

}  // namespace
}  // namespace compat
